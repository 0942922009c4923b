// The arguments of varnok-cli artnet; each command runs in its own file.
#include <CLI/CLI.hpp>
#include <memory>

#include "cli/artnet_commands.h"

namespace varnok::cli {

namespace {

// Reads a plain count of milliseconds and converts it in the callback, which runs only when --wait
// is given. Otherwise the 1000 ms set in ArtNetOptions stands; default_str only changes the help
// text, so the two have to be kept equal. The range refuses 0 and ends at 600000 ms, ten minutes.
void AddWait(CLI::App& command, ArtNetOptions& options) {
  command
      .add_option_function<unsigned>(
          "--wait", [&options](unsigned ms) { options.wait = std::chrono::milliseconds(ms); },
          "How long to collect ArtPollReplies")
      ->type_name("MS")
      ->check(CLI::Range(1u, 600000u))
      ->default_str("1000");
}

// Adds a positional argument, and CLI11 fills those in the order they were added. Where a command
// has another one, the place of this call decides which word becomes the node.
void AddNode(CLI::App& command, ArtNetOptions& options) {
  command.add_option("NODE", options.node, "The node's IP address or MAC")->required();
}

}  // namespace

// The artnet group: its commands share one ArtNetOptions, which their
// callbacks keep alive.
void AddArtNetCommands(CommandLine& line) {
  // CLI11 keeps references to these fields and writes them while parsing, after this function has
  // returned. A plain local struct would be gone by then, so the struct lives on the heap.
  const auto shared = std::make_shared<ArtNetOptions>();
  ArtNetOptions& options = *shared;
  // The application owns the group and its subcommands; the pointers here are only borrowed and
  // must not be deleted.
  CLI::App* group = line.app.add_subcommand(
      "artnet",
      "Art-Net 4 nodes of any maker, through port 6454: list, set, locate, rdm, rdm-address, "
      "rdm-backup, rdm-restore");
  // Exactly one subcommand has to be given. That is what lets them share one struct: fields such
  // as port or file are never filled by two commands in the same run.
  group->require_subcommand(1);
  // Lets an option the group does not know go up to the application, so common options may follow
  // the command. CLI11 copies this setting into a subcommand when it is created, so it has to be
  // set before the first add_subcommand below.
  group->fallthrough();

  CLI::App* list = group->add_subcommand("list", "List every node that answers ArtPoll, by MAC");
  AddWait(*list, options);
  list->add_flag("--json", options.json, "Print a JSON array instead of a table");

  CLI::App* setCommand = group->add_subcommand(
      "set", "Change one node by ArtAddress and ArtIpProg; print each field before and after");
  AddNode(*setCommand, options);
  AddWait(*setCommand, options);
  setCommand->add_option("--short-name", options.shortName, "Short name, up to 17 characters")
      ->type_name("T");
  setCommand->add_option("--long-name", options.longName, "Long name, up to 63 characters")
      ->type_name("T");
  // The texts are stored whole, as in "1=300"; they are not split into port and value here. The
  // vector lets one call change several ports.
  setCommand
      ->add_option("--universe", options.universes,
                   "Port-address of a port (counted from 1 over the node's ports in bind "
                   "order), its output side when it has one: 0 to 32767 or NET:SUB:UNI")
      ->type_name("PORT=N");
  setCommand
      ->add_option("--input-universe", options.inputUniverses,
                   "Port-address of the input side of a port that receives DMX (one that "
                   "also sends keeps its output side)")
      ->type_name("PORT=N");
  setCommand->add_option("--merge", options.merges, "Merge mode of an output port")
      ->type_name("PORT=htp|ltp");
  // These fields are optional strings: one that was not given stays empty of any value, which
  // differs from a given but empty text.
  setCommand->add_option("--ip", options.ip, "New IP address (sent last)")->type_name("A");
  setCommand->add_option("--netmask", options.netmask, "Netmask")->type_name("M");
  setCommand->add_option("--gateway", options.gateway, "Default gateway")->type_name("G");
  setCommand->add_option("--dhcp", options.dhcp, "Take the address from DHCP")->type_name("on|off");

  CLI::App* locate =
      group->add_subcommand("locate", "Make a node's indicator flash (--off: normal)");
  AddNode(*locate, options);
  AddWait(*locate, options);
  locate->add_flag("--off", options.off, "Back to the normal indicator");

  CLI::App* rdm = group->add_subcommand(
      "rdm", "The RDM devices behind a node's output ports; with --uid, set one of them");
  AddNode(*rdm, options);
  AddWait(*rdm, options);
  // Optional here, while rdm-address makes the same field required. Without it, the field holds no
  // value, and the command covers the node's output ports.
  rdm->add_option("--port", options.port, "Only this port (counted from 1)")->type_name("PORT");
  rdm->add_flag("--json", options.json, "Print a JSON array instead of a table");
  rdm->add_flag("--flush", options.flush,
                "Ask the node to discover its devices again (ArtTodControl flush)");
  rdm->add_option("--uid", options.uid,
                  "The device to set, e.g. 7FF0:00010203; never a broadcast UID")
      ->type_name("UID");
  // An optional number, so "not given" stays distinct from every number, 0 included. CLI11 refuses
  // a word that is not a number before the command runs.
  rdm->add_option("--dmx-address", options.dmxAddress, "DMX start address, 1 to 512")
      ->type_name("N");
  rdm->add_option("--label", options.label, "Device label, up to 32 characters")->type_name("T");
  rdm->add_option("--identify", options.identify, "Identify the device")->type_name("on|off");
  rdm->add_option("--personality", options.personality,
                  "Personality, 1 to the device's count; its new footprint and overlaps are "
                  "read after it")
      ->type_name("N");

  CLI::App* rdmAddress = group->add_subcommand(
      "rdm-address",
      "Address the RDM devices of one port in sequence, in the order of their start addresses");
  AddNode(*rdmAddress, options);
  AddWait(*rdmAddress, options);
  rdmAddress->add_option("--port", options.port, "The port (counted from 1)")
      ->type_name("PORT")
      ->required();
  // Start and gap are plain numbers, so their defaults of 1 and 0 come from ArtNetOptions and have
  // to match the help text. As the help defines the gap, a device with 10 slots at address 1 and a
  // gap of 2 puts the next one at 13.
  rdmAddress->add_option("--start", options.start, "The first device's address (default 1)")
      ->type_name("A");
  rdmAddress->add_option("--gap", options.gap, "Free slots between two devices (default 0)")
      ->type_name("G");
  rdmAddress->add_flag("--dry-run", options.dryRun, "Print the plan; send nothing");
  rdmAddress->add_flag("--json", options.json, "Print JSON instead of a table");

  CLI::App* rdmBackup = group->add_subcommand(
      "rdm-backup", "Write every RDM device behind a node's ports, by UID, as JSON");
  AddNode(*rdmBackup, options);
  AddWait(*rdmBackup, options);
  // Without -o the field keeps its initial "-", which stands for standard output.
  rdmBackup
      ->add_option("-o,--output", options.file,
                   "Write to FILE (- for standard output, the default); a file there is replaced "
                   "only when every device was read")
      ->type_name("FILE");

  CLI::App* rdmRestore = group->add_subcommand(
      "rdm-restore", "Put a node's RDM devices back as an rdm-backup file holds them, by UID");
  // Added before NODE, so the first word is the file and the second the node, as the synopsis
  // shows. Swapping the two calls would swap their meaning on the command line. It fills the same
  // field as -o of rdm-backup.
  rdmRestore->add_option("FILE", options.file, "The rdm-backup file")->required();
  AddNode(*rdmRestore, options);
  AddWait(*rdmRestore, options);
  rdmRestore->add_flag("--dry-run", options.dryRun, "Print the differences; send nothing");

  // Each callback holds its own copy of the shared pointer but only a reference to line, which
  // therefore has to outlive the parsing and the run. line.common is read when the callback runs,
  // not now, so it has the values parsed by then.
  RunWhenChosen(line, *list, [&line, shared] { return RunArtNetList(line.common, *shared); });
  RunWhenChosen(line, *setCommand,
                [&line, shared] { return RunArtNetSet(line.common, *shared, false); });
  // Locate runs the same function as set; only the last argument, true here, tells them apart.
  RunWhenChosen(line, *locate,
                [&line, shared] { return RunArtNetSet(line.common, *shared, true); });
  RunWhenChosen(line, *rdm, [&line, shared] { return RunArtNetRdm(line.common, *shared); });
  RunWhenChosen(line, *rdmAddress,
                [&line, shared] { return RunArtNetRdmAddress(line.common, *shared); });
  RunWhenChosen(line, *rdmBackup,
                [&line, shared] { return RunArtNetRdmBackup(line.common, *shared); });
  RunWhenChosen(line, *rdmRestore,
                [&line, shared] { return RunArtNetRdmRestore(line.common, *shared); });
  // Written by hand and not derived from the commands above, so a new or renamed command has to be
  // entered here too. It is appended, so text already in the synopsis stays in front.
  line.synopsis +=
      "  artnet (list | set NODE ... | locate NODE | rdm NODE ...): any maker's Art-Net nodes\n"
      "  artnet (rdm-address NODE --port P ... | rdm-backup NODE [-o FILE] |\n"
      "          rdm-restore FILE NODE [--dry-run]): the RDM patch\n";
}

}  // namespace varnok::cli

// The arguments of varnok-cli artnet; each command runs in its own file.
#include <CLI/CLI.hpp>

#include "cli/artnet_commands.h"

namespace varnok::cli {

namespace {

void AddWait(CLI::App& command, ArtNetOptions& options) {
  command
      .add_option_function<unsigned>(
          "--wait", [&options](unsigned ms) { options.wait = std::chrono::milliseconds(ms); },
          "How long to collect ArtPollReplies")
      ->type_name("MS")
      ->check(CLI::Range(1u, 600000u))
      ->default_str("1000");
}

void AddNode(CLI::App& command, ArtNetOptions& options) {
  command.add_option("NODE", options.node, "The node's IP address or MAC")->required();
}

}  // namespace

ArtNetGroup::ArtNetGroup(CLI::App& app, const CommonOptions& common) : common_(common) {
  group_ = app.add_subcommand(
      "artnet", "Standard Art-Net 4 nodes of any maker, through port 6454: list, set, locate, rdm");
  group_->require_subcommand(1);
  group_->fallthrough();
  // For tests that run beside other programs on port 6454.
  group_->add_option("--artnet-local-port", options_.localPort)->group("");
  group_->add_option("--artnet-node-port", options_.nodePort)->group("");

  list_ = group_->add_subcommand("list", "List every node that answers ArtPoll, by MAC");
  AddWait(*list_, options_);
  list_->add_flag("--json", options_.json, "Print a JSON array instead of a table");

  set_ = group_->add_subcommand(
      "set", "Change one node by ArtAddress and ArtIpProg; print each field before and after");
  AddNode(*set_, options_);
  AddWait(*set_, options_);
  set_->add_option("--short-name", options_.shortName, "Short name, up to 17 characters")
      ->type_name("T");
  set_->add_option("--long-name", options_.longName, "Long name, up to 63 characters")
      ->type_name("T");
  set_->add_option("--universe", options_.universes,
                   "Port-address of a port (counted from 1 over the node's ports in bind "
                   "order): 0 to 32767 or NET:SUB:UNI")
      ->type_name("PORT=N");
  set_->add_option("--merge", options_.merges, "Merge mode of an output port")
      ->type_name("PORT=htp|ltp");
  set_->add_option("--ip", options_.ip, "New IP address (sent last)")->type_name("A");
  set_->add_option("--netmask", options_.netmask, "Netmask")->type_name("M");
  set_->add_option("--gateway", options_.gateway, "Default gateway")->type_name("G");
  set_->add_option("--dhcp", options_.dhcp, "Take the address from DHCP")->type_name("on|off");

  locate_ = group_->add_subcommand("locate", "Make a node's indicator flash (--off: normal)");
  AddNode(*locate_, options_);
  AddWait(*locate_, options_);
  locate_->add_flag("--off", options_.off, "Back to the normal indicator");

  rdm_ = group_->add_subcommand(
      "rdm", "The RDM devices behind a node's output ports; with --uid, set one of them");
  AddNode(*rdm_, options_);
  AddWait(*rdm_, options_);
  rdm_->add_option("--port", options_.port, "Only this port (counted from 1)")->type_name("PORT");
  rdm_->add_flag("--json", options_.json, "Print a JSON array instead of a table");
  rdm_->add_flag("--flush", options_.flush,
                 "Ask the node to discover its devices again (ArtTodControl flush)");
  rdm_->add_option("--uid", options_.uid, "The device to set, e.g. 7FF0:00010203")
      ->type_name("UID");
  rdm_->add_option("--dmx-address", options_.dmxAddress, "DMX start address, 1 to 512")
      ->type_name("N");
  rdm_->add_option("--label", options_.label, "Device label, up to 32 characters")->type_name("T");
  rdm_->add_option("--identify", options_.identify, "Identify the device")->type_name("on|off");
}

bool ArtNetGroup::Chosen() const { return group_->parsed(); }

int ArtNetGroup::Run() {
  if (list_->parsed()) return RunArtNetList(common_, options_);
  if (set_->parsed()) return RunArtNetSet(common_, options_, false);
  if (locate_->parsed()) return RunArtNetSet(common_, options_, true);
  if (rdm_->parsed()) return RunArtNetRdm(common_, options_);
  return kExitUsage;
}

}  // namespace varnok::cli

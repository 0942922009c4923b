// varnok-cli monitor: what DMX is on the wire, Art-Net and sACN, every
// source of every universe and the conflicts between them. The model and the
// sockets live in src/monitor; this file reads the arguments, runs the poll
// loop and prints.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "cli/interrupt_pipe.h"
#include "cli/monitor_output.h"
#include "cli/terminal_output.h"
#include "common/text_format.h"
#include "common/universe_text.h"
#include "monitor/monitor_listener.h"
#include "net/network_interfaces.h"
#include "rig/core/poll_driver.h"
#include "rig/zoridu/node_json.h"

namespace varnok::cli {

namespace {

constexpr int kExitConflict = 3;  // some universe was in conflict while we listened
// With --follow, an ArtPoll this often, as controllers poll, so that a node
// that comes later is named too.
constexpr std::chrono::seconds kPollEvery{3};

struct MonitorOptions {
  int seconds = 5;
  std::vector<std::string> universes;
  std::string protocol;  // empty: both
  bool json = false;
  bool follow = false;
  std::optional<std::string> levels;
  bool perSource = false;
  std::uint16_t sacnPort = sacn::kPort;  // moved only by tests
};

// "5", "1:0:5" or "1:0:5 (261)", and ranges "1-16"; nothing, with the
// message written, for anything else.
std::optional<std::vector<std::uint16_t>> ReadUniverseList(const std::vector<std::string>& items) {
  // Kept in the order typed, with repeats: "5" given twice yields two entries.
  std::vector<std::uint16_t> list;
  for (const std::string& item : items) {
    const auto dash = item.find('-');
    // A dash makes a range only in an item without a colon. "1-16" is split here, while an item
    // with a colon goes whole to ParseUniverse.
    if (dash != std::string::npos && item.find(':') == std::string::npos) {
      const auto first = ParseUniverse(item.substr(0, dash));
      const auto last = ParseUniverse(item.substr(dash + 1));
      if (!first || !last || *first > *last) {
        Diagnostic("not a range of universes: " + item);
        return std::nullopt;
      }
      // Both ends belong to the range, so "1-16" adds sixteen universes and "7-7" adds one.
      for (unsigned u = *first; u <= *last; ++u) list.push_back(static_cast<std::uint16_t>(u));
      continue;
    }
    const auto universe = ParseUniverse(item);
    if (!universe) {
      Diagnostic("not a universe: " + item);
      return std::nullopt;
    }
    list.push_back(*universe);
  }
  return list;
}

// The addresses of the interface --interface names, or nothing for every
// interface but the loopback (the loopback alone when there is no other).
std::vector<Ipv4> JoinInterfaces(const std::string& chosen) {
  const auto all = ReadNetworkInterfaces();
  std::vector<Ipv4> addresses;
  for (const NetworkInterface& each : all) {
    if (!each.up) continue;
    if (!chosen.empty() ? each.name == chosen : each.canBroadcast)
      addresses.push_back(each.address);
  }
  // The fallback is for an empty name only. A named interface that is absent or down leaves the
  // list empty, which RunMonitor reports, instead of listening somewhere else.
  if (addresses.empty() && chosen.empty()) {
    for (const NetworkInterface& each : all) {
      if (each.up) addresses.push_back(each.address);
    }
  }
  return addresses;
}

// A conflict outranks everything else, so a script sees 3 even though data was heard. Without a
// conflict, hearing no data at all is a failure.
int ExitStatusOf(const monitor::DmxMonitor& monitor) {
  if (monitor.SawConflict()) return kExitConflict;
  return monitor.HeardData() ? kExitOk : kExitFailed;
}

// Moves the cursor home and clears the screen. There is no flush here: the table printed next goes
// out together with it.
void ClearScreen() { std::fputs("\033[H\033[2J", stdout); }

// Arguments are checked first, then the sockets are opened, then one loop both reads packets and
// does the work of each second. The results are printed after the loop, except for the table that
// --follow redraws inside it.
int RunMonitor(const CommonOptions& common, const MonitorOptions& options) {
  monitor::MonitorFilter filter;
  if (options.protocol == "artnet") filter.protocol = monitor::Protocol::kArtNet;
  if (options.protocol == "sacn") filter.protocol = monitor::Protocol::kSacn;
  // Unset means that neither --universe nor --levels limits what is listened to.
  std::optional<std::vector<std::uint16_t>> watched;
  if (!options.universes.empty()) {
    watched = ReadUniverseList(options.universes);
    if (!watched) return kExitUsage;
  }
  std::optional<std::uint16_t> levelsOf;
  if (options.levels) {
    levelsOf = ParseUniverse(*options.levels);
    if (!levelsOf) {
      Diagnostic("not a universe: " + *options.levels);
      return kExitUsage;
    }
    // With --levels alone only that universe is watched. A list given with --universe is kept as
    // typed.
    if (!watched) watched = std::vector<std::uint16_t>{*levelsOf};
  }
  if (watched) filter.universes = *watched;
  if (options.seconds < 0) {
    Diagnostic("--seconds must not be negative");
    return kExitUsage;
  }

  rig::SteadyClock clock;
  monitor::DmxMonitor monitor(filter);
  monitor::MonitorListener listener(monitor, clock);
  monitor::ListenerOptions listen;
  // An unset protocol is unequal to both values, so both listeners are on; "artnet" turns off sACN
  // and "sacn" turns off Art-Net.
  listen.artNet = filter.protocol != monitor::Protocol::kSacn;
  listen.sacn = filter.protocol != monitor::Protocol::kArtNet;
  listen.artNetPort = common.artNetLocalPort;
  listen.sacnPort = options.sacnPort;
  listen.interfaces = JoinInterfaces(common.interfaceName);
  if (listen.interfaces.empty()) {
    Diagnostic("no interface named " + common.interfaceName + " is up");
    return kExitUsage;
  }
  if (const std::string error = listener.Open(listen); !error.empty()) {
    Diagnostic(error);
    return kExitUsage;
  }
  listener.Watch(watched);
  // The nodes' replies name the Art-Net sources at their addresses.
  listener.PollArtNetNodes(common.artNetNodePort, common.interfaceName);
  // Each refused join once, as it happens: those of universes discovery
  // announces come while it listens.
  std::size_t failuresShown = 0;
  // The count is an index into the listener's list and lives outside the lambda, so each call goes
  // on where the last one stopped. It moves on under --quiet as well. This relies on the list only
  // ever growing at its end.
  const auto showJoinFailures = [&] {
    const auto& failures = listener.joinFailures();
    for (; failuresShown < failures.size(); ++failuresShown) {
      if (!common.quiet) Diagnostic(failures[failuresShown]);
    }
  };
  showJoinFailures();

  InterruptPipe interrupt;
  bool interrupted = false;
  rig::PollDriver driver(clock);
  // An interrupt is read from a descriptor like the packets are, so it ends the loop below in the
  // normal way, and the results and the exit status still follow.
  if (interrupt.Install())
    driver.Watch(interrupt.fd(), [&] { interrupted = interrupt.Drain() > 0; });
  driver.Watch(listener.artNetFd(), [&] { listener.ReadArtNet(); });
  driver.Watch(listener.sacnFd(), [&] { listener.ReadSacn(); });
  driver.Drive([&] { return monitor.OnTime(clock.Now()); }, [&] { monitor.OnTime(clock.Now()); });

  const bool terminal = ::isatty(STDOUT_FILENO) != 0;
  // With --seconds 0 and no --follow this has passed by the time the loop tests it, so the loop
  // body does not run.
  const auto end = clock.Now() + std::chrono::seconds(options.seconds);
  auto nextSecond = clock.Now() + std::chrono::seconds(1);
  auto nextPoll = clock.Now() + kPollEvery;
  Progress progress(common.quiet || options.follow);
  while (!interrupted && (options.follow || clock.Now() < end)) {
    // The wait is cut at the end of the run as well as at the next second, so a short run does not
    // overstay. With --follow there is no end to wait for.
    driver.WaitOnce(options.follow ? nextSecond : std::min(end, nextSecond));
    // The wait can also return early, as when a packet comes in; the work below is for once a
    // second.
    if (clock.Now() < nextSecond) continue;
    // Counted on from the last mark and not from the present time, so small delays do not add up.
    nextSecond += std::chrono::seconds(1);
    listener.FollowDiscovery();
    // Comes after FollowDiscovery, whose joins may just have been refused.
    showJoinFailures();
    // Looked at only on these one-second passes, so a poll goes out on the first pass after it is
    // due.
    if (options.follow && clock.Now() >= nextPoll) {
      nextPoll += kPollEvery;
      listener.PollArtNetNodes(common.artNetNodePort, common.interfaceName);
    }
    // With --json or --levels nothing is drawn while following; the result is printed once, after
    // the interrupt.
    if (options.follow && !options.json && !levelsOf) {
      if (terminal) ClearScreen();
      // Into a file or a pipe the tables follow one another with an empty line between them,
      // without the codes that clear a screen.
      std::printf("%s%s", UniversesTable(monitor.Universes()).c_str(), terminal ? "" : "\n");
      // Output to a pipe is buffered in blocks, so without this a table could reach its reader
      // many seconds late.
      std::fflush(stdout);
    } else {
      progress.Update(Format("listening: %zu universe%s", monitor.Universes().size(),
                             monitor.Universes().size() == 1 ? "" : "s"));
    }
  }
  progress.Finish();
  // Brings the monitor up to the present time before it is read, as the last pass may be up to a
  // second old.
  monitor.OnTime(clock.Now());

  if (levelsOf) {
    using monitor::Protocol;
    // Without --protocol, sACN's universe if it was heard, else Art-Net's.
    Protocol protocol = filter.protocol.value_or(Protocol::kSacn);
    if (!filter.protocol && !monitor.Universe(Protocol::kSacn, *levelsOf))
      protocol = Protocol::kArtNet;
    const auto universe = monitor.Universe(protocol, *levelsOf);
    // This exit does not go through ExitStatusOf: asking for the levels of a universe that was not
    // heard is a failure whatever happened on others.
    if (!universe) {
      Diagnostic(Format("no DMX heard on universe %u", unsigned{*levelsOf}));
      return kExitFailed;
    }
    const auto merged = monitor.Merged(protocol, *levelsOf);
    if (options.json) {
      std::printf("%s\n", rig::DumpJson(LevelsJson(*universe, merged, options.perSource)).c_str());
    } else {
      std::printf("%s", LevelsText(*universe, merged, options.perSource).c_str());
    }
  } else if (options.json) {
    // Also the end of a followed --json run, so its output is a single object.
    std::printf("%s\n", rig::DumpJson(UniversesJson(monitor.Universes())).c_str());
  } else if (!options.follow) {
    // Not after --follow, which has already printed its tables.
    std::printf("%s", UniversesTable(monitor.Universes()).c_str());
  }
  return ExitStatusOf(monitor);
}

}  // namespace

// The lambda shares ownership of options, since parsing fills them and the command reads them
// after this function is done.
void AddMonitorCommand(CommandLine& line) {
  auto options = std::make_shared<MonitorOptions>();
  CLI::App* command = line.app.add_subcommand(
      "monitor", "Show the DMX on the wire (Art-Net and sACN): universes, sources, conflicts");
  command->add_option("--seconds", options->seconds, "How long to listen (default 5)");
  command
      ->add_option("--universe", options->universes,
                   "Only these universes (5, 1:0:5, 1-16; a comma between several)")
      ->delimiter(',');
  // The check lets only these two words through, so RunMonitor compares against them and treats
  // the empty text as both.
  command->add_option("--protocol", options->protocol, "Only artnet or sacn")
      ->check(CLI::IsMember({"artnet", "sacn"}));
  command->add_flag("--json", options->json, "Print a JSON object");
  command->add_flag("--follow", options->follow, "Redraw the table every second until Ctrl-C");
  command->add_option("--levels", options->levels, "Print the 512 levels of universe U");
  command->add_flag("--per-source", options->perSource, "With --levels: each source's levels too");
  // An empty group name keeps an option out of CLI11's help.
  command->add_option("--sacn-port", options->sacnPort)->group("");
  RunWhenChosen(line, *command, [&line, options] { return RunMonitor(line.common, *options); });
  // Written by hand, so a change to the options above has to be repeated here.
  line.synopsis +=
      "  monitor [--seconds N] [--universe LIST] [--protocol artnet|sacn] [--json] [--follow]\n"
      "          [--levels U [--per-source]]\n";
}

}  // namespace varnok::cli

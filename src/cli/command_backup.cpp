// varnok-cli backup: every node's settings in one JSON document, by MAC.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cli/commands.h"
#include "cli/terminal_output.h"
#include "common/text_format.h"
#include "rig/discovery.h"
#include "rig/node_json.h"

namespace varnok::cli {

using namespace varnok::rig;

int RunBackup(const CommonOptions& common, const BackupOptions& options) {
  // The file is written beside its final name and renamed at the end, so a
  // failed run never leaves half a backup; opening it first fails early.
  const std::string partial = options.file + ".part";
  std::ofstream out;
  if (!options.file.empty()) {
    out.open(partial, std::ios::binary | std::ios::trunc);
    if (!out) {
      Diagnostic(options.file + ": cannot be written");
      return kExitUsage;
    }
  }
  UdpEndpoint endpoint;
  if (!OpenToolEndpoint(common, endpoint)) {
    if (out.is_open()) {
      out.close();
      std::filesystem::remove(partial);
    }
    return kExitUsage;
  }
  UdpDatagramPort port(endpoint);
  SteadyClock clock;
  Engine engine(port, clock, EngineOptionsOf(common));
  Progress progress(common.quiet);
  const DiscoveryResult result = DiscoverAndRead(
      engine, options.wait, ReadOptions{common.nodePort, true}, [&](int found, int read) {
        progress.Update(Format("%d nodes answered, %d read", found, read));
      });
  progress.Finish();
  for (const std::string& warning : result.warnings) Diagnostic(warning);

  std::vector<const NodeRecord*> nodes;
  bool complete = true;
  for (const NodeRecord* node : SortedByMac(result.nodes)) {
    for (const std::string& missing : node->unanswered) {
      Diagnostic(Format("%s at %s: no answer to the %s", MacText(node->mac).c_str(),
                        FormatIpv4(node->address).c_str(), missing.c_str()));
      complete = false;
    }
    // Two devices answering as one MAC cannot both be kept under it, nor
    // either be restored as the node: both are left out (the warning above
    // names their addresses).
    if (result.Cloned(node->mac)) {
      Diagnostic(Format("%s at %s: left out of the backup, its MAC is not its own",
                        MacText(node->mac).c_str(), FormatIpv4(node->address).c_str()));
      complete = false;
      continue;
    }
    // A node that never sent its settings reply has no MAC of its own to be
    // kept under.
    if (node->Answered()) nodes.push_back(node);
  }
  if (nodes.empty()) {
    Diagnostic("no node answered");
    complete = false;
  }
  const std::string document = DumpJson(BackupJson(nodes, UtcTimeText())) + "\n";
  if (options.file.empty()) {
    std::fputs(document.c_str(), stdout);
  } else {
    out << document;
    out.close();
    std::error_code renameError;
    if (out.fail()) renameError = std::make_error_code(std::errc::io_error);
    if (!renameError) std::filesystem::rename(partial, options.file, renameError);
    if (renameError) {
      Diagnostic(options.file + ": " + renameError.message());
      std::filesystem::remove(partial, renameError);
      return kExitFailed;
    }
    if (!common.quiet) {
      std::fprintf(stderr, "%zu nodes written to %s\n", nodes.size(), options.file.c_str());
    }
  }
  return complete ? kExitOk : kExitFailed;
}

}  // namespace varnok::cli

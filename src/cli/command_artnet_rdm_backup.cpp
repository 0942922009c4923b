// varnok-cli artnet rdm-backup: every RDM device behind a node's ports, by
// UID, in one JSON document (docs/rdm-patch-format.md). A file there is
// replaced only when every device was read whole.
#include <cstdio>

#include "cli/artnet_commands.h"
#include "cli/artnet_rdm_shared.h"
#include "cli/terminal_output.h"
#include "common/safe_file_writer.h"
#include "common/text_format.h"
#include "rig/artnet/rdm_patch_file.h"
#include "rig/zoridu/node_json.h"

namespace varnok::cli {

int RunArtNetRdmBackup(const CommonOptions& common, const ArtNetOptions& options) {
  // Where it goes is checked first, so a bad name costs no waiting.
  std::string error;
  bool cannotWrite = false;
  const auto writer = SafeFileWriter::Prepare(options.file, &error, &cannotWrite);
  if (!writer) {
    Diagnostic(options.file + ": " + error);
    return cannotWrite ? kExitFailed : kExitUsage;
  }
  int status = kExitOk;
  const std::unique_ptr<NodeRdm> node = ListNodeRdm(common, options, &status);
  if (!node) return status;
  const rig::RdmSurvey::Listing& listing = node->listing;
  std::vector<std::string> problems;
  const rig::RdmPatchFile file =
      rig::RdmPatchOf(listing.devices, options.node, rig::UtcTimeText(), &problems);
  for (const std::string& problem : problems) Diagnostic(problem);
  const bool complete = problems.empty() && listing.portsWithoutTable.empty();
  if (file.devices.empty()) {
    Diagnostic("no RDM device could be backed up; " + options.file + " was left as it was");
    return kExitFailed;
  }
  if (!complete && !writer->IsStream()) {
    Diagnostic(options.file +
               " was left as it was: a backup file is replaced only when every device was read");
    return kExitFailed;
  }
  if (!writer->Write(rig::RdmPatchJson(file), &error)) {
    Diagnostic((options.file == "-" ? std::string("standard output") : options.file) + ": " +
               error + "; the backup was not written whole");
    return kExitFailed;
  }
  if (!writer->IsStream() && !common.quiet) {
    std::fprintf(stderr, "%zu RDM devices written to %s\n", file.devices.size(),
                 options.file.c_str());
  }
  return complete ? kExitOk : kExitFailed;
}

}  // namespace varnok::cli

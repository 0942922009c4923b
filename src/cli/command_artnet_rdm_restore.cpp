// varnok-cli artnet rdm-restore: a node's RDM devices put back as an
// rdm-backup file holds them, by UID. The differences first (all that
// --dry-run does); then personality, start address and label, each read
// back. A device of another model than the file's is never touched.
#include <algorithm>
#include <cstdio>

#include "cli/artnet_commands.h"
#include "cli/artnet_rdm_shared.h"
#include "cli/terminal_output.h"
#include "common/display_text.h"
#include "common/text_format.h"
#include "rig/artnet/rdm_patch_file.h"
#include "rig/artnet/rdm_patch_jobs.h"

namespace varnok::cli {

namespace {

// An empty optional prints as a bare dash, so a value that is not known cannot be taken for a 0.
std::string Number(std::optional<unsigned> n) { return n ? std::to_string(*n) : "-"; }
// The quotes keep an empty label, shown as "", apart from no label at all, shown as a dash.
std::string Label(const std::optional<std::string>& latin1) {
  return latin1 ? "\"" + DisplayTextFromLatin1(*latin1) + "\"" : "-";
}

// One device's part of the plan, wanted against present. Only the fields with a wanted value get a
// line, for example "dmx address  1 -> 101"; a device without changes ends on its heading line.
void PrintDifferences(const rig::RdmRestoreStep& step) {
  std::printf("%s on port %d:", UidText(step.uid).c_str(), step.port);
  if (!step.Changes()) {
    std::printf(" as in the file\n");
    return;
  }
  std::printf("\n");
  if (step.personalityWanted) {
    std::printf("  %-12s %s -> %u\n", "personality", Number(step.personalityNow).c_str(),
                unsigned{*step.personalityWanted});
  }
  if (step.startAddressWanted) {
    std::printf("  %-12s %s -> %u\n", "dmx address", Number(step.startAddressNow).c_str(),
                unsigned{*step.startAddressWanted});
  }
  if (step.labelWanted) {
    std::printf("  %-12s %s -> %s\n", "label", Label(step.labelNow).c_str(),
                Label(step.labelWanted).c_str());
  }
}

// What the plan leaves alone, in words; false when anything of the file
// cannot be put back.
bool ReportLeftAlone(const rig::RdmRestorePlan& plan) {
  for (const Uid& uid : plan.missingFromRig) {
    Diagnostic(UidText(uid) + ": in the file, not behind the node's ports");
  }
  for (const rig::RdmRestorePlan::Mismatch& m : plan.modelDiffers) {
    Diagnostic(Format("%s: model 0x%04X on the rig, 0x%04X in the file; never touched",
                      UidText(m.uid).c_str(), unsigned{m.modelOnRig}, unsigned{m.modelInFile}));
  }
  for (const auto& [uid, why] : plan.unreadable) {
    Diagnostic(UidText(uid) + ": could not be read (" + why + "); nothing was sent to it");
  }
  for (const Uid& uid : plan.notInFile) {
    Diagnostic(UidText(uid) + ": on the rig, not in the file; left as it is");
  }
  // The verdict is the plan's own and is not worked out from the four lists printed above, so a
  // new kind of entry needs both a message here and its place in Clean().
  return plan.Clean();
}

}  // namespace

// The file is loaded before the node is asked for anything, so a file that does not load ends the
// run as a usage error without any waiting.
int RunArtNetRdmRestore(const CommonOptions& common, const ArtNetOptions& options) {
  std::string error;
  const auto file = rig::LoadRdmPatchFile(options.file, &error);
  if (!file) {
    Diagnostic(error);
    return kExitUsage;
  }
  int status = kExitOk;
  const std::unique_ptr<NodeRdm> node = ListNodeRdm(common, options, &status);
  if (!node) return status;
  // These three references point into what node owns, so node has to stay alive until the last
  // exchange is done.
  ArtNetSession& session = node->session;
  rig::RdmSurvey& survey = *node->survey;
  const rig::RdmSurvey::Listing& listing = node->listing;
  const rig::RdmRestorePlan plan = rig::PlanRdmRestore(*file, listing.devices);
  for (const rig::RdmRestoreStep& step : plan.steps) PrintDifferences(step);
  // ReportLeftAlone stands first because && would otherwise skip it, and its messages with it,
  // whenever a port had no table.
  bool allAsInFile = ReportLeftAlone(plan) && listing.portsWithoutTable.empty();
  if (options.dryRun) {
    if (!common.quiet) std::fprintf(stderr, "dry run: nothing was sent\n");
    const bool anyChange = std::any_of(plan.steps.begin(), plan.steps.end(),
                                       [](const rig::RdmRestoreStep& s) { return s.Changes(); });
    // A dry run succeeds only when the rig already matches the file. A single step with changes
    // gives kExitFailed, so a script can use --dry-run as a comparison.
    return allAsInFile && !anyChange ? kExitOk : kExitFailed;
  }
  // Filled through a reference held by the callback below, and so declared before the exchanges
  // run and read only after RunExchanges has returned.
  std::vector<rig::RestoreResult> results;
  rig::ApplyRestore(survey, plan,
                    [&results](std::vector<rig::RestoreResult> r) { results = std::move(r); });
  session.RunExchanges();
  for (const rig::RestoreResult& r : results) {
    std::printf("%s  port %d\n", UidText(r.step.uid).c_str(), r.step.port);
    std::vector<ChangedField> fields;
    for (const auto& [change, result] : r.changes) {
      fields.push_back(
          {change.field, result.before.text, result.after.text, result.Verdict(change)});
    }
    std::printf("%s", BeforeAndAfterTable(fields, 12).c_str());
    // One unconfirmed device fails the whole run, but the loop goes on so that the tables of the
    // others are still printed.
    allAsInFile = allAsInFile && r.Confirmed();
  }
  return allAsInFile ? kExitOk : kExitFailed;
}

}  // namespace varnok::cli

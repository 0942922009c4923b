// varnok-cli artnet rdm-address: the devices behind one port addressed one
// after the other, in the order of their start addresses today. Each device's
// address before and after; nothing is sent when the plan does not fit.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/artnet_commands.h"
#include "cli/artnet_rdm_shared.h"
#include "cli/terminal_output.h"
#include "cli/text_table.h"
#include "common/text_format.h"
#include "rig/artnet/rdm_patch_jobs.h"

namespace varnok::cli {

namespace {

using nlohmann::json;

// An address that could not be read prints as "-", so it cannot be taken for a number.
std::string AddressText(std::optional<std::uint16_t> address) {
  return address ? std::to_string(*address) : "-";
}

// One row a step: the plan alone (dry run) or with what each device reads back.
void PrintSequence(const ArtNetOptions& options, const rig::SequencePlan& plan,
                   const std::vector<rig::SequenceResult>* results) {
  if (options.json) {
    json steps = json::array();
    for (std::size_t i = 0; i < plan.steps.size(); ++i) {
      const rig::SequenceStep& s = plan.steps[i];
      json step = {{"uid", UidText(s.uid)},
                   {"footprint", s.footprint},
                   {"before", s.before ? json(*s.before) : json(nullptr)},
                   {"planned", s.after}};
      // Results are matched to steps by position. A step beyond the end of the results gets no
      // "after" and no "result" here, and "not sent" in the table.
      if (results != nullptr && i < results->size()) {
        const rig::SequenceResult& r = (*results)[i];
        // JSON turns a read-back that is no address into null, while the table prints its text as
        // it stands.
        const auto after = rig::StartAddressOf(r.change.after);
        step["after"] = after ? json(*after) : json(nullptr);
        // The verdict needs the change that was asked for, which is rebuilt from the planned
        // address.
        step["result"] = r.change.Verdict(rig::StartAddressChange(s.after));
      }
      steps.push_back(step);
    }
    json skipped = json::array();
    for (const Uid& uid : plan.noFootprint) skipped.push_back(UidText(uid));
    // "dry_run" follows from the absence of results, so it is also true for a plan that did not
    // fit; "fits" tells the two apart.
    const json out = {{"port", options.port.value_or(0)},
                      {"start", plan.start},
                      {"gap", plan.gap},
                      {"fits", plan.fits},
                      {"last_slot", plan.lastSlot},
                      {"dry_run", results == nullptr},
                      {"steps", steps},
                      {"no_footprint", skipped}};
    std::printf("%s\n", out.dump(2).c_str());
    return;
  }
  std::vector<std::vector<std::string>> rows = {
      {"UID", "FOOTPRINT", "BEFORE", "PLANNED", "AFTER", "RESULT"}};
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    const rig::SequenceStep& s = plan.steps[i];
    // Four of the six cells; one of the two branches below adds the last two, so the rows always
    // match the headings.
    rows.push_back({UidText(s.uid), std::to_string(s.footprint), AddressText(s.before),
                    std::to_string(s.after)});
    if (results != nullptr && i < results->size()) {
      const rig::SequenceResult& r = (*results)[i];
      rows.back().push_back(r.change.after.text);
      rows.back().push_back(r.change.Verdict(rig::StartAddressChange(s.after)));
    } else {
      rows.back().insert(rows.back().end(), {"-", "not sent"});
    }
  }
  std::printf("%s", TextTable(rows).c_str());
  for (const Uid& uid : plan.noFootprint) {
    std::printf("%s: footprint 0, takes no address; left as it is\n", UidText(uid).c_str());
  }
}

}  // namespace

int RunArtNetRdmAddress(const CommonOptions& common, const ArtNetOptions& options) {
  // The limits on start and gap also make sure that the casts to 16 bits further down keep the
  // value. They are checked before any node is contacted.
  if (options.start < 1 || options.start > 512) {
    Diagnostic("--start: 1 to 512");
    return kExitUsage;
  }
  if (options.gap > 511) {
    Diagnostic("--gap: 0 to 511");
    return kExitUsage;
  }
  int status = kExitOk;
  const std::unique_ptr<NodeRdm> node = ListNodeRdm(common, options, &status);
  if (!node) return status;
  ArtNetSession& session = node->session;
  rig::RdmSurvey& survey = *node->survey;
  const rig::RdmSurvey::Listing& listing = node->listing;
  const int port = *options.port;
  // Records whether the plan rests on a full picture of the node. It does not stop the addressing,
  // but it turns the final status into a failure.
  bool allRead = listing.portsWithoutTable.empty();
  for (const rig::RdmDeviceRow& d : listing.devices) {
    // Without a footprint the device cannot be given a place, so the others are planned without it
    // and its present slots may end up assigned to them. Broadcast rows are no devices and are
    // passed over silently.
    if (d.port == port && !d.broadcast && !d.info) {
      Diagnostic(UidText(d.uid) + ": its footprint could not be read (" + d.infoError +
                 "); left out of the plan");
      allRead = false;
    }
  }
  const rig::SequencePlan plan = rig::PlanSequence(rig::PatchDevicesOf(listing.devices, port),
                                                   static_cast<std::uint16_t>(options.start),
                                                   static_cast<std::uint16_t>(options.gap));
  // Checked before the dry run, so --dry-run also reports a plan that does not fit, and before
  // anything is set, so the addresses are never changed halfway.
  if (!plan.fits) {
    PrintSequence(options, plan, nullptr);
    Diagnostic(plan.WhyNot() + "; nothing was sent");
    return kExitUsage;
  }
  if (options.dryRun) {
    PrintSequence(options, plan, nullptr);
    if (!common.quiet) std::fprintf(stderr, "dry run: nothing was sent\n");
    // A dry run fails too if something could not be read, since the plan shown may then lack
    // devices.
    return allRead ? kExitOk : kExitFailed;
  }
  std::vector<rig::SequenceResult> results;
  // The results arrive through the callback while RunExchanges runs, so they may be read only
  // after it.
  rig::ApplySequence(survey, port, plan,
                     [&results](std::vector<rig::SequenceResult> r) { results = std::move(r); });
  session.RunExchanges();
  PrintSequence(options, plan, &results);
  // The sizes are compared because the loop below passes over missing results: with none at all it
  // would find nothing unconfirmed. A plan without steps succeeds as long as everything was read.
  bool allConfirmed = allRead && results.size() == plan.steps.size();
  for (const rig::SequenceResult& r : results) allConfirmed = allConfirmed && r.Confirmed();
  return allConfirmed ? kExitOk : kExitFailed;
}

}  // namespace varnok::cli

// varnok-cli artnet rdm: the RDM devices behind an Art-Net node's
// output ports, and GET / SET of one of them. Ports and nodes that say they
// pass no RDM are not asked; a broadcast UID is never a target.
#include <algorithm>
#include <cstdio>
#include <functional>

#include "cli/artnet_commands.h"
#include "cli/artnet_rdm_shared.h"
#include "cli/terminal_output.h"
#include "common/display_text.h"
#include "common/text_format.h"
#include "rig/artnet/rdm_patch_jobs.h"
#include "rig/artnet/rdm_survey.h"

namespace varnok::cli {

namespace {

// What was read is printed even when a port gave no full answer; the exit status alone carries
// that failure.
int ListDevices(ArtNetSession& session, const ArtNetOptions& options, rig::RdmSurvey& survey) {
  const rig::RdmSurvey::Listing listing = ListRdmDevices(session, survey, options.flush);
  PrintRdmDevices(options, listing.devices);
  return listing.AllAnswered() ? kExitOk : kExitFailed;
}

// After a personality change: the device's footprint now, and the port's
// overlaps with it, read again. False when they could not be read.
bool ShowNewPatch(ArtNetSession& session, rig::RdmSurvey& survey, const Uid& uid) {
  // The whole listing is read again, not just this device, because overlaps depend on the
  // neighbours on its port.
  const rig::RdmSurvey::Listing listing = ListRdmDevices(session, survey, false);
  const auto device = std::find_if(listing.devices.begin(), listing.devices.end(),
                                   [&uid](const rig::RdmDeviceRow& d) { return d.uid == uid; });
  // A device that is listed but whose info is missing counts as unread too, since the footprint
  // comes from that info.
  if (device == listing.devices.end() || !device->info) {
    Diagnostic(UidText(uid) + ": its footprint could not be read after the change");
    return false;
  }
  // Copied out of the temporary map, so the range pointer taken below stays valid. The port has an
  // entry because the device is in the same listing.
  const rig::PortPatch patch = PatchesOf(listing.devices)[device->port];
  std::printf("footprint    %u\n", unsigned{device->info->footprint});
  // A device without a range prints its footprint alone, and that still counts as success. With
  // one, 8 slots from 509 print as "509-516 (past 512)".
  const rig::PatchRange* range = patch.RangeOf(uid);
  if (range != nullptr) {
    std::printf("slots        %d-%d%s\n", range->first, range->last,
                range->pastEnd ? Format(" (past %d)", rig::kDmxSlots).c_str() : "");
    for (const Uid& other : range->overlaps) {
      std::printf("overlaps     %s\n", UidText(other).c_str());
    }
  }
  return true;
}

// `latin1Label` is the label as the device keeps it.
int ChangeDevice(ArtNetSession& session, const ArtNetOptions& options,
                 const std::optional<std::string>& latin1Label, rig::RdmSurvey& survey,
                 const Uid& uid) {
  std::vector<rig::RdmChange> changes;
  if (options.dmxAddress) {
    // The caller has checked 1 to 512 here and 1 to 255 for the personality, so the narrowing
    // casts lose nothing.
    changes.push_back(rig::StartAddressChange(static_cast<std::uint16_t>(*options.dmxAddress)));
  }
  if (latin1Label) changes.push_back(rig::LabelChange(*latin1Label));
  if (options.identify) changes.push_back(rig::IdentifyChange(*options.identify == "on"));
  // Last: its new footprint is read after it, with the patch it makes.
  if (options.personality) {
    changes.push_back(rig::PersonalityChange(static_cast<std::uint8_t>(*options.personality)));
  }

  std::optional<int> port;
  // The port has to be known before the first change can be addressed, so this lookup gets its own
  // run of the exchanges. `port` stays empty if no table holds the UID.
  survey.Find(uid, options.flush, [&port](std::optional<int> found) { port = found; });
  session.RunExchanges();
  if (!port) {
    Diagnostic(UidText(uid) + ": no such device in the tables of the node's ports");
    return kExitFailed;
  }
  // One change after the other: a device that answers ACK_TIMER keeps its
  // answers in order, and each read-back follows its own SET.
  std::vector<rig::RdmChangeResult> results(changes.size());
  // Each answer stores its result and starts the following change: with two changes the calls are
  // next(0), next(1), next(2), and the last just returns. A change that fails does not stop the
  // chain. The inner callback copies `i`, since it runs after this call has returned, while `next`
  // and `results` are held by reference and must last until RunExchanges is done.
  std::function<void(std::size_t)> next = [&](std::size_t i) {
    if (i == changes.size()) return;
    survey.Change(*port, uid, changes[i], [&, i](const rig::RdmChangeResult& r) {
      results[i] = r;
      next(i + 1);
    });
  };
  next(0);
  session.RunExchanges();
  std::printf("%s  port %d\n", UidText(uid).c_str(), *port);
  std::vector<ChangedField> fields;
  bool allOk = true;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const rig::RdmChangeResult& r = results[i];
    // Once false it stays false, but the loop goes on so that each change gets its row.
    allOk = allOk && r.Confirmed(changes[i]);
    fields.push_back({changes[i].field, r.before.text, r.after.text, r.Verdict(changes[i])});
  }
  std::printf("%s", BeforeAndAfterTable(fields, 12).c_str());
  // ShowNewPatch stands on the left of the && so that it runs even when an earlier change was not
  // confirmed.
  if (options.personality) allOk = ShowNewPatch(session, survey, uid) && allOk;
  return allOk ? kExitOk : kExitFailed;
}

}  // namespace

// All arguments are checked before the session is opened, so a usage error never sends anything.
int RunArtNetRdm(const CommonOptions& common, const ArtNetOptions& options) {
  std::optional<Uid> uid;
  if (options.uid) {
    uid = UidFromText(*options.uid);
    if (!uid) {
      Diagnostic("--uid \"" + *options.uid + "\" is not a UID such as 7FF0:00010203");
      return kExitUsage;
    }
    if (IsBroadcastUid(*uid)) {
      Diagnostic("--uid " + UidText(*uid) +
                 " is a broadcast UID, not one device: it cannot be set or identified");
      return kExitUsage;
    }
  } else if (options.dmxAddress || options.label || options.identify || options.personality) {
    Diagnostic("artnet rdm: --dmx-address, --label, --identify and --personality need --uid");
    return kExitUsage;
  }
  if (options.dmxAddress && (*options.dmxAddress < 1 || *options.dmxAddress > 512)) {
    Diagnostic("--dmx-address: 1 to 512");
    return kExitUsage;
  }
  std::optional<std::string> label;
  if (options.label) {
    label = Latin1FromUtf8(*options.label);
    if (!label) {
      Diagnostic("--label: only Latin-1 characters can be sent");
      return kExitUsage;
    }
    // Measured after the conversion, so it counts the bytes that are sent: "ü" takes two bytes in
    // UTF-8 but one here.
    if (label->size() > rdm::kMaxLabel) {
      Diagnostic("--label: at most 32 characters");
      return kExitUsage;
    }
  }
  if (options.identify && *options.identify != "on" && *options.identify != "off") {
    Diagnostic("--identify: on or off");
    return kExitUsage;
  }
  if (options.personality && (*options.personality < 1 || *options.personality > 255)) {
    Diagnostic("--personality: 1 to 255");
    return kExitUsage;
  }
  // After this check a UID comes with at least one change and a change with a UID, so `uid` alone
  // can choose between changing and listing at the end.
  if (uid && !options.dmxAddress && !options.label && !options.identify && !options.personality) {
    Diagnostic(
        "artnet rdm --uid: nothing to set (--dmx-address, --label, --identify, --personality)");
    return kExitUsage;
  }
  ArtNetSession session(common, options);
  int status = kExitOk;
  bool noRdm = false;
  auto survey = OpenRdmSurvey(session, options, &status, &noRdm);
  // Tested before `survey`, because the status is still kExitOk in this case. For a plain listing,
  // a node without RDM is a valid answer with no devices; with --uid there is nothing to change,
  // so it fails.
  if (noRdm) {
    if (uid) return kExitFailed;
    PrintRdmDevices(options, {});
    return kExitOk;
  }
  if (!survey) return status;
  return uid ? ChangeDevice(session, options, label, *survey, *uid)
             : ListDevices(session, options, *survey);
}
}  // namespace varnok::cli

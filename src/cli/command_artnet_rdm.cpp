// varnok-cli artnet rdm: the RDM devices behind an Art-Net node's
// output ports, and GET / SET of one of them. Ports and nodes that say they
// pass no RDM are not asked; a broadcast UID is never a target.
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>

#include "cli/artnet_commands.h"
#include "cli/terminal_output.h"
#include "cli/text_table.h"
#include "common/display_text.h"
#include "common/text_format.h"
#include "rig/artnet/rdm_survey.h"

namespace varnok::cli {

namespace {

using nlohmann::json;

void PrintDevices(const ArtNetOptions& options, const std::vector<rig::RdmDeviceRow>& devices) {
  if (options.json) {
    json out = json::array();
    for (const rig::RdmDeviceRow& d : devices) {
      const auto address = rig::StartAddressOf(d.startAddress);
      const auto reading = [](const rig::RdmReading& r) {
        return r.ok ? json(r.text) : json(nullptr);
      };
      json entry = {{"port", d.port},
                    {"universe", d.universe},
                    {"uid", UidText(d.uid)},
                    {"manufacturer", d.Manufacturer()},
                    {"model", d.info ? json(d.info->modelId) : json(nullptr)},
                    {"label", reading(d.label)},
                    {"dmx_address", address ? json(*address) : json(nullptr)},
                    {"footprint", d.info ? json(d.info->footprint) : json(nullptr)},
                    {"software_version", reading(d.software)}};
      json errors = json::object();
      if (d.broadcast) {
        entry["errors"] = {{"device_info", d.infoError}};
        out.push_back(entry);
        continue;
      }
      if (!d.info) errors["device_info"] = d.infoError;
      if (!d.label.ok) errors["label"] = d.label.text;
      if (!address) errors["dmx_address"] = d.startAddress.text;
      if (!d.software.ok) errors["software_version"] = d.software.text;
      if (!errors.empty()) entry["errors"] = errors;
      out.push_back(entry);
    }
    std::printf("%s\n", out.dump(2).c_str());
  } else {
    std::vector<std::vector<std::string>> rows = {
        {"PORT", "UID", "MANUF.", "MODEL", "LABEL", "ADDRESS", "FOOTPRINT", "SOFTWARE"}};
    for (const rig::RdmDeviceRow& d : devices) {
      rows.push_back(
          {std::to_string(d.port), UidText(d.uid), Format("0x%04X", unsigned{d.Manufacturer()})});
      // A broadcast UID's row says only why it is no device.
      if (d.broadcast) {
        rows.back().push_back(d.infoError);
        continue;
      }
      rows.back().insert(
          rows.back().end(),
          {d.info ? Format("0x%04X", unsigned{d.info->modelId}) : d.infoError, d.label.text,
           d.startAddress.text, d.info ? std::to_string(d.info->footprint) : "-", d.software.text});
    }
    TableLayout layout;
    layout.minimums = {4, 13, 6, 6, 20, 7, 9};
    std::printf("%s", TextTable(rows, layout).c_str());
  }
}

int ListDevices(ArtNetSession& session, const ArtNetOptions& options, rig::RdmSurvey& survey) {
  rig::RdmSurvey::Listing listing;
  survey.List(
      options.flush,
      [](int port) {
        Diagnostic(Format("port %d: no complete table of devices (ArtTodData) in time", port));
      },
      [&listing](rig::RdmSurvey::Listing l) { listing = std::move(l); });
  session.RunExchanges();
  for (const int port : listing.idlePortsWithoutTable) {
    Diagnostic(Format(
        "port %d: no table of devices; the port outputs no data (unpatched?), so none was expected",
        port));
  }
  PrintDevices(options, listing.devices);
  return listing.AllAnswered() ? kExitOk : kExitFailed;
}

// `latin1Label` is the label as the device keeps it.
int ChangeDevice(ArtNetSession& session, const ArtNetOptions& options,
                 const std::optional<std::string>& latin1Label, rig::RdmSurvey& survey,
                 const Uid& uid) {
  std::vector<rig::RdmChange> changes;
  if (options.dmxAddress) {
    changes.push_back(rig::StartAddressChange(static_cast<std::uint16_t>(*options.dmxAddress)));
  }
  if (latin1Label) changes.push_back(rig::LabelChange(*latin1Label));
  if (options.identify) changes.push_back(rig::IdentifyChange(*options.identify == "on"));

  std::optional<int> port;
  survey.Find(uid, options.flush, [&port](std::optional<int> found) { port = found; });
  session.RunExchanges();
  if (!port) {
    Diagnostic(UidText(uid) + ": no such device in the tables of the node's ports");
    return kExitFailed;
  }
  // One change after the other: a device that answers ACK_TIMER keeps its
  // answers in order, and each read-back follows its own SET.
  std::vector<rig::RdmChangeResult> results(changes.size());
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
    allOk = allOk && r.Confirmed(changes[i]);
    fields.push_back({changes[i].field, r.before.text, r.after.text, r.Verdict(changes[i])});
  }
  std::printf("%s", BeforeAndAfterTable(fields, 12).c_str());
  return allOk ? kExitOk : kExitFailed;
}

}  // namespace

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
  } else if (options.dmxAddress || options.label || options.identify) {
    Diagnostic("artnet rdm: --dmx-address, --label and --identify need --uid");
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
    if (label->size() > rdm::kMaxLabel) {
      Diagnostic("--label: at most 32 characters");
      return kExitUsage;
    }
  }
  if (options.identify && *options.identify != "on" && *options.identify != "off") {
    Diagnostic("--identify: on or off");
    return kExitUsage;
  }
  if (uid && !options.dmxAddress && !options.label && !options.identify) {
    Diagnostic("artnet rdm --uid: nothing to set (--dmx-address, --label, --identify)");
    return kExitUsage;
  }
  ArtNetSession session(common, options);
  int status = kExitOk;
  const rig::ArtNetNode* node = session.OpenAndFind(options.node, &status);
  if (node == nullptr) return status;
  if (!node->RdmCapable()) {
    Diagnostic(FormatIpv4(node->address) +
               " does not support RDM (its ArtPollReply says so); nothing sent");
    if (uid) return kExitFailed;
    PrintDevices(options, {});
    return kExitOk;
  }
  std::string error;
  auto ports = rig::RdmPortsOf(*node, options.port, &error);
  if (!ports) {
    Diagnostic(error);
    return kExitUsage;
  }
  for (const rig::RdmPort& port : *ports) {
    if (!port.notAsked.empty()) {
      Diagnostic(Format("port %d: not asked: %s", port.number, port.notAsked.c_str()));
    }
  }
  rig::RdmSurvey survey(session.runner(), node->address, session.nodePort(), *ports);
  return uid ? ChangeDevice(session, options, label, survey, *uid)
             : ListDevices(session, options, survey);
}

}  // namespace varnok::cli

// varnok-cli artnet rdm: the RDM devices behind a standard Art-Net node's
// output ports, and GET / SET of one of them.
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/artnet_commands.h"
#include "cli/terminal_output.h"
#include "common/display_text.h"
#include "common/text_format.h"
#include "rig/standard_rdm.h"

namespace varnok::cli {

namespace {

using nlohmann::json;

// "7FF0:00010203" or twelve hex digits.
std::optional<Uid> CheckUid(const std::string& text) {
  std::string digits;
  for (const char c : text) {
    if (c != ':') digits += c;
  }
  if (digits.size() != 12 || (text.size() != 12 && (text.size() != 13 || text[4] != ':'))) {
    return std::nullopt;
  }
  Uid uid{};
  for (std::size_t i = 0; i < 12; ++i) {
    const char c = digits[i];
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) return std::nullopt;
    uid[i / 2] = static_cast<std::uint8_t>(uid[i / 2] * 16 + v);
  }
  return uid;
}

std::string Text(ByteView data) {
  return DisplayTextFromLatin1(std::string(data.begin(), data.end()));
}

// What one GET gave: its value as text, or why there is none.
struct Reading {
  bool ok = false;
  bool answered = false;  // a refusal is an answer too
  std::string text = "-";
};

Reading ReadingOf(const rig::RdmAnswer& answer, const std::function<std::string(ByteView)>& show) {
  const bool answered = answer.kind != rig::RdmAnswer::Kind::kTimedOut;
  if (!answer.Ok()) return Reading{false, answered, answer.Describe()};
  return Reading{true, true, show(answer.data)};
}

std::string StartAddressText(ByteView data) {
  return data.size() >= 2 ? std::to_string(get_be16(data.data())) : "short answer";
}

struct Device {
  int port = 0;
  std::uint16_t universe = 0;
  Uid uid{};
  std::optional<RdmDeviceInfo> info;
  bool infoAnswered = false;
  std::string infoError;
  Reading label, startAddress, software;
};

// The output ports asked about, one link per port-address, by first port number.
struct PortLinks {
  std::deque<rig::RdmLink> links;
  std::vector<int> portNumbers;
};

std::optional<PortLinks> LinksFor(ArtNetSession& session, const rig::StandardNode& node,
                                  std::optional<int> only, std::string* error) {
  PortLinks out;
  std::map<std::uint16_t, bool> seen;
  for (std::size_t i = 0; i < node.ports.size(); ++i) {
    const int number = static_cast<int>(i + 1);
    const rig::StandardPort& port = node.ports[i];
    if (only && *only != number) continue;
    if (!port.output) {
      if (only) *error = Format("port %d is an input: RDM devices are behind outputs", number);
      continue;
    }
    if (seen[port.portAddress]) continue;
    seen[port.portAddress] = true;
    out.links.emplace_back(session.runner(), node.address, session.nodePort(), port.portAddress);
    out.portNumbers.push_back(number);
  }
  if (only && out.links.empty()) {
    if (error->empty()) {
      *error = Format("the node has no port %d (it has %zu)", *only, node.ports.size());
    }
    return std::nullopt;
  }
  return out;
}

int ListDevices(ArtNetSession& session, const ArtNetOptions& options, PortLinks& links) {
  std::vector<std::unique_ptr<Device>> devices;
  bool allTables = true;
  for (std::size_t i = 0; i < links.links.size(); ++i) {
    rig::RdmLink& link = links.links[i];
    const int portNumber = links.portNumbers[i];
    link.ReadTable(options.flush, [&, portNumber](std::optional<std::vector<Uid>> uids) {
      if (!uids) {
        allTables = false;
        Diagnostic(
            Format("port %d: no complete table of devices (ArtTodData) in time", portNumber));
        return;
      }
      for (const Uid& uid : *uids) {
        auto& d = *devices.emplace_back(std::make_unique<Device>());
        d.port = portNumber;
        d.universe = link.portAddress();
        d.uid = uid;
        link.Get(uid, rdm::kPidDeviceInfo, [&d](const rig::RdmAnswer& a) {
          d.infoAnswered = a.kind != rig::RdmAnswer::Kind::kTimedOut;
          if (!a.Ok()) {
            d.infoError = a.Describe();
          } else if (const auto info = ParseDeviceInfo(a.data)) {
            d.info = *info;
          } else {
            d.infoError = "DEVICE_INFO " + info.rejection().Describe();
          }
        });
        link.Get(uid, rdm::kPidDeviceLabel,
                 [&d](const rig::RdmAnswer& a) { d.label = ReadingOf(a, Text); });
        link.Get(uid, rdm::kPidDmxStartAddress, [&d](const rig::RdmAnswer& a) {
          d.startAddress = ReadingOf(a, StartAddressText);
        });
        link.Get(uid, rdm::kPidSoftwareVersionLabel,
                 [&d](const rig::RdmAnswer& a) { d.software = ReadingOf(a, Text); });
      }
    });
  }
  session.RunExchanges();

  bool allAnswered = allTables;
  for (const auto& d : devices) {
    allAnswered = allAnswered && d->infoAnswered && d->label.answered && d->startAddress.answered &&
                  d->software.answered;
  }
  if (options.json) {
    json out = json::array();
    for (const auto& d : devices) {
      const auto reading = [](const Reading& r) { return r.ok ? json(r.text) : json(nullptr); };
      json entry = {{"port", d->port},
                    {"universe", d->universe},
                    {"uid", UidText(d->uid)},
                    {"manufacturer", (d->uid[0] << 8) | d->uid[1]},
                    {"model", d->info ? json(d->info->modelId) : json(nullptr)},
                    {"label", reading(d->label)},
                    {"dmx_address",
                     d->startAddress.ok ? json(std::stoi(d->startAddress.text)) : json(nullptr)},
                    {"footprint", d->info ? json(d->info->footprint) : json(nullptr)},
                    {"software_version", reading(d->software)}};
      json errors = json::object();
      if (!d->info) errors["device_info"] = d->infoError;
      if (!d->label.ok) errors["label"] = d->label.text;
      if (!d->startAddress.ok) errors["dmx_address"] = d->startAddress.text;
      if (!d->software.ok) errors["software_version"] = d->software.text;
      if (!errors.empty()) entry["errors"] = errors;
      out.push_back(entry);
    }
    std::printf("%s\n", out.dump(2).c_str());
  } else {
    std::printf("%-4s  %-13s  %-6s  %-6s  %-20s  %-7s  %-9s  %s\n", "PORT", "UID", "MANUF.",
                "MODEL", "LABEL", "ADDRESS", "FOOTPRINT", "SOFTWARE");
    for (const auto& d : devices) {
      std::printf(
          "%-4d  %-13s  0x%04X  %-6s  %-20s  %-7s  %-9s  %s\n", d->port, UidText(d->uid).c_str(),
          (d->uid[0] << 8) | d->uid[1],
          d->info ? Format("0x%04X", unsigned{d->info->modelId}).c_str() : d->infoError.c_str(),
          d->label.text.c_str(), d->startAddress.text.c_str(),
          d->info ? std::to_string(d->info->footprint).c_str() : "-", d->software.text.c_str());
    }
  }
  return allAnswered ? kExitOk : kExitFailed;
}

struct DeviceChange {
  std::string field;
  std::uint16_t parameterId;
  Bytes data;
  std::string asked;
  std::function<std::string(ByteView)> show;
  Reading before, after;
  rig::RdmAnswer set;
};

int ChangeDevice(ArtNetSession& session, const ArtNetOptions& options, PortLinks& links,
                 const Uid& uid) {
  std::vector<DeviceChange> changes;
  if (options.dmxAddress) {
    const auto a = static_cast<std::uint16_t>(*options.dmxAddress);
    changes.push_back({"dmx address",
                       rdm::kPidDmxStartAddress,
                       {static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a)},
                       std::to_string(a),
                       StartAddressText,
                       {},
                       {},
                       {}});
  }
  if (options.label) {
    changes.push_back({"label",
                       rdm::kPidDeviceLabel,
                       Bytes(options.label->begin(), options.label->end()),
                       *options.label,
                       Text,
                       {},
                       {},
                       {}});
  }
  if (options.identify) {
    const bool on = *options.identify == "on";
    changes.push_back({"identify",
                       rdm::kPidIdentifyDevice,
                       {on ? std::uint8_t{1} : std::uint8_t{0}},
                       on ? "on" : "off",
                       [](ByteView d) { return d.empty() ? "short answer"
                                               : d[0]    ? "on"
                                                         : "off"; },
                       {},
                       {},
                       {}});
  }
  // Which port the device is behind: the tables of the ports asked about.
  rig::RdmLink* found = nullptr;
  int foundPort = 0;
  for (std::size_t i = 0; i < links.links.size(); ++i) {
    rig::RdmLink& link = links.links[i];
    const int portNumber = links.portNumbers[i];
    link.ReadTable(options.flush, [&, portNumber](std::optional<std::vector<Uid>> uids) {
      if (!uids) return;
      for (const Uid& u : *uids) {
        if (u == uid && found == nullptr) {
          found = &link;
          foundPort = portNumber;
        }
      }
    });
  }
  session.RunExchanges();
  if (found == nullptr) {
    Diagnostic(UidText(uid) + ": no such device in the tables of the node's ports");
    return kExitFailed;
  }
  for (DeviceChange& c : changes) {
    found->Get(uid, c.parameterId,
               [&c](const rig::RdmAnswer& a) { c.before = ReadingOf(a, c.show); });
    found->Set(uid, c.parameterId, c.data, [&c](const rig::RdmAnswer& a) { c.set = a; });
    found->Get(uid, c.parameterId,
               [&c](const rig::RdmAnswer& a) { c.after = ReadingOf(a, c.show); });
  }
  session.RunExchanges();
  std::printf("%s  port %d\n", UidText(uid).c_str(), foundPort);
  std::vector<ChangedField> fields;
  bool allOk = true;
  for (const DeviceChange& c : changes) {
    const bool ok = c.set.Ok() && c.after.ok && c.after.text == DisplayTextFromLatin1(c.asked);
    allOk = allOk && ok;
    std::string verdict = "ok";
    if (!c.set.Ok()) {
      verdict = "SET refused: " + c.set.Describe();
    } else if (!ok) {
      verdict = "DIFFERS (asked " + DisplayTextFromLatin1(c.asked) + ")";
    }
    fields.push_back({c.field, c.before.text, c.after.text, verdict});
  }
  std::printf("%s", BeforeAndAfterTable(fields, 12).c_str());
  return allOk ? kExitOk : kExitFailed;
}

}  // namespace

int RunArtNetRdm(const CommonOptions& common, const ArtNetOptions& options) {
  std::optional<Uid> uid;
  if (options.uid) {
    uid = CheckUid(*options.uid);
    if (!uid) {
      Diagnostic("--uid \"" + *options.uid + "\" is not a UID such as 7FF0:00010203");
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
  if (options.label && options.label->size() > rdm::kMaxLabel) {
    Diagnostic("--label: at most 32 characters");
    return kExitUsage;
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
  const rig::StandardNode* node = session.OpenAndFind(options.node, &status);
  if (node == nullptr) return status;
  std::string error;
  auto links = LinksFor(session, *node, options.port, &error);
  if (!links) {
    Diagnostic(error);
    return kExitUsage;
  }
  return uid ? ChangeDevice(session, options, *links, *uid) : ListDevices(session, options, *links);
}

}  // namespace varnok::cli

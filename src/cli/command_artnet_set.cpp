// varnok-cli artnet set / locate: changes to one Art-Net node,
// each shown before and after as the node's own reply reports it.
#include <algorithm>
#include <cstdio>

#include "cli/artnet_commands.h"
#include "cli/terminal_output.h"
#include "common/display_text.h"
#include "common/text_format.h"
#include "common/universe_text.h"
#include "rig/artnet/artnet_changes.h"
#include "rig/zoridu/argument_checks.h"

namespace varnok::cli {

namespace {

// Decimal digits only, at most six of them.
std::optional<unsigned> ParseDecimal(const std::string& text) {
  // Six digits keep the value at 999999 or less, so the sum below cannot overflow. Leading zeros
  // count too: "0000001" is refused for its length.
  if (text.empty() || text.size() > 6) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // "512" goes 5, 51, 512.
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

// "PORT=VALUE": the port number and the value text.
bool SplitPortValue(const std::string& text, int* port, std::string* value, std::string* error) {
  // The split is at the first equals sign, so "2=0:0:5" gives port 2 and the value "0:0:5", and
  // any later equals sign stays in the value for its own check to judge.
  const auto equals = text.find('=');
  // A text without an equals sign and one with nothing before it, such as "=5", both end up
  // without a number and meet the same refusal below.
  const auto number =
      equals == std::string::npos ? std::nullopt : ParseDecimal(text.substr(0, equals));
  if (!number || *number < 1 || *number > 1024) {
    *error = "\"" + text + "\" is not PORT=VALUE with PORT counted from 1";
    // On failure port and value are left as the caller had them; only error is written.
    return false;
  }
  *port = static_cast<int>(*number);
  *value = text.substr(equals + 1);
  return true;
}

// A 15-bit port-address: 0 to 32767, or NET:SUB:UNI.
std::optional<std::uint16_t> CheckPortAddress(const std::string& text, std::string* error) {
  // The test is whether there is an address, not what it is, so universe 0 passes.
  if (const auto address = ParseUniverse(text)) return address;
  *error = "universe \"" + text + "\" is not 0 to 32767 or NET:SUB:UNI (127:15:15 at most)";
  return std::nullopt;
}

// Three answers: true, false, or nothing with error written. Callers must test for a value first,
// since "off" is a good answer that holds false.
std::optional<bool> CheckOnOff(const std::string& name, const std::string& text,
                               std::string* error) {
  if (text == "on") return true;
  if (text == "off") return false;
  *error = name + ": \"" + text + "\" is not on or off";
  return std::nullopt;
}

// Turns the typed options into the changes to ask for, stopping at the first bad one with error
// written. It sees only the text; what depends on the node or the rig is checked in RunArtNetSet
// once the node is found.
std::optional<rig::ArtNetChanges> CheckAsked(const ArtNetOptions& o, bool locate,
                                             std::string* error) {
  rig::ArtNetChanges changes;
  // Locate takes nothing but --off from the options and returns before the other settings are
  // looked at.
  if (locate) {
    changes.indicator = o.off ? Indicator::kNormal : Indicator::kLocate;
    return changes;
  }
  // True means "go on", also when the option was not given and the change stays empty. False means
  // that error holds the reason.
  const auto name = [&](const std::optional<std::string>& typed, const char* option,
                        std::optional<std::string>* into) {
    if (!typed) return true;
    // ArtAddress takes an empty name as "leave it as it is".
    if (typed->empty()) {
      *error = std::string(option) + ": an empty name is no change to a node; give a name";
      return false;
    }
    *into = Latin1FromUtf8(*typed);
    // Latin-1 has no place for characters such as the euro sign, so a name holding one cannot be
    // converted.
    if (!*into) {
      *error = std::string(option) + ": only Latin-1 characters can be sent";
      return false;
    }
    // A TAB or a line break in a name breaks every table that shows it.
    const std::string& latin1 = **into;
    // The cast matters where char is signed: 0xE9, an accented e, would be negative there, count
    // as below 0x20 and be refused. As an unsigned byte it passes, while 0x00 to 0x1F and 0x7F to
    // 0x9F do not.
    const auto control = std::find_if(latin1.begin(), latin1.end(), [](char c) {
      const auto byte = static_cast<unsigned char>(c);
      return byte < 0x20 || (byte >= 0x7F && byte < 0xA0);
    });
    if (control != latin1.end()) {
      *error = Format("%s: a control character (0x%02X) cannot be sent in a name", option,
                      static_cast<unsigned>(static_cast<unsigned char>(*control)));
      // The converted name is already stored in the changes at this point, so it is taken out
      // again.
      into->reset();
      return false;
    }
    return true;
  };
  if (!name(o.shortName, "--short-name", &changes.shortName) ||
      !name(o.longName, "--long-name", &changes.longName)) {
    return std::nullopt;
  }
  // Output and input universes share one loop, each list of texts paired with the member it fills.
  // A port named twice keeps the later value.
  for (const auto& [texts, into] : {std::pair{&o.universes, &changes.portAddresses},
                                    std::pair{&o.inputUniverses, &changes.inputAddresses}}) {
    for (const std::string& text : *texts) {
      int port = 0;
      std::string value;
      if (!SplitPortValue(text, &port, &value, error)) return std::nullopt;
      const auto address = CheckPortAddress(value, error);
      if (!address) return std::nullopt;
      (*into)[port] = *address;
    }
  }
  for (const std::string& text : o.merges) {
    int port = 0;
    std::string value;
    if (!SplitPortValue(text, &port, &value, error)) return std::nullopt;
    if (value != "htp" && value != "ltp") {
      *error = "merge \"" + value + "\" is not htp or ltp";
      return std::nullopt;
    }
    // Both words store an entry, so "1=htp" is a change of its own (false) and not the same as
    // leaving port 1 out.
    changes.ltp[port] = value == "ltp";
  }
  // Same contract as the name check above: true when not given, false once error is to be shown.
  const auto address = [&](const std::optional<std::string>& text, rig::Setting setting,
                           std::optional<Ipv4>* into) {
    if (!text) return true;
    *into = rig::CheckAddressSetting(setting, *text, error);
    return into->has_value();
  };
  if (!address(o.ip, rig::Setting::kAddress, &changes.address) ||
      !address(o.netmask, rig::Setting::kNetmask, &changes.netmask) ||
      !address(o.gateway, rig::Setting::kGateway, &changes.gateway)) {
    return std::nullopt;
  }
  if (o.dhcp) {
    changes.dhcp = CheckOnOff("--dhcp", *o.dhcp, error);
    // Tests for a missing answer only; --dhcp off holds false and goes on.
    if (!changes.dhcp) return std::nullopt;
  }
  return changes;
}

}  // namespace

// Serves both set and locate. Everything that can refuse the change comes before changer.Start(),
// so each early return leaves the node unchanged.
int RunArtNetSet(const CommonOptions& common, const ArtNetOptions& options, bool locate) {
  std::string error;
  const auto changes = CheckAsked(options, locate, &error);
  if (!changes) {
    Diagnostic(error);
    return kExitUsage;
  }
  if (changes->Empty()) {
    Diagnostic("artnet set: nothing to set (see varnok-cli artnet set --help)");
    return kExitUsage;
  }
  ArtNetSession session(common, options);
  int status = kExitOk;
  const rig::ArtNetNode* node = session.OpenAndFind(options.node, &status);
  if (node == nullptr) return status;
  // A new address is judged against our nodes too, which only discovery finds.
  if (changes->address && !AddOurNodes(common, options.wait, &session.inventory())) {
    Diagnostic("our nodes could not be asked whether the new address is free; nothing was sent");
    return kExitUsage;
  }
  // A device in the way is a state of the rig, not a bad argument.
  if (changes->address) {
    // The node is described by the MAC and address it has now, as the new address has not been
    // sent yet.
    const rig::Device mover{rig::DeviceKind::kArtNet, node->mac, node->address, std::nullopt};
    if (const auto why =
            session.inventory().RefuseNewAddress(mover, *changes->address, changes->netmask)) {
      Diagnostic(*why + "; nothing was sent");
      return kExitFailed;
    }
  }
  // Runs after AddOurNodes, so when the address is to change the inventory it is given already
  // holds our nodes too.
  if (const auto why = rig::CheckArtNetChanges(*node, *changes, session.inventory())) {
    Diagnostic(*why + "; nothing was sent");
    return kExitUsage;
  }
  rig::ArtNetChanger changer(session.runner(), *node, *changes, session.nodePort(),
                             session.timeout());
  changer.Start();
  // The results are read only after this returns, when the changer has had its replies or its
  // timeouts.
  session.RunExchanges();

  std::printf("%s  %s\n", rig::MacText(node->mac).c_str(), FormatIpv4(node->address).c_str());
  std::vector<ChangedField> fields;
  bool allOk = true;
  for (const rig::FieldResult& r : changer.Results()) {
    allOk = allOk && r.ok;
    // The order of the verdicts counts: a field that was never sent has no answer either, so "not
    // sent" is tested before the missing answer, and only an answered field can be said to differ.
    fields.push_back({r.field, DisplayTextFromLatin1(r.before), DisplayTextFromLatin1(r.after),
                      r.ok          ? "ok"
                      : !r.sent     ? "not sent"
                      : !r.answered ? "not confirmed (the node did not answer the change)"
                                    : "DIFFERS (asked " + DisplayTextFromLatin1(r.asked) + ")"});
  }
  std::printf("%s", BeforeAndAfterTable(fields, 16).c_str());
  return allOk ? kExitOk : kExitFailed;
}

}  // namespace varnok::cli

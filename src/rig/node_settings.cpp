/*
 * Compares a node's settings with the wanted ones and sends the changes. Both sides are turned
 * into the same text form, Differences compares the texts, and WantedDifferences maps the result
 * back to typed values that ApplySettings can take. ApplySettings builds all frames up front in
 * kSettingsInOrder and hands them to SendNextStep, which sends one, waits for its outcome and is
 * called again from the callback. The state of a run lives in an ApplyRun shared by those
 * callbacks, and done receives the result when the run ends.
 */
#include "rig/node_settings.h"

#include <memory>

#include "artnet/artnet_frames.h"
#include "common/text_format.h"
#include "jobproto/discovery_frames.h"
#include "jobproto/dmx_frames.h"
#include "net/node_address.h"

namespace varnok::rig {

namespace {

constexpr Mac kEveryNode = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// An unset value stays unset instead of becoming the text of a zero address, so callers can tell
// "not given" from a value.
std::optional<std::string> AddressText(const std::optional<Ipv4>& address) {
  if (!address) return std::nullopt;
  return FormatIpv4(*address);
}

std::optional<std::string> NumberText(const std::optional<std::uint16_t>& number) {
  if (!number) return std::nullopt;
  return std::to_string(*number);
}

struct Step {
  Request request;
  std::string what;
};

// next is the index of the first step not yet sent, and result grows as outcomes arrive. stop may
// be empty, but done is called without a check and must be callable. engine is held by reference
// and must outlive the run.
struct ApplyRun {
  Engine& engine;
  Ipv4 node;
  std::vector<Step> steps;
  std::size_t next;
  ApplyResult result;
  std::function<void(const ApplyResult&)> done;
  std::function<bool()> stop;
};

// One change at a time, each after the node acknowledged the one before.
void SendNextStep(const std::shared_ptr<ApplyRun>& run) {
  // stop is asked between steps and while some remain, so a frame in flight is finished first.
  // With three steps and stop turning true after the first, the other two names go to notSent and
  // next becomes 3, which makes the test below end the run.
  if (run->next < run->steps.size() && run->stop && run->stop()) {
    for (; run->next < run->steps.size(); ++run->next) {
      run->result.notSent.push_back(run->steps[run->next].what);
    }
  }
  // Also true at once for an empty change list; done then runs before ApplySettings returns.
  if (run->next == run->steps.size()) {
    run->done(run->result);
    return;
  }
  // next moves on before the request is queued, so the SendNextStep in the callback finds the
  // following step.
  Step& step = run->steps[run->next++];
  const Ipv4 replyFrom = step.request.replyFrom;
  run->engine.Enqueue(
      run->node, step.request, [run, what = step.what, replyFrom](const Outcome& o) {
        if (o.complete) {
          run->result.acknowledged.push_back(what);
          if (replyFrom != 0) run->result.address = replyFrom;  // the node has moved
        } else if (o.refused()) {
          // A refusal is still an answer: the node is there, so the run goes on with the next
          // step.
          run->result.failures.push_back(what + ": refused");
        } else {
          // Once the node stops answering the rest is not sent: each would only
          // wait out its tries.
          run->result.failures.push_back(what + ": " + OutcomeText(o) + "; nothing more was sent");
          // Returning without SendNextStep ends the run. The steps left over are not listed in
          // notSent, which is filled when stop held; the failure text says that nothing more was
          // sent.
          run->done(run->result);
          return;
        }
        SendNextStep(run);
      });
}

}  // namespace

const char* SettingName(Setting setting) {
  switch (setting) {
    case Setting::kAddress:
      return "ip";
    case Setting::kNetmask:
      return "netmask";
    case Setting::kBroadcast:
      return "broadcast";
    case Setting::kServer:
      return "server";
    case Setting::kGateway:
      return "gateway";
    case Setting::kArtNetPort:
      return "artnet_port";
    case Setting::kUniverse:
      return "universe";
    case Setting::kOutputs:
      return "outputs";
    case Setting::kAutoPatch:
      return "autopatch";
  }
  // Reached just for a value outside the enum, since each enumerator returns above.
  return "?";
}

// Unpacks two packed bytes: modes holds mode_1 in its low four bits and mode_2 in its high four,
// flags holds the speed in bits 0 and 1, gamma in bit 2 and post_mbi in bit 3. So modes 0x21 gives
// mode_1=1 mode_2=2, and flags 0x06 gives speed=2 gamma=on post_mbi=off. Differences compares this
// text, so a field left out of it would never count as changed.
std::string AutoPatchText(const AutoPatchSettings& s) {
  return Format(
      "mode_1=%d mode_2=%d speed=%d buffer_steps=%d low_threshold=%d high_threshold=%d "
      "gamma=%s post_mbi=%s",
      s.modes & 0x0F, s.modes >> 4, s.flags & 0x03, s.bufferSteps, s.lowThreshold, s.highThreshold,
      (s.flags & 0x04) ? "on" : "off", (s.flags & 0x08) ? "on" : "off");
}

// 0x05 gives "1,3". Bits above the fourth are ignored by OutputNumbers, so a mask with none of the
// low four set gives "none".
std::string OutputsText(std::uint8_t outputBits) {
  std::string text;
  for (const int output : OutputNumbers(outputBits)) {
    if (!text.empty()) text += ",";
    text += std::to_string(output);
  }
  return text.empty() ? "none" : text;
}

// The address comes from the record itself and is there even for an unread node. The other values
// depend on the reply that carries them: settings, poll, outputs or autoPatch, each of which can
// be missing on its own.
std::optional<std::string> NodeValueText(const NodeRecord& node, Setting setting) {
  const auto& s = node.settings;
  switch (setting) {
    case Setting::kAddress:
      return FormatIpv4(node.address);
    case Setting::kNetmask:
      return s ? AddressText(s->netmask) : std::nullopt;
    case Setting::kBroadcast:
      return s ? AddressText(s->broadcast) : std::nullopt;
    case Setting::kServer:
      return s ? AddressText(s->server) : std::nullopt;
    case Setting::kGateway:
      return s ? AddressText(s->gateway) : std::nullopt;
    case Setting::kArtNetPort:
      return s ? NumberText(s->anPort) : std::nullopt;
    case Setting::kUniverse:
      return node.poll ? NumberText(node.poll->universe) : std::nullopt;
    case Setting::kOutputs:
      return node.outputs ? std::optional(OutputsText(node.outputs->outputBits)) : std::nullopt;
    case Setting::kAutoPatch:
      return node.autoPatch ? std::optional(AutoPatchText(node.autoPatch->settings)) : std::nullopt;
  }
  return std::nullopt;
}

// Must format each setting exactly as NodeValueText does, or equal values would show up as
// differences.
std::optional<std::string> WantedValueText(const WantedSettings& w, Setting setting) {
  switch (setting) {
    case Setting::kAddress:
      return AddressText(w.address);
    case Setting::kNetmask:
      return AddressText(w.netmask);
    case Setting::kBroadcast:
      return AddressText(w.broadcast);
    case Setting::kServer:
      return AddressText(w.server);
    case Setting::kGateway:
      return AddressText(w.gateway);
    case Setting::kArtNetPort:
      return NumberText(w.artNetPort);
    case Setting::kUniverse:
      return NumberText(w.universe);
    case Setting::kOutputs:
      return w.outputBits ? std::optional(OutputsText(*w.outputBits)) : std::nullopt;
    case Setting::kAutoPatch:
      return w.autoPatch ? std::optional(AutoPatchText(*w.autoPatch)) : std::nullopt;
  }
  return std::nullopt;
}

std::vector<SettingDifference> Differences(const NodeRecord& node, const WantedSettings& wanted) {
  std::vector<SettingDifference> differences;
  for (const Setting setting : kSettingsInOrder) {
    const auto want = WantedValueText(wanted, setting);
    if (!want) continue;
    const auto now = NodeValueText(node, setting);
    // An unreported value is an empty optional, which is unequal to any text, so it counts as a
    // difference and is shown as "?".
    if (now != want) differences.push_back({setting, now.value_or("?"), *want});
  }
  return differences;
}

// Takes the typed values from wanted rather than parsing the texts back. A setting left unset in
// the result is one that ApplySettings will not send.
WantedSettings WantedDifferences(const NodeRecord& node, const WantedSettings& wanted) {
  WantedSettings changes;
  for (const SettingDifference& difference : Differences(node, wanted)) {
    switch (difference.setting) {
      case Setting::kAddress:
        changes.address = wanted.address;
        break;
      case Setting::kNetmask:
        changes.netmask = wanted.netmask;
        break;
      case Setting::kBroadcast:
        changes.broadcast = wanted.broadcast;
        break;
      case Setting::kServer:
        changes.server = wanted.server;
        break;
      case Setting::kGateway:
        changes.gateway = wanted.gateway;
        break;
      case Setting::kArtNetPort:
        changes.artNetPort = wanted.artNetPort;
        break;
      case Setting::kUniverse:
        changes.universe = wanted.universe;
        break;
      case Setting::kOutputs:
        changes.outputBits = wanted.outputBits;
        break;
      case Setting::kAutoPatch:
        changes.autoPatch = wanted.autoPatch;
        break;
    }
  }
  return changes;
}

// Parts the node did not answer stay unset, so a later comparison or apply does not treat them as
// asked for.
WantedSettings SettingsOf(const NodeRecord& node) {
  WantedSettings settings;
  settings.address = node.address;
  if (node.settings) {
    settings.netmask = node.settings->netmask;
    settings.broadcast = node.settings->broadcast;
    settings.server = node.settings->server;
    settings.gateway = node.settings->gateway;
    settings.artNetPort = node.settings->anPort;
  }
  if (node.poll) settings.universe = node.poll->universe;
  if (node.outputs) settings.outputBits = node.outputs->outputBits;
  if (node.autoPatch) settings.autoPatch = node.autoPatch->settings;
  return settings;
}

// The checks below send nothing: each reports one failure through done, before this function
// returns. Otherwise the first step is queued here and the later ones from engine callbacks.
void ApplySettings(Engine& engine, const NodeRecord& node, const WantedSettings& changes,
                   std::uint16_t jobPort, std::function<void(const ApplyResult&)> done,
                   std::function<bool()> stop) {
  ApplyResult result;
  result.address = node.address;
  // Frames that name the node by MAC need the MAC the node itself reported;
  // six FF bytes would name every node, six zero bytes none.
  if (node.mac == kEveryNode) {
    result.failures.push_back(MacText(node.mac) +
                              " names every node, not this one; nothing was sent");
    done(result);
    return;
  }
  if (node.mac == Mac{}) {
    result.failures.push_back("the node's MAC is unknown; nothing was sent");
    done(result);
    return;
  }
  // A node whose settings could not be read (its address not reachable
  // from here) can still be given a new address by MAC, and nothing else.
  if (!node.settings &&
      (changes.netmask || changes.broadcast || changes.server || changes.gateway ||
       changes.artNetPort || changes.universe || changes.outputBits || changes.autoPatch)) {
    result.failures.push_back(
        "the node's settings could not be read; only its address can be sent (by MAC)");
    done(result);
    return;
  }
  const Ipv4 to = node.address;
  // The port the node listens on now, with the same fallback for port 0 as in ReadNode. It is
  // fixed before any change is sent.
  const std::uint16_t anPort =
      node.settings && node.settings->anPort != 0 ? node.settings->anPort : jobPort;
  std::vector<Step> steps;
  // By default a frame is a unicast with no other reply address; the address change overrides
  // both. The name is stored twice, once for the request and once for the lists in the result.
  const auto add = [&](Bytes frame, std::uint16_t port, ReplyKind ack, const std::string& what,
                       Ipv4 replyFrom = 0, bool broadcast = false) {
    steps.push_back({Request{to, port, std::move(frame), {ack}, replyFrom, what, broadcast}, what});
  };
  // The array decides the order of the frames, not the order of the cases, so a new setting needs
  // a place there as well as a case here.
  for (const Setting setting : kSettingsInOrder) {
    switch (setting) {
      case Setting::kNetmask:
        if (changes.netmask) {
          add(BuildSetNetmask(node.mac, *changes.netmask), jobPort, ReplyKind::kStatusOk,
              "netmask");
        }
        break;
      case Setting::kBroadcast:
        if (changes.broadcast) {
          add(BuildSetBroadcast(*changes.broadcast), jobPort, ReplyKind::kStatusOk, "broadcast");
        }
        break;
      case Setting::kServer:
        if (changes.server) {
          add(BuildSetServerAddress(*changes.server), jobPort, ReplyKind::kStatusOk, "server");
        }
        break;
      case Setting::kGateway:
        if (changes.gateway) {
          add(BuildSetGatewayAddress(*changes.gateway), jobPort, ReplyKind::kStatusOk, "gateway");
        }
        break;
      case Setting::kOutputs:
        if (changes.outputBits) {
          // Acknowledged by an outputs reply, not by the plain status that the other job frames
          // wait for.
          add(BuildSetOutputs(*changes.outputBits), jobPort, ReplyKind::kOutputsReply, "outputs");
        }
        break;
      case Setting::kAutoPatch:
        if (changes.autoPatch) {
          add(BuildSetAutoPatch(*changes.autoPatch), jobPort, ReplyKind::kStatusOk, "autopatch");
        }
        break;
      case Setting::kUniverse:
        if (changes.universe) {
          add(BuildArtAddress(*changes.universe), anPort, ReplyKind::kArtPollReply, "universe");
        }
        break;
      case Setting::kArtNetPort:
        if (changes.artNetPort) {
          // Still sent to the old port. No later step uses anPort, so the change cannot strand a
          // frame.
          add(BuildArtIpProg(*changes.artNetPort), anPort, ReplyKind::kArtIpProgReply,
              "artnet_port");
        }
        break;
      case Setting::kAddress:
        // As the window sends it: a limited broadcast naming the node by
        // MAC, which reaches a node on another subnet of the same wire. Its
        // answer counts from its old address or its new one.
        if (changes.address) {
          // Passing the new address as replyFrom does two things: an answer from there counts, and
          // SendNextStep copies it to result.address once the step is acknowledged.
          add(BuildSetIpAddress(node.mac, *changes.address), jobPort, ReplyKind::kStatusOk, "ip",
              *changes.address, true);
        }
        break;
    }
  }
  // result already holds the old address, which stays in place unless the address step is
  // acknowledged.
  auto run = std::make_shared<ApplyRun>(
      ApplyRun{engine, to, std::move(steps), 0, result, std::move(done), std::move(stop)});
  SendNextStep(run);
}

}  // namespace varnok::rig

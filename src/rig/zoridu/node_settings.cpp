#include "rig/zoridu/node_settings.h"

#include <memory>

#include "common/text_format.h"
#include "net/node_address.h"
#include "rig/zoridu/argument_checks.h"
#include "rig/zoridu/setting_table.h"

namespace varnok::rig {

namespace {

struct Step {
  Request request;
  std::string what;
  const SettingRow* row;
  std::string wanted;  // the asked value as text, for a read-back
};

struct ApplyRun {
  Engine& engine;
  Ipv4 node;
  std::vector<Step> steps;
  std::size_t next;
  ApplyResult result;
  std::function<void(const ApplyResult&)> done;
  std::function<bool()> stop;
};

void SendNextStep(const std::shared_ptr<ApplyRun>& run);

// A change acknowledged with a plain OK counts once the node's state, read
// back, holds the asked value.
void ConfirmByReadBack(const std::shared_ptr<ApplyRun>& run, const Step& step) {
  const ReadBackAfterOk& readBack = *step.row->readBackAfterOk;
  Request request{
      step.request.to,         step.request.port, readBack.request(), {readBack.reply}, 0,
      step.what + " read back"};
  run->engine.Enqueue(run->node, std::move(request), [run, &step, readBack](const Outcome& o) {
    const Datagram* reply = o.Find(readBack.reply);
    NodeRecord after;
    if (reply) readBack.keep(reply->bytes, &after);
    const std::optional<std::string> now = NodeValueText(after, step.row->setting);
    if (now == step.wanted) {
      run->result.acknowledged.push_back(step.what);
    } else if (!now) {
      run->result.failures.push_back(step.what +
                                     ": acknowledged with OK; reading it back: " + OutcomeText(o));
    } else {
      run->result.failures.push_back(step.what + ": acknowledged with OK, but the node has " +
                                     *now);
    }
    SendNextStep(run);
  });
}

// One change at a time, each after the node acknowledged the one before.
void SendNextStep(const std::shared_ptr<ApplyRun>& run) {
  if (run->next < run->steps.size() && run->stop && run->stop()) {
    for (; run->next < run->steps.size(); ++run->next) {
      run->result.notSent.push_back(run->steps[run->next].what);
    }
  }
  if (run->next == run->steps.size()) {
    run->done(run->result);
    return;
  }
  const Step& step = run->steps[run->next++];
  const Ipv4 replyFrom = step.request.replyFrom;
  run->engine.Enqueue(
      run->node, step.request, [run, &step, what = step.what, replyFrom](const Outcome& o) {
        if (o.complete && !o.Find(step.row->acknowledgement) && step.row->readBackAfterOk) {
          ConfirmByReadBack(run, step);
          return;
        }
        if (o.complete) {
          run->result.acknowledged.push_back(what);
          if (replyFrom != 0) run->result.address = replyFrom;  // the node has moved
        } else if (o.refused()) {
          run->result.failures.push_back(what + ": refused");
        } else {
          // Once the node stops answering the rest is not sent: each would only
          // wait out its tries.
          run->result.failures.push_back(what + ": " + OutcomeText(o) + "; nothing more was sent");
          run->result.unanswered.push_back(what);
          run->done(run->result);
          return;
        }
        SendNextStep(run);
      });
}

}  // namespace

std::optional<std::string> NodeValueText(const NodeRecord& node, Setting setting) {
  const SettingRow& row = RowOf(setting);
  WantedSettings value;
  row.read(node, &value);
  return row.text(value);
}

std::optional<std::string> WantedValueText(const WantedSettings& w, Setting setting) {
  return RowOf(setting).text(w);
}

std::vector<SettingDifference> Differences(const NodeRecord& node, const WantedSettings& wanted) {
  std::vector<SettingDifference> differences;
  const WantedSettings has = SettingsOf(node);
  for (const SettingRow* row : SettingRowsInApplyOrder()) {
    const auto want = row->text(wanted);
    if (!want) continue;
    const auto now = row->text(has);
    if (now != want) differences.push_back({row->setting, now.value_or("?"), *want});
  }
  return differences;
}

WantedSettings WantedDifferences(const NodeRecord& node, const WantedSettings& wanted) {
  WantedSettings changes;
  for (const SettingDifference& difference : Differences(node, wanted)) {
    RowOf(difference.setting).copy(wanted, &changes);
  }
  return changes;
}

WantedSettings SettingsOf(const NodeRecord& node) {
  WantedSettings settings;
  for (const SettingRow& row : SettingRows()) row.read(node, &settings);
  return settings;
}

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
  for (const SettingRow& row : SettingRows()) {
    if (!node.settings && row.asked(changes) && row.route != ChangeRoute::kByMacBroadcast) {
      result.failures.push_back(
          "the node's settings could not be read; only its address can be sent (by MAC)");
      done(result);
      return;
    }
  }
  const Ipv4 to = node.address;
  const std::uint16_t anPort =
      node.settings && node.settings->anPort != 0 ? node.settings->anPort : jobPort;
  std::vector<Step> steps;
  for (const SettingRow* row : SettingRowsInApplyOrder()) {
    if (!row->asked(changes)) continue;
    Request request{to, jobPort, row->frame(changes, node.mac), {row->acknowledgement},
                    0,  row->key};
    if (row->route == ChangeRoute::kToArtNetPort) {
      request.port = anPort;
      request.alsoFromPort = jobPort;  // where a node answers Art-Net from
    }
    if (row->route == ChangeRoute::kByMacBroadcast) {
      request.broadcast = true;
      request.replyFrom = *changes.address;  // the node's new address
    }
    if (row->readBackAfterOk) request.orInstead = ReplyKind::kStatusOk;
    steps.push_back({std::move(request), row->key, row, row->text(changes).value_or("")});
  }
  auto run = std::make_shared<ApplyRun>(
      ApplyRun{engine, to, std::move(steps), 0, result, std::move(done), std::move(stop)});
  SendNextStep(run);
}

}  // namespace varnok::rig

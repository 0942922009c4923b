#include "rig/core/exchange_runner.h"

#include <algorithm>

namespace varnok::rig {

void ExchangeRunner::Queue(Exchange exchange) {
  const std::string name = exchange.lane;
  Lane& lane = lanes_[name];
  lane.queue.push_back(std::move(exchange));
  if (lane.queue.size() == 1) Start(lane);
}

void ExchangeRunner::Start(Lane& lane) {
  const Exchange& e = lane.queue.front();
  lane.triesLeft = std::max(e.tries, 1) - 1;
  lane.deadline = clock_.Now() + e.timeout;
  if (!e.datagram.empty()) port_.SendTo(e.datagram, e.to, e.port);
}

void ExchangeRunner::Finish(const std::string& name, bool answered) {
  auto it = lanes_.find(name);
  Exchange finished = std::move(it->second.queue.front());
  it->second.queue.pop_front();
  if (it->second.queue.empty()) {
    lanes_.erase(it);
  } else {
    Start(it->second);
  }
  // Last: `done` may queue more on this lane.
  if (finished.done) finished.done(answered);
}

bool ExchangeRunner::OnDatagram(const Datagram& datagram) {
  // Names first: `takes` and `done` may change the lanes.
  std::vector<std::string> candidates;
  for (const auto& [name, lane] : lanes_) {
    const Exchange& e = lane.queue.front();
    const bool fromNode =
        datagram.senderAddress == e.to || std::find(e.answerFrom.begin(), e.answerFrom.end(),
                                                    datagram.senderAddress) != e.answerFrom.end();
    if (fromNode && datagram.senderPort == e.port) candidates.push_back(name);
  }
  bool taken = false;
  for (const std::string& name : candidates) {
    const auto it = lanes_.find(name);
    if (it == lanes_.end()) continue;
    const Exchange& e = it->second.queue.front();
    if (!e.takes || !e.takes(datagram)) continue;
    taken = true;
    Finish(name, true);
    break;
  }
  return taken;
}

void ExchangeRunner::OnTime() {
  const RigClockPoint now = clock_.Now();
  std::vector<std::string> expired;
  for (auto& [name, lane] : lanes_) {
    if (lane.deadline > now) continue;
    const Exchange& e = lane.queue.front();
    if (lane.triesLeft > 0 && !e.datagram.empty()) {
      --lane.triesLeft;
      lane.deadline = now + e.timeout;
      port_.SendTo(e.datagram, e.to, e.port);
    } else {
      expired.push_back(name);
    }
  }
  for (const std::string& name : expired) {
    if (lanes_.count(name) != 0) Finish(name, false);
  }
}

std::optional<RigClockPoint> ExchangeRunner::NextDeadline() const {
  std::optional<RigClockPoint> next;
  for (const auto& [name, lane] : lanes_) {
    if (!next || lane.deadline < *next) next = lane.deadline;
  }
  return next;
}

}  // namespace varnok::rig

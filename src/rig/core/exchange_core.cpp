#include "rig/core/exchange_core.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "net/node_address.h"

namespace varnok::rig {

void ExchangeCore::Submit(CoreRequest request, Clock::time_point now) {
  now_ = now;
  if (request.answerFrom.empty() && !request.datagram.empty()) {
    request.answerFrom.push_back(request.to);
  }
  Lane& lane = lanes_[request.lane];
  lane.name = request.lane;
  lane.queue.push_back(std::move(request));
  if (lane.state == LaneState::kIdle) {
    lane.state = LaneState::kWaiting;
    waiting_.push_back(&lane);
    StartWaiting();
  }
}

void ExchangeCore::Post(Endpoint to, Bytes datagram, bool broadcast,
                        std::string broadcastInterface) {
  outgoing_.push_back(
      Outgoing{nextSendId_++, to, std::move(datagram), broadcast, std::move(broadcastInterface)});
}

std::vector<Outgoing> ExchangeCore::TakeOutgoing() { return std::exchange(outgoing_, {}); }

void ExchangeCore::StartWaiting() {
  while (activeCount_ < options_.maxActiveLanes && !waiting_.empty()) {
    Lane* lane = waiting_.front();
    waiting_.pop_front();
    ++activeCount_;
    lane->state = LaneState::kActive;
    StartFront(*lane);
  }
}

bool ExchangeCore::Held(const CoreRequest& request) const {
  return std::any_of(request.answerFrom.begin(), request.answerFrom.end(),
                     [this](const Endpoint& from) {
                       const auto found = listeners_.find(from);
                       return found != listeners_.end() && !found->second.empty();
                     });
}

void ExchangeCore::StartFront(Lane& lane) {
  // Requests that name no one device end here; the lane moves on.
  while (!lane.queue.empty()) {
    const CoreRequest& request = lane.queue.front();
    const bool oneDevice =
        IsUnicast(request.to.address) &&
        std::all_of(request.answerFrom.begin(), request.answerFrom.end(),
                    [](const Endpoint& from) { return IsUnicast(from.address); });
    if (request.datagram.empty() || oneDevice) break;
    CoreRequest refused = std::move(lane.queue.front());
    lane.queue.pop_front();
    Ended ended{Ending::kUnreachable, "not the address of one node", refused.matcher.get()};
    if (refused.done) refused.done(ended);
  }
  if (lane.queue.empty()) {
    ContinueOrRelease(lane);
    return;
  }
  const CoreRequest& request = lane.queue.front();
  if (request.exclusive && Held(request)) {
    // Another request waits for an answer from the same place: this one
    // waits its turn rather than take that answer for its own.
    if (!lane.blocked) {
      lane.blocked = true;
      blocked_.push_back(&lane);
      lane.timer = timers_.Add(now_ + request.timeout * request.tries, [this, &lane] {
        lane.timer = 0;
        std::erase(blocked_, &lane);
        lane.blocked = false;
        lane.inFlight = true;
        Finish(lane, Ending::kBusy);
      });
    }
    return;
  }
  lane.inFlight = true;
  lane.sends = 0;
  lane.sawMalformed = false;
  if (request.datagram.empty()) {
    lane.triesLeft = 0;
    lane.timer = timers_.Add(now_ + request.timeout, [this, &lane] {
      lane.timer = 0;
      Finish(lane, Ending::kTimedOut);
    });
    return;
  }
  lane.triesLeft = std::max(request.tries, 1);
  Listen(lane);
  SendFront(lane);
}

void ExchangeCore::Listen(Lane& lane) {
  for (const Endpoint& from : lane.queue.front().answerFrom) {
    std::vector<Lane*>& lanes = listeners_[from];
    if (std::find(lanes.begin(), lanes.end(), &lane) == lanes.end()) lanes.push_back(&lane);
  }
  lane.listening = true;
}

void ExchangeCore::StopListening(Lane& lane) {
  if (!lane.listening) return;
  for (const Endpoint& from : lane.queue.front().answerFrom) {
    const auto found = listeners_.find(from);
    if (found == listeners_.end()) continue;
    std::erase(found->second, &lane);
    if (found->second.empty()) listeners_.erase(found);
  }
  lane.listening = false;
}

void ExchangeCore::SendFront(Lane& lane) {
  const CoreRequest& request = lane.queue.front();
  --lane.triesLeft;
  ++lane.sends;
  lane.lastSend = nextSendId_;
  Post(request.to, request.datagram, request.broadcast, request.broadcastInterface);
  lane.timer = timers_.Add(now_ + request.timeout, [this, &lane] {
    lane.timer = 0;
    if (lane.triesLeft > 0) {
      SendFront(lane);
      return;
    }
    Finish(lane, lane.sawMalformed ? Ending::kMalformed : Ending::kTimedOut);
  });
}

void ExchangeCore::OnSendFailed(std::uint64_t id, int error, Clock::time_point now) {
  now_ = now;
  for (auto& [name, lane] : lanes_) {
    if (!lane.inFlight || lane.lastSend != id || !lane.listening) continue;
    --lane.sends;  // it never left
    Finish(lane, Ending::kUnreachable, std::strerror(error));
    return;
  }
}

void ExchangeCore::Finish(Lane& lane, Ending ending, std::string detail) {
  timers_.Cancel(lane.timer);
  lane.timer = 0;
  StopListening(lane);
  CoreRequest finished = std::move(lane.queue.front());
  lane.queue.pop_front();
  lane.inFlight = false;
  lane.lastSend = 0;
  // A device that answered one of several sends may answer the others yet:
  // those answers belong to this request and must not complete the next one
  // from the same place. (A device that answered none is more likely gone
  // than slow; its next request is not made to wait for ghosts.)
  const bool answered = ending == Ending::kComplete || ending == Ending::kRefused;
  if (finished.swallowLateAnswers && answered && lane.sends > 1 && finished.matcher) {
    finished.matcher->OweLateAnswers(lane.sends - 1);
    for (const Endpoint& from : finished.answerFrom) {
      late_[from] = Late{finished.matcher, now_ + finished.timeout * finished.tries};
    }
  }
  lane.sends = 0;
  const Ended ended{ending, std::move(detail), finished.matcher.get()};
  // The callback may queue more on this lane (which keeps its slot) or on
  // others.
  if (finished.done) finished.done(ended);
  Unblock();
  ContinueOrRelease(lane);
}

void ExchangeCore::Unblock() {
  for (std::size_t i = 0; i < blocked_.size();) {
    Lane& lane = *blocked_[i];
    if (Held(lane.queue.front())) {
      ++i;
      continue;
    }
    blocked_.erase(blocked_.begin() + static_cast<std::ptrdiff_t>(i));
    lane.blocked = false;
    timers_.Cancel(lane.timer);
    lane.timer = 0;
    StartFront(lane);
    i = 0;  // starting it may have ended others
  }
}

void ExchangeCore::ContinueOrRelease(Lane& lane) {
  if (lane.blocked || lane.inFlight) return;  // started again meanwhile
  if (!lane.queue.empty()) {
    StartFront(lane);
    return;
  }
  if (lane.state == LaneState::kActive) --activeCount_;
  const std::string name = lane.name;  // the lane goes with it
  lanes_.erase(name);
  StartWaiting();
}

bool ExchangeCore::OnDatagram(const Arrival& arrival, Clock::time_point now) {
  now_ = now;
  const auto listening = listeners_.find(arrival.from);
  const bool anyListener = listening != listeners_.end();
  const auto late = late_.find(arrival.from);
  // A source nobody waits for costs this look and nothing more.
  if (!anyListener && late == late_.end()) return false;
  if (late != late_.end()) {
    if (late->second.until <= now) {
      late_.erase(late);
    } else if (late->second.matcher->SwallowLate(arrival)) {
      return true;
    }
  }
  if (!anyListener) return false;
  // By lane name, so that the order does not hang on when each started;
  // names first, since a verdict may end lanes.
  std::vector<std::string> candidates;
  for (const Lane* lane : listening->second) candidates.push_back(lane->name);
  std::sort(candidates.begin(), candidates.end());
  for (const std::string& name : candidates) {
    const auto found = lanes_.find(name);
    if (found == lanes_.end() || !found->second.listening) continue;
    Lane& lane = found->second;
    const CoreRequest& request = lane.queue.front();
    if (std::find(request.answerFrom.begin(), request.answerFrom.end(), arrival.from) ==
        request.answerFrom.end()) {
      continue;
    }
    switch (request.matcher ? request.matcher->Judge(arrival) : Verdict::kNotMine) {
      case Verdict::kNotMine:
        continue;
      case Verdict::kMalformed:
        lane.sawMalformed = true;
        continue;
      case Verdict::kPart:
        return true;
      case Verdict::kComplete:
        Finish(lane, Ending::kComplete);
        return true;
      case Verdict::kRefused:
        Finish(lane, Ending::kRefused);
        return true;
    }
  }
  return false;
}

std::optional<Clock::time_point> ExchangeCore::OnTime(Clock::time_point now) {
  now_ = now;
  timers_.FireDue(now);
  return timers_.Next();
}

}  // namespace varnok::rig

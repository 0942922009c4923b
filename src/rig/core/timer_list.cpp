/*
 * Keeps timers sorted by due time, then id, so timers due together fire in the order they were
 * added; a second map from id to due time lets Cancel rebuild the key.
 */
#include "rig/core/timer_list.h"

namespace varnok::rig {

TimerList::Id TimerList::Add(Clock::time_point due, std::function<void()> fire) {
  const Id id = nextId_++;
  timers_.emplace(std::pair(due, id), std::move(fire));
  dueOf_.emplace(id, due);
  return id;
}

void TimerList::Cancel(Id id) {
  const auto found = dueOf_.find(id);
  if (found == dueOf_.end()) return;
  timers_.erase(std::pair(found->second, id));
  dueOf_.erase(found);
}

std::optional<Clock::time_point> TimerList::Next() const {
  if (timers_.empty()) return std::nullopt;
  return timers_.begin()->first.first;
}

void TimerList::FireDue(Clock::time_point now) {
  // Looks at the front afresh each round, so a timer added by a callback and already due fires in
  // this same call.
  while (!timers_.empty() && timers_.begin()->first.first <= now) {
    auto first = timers_.begin();
    const Id id = first->first.second;
    // Out of the list before it runs: it may add or cancel timers.
    std::function<void()> fire = std::move(first->second);
    timers_.erase(first);
    dueOf_.erase(id);
    fire();
  }
}

}  // namespace varnok::rig

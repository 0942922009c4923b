// A datagram port and a clock for driving the engine without a network:
// what the engine sends is recorded, what a test injects is received, and
// time moves only when the test moves it.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "rig/core/datagram_port.h"
#include "rig/core/engine_clock.h"
#include "rig/zoridu/engine.h"

namespace varnok::rig::testing {

class FakePort final : public DatagramPort {
 public:
  struct Sent {
    Bytes bytes;
    Ipv4 address = 0;
    std::uint16_t port = 0;
    bool broadcast = false;
  };

  int SendTo(ByteView datagram, Ipv4 address, std::uint16_t port) override {
    const auto failure = sendErrors.find(address);
    if (failure != sendErrors.end()) return failure->second;
    sent.push_back({Bytes(datagram.begin(), datagram.end()), address, port, false});
    return 0;
  }
  void SendLimitedBroadcast(ByteView datagram, std::uint16_t port, std::string_view) override {
    sent.push_back({Bytes(datagram.begin(), datagram.end()), kBroadcast, port, true});
  }
  std::optional<std::size_t> Receive(std::span<std::uint8_t> buffer, Ipv4* senderAddress,
                                     std::uint16_t* senderPort) override {
    if (inbox.empty()) return std::nullopt;
    const Datagram& next = inbox.front();
    const std::size_t length = std::min(buffer.size(), next.bytes.size());
    std::memcpy(buffer.data(), next.bytes.data(), length);
    *senderAddress = next.senderAddress;
    *senderPort = next.senderPort;
    inbox.pop_front();
    return length;
  }
  int ReadableFd() const override { return -1; }

  void Inject(Ipv4 from, std::uint16_t port, Bytes bytes) {
    inbox.push_back(Datagram{std::move(bytes), from, port});
  }

  std::vector<Sent> sent;
  std::deque<Datagram> inbox;
  std::map<Ipv4, int> sendErrors;  // address -> errno its sends fail with
};

class FakeClock final : public EngineClock {
 public:
  Clock::time_point Now() const override { return now; }
  Clock::time_point now{std::chrono::hours(1)};
};

// Delivers what waits, then moves time by `by`, firing every timer on the
// way at its own time.
inline void Advance(Engine& engine, FakeClock& clock, FakePort& port,
                    std::chrono::milliseconds by) {
  while (!port.inbox.empty()) engine.OnReadable();
  const auto until = clock.now + by;
  for (auto wake = engine.NextWake(); wake && *wake <= until; wake = engine.NextWake()) {
    clock.now = std::max(clock.now, *wake);
    engine.OnTimers();
  }
  clock.now = until;
}

}  // namespace varnok::rig::testing

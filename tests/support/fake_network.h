// The fake network and clock of the rig's tests. FakePort and FakeClock
// stand in for the socket and the clock under the engine and the exchange
// runner: what they send is recorded, what a test injects is received, and
// time moves only when the test moves it. StrictCore drives the exchange
// core itself, which has neither: every datagram it wants sent must be
// expected, in order, and what is left unexpected fails the test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "rig/core/datagram_port.h"
#include "rig/core/engine_clock.h"
#include "rig/core/exchange_core.h"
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

// The exchange core on a clock of the test's: expect this send, inject this
// datagram, verify nothing else went out (Verify, or the destructor).
class StrictCore {
 public:
  explicit StrictCore(CoreOptions options = {}) : core(options) {}
  ~StrictCore() { Verify(); }

  void Submit(CoreRequest request) {
    core.Submit(std::move(request), now);
    Collect();
  }
  bool Arrive(Endpoint from, const Bytes& bytes) {
    const bool taken = core.OnDatagram(Arrival{from, bytes}, now);
    Collect();
    return taken;
  }
  // Moves time by `by`, firing every deadline on the way at its own time.
  void Advance(std::chrono::milliseconds by) {
    const auto until = now + by;
    for (auto next = core.NextDeadline(); next && *next <= until; next = core.NextDeadline()) {
      now = std::max(now, *next);
      core.OnTime(now);
      Collect();
    }
    now = until;
  }
  // The next datagram sent must be `bytes` to `to`; its id, for a failure.
  std::uint64_t ExpectSent(Endpoint to, const Bytes& bytes) {
    if (sent.empty()) {
      ADD_FAILURE() << "nothing was sent; expected a datagram to port " << to.port;
      return 0;
    }
    const Outgoing out = sent.front();
    sent.pop_front();
    EXPECT_EQ(out.to, to);
    EXPECT_EQ(out.datagram, bytes);
    return out.id;
  }
  void FailSend(std::uint64_t id, int error) {
    core.OnSendFailed(id, error, now);
    Collect();
  }
  void Verify() {
    for (const Outgoing& out : sent) {
      ADD_FAILURE() << "unexpected send of " << out.datagram.size() << " bytes to port "
                    << out.to.port;
    }
    sent.clear();
  }

  ExchangeCore core;
  Clock::time_point now{std::chrono::hours(1)};
  std::deque<Outgoing> sent;

 private:
  void Collect() {
    for (Outgoing& out : core.TakeOutgoing()) sent.push_back(std::move(out));
  }
};

}  // namespace varnok::rig::testing

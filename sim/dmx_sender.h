// zoridu-sim's sender mode: DMX as a console puts it on the wire, for
// measuring a receiver. sACN universes 1..N each to its multicast group
// (or unicast to one address), with universe discovery every 10 s; ArtDmx
// port-addresses 0..N-1 unicast. Every universe at the same rate, the sends
// spread evenly over each interval on absolute deadlines of the monotonic
// clock, so the long-run rate is exact. Loopback only, as the simulator.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/art_net_port.h"
#include "net/ipv4_text.h"
#include "sacn/sacn_frames.h"

namespace varnok::sim {

struct DmxSenderOptions {
  int sacnUniverses = 0;          // universes 1..N
  int artDmxUniverses = 0;        // port-addresses 0..N-1
  double rate = 44;               // packets a second of each universe
  std::uint8_t priority = 100;    // sACN's universe priority
  std::optional<double> seconds;  // nothing: until Stop()
  Ipv4 source = 0x7F000002u;      // 127.0.0.2: the address it sends from
  std::optional<Ipv4> sendTo;     // sACN unicast here, not to the groups
  Ipv4 artDmxTo = kLoopback;      // where ArtDmx goes (--send-to moves it too)
  std::uint16_t sacnPort = sacn::kPort;
  std::uint16_t artNetPort = kArtNetPort;
};

inline constexpr std::chrono::seconds kDiscoveryEvery{10};
inline constexpr const char* kSenderName = "zoridu-sim";

struct DmxSenderCounts {
  std::uint64_t sacn = 0;  // data packets the system took
  std::uint64_t artDmx = 0;
  std::uint64_t discovery = 0;             // discovery pages, not data
  std::map<int, std::uint64_t> refusedBy;  // errno -> sends the system refused
  std::uint64_t Refused() const;
};

class DmxSender {
 public:
  explicit DmxSender(DmxSenderOptions options);
  ~DmxSender();  // stops the thread Start() made and closes the sockets
  DmxSender(const DmxSender&) = delete;
  DmxSender& operator=(const DmxSender&) = delete;

  // Refuses anything but the loopback (another interface on this machine, a
  // source or destination outside 127.0.0.0/8); opens and binds the socket.
  bool Open(std::string* error);
  // Sends until the time is up or Stop(). Needs Open().
  void Run();
  // Runs Run() on a thread of its own.
  void Start();
  // Ends the sending promptly; from any thread. Waits for Start()'s thread.
  void Stop();
  // Readable once Run() has ended, for a poll beside other descriptors.
  int finishedFd() const { return finishedFd_; }
  DmxSenderCounts Counts() const;

 private:
  // Sends packet `k` of the schedule: universe k % U of round k / U.
  void SendPacket(std::uint64_t k);
  void SendDiscovery();
  void Send(const Bytes& bytes, Ipv4 to, std::uint16_t port, std::atomic<std::uint64_t>& counted);
  // Until `deadline` or Stop(); false once stopped.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline);

  DmxSenderOptions options_;
  sacn::Cid cid_{};
  int fd_ = -1;
  int finishedFd_ = -1;

  std::atomic<std::uint64_t> sacnSent_{0};
  std::atomic<std::uint64_t> artDmxSent_{0};
  std::atomic<std::uint64_t> discoverySent_{0};
  mutable std::mutex mutex_;  // guards refusedBy_ and stopped_
  std::map<int, std::uint64_t> refusedBy_;
  bool stopped_ = false;
  std::condition_variable stopChanged_;
  std::thread thread_;
};

}  // namespace varnok::sim

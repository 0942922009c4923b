// RDM to the devices behind one port of an Art-Net node: the table
// of devices (ArtTodRequest, or ArtTodControl flush to rediscover, answered
// by ArtTodData in blocks) and GET / SET in ArtRdm. One request is in flight
// per port; each waits two seconds for its answer. An answer counts only
// from the node's address and port, for that port-address, from the device
// asked, to us, with the transaction number, command class and parameter
// that were sent (a queued message: any command response and parameter).
//
// A device that answers ACK_TIMER took the request and names when its answer
// is ready: the port waits that long, then asks for the device's queued
// message; a GET whose answer was not queued is asked again, a SET whose
// answer was not queued is left to the read-back to judge. The waiting is
// bounded: a device that stays busy is reported so.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "artnet/rdm_packet.h"
#include "rig/core/exchange_runner.h"

namespace varnok::rig {

inline constexpr std::chrono::milliseconds kRdmTimeout{2000};
// How long and how often a request answered with ACK_TIMER is waited for.
inline constexpr std::chrono::milliseconds kAckTimerPatience{10000};
inline constexpr int kAckTimerRounds = 8;

struct RdmAnswer {
  // kAckTimer: the device still answered ACK_TIMER when the waiting ended;
  // kTakenLater: it answered ACK_TIMER, and no answer of it was queued.
  enum class Kind {
    kAck,
    kNack,
    kTimedOut,
    kAckTimer,
    kAckOverflow,
    kTakenLater
  } kind = Kind::kTimedOut;
  Bytes data;  // an ACK's parameter data
  std::uint16_t nackReason = 0;
  std::chrono::milliseconds waited{0};  // for the times ACK_TIMERs named
  bool Ok() const { return kind == Kind::kAck; }
  // "ok", "NACK: unknown PID", "no answer", ...
  std::string Describe() const;
};

class RdmLink {
 public:
  RdmLink(ExchangeRunner& runner, Ipv4 node, std::uint16_t nodePort, std::uint16_t portAddress,
          std::chrono::milliseconds timeout = kRdmTimeout);

  // The port's devices; nothing when the table did not arrive complete in time.
  using TableDone = std::function<void(std::optional<std::vector<Uid>>)>;
  void ReadTable(bool flush, TableDone done);
  using AnswerDone = std::function<void(const RdmAnswer&)>;
  void Get(const Uid& device, std::uint16_t parameterId, AnswerDone done);
  // A GET with parameter data (which personality, which sensor).
  void GetWith(const Uid& device, std::uint16_t parameterId, Bytes data, AnswerDone done);
  void Set(const Uid& device, std::uint16_t parameterId, Bytes data, AnswerDone done);

  std::uint16_t portAddress() const { return portAddress_; }

 private:
  struct Patience;
  // One request and its one answer: the response type as it came, with the
  // ACK_TIMER's time, and for a queued message the command and parameter it answers.
  struct Reply {
    RdmAnswer answer;
    std::uint16_t parameterId = 0;
    std::uint8_t commandClass = 0;
    std::chrono::milliseconds readyIn{0};
  };
  using ReplyDone = std::function<void(const Reply&)>;
  void Ask(const Uid& device, std::uint8_t commandClass, std::uint16_t parameterId, Bytes data,
           ReplyDone done);
  void Pause(std::chrono::milliseconds time, std::function<void()> done);
  void Patiently(const std::shared_ptr<Patience>& p);
  void AfterAckTimer(const std::shared_ptr<Patience>& p, std::chrono::milliseconds readyIn);
  std::string Lane() const;

  ExchangeRunner& runner_;
  Ipv4 node_;
  std::uint16_t nodePort_;
  std::uint16_t portAddress_;
  std::chrono::milliseconds timeout_;
  std::uint8_t transaction_ = 0;
};

}  // namespace varnok::rig

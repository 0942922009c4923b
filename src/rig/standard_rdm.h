// RDM to the devices behind one port of a standard Art-Net node: the table
// of devices (ArtTodRequest, or ArtTodControl flush to rediscover, answered
// by ArtTodData in blocks) and GET / SET in ArtRdm. One request is in flight
// per port; each waits two seconds for its answer. An answer counts only
// from the node's address and port, for that port-address, from the device
// asked, to us, with the transaction number, command class and parameter
// that were sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "artnet/rdm_packet.h"
#include "rig/artnet_exchange.h"

namespace varnok::rig {

inline constexpr std::chrono::milliseconds kRdmTimeout{2000};

struct RdmAnswer {
  enum class Kind { kAck, kNack, kTimedOut, kAckTimer, kAckOverflow } kind = Kind::kTimedOut;
  Bytes data;  // an ACK's parameter data
  std::uint16_t nackReason = 0;
  bool Ok() const { return kind == Kind::kAck; }
  // "ok", "NACK: unknown PID", "no answer in 2 s", ...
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
  void Set(const Uid& device, std::uint16_t parameterId, Bytes data, AnswerDone done);

  std::uint16_t portAddress() const { return portAddress_; }

 private:
  void Send(const Uid& device, std::uint8_t commandClass, std::uint16_t parameterId, Bytes data,
            AnswerDone done);
  std::string Lane() const;

  ExchangeRunner& runner_;
  Ipv4 node_;
  std::uint16_t nodePort_;
  std::uint16_t portAddress_;
  std::chrono::milliseconds timeout_;
  std::uint8_t transaction_ = 0;
};

}  // namespace varnok::rig

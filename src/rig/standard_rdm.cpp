/*
 * Builds RDM requests for one port-address of a node and queues them on the runner. Every Exchange
 * carries two callbacks: `takes` inspects a datagram and returns true once the answer is complete,
 * and `done` passes the outcome to the caller. They share their result through a shared_ptr,
 * because both outlive the call that queued them. Get and Set differ only in command class and
 * data and meet in Send, while ReadTable may need several datagrams for one answer.
 */
#include "rig/standard_rdm.h"

#include <map>
#include <memory>
#include <set>

#include "artnet/artnet_frames.h"
#include "artnet/rdm_clock.h"
#include "common/text_format.h"

namespace varnok::rig {

std::string RdmAnswer::Describe() const {
  switch (kind) {
    case Kind::kAck:
      return "ok";
    case Kind::kNack:
      return "NACK: " + NackReasonText(nackReason);
    case Kind::kAckTimer:
      return "the device is busy (ACK_TIMER)";
    case Kind::kAckOverflow:
      return "the answer does not fit one packet (ACK_OVERFLOW)";
    default:
      return "no answer";
  }
}

RdmLink::RdmLink(ExchangeRunner& runner, Ipv4 node, std::uint16_t nodePort,
                 std::uint16_t portAddress, std::chrono::milliseconds timeout)
    : runner_(runner),
      node_(node),
      nodePort_(nodePort),
      portAddress_(portAddress),
      timeout_(timeout) {}

// Built from node and port-address alone, so separate RdmLink objects for the same port name the
// same lane.
std::string RdmLink::Lane() const {
  return Format("%s port-address %u", FormatIpv4(node_).c_str(), unsigned{portAddress_});
}

void RdmLink::ReadTable(bool flush, TableDone done) {
  struct Collected {
    std::set<Uid> uids;
    std::uint16_t total = 0;
    bool complete = false;
  };
  auto collected = std::make_shared<Collected>();
  Exchange e;
  e.lane = Lane();
  e.to = node_;
  e.port = nodePort_;
  e.datagram = flush ? BuildArtTodControl(portAddress_, artnet::kAtcFlush)
                     : BuildArtTodRequest(portAddress_);
  e.timeout = timeout_;
  e.tries = 1;
  // Captures `this`, so the link must live until its queued exchanges have finished.
  e.takes = [this, collected](const Datagram& d) {
    const auto block = ParseArtTodDataTable(d.bytes);
    // A block that does not match is passed over without ending the wait.
    if (!block || block->portAddress != portAddress_ || block->command != 0x00 ||
        !block->countFits) {
      return false;
    }
    collected->total = block->uidTotal;
    // A set, so a block received twice is not counted twice. With a total of 60, a first block of
    // 50 returns false and a second with the other 10 returns true. A total of 0 is complete at
    // once and yields an empty list, which is different from no table.
    collected->uids.insert(block->uids.begin(), block->uids.end());
    collected->complete = collected->uids.size() >= collected->total;
    return collected->complete;
  };
  e.done = [collected, done = std::move(done)](bool answered) {
    // A table still partial at the timeout is dropped, not handed over as if it were whole.
    if (!answered) return done(std::nullopt);
    done(std::vector<Uid>(collected->uids.begin(), collected->uids.end()));
  };
  runner_.Queue(std::move(e));
}

void RdmLink::Get(const Uid& device, std::uint16_t parameterId, AnswerDone done) {
  Send(device, rdm::kGetCommand, parameterId, {}, std::move(done));
}

void RdmLink::Set(const Uid& device, std::uint16_t parameterId, Bytes data, AnswerDone done) {
  Send(device, rdm::kSetCommand, parameterId, std::move(data), std::move(done));
}

void RdmLink::Send(const Uid& device, std::uint8_t commandClass, std::uint16_t parameterId,
                   Bytes data, AnswerDone done) {
  RdmPacket request;
  request.destination = device;
  request.source = rdm::kControllerUid;
  // Counts per link and wraps from 255 to 0; a late answer to the previous request carries another
  // number and is not taken for this one.
  request.transaction = transaction_++;
  request.portOrResponse = 1;
  request.commandClass = commandClass;
  request.parameterId = parameterId;
  request.parameterData = std::move(data);
  auto answer = std::make_shared<RdmAnswer>();
  Exchange e;
  e.lane = Lane();
  e.to = node_;
  e.port = nodePort_;
  e.datagram = BuildStandardArtRdm(portAddress_, BuildRdmPacket(request));
  e.timeout = timeout_;
  e.tries = 1;
  e.takes = [this, request, answer](const Datagram& d) {
    const auto artRdm = ParseStandardArtRdm(d.bytes);
    if (!artRdm || artRdm->portAddress != portAddress_) return false;
    const auto response = ParseRdmPacket(artRdm->rdmPacket);
    // Source and destination are swapped in a response, and its command class is one above the
    // request's: GET 0x20 is answered by 0x21, SET 0x30 by 0x31.
    if (!response || response->source != request.destination ||
        response->destination != request.source || response->transaction != request.transaction ||
        response->commandClass != request.commandClass + 1 ||
        response->parameterId != request.parameterId) {
      return false;
    }
    switch (response->portOrResponse) {
      case rdm::kAck:
        answer->kind = RdmAnswer::Kind::kAck;
        answer->data = response->parameterData;
        break;
      case rdm::kNackReason:
        answer->kind = RdmAnswer::Kind::kNack;
        // The reason is a big-endian pair, so 00 06 reads as 6. With fewer than two bytes there is
        // nothing to read, and 0xFFFF is reported.
        answer->nackReason = response->parameterData.size() >= 2
                                 ? get_be16(response->parameterData.data())
                                 : std::uint16_t{0xFFFF};
        break;
      case rdm::kAckTimer:
        answer->kind = RdmAnswer::Kind::kAckTimer;
        break;
      // Every response type without a case above lands here, not just the overflow one.
      default:
        answer->kind = RdmAnswer::Kind::kAckOverflow;
        break;
    }
    return true;
  };
  e.done = [answer, done = std::move(done)](bool answered) {
    // `takes` fills the answer only when it accepts a datagram, so `data` is empty here.
    if (!answered) answer->kind = RdmAnswer::Kind::kTimedOut;
    done(*answer);
  };
  runner_.Queue(std::move(e));
}

}  // namespace varnok::rig

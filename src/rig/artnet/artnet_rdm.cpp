/*
 * Turns table reads, GETs and SETs into exchanges queued on the runner, with results handed back
 * through callbacks. Get, GetWith and Set wrap their arguments in a shared Patience that goes
 * through Patiently to Ask, which sends one packet and matches one response. An ACK_TIMER leads on
 * to AfterAckTimer, which pauses, asks for the queued message and repeats until an answer or a
 * limit ends it. The callbacks hold a plain `this`, so the link must outlive the exchanges it has
 * queued.
 */
#include "rig/artnet/artnet_rdm.h"

#include <algorithm>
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
      // `waited` is in milliseconds: 9500 reads as "9.5 s".
      return Format("the device is still busy (ACK_TIMER) after %.1f s",
                    static_cast<double>(waited.count()) / 1000.0);
    case Kind::kTakenLater:
      return "taken later (ACK_TIMER), no answer queued";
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

// Names the queue by node and port-address, so requests and pauses for one port share a lane while
// another port of the same node has its own.
std::string RdmLink::Lane() const {
  return Format("%s port-address %u", FormatIpv4(node_).c_str(), unsigned{portAddress_});
}

void RdmLink::ReadTable(bool flush, TableDone done) {
  struct Collected {
    std::set<Uid> uids;
    std::uint16_t total = 0;
    bool complete = false;
  };
  // Shared because both callbacks below use it after ReadTable has returned.
  auto collected = std::make_shared<Collected>();
  Exchange e;
  e.lane = Lane();
  e.to = node_;
  e.port = nodePort_;
  e.datagram = flush ? BuildArtTodControl(portAddress_, artnet::kAtcFlush)
                     : BuildArtTodRequest(portAddress_);
  e.timeout = timeout_;
  e.tries = 1;
  e.takes = [this, collected](const Datagram& d) {
    const auto block = ParseArtTodDataTable(d.bytes);
    if (!block || block->portAddress != portAddress_ || block->command != 0x00 ||
        !block->countFits) {
      return false;
    }
    collected->total = block->uidTotal;
    collected->uids.insert(block->uids.begin(), block->uids.end());
    // The set makes repeated blocks harmless: with a total of 3, receiving {A, B} twice still
    // counts 2, and a later {C} completes the table. A total of 0 is complete at once.
    collected->complete = collected->uids.size() >= collected->total;
    return collected->complete;
  };
  e.done = [collected, done = std::move(done)](bool answered) {
    // A partial table is dropped, so the caller can tell "no complete table" (nullopt) from "no
    // devices" (an empty vector).
    if (!answered) return done(std::nullopt);
    done(std::vector<Uid>(collected->uids.begin(), collected->uids.end()));
  };
  runner_.Queue(std::move(e));
}

// One GET or SET with the ACK_TIMERs it meets.
struct RdmLink::Patience {
  Uid device{};
  std::uint8_t commandClass = 0;
  std::uint16_t parameterId = 0;
  Bytes data;
  AnswerDone done;
  std::chrono::milliseconds waited{0};
  int rounds = 0;
  // Takes the answer by value to stamp it with the wait summed over all rounds.
  void Finish(RdmAnswer answer) const {
    answer.waited = waited;
    done(answer);
  }
};

void RdmLink::Get(const Uid& device, std::uint16_t parameterId, AnswerDone done) {
  Patiently(std::make_shared<Patience>(
      Patience{device, rdm::kGetCommand, parameterId, {}, std::move(done)}));
}

void RdmLink::GetWith(const Uid& device, std::uint16_t parameterId, Bytes data, AnswerDone done) {
  Patiently(std::make_shared<Patience>(
      Patience{device, rdm::kGetCommand, parameterId, std::move(data), std::move(done)}));
}

void RdmLink::Set(const Uid& device, std::uint16_t parameterId, Bytes data, AnswerDone done) {
  Patiently(std::make_shared<Patience>(
      Patience{device, rdm::kSetCommand, parameterId, std::move(data), std::move(done)}));
}

// Also entered again when a GET is repeated. The rounds and the time waited live in `p`, so a
// repeat continues the same limits instead of starting new ones.
void RdmLink::Patiently(const std::shared_ptr<Patience>& p) {
  Ask(p->device, p->commandClass, p->parameterId, p->data, [this, p](const Reply& reply) {
    if (reply.answer.kind != RdmAnswer::Kind::kAckTimer) return p->Finish(reply.answer);
    AfterAckTimer(p, reply.readyIn);
  });
}

void RdmLink::AfterAckTimer(const std::shared_ptr<Patience>& p, std::chrono::milliseconds readyIn) {
  const std::chrono::milliseconds left = kAckTimerPatience - p->waited;
  // Both limits are needed: a wait of zero uses up no patience, so only the round count ends a run
  // of those.
  if (p->rounds >= kAckTimerRounds || left <= std::chrono::milliseconds::zero()) {
    RdmAnswer busy;
    busy.kind = RdmAnswer::Kind::kAckTimer;
    return p->Finish(busy);
  }
  ++p->rounds;
  // Cut to what is left: after 9.5 s of waiting, a device that names 3 s gets 0.5 s, and its next
  // ACK_TIMER ends the request as busy.
  const std::chrono::milliseconds wait = std::min(readyIn, left);
  p->waited += wait;
  Pause(wait, [this, p] {
    // Goes through Ask, not Patiently, so that an ACK_TIMER to this question counts against the
    // limits of the original request.
    Ask(p->device, rdm::kGetCommand, rdm::kPidQueuedMessage, {rdm::kStatusError},
        [this, p](const Reply& queued) {
          using Kind = RdmAnswer::Kind;
          if (queued.answer.kind == Kind::kAckTimer) return AfterAckTimer(p, queued.readyIn);
          // In RDM a response's command class is one above its command's, for GET and SET alike.
          const bool ours =
              queued.parameterId == p->parameterId && queued.commandClass == p->commandClass + 1;
          if (ours && queued.answer.kind != Kind::kTimedOut) return p->Finish(queued.answer);
          // An answer queued for another request: ours may be next.
          if (queued.answer.Ok() && queued.parameterId != rdm::kPidStatusMessages) {
            return AfterAckTimer(p, std::chrono::milliseconds::zero());
          }
          // Nothing queued for us (or no queue at all): a GET is asked again,
          // a SET is judged by what reads back.
          if (p->commandClass == rdm::kGetCommand) return Patiently(p);
          RdmAnswer later;
          later.kind = Kind::kTakenLater;
          p->Finish(later);
        });
  });
}

// A wait made of an exchange without a datagram or a matcher: its timeout is the pause, and `done`
// runs whichever way it ends. It sits in the port's lane like a request.
void RdmLink::Pause(std::chrono::milliseconds time, std::function<void()> done) {
  Exchange e;
  e.lane = Lane();
  e.to = node_;
  e.port = nodePort_;
  e.timeout = time;
  e.tries = 1;
  e.done = [done = std::move(done)](bool) { done(); };
  runner_.Queue(std::move(e));
}

void RdmLink::Ask(const Uid& device, std::uint8_t commandClass, std::uint16_t parameterId,
                  Bytes data, ReplyDone done) {
  RdmPacket request;
  request.destination = device;
  request.source = rdm::kControllerUid;
  // Every packet, queued-message requests included, takes a new number, so a late response to the
  // packet before it does not match. The 8-bit counter wraps from 255 to 0.
  request.transaction = transaction_++;
  // The field has two uses: the port in a request, the response type in a response, where the
  // switch below reads it.
  request.portOrResponse = 1;
  request.commandClass = commandClass;
  request.parameterId = parameterId;
  request.parameterData = std::move(data);
  // A queued message answers for an earlier request: any command response and parameter.
  const bool queuedMessage =
      commandClass == rdm::kGetCommand && parameterId == rdm::kPidQueuedMessage;
  auto reply = std::make_shared<Reply>();
  Exchange e;
  e.lane = Lane();
  e.to = node_;
  e.port = nodePort_;
  e.datagram = BuildStandardArtRdm(portAddress_, BuildRdmPacket(request));
  e.timeout = timeout_;
  e.tries = 1;
  // Holds its own copy of the request, since responses are compared with it after Ask has
  // returned. Source and destination must come back swapped.
  e.takes = [this, request, reply, queuedMessage](const Datagram& d) {
    const auto artRdm = ParseStandardArtRdm(d.bytes);
    if (!artRdm || artRdm->portAddress != portAddress_) return false;
    const auto response = ParseRdmPacket(artRdm->rdmPacket);
    if (!response || response->source != request.destination ||
        response->destination != request.source || response->transaction != request.transaction) {
      return false;
    }
    const bool commandResponse = response->commandClass == rdm::kGetCommandResponse ||
                                 response->commandClass == rdm::kSetCommandResponse;
    if (queuedMessage ? !commandResponse
                      : (response->commandClass != request.commandClass + 1 ||
                         response->parameterId != request.parameterId)) {
      return false;
    }
    RdmAnswer& answer = reply->answer;
    reply->parameterId = response->parameterId;
    reply->commandClass = response->commandClass;
    const ByteView data = response->parameterData;
    switch (response->portOrResponse) {
      case rdm::kAck:
        answer.kind = RdmAnswer::Kind::kAck;
        answer.data = response->parameterData;
        break;
      case rdm::kNackReason:
        answer.kind = RdmAnswer::Kind::kNack;
        // A NACK too short to carry a reason gets 0xFFFF instead of a read past its data.
        answer.nackReason = data.size() >= 2 ? get_be16(data.data()) : std::uint16_t{0xFFFF};
        break;
      case rdm::kAckTimer:
        // The time is in tenths of a second.
        answer.kind = RdmAnswer::Kind::kAckTimer;
        // 15 becomes 1500 ms. Without two bytes of data the wait is zero, and a long one is cut
        // later by AfterAckTimer.
        reply->readyIn =
            std::chrono::milliseconds(data.size() >= 2 ? 100 * get_be16(data.data()) : 0);
        break;
      default:
        answer.kind = RdmAnswer::Kind::kAckOverflow;
        break;
    }
    return true;
  };
  e.done = [reply, done = std::move(done)](bool answered) {
    if (!answered) reply->answer.kind = RdmAnswer::Kind::kTimedOut;
    done(*reply);
  };
  runner_.Queue(std::move(e));
}

}  // namespace varnok::rig

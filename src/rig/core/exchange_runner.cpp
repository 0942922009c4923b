/*
 * Turns an exchange into a request for the core and carries what the core wants sent to the port.
 * Each entry point has the same shape: it gives the core the work with the clock's present time,
 * then calls Flush, because the core only collects datagrams and the sending happens here. An
 * answer is judged by the exchange's own test through the matcher, and the result comes back
 * through its callback.
 */
#include "rig/core/exchange_runner.h"

#include <utility>

namespace varnok::rig {

namespace {

// An exchange's own test of what completes it, on the datagram as received.
class TakesMatcher final : public AnswerMatcher {
 public:
  explicit TakesMatcher(std::function<bool(const Datagram&)> takes) : takes_(std::move(takes)) {}

  Verdict Judge(const Arrival& arrival) override {
    if (!takes_) return Verdict::kNotMine;
    const Datagram datagram{Bytes(arrival.bytes.begin(), arrival.bytes.end()), arrival.from.address,
                            arrival.from.port};
    return takes_(datagram) ? Verdict::kComplete : Verdict::kNotMine;
  }

 private:
  std::function<bool(const Datagram&)> takes_;
};

}  // namespace

void ExchangeRunner::Queue(Exchange exchange) {
  CoreRequest request;
  request.lane = std::move(exchange.lane);
  request.to = Endpoint{exchange.to, exchange.port};
  // A pause lists no address to answer from. The test has to come before the datagram is moved out
  // below, since its content can't be relied on after that.
  if (!exchange.datagram.empty()) {
    request.answerFrom.push_back(request.to);
    for (const Ipv4 address : exchange.answerFrom) {
      request.answerFrom.push_back(Endpoint{address, exchange.port});
    }
  }
  request.datagram = std::move(exchange.datagram);
  request.matcher = std::make_shared<TakesMatcher>(std::move(exchange.takes));
  request.timeout = exchange.timeout;
  request.tries = exchange.tries;
  // The caller learns only yes or no: every ending other than a complete answer counts as
  // unanswered.
  request.done = [done = std::move(exchange.done)](const Ended& ended) {
    if (done) done(ended.ending == Ending::kComplete);
  };
  core_.Submit(std::move(request), clock_.Now());
  Flush();
}

bool ExchangeRunner::OnDatagram(const Datagram& datagram) {
  const Arrival arrival{Endpoint{datagram.senderAddress, datagram.senderPort}, datagram.bytes};
  const bool taken = core_.OnDatagram(arrival, clock_.Now());
  Flush();
  return taken;
}

void ExchangeRunner::OnTime() {
  core_.OnTime(clock_.Now());
  Flush();
}

// A send the system refuses is left to the re-sends and the time-out: an
// Art-Net node that cannot be reached ends unanswered.
void ExchangeRunner::Flush() {
  while (core_.HasOutgoing()) {
    for (const Outgoing& out : core_.TakeOutgoing()) {
      port_.SendTo(out.datagram, out.to.address, out.to.port);
    }
  }
}

}  // namespace varnok::rig

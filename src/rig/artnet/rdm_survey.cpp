/*
 * Asks the RDM devices behind a node's output ports about themselves and changes them. RdmPortsOf
 * chooses the ports, the constructor opens a link for each one that may be asked, List and Find go
 * through every link, and Change and Get look one up by port number. The links live in a State
 * that the callbacks share, so an exchange under way keeps its link alive. Answers become readings
 * with a text to show and the raw bytes; a change is judged by comparing the text read back with
 * the text asked.
 */
#include "rig/artnet/rdm_survey.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>

#include "common/display_text.h"
#include "common/text_format.h"
#include "rig/artnet/rdm_details_reader.h"

namespace varnok::rig {

namespace {

std::string Text(ByteView data) {
  return DisplayTextFromLatin1(std::string(data.begin(), data.end()));
}

std::string StartAddressText(ByteView data) {
  return data.size() >= 2 ? std::to_string(get_be16(data.data())) : "short answer";
}

// Only a timeout counts as unanswered; a refusal is an answer whose text is the reason. ok says
// that the device answered the GET, not that the data was long enough: show may still give "short
// answer".
RdmReading ReadingOf(const RdmAnswer& answer, const std::function<std::string(ByteView)>& show) {
  const bool answered = answer.kind != RdmAnswer::Kind::kTimedOut;
  if (!answer.Ok()) return RdmReading{false, answered, answer.Describe(), {}};
  return RdmReading{true, true, show(answer.data), answer.data};
}

}  // namespace

std::optional<std::uint16_t> StartAddressOf(const RdmReading& reading) {
  // The length is checked again because a reading can be ok with too few bytes. The value's range
  // is not checked here; PatchOf and PlanSequence sort out addresses outside 1 to 512.
  if (!reading.ok || reading.data.size() < 2) return std::nullopt;
  return get_be16(reading.data.data());
}

bool RdmDeviceRow::AllAnswered() const {
  // A broadcast row was not asked anything, so it cannot make a listing incomplete.
  return broadcast || (infoAnswered && label.answered && startAddress.answered &&
                       software.answered && details.unanswered == 0);
}

bool RdmSurvey::Listing::AllAnswered() const {
  if (!portsWithoutTable.empty()) return false;
  for (const RdmDeviceRow& d : devices) {
    if (!d.AllAnswered()) return false;
  }
  return true;
}

// With only set, an unusable port is an error. error must then point to an empty string, because a
// text already in it suppresses the message about a port that does not exist.
std::optional<std::vector<RdmPort>> RdmPortsOf(const ArtNetNode& node, std::optional<int> only,
                                               std::string* error) {
  std::vector<RdmPort> out;
  std::set<std::uint16_t> seen;
  for (std::size_t i = 0; i < node.ports.size(); ++i) {
    const int number = static_cast<int>(i + 1);
    const ArtNetNodePort& port = node.ports[i];
    if (only && *only != number) continue;
    if (!port.output) {
      if (only) *error = Format("port %d is an input: RDM devices are behind outputs", number);
      continue;
    }
    RdmPort rdmPort(number, port.portAddress);
    // What the port's own bytes in its bind's reply say.
    const auto bind = node.binds.find(port.bindIndex);
    // Port number 0 wraps to a huge value here, so the test for slot < 4 refuses it along with
    // numbers above 4.
    const auto slot = static_cast<std::size_t>(port.number - 1);
    if (bind != node.binds.end() && slot < 4) {
      const ArtPollReplyInfo& reply = bind->second;
      if (reply.goodOutputB && OutputRdmOff((*reply.goodOutputB)[slot])) {
        rdmPort.notAsked = "the node reports RDM disabled on it (GoodOutputB)";
      }
      // An idle port is still asked; List only treats its missing table differently.
      rdmPort.idle = !OutputSending(reply.goodOutputA[slot]);
    }
    // Two outputs on the same port address reach the same devices, so only the first is kept. A
    // port with RDM disabled stays in the list with its reason and does not claim the address, so
    // a later port with that address can still be asked.
    if (rdmPort.notAsked.empty() && !seen.insert(port.portAddress).second) continue;
    out.push_back(rdmPort);
  }
  if (only && out.empty()) {
    if (error->empty()) {
      *error = Format("the node has no port %d (it has %zu)", *only, node.ports.size());
    }
    return std::nullopt;
  }
  return out;
}

RdmChange StartAddressChange(std::uint16_t address) {
  // The address goes out high byte first: 258 is sent as 1, 2. The text asked is decimal, as
  // StartAddressText gives it back.
  return {"dmx address",
          rdm::kPidDmxStartAddress,
          {static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)},
          std::to_string(address),
          StartAddressText};
}

// label is Latin-1 and is sent byte for byte; Confirmed converts it to display text before
// comparing.
RdmChange LabelChange(const std::string& label) {
  return {"label", rdm::kPidDeviceLabel, Bytes(label.begin(), label.end()), label, Text};
}

RdmChange IdentifyChange(bool on) {
  return {"identify",
          rdm::kPidIdentifyDevice,
          {on ? std::uint8_t{1} : std::uint8_t{0}},
          on ? "on" : "off",
          [](ByteView d) -> std::string {
            if (d.empty()) return "short answer";
            return d[0] ? "on" : "off";
          }};
}

bool RdmChangeResult::Confirmed(const RdmChange& change) const {
  // A SET that was only taken for later counts as taken, because the read-back decides whether it
  // took effect.
  const bool taken = set.Ok() || set.kind == RdmAnswer::Kind::kTakenLater;
  return notSent.empty() && taken && after.ok && after.text == DisplayTextFromLatin1(change.asked);
}

// The order matters: each test assumes that the ones before it failed. By the last one the SET was
// taken, so DIFFERS means another value or a read-back that failed.
std::string RdmChangeResult::Verdict(const RdmChange& change) const {
  using Kind = RdmAnswer::Kind;
  if (!notSent.empty()) return notSent;
  if (set.kind == Kind::kNack) return "SET refused: " + set.Describe();
  if (!set.Ok() && set.kind != Kind::kTakenLater) return set.Describe();
  if (!Confirmed(change)) return "DIFFERS (asked " + DisplayTextFromLatin1(change.asked) + ")";
  return "ok";
}

// Shared with every callback queued, so the links their exchanges point to
// live as long as any exchange of theirs does.
struct RdmSurvey::State {
  // A deque leaves its elements in place as it grows at the end, so pointers and references to
  // links stay valid. The three containers share one index.
  std::deque<RdmLink> links;  // RdmLink is neither copied nor moved
  std::vector<int> portNumbers;
  std::vector<bool> idle;

  RdmLink* LinkOf(int port) {
    for (std::size_t i = 0; i < portNumbers.size(); ++i) {
      if (portNumbers[i] == port) return &links[i];
    }
    return nullptr;
  }
};

RdmSurvey::RdmSurvey(ExchangeRunner& runner, Ipv4 node, std::uint16_t nodePort,
                     const std::vector<RdmPort>& ports, std::chrono::milliseconds timeout)
    : state_(std::make_shared<State>()) {
  for (const RdmPort& p : ports) {
    // A port skipped here has no link, so LinkOf finds nothing for it and Change answers that the
    // port is not asked for RDM.
    if (!p.notAsked.empty()) continue;
    state_->links.emplace_back(runner, node, nodePort, p.portAddress, timeout);
    state_->portNumbers.push_back(p.number);
    state_->idle.push_back(p.idle);
  }
}

void RdmSurvey::List(bool flush, std::function<void(int port)> tableMissing,
                     std::function<void(Listing)> done) {
  // Rows live in a deque so the GETs' callbacks can hold them by address.
  struct Run {
    std::shared_ptr<State> state;
    std::deque<RdmDeviceRow> rows;
    std::vector<int> missing, idleMissing;
    int pending = 0;
    std::function<void(int)> tableMissing;
    std::function<void(Listing)> done;
    // pending counts the callbacks still due plus holds taken while more are being queued. Whoever
    // brings it to zero delivers the listing, so each raise needs exactly one call here.
    void Finished() {
      if (--pending > 0) return;
      Listing listing{std::vector<RdmDeviceRow>(rows.begin(), rows.end()), missing, idleMissing};
      done(std::move(listing));
    }
  };
  auto run = std::make_shared<Run>();
  run->state = state_;
  run->tableMissing = std::move(tableMissing);
  run->done = std::move(done);
  // Without this hold, a table answered at once could end the listing before the next port is
  // queued. Its release at the end also completes a survey with no links, with an empty listing.
  run->pending = 1;  // until every table is queued
  for (std::size_t i = 0; i < state_->links.size(); ++i) {
    RdmLink& link = state_->links[i];
    const int portNumber = state_->portNumbers[i];
    const bool idle = state_->idle[i];
    ++run->pending;
    link.ReadTable(flush, [run, &link, portNumber, idle](std::optional<std::vector<Uid>> uids) {
      // An idle port without a table is listed apart and does not trigger tableMissing.
      if (!uids && idle) {
        run->idleMissing.push_back(portNumber);
        return run->Finished();
      }
      if (!uids) {
        run->missing.push_back(portNumber);
        if (run->tableMissing) run->tableMissing(portNumber);
        return run->Finished();
      }
      for (const Uid& uid : *uids) {
        RdmDeviceRow& d = run->rows.emplace_back();
        d.port = portNumber;
        d.universe = link.portAddress();
        d.uid = uid;
        if (IsBroadcastUid(uid)) {
          // It addresses many devices at once, none of which would answer.
          d.broadcast = true;
          d.infoError = kBroadcastUidRow;
          continue;
        }
        // One for each of the four GETs below. The table's own count is released only after the
        // loop, so a port with two devices adds eight before it gives up its one.
        run->pending += 4;
        link.Get(uid, rdm::kPidDeviceInfo, [run, &d, &link](const RdmAnswer& a) {
          d.infoAnswered = a.kind != RdmAnswer::Kind::kTimedOut;
          if (!a.Ok()) {
            d.infoError = a.Describe();
          } else if (const auto info = ParseDeviceInfo(a.data)) {
            d.info = *info;
            // The counts of personalities and sensors come from DEVICE_INFO.
            ++run->pending;
            // pending was raised before this read starts and before the DEVICE_INFO count is
            // released below, so the listing waits for the details too.
            ReadDeviceDetails(link, d.uid, *info, [run, &d](const RdmDeviceDetails& details) {
              d.details = details;
              run->Finished();
            });
          } else {
            d.infoError = "DEVICE_INFO " + info.rejection().Describe();
          }
          run->Finished();
        });
        link.Get(uid, rdm::kPidDeviceLabel, [run, &d](const RdmAnswer& a) {
          d.label = ReadingOf(a, Text);
          run->Finished();
        });
        link.Get(uid, rdm::kPidDmxStartAddress, [run, &d](const RdmAnswer& a) {
          d.startAddress = ReadingOf(a, StartAddressText);
          run->Finished();
        });
        link.Get(uid, rdm::kPidSoftwareVersionLabel, [run, &d](const RdmAnswer& a) {
          d.software = ReadingOf(a, Text);
          run->Finished();
        });
      }
      run->Finished();
    });
  }
  run->Finished();
}

// The device's port is reported only after every table has answered or failed, even when the first
// one holds it.
void RdmSurvey::Find(const Uid& uid, bool flush, std::function<void(std::optional<int>)> done) {
  struct Run {
    std::shared_ptr<State> state;
    std::map<int, bool> holds;  // port number -> its table holds the device
    int pending = 0;
    std::function<void(std::optional<int>)> done;
  };
  auto run = std::make_shared<Run>();
  run->state = state_;
  run->done = std::move(done);
  run->pending = static_cast<int>(state_->links.size());
  if (run->pending == 0 || IsBroadcastUid(uid)) return run->done(std::nullopt);
  for (std::size_t i = 0; i < state_->links.size(); ++i) {
    const int portNumber = state_->portNumbers[i];
    state_->links[i].ReadTable(flush, [run, uid, portNumber](std::optional<std::vector<Uid>> uids) {
      // A table that could not be read counts as not holding the device, so nothing found does not
      // prove that the device is absent.
      run->holds[portNumber] = uids && std::find(uids->begin(), uids->end(), uid) != uids->end();
      if (--run->pending > 0) return;
      // The map is ordered by port number: a device seen on ports 3 and 2 is reported on 2.
      for (const auto& [port, holds] : run->holds) {
        if (holds) return run->done(port);
      }
      run->done(std::nullopt);
    });
  }
}

// Queues a GET, then the SET, and reads the value back from the SET's callback. The first GET only
// records the old value: the SET goes out even when that read fails.
void RdmSurvey::Change(int port, const Uid& uid, RdmChange change,
                       std::function<void(const RdmChangeResult&)> done) {
  RdmLink* link = state_->LinkOf(port);
  struct Run {
    std::shared_ptr<State> state;
    RdmChange change;
    RdmChangeResult result;
    std::function<void(const RdmChangeResult&)> done;
  };
  // Run holds the state, which keeps the raw link pointer valid in the callbacks below.
  auto run = std::make_shared<Run>(Run{state_, std::move(change), {}, std::move(done)});
  if (link == nullptr || IsBroadcastUid(uid)) {
    run->result.notSent = link == nullptr ? Format("port %d is not asked for RDM", port)
                                          : UidText(uid) + " is a broadcast UID, not one device";
    // Nothing was sent; done runs before Change returns, with the reason in notSent.
    return run->done(run->result);
  }
  link->Get(uid, run->change.parameterId,
            [run](const RdmAnswer& a) { run->result.before = ReadingOf(a, run->change.show); });
  // The read-back waits for the SET's last answer, which may come after ACK_TIMERs.
  link->Set(uid, run->change.parameterId, run->change.data, [run, link, uid](const RdmAnswer& a) {
    run->result.set = a;
    link->Get(uid, run->change.parameterId, [run](const RdmAnswer& after) {
      run->result.after = ReadingOf(after, run->change.show);
      run->done(run->result);
    });
  });
}

void RdmSurvey::Get(int port, const Uid& uid, std::uint16_t parameterId, RdmLink::AnswerDone done) {
  RdmLink* link = state_->LinkOf(port);
  // done is still called, at once and with a default answer, so a caller chaining on it is not
  // left waiting.
  if (link == nullptr || IsBroadcastUid(uid)) return done(RdmAnswer{});
  // The state rides along so the link outlives the exchange.
  link->Get(uid, parameterId,
            [state = state_, done = std::move(done)](const RdmAnswer& a) { done(a); });
}

}  // namespace varnok::rig

// The exchange runner with a recording port and a clock the test moves.
#include "rig/core/exchange_runner.h"

#include <gtest/gtest.h>

#include "artnet/artnet_frames.h"
#include "rig/artnet/artnet_changes.h"
#include "rig/artnet/artnet_rdm.h"
#include "support/fake_network.h"

namespace varnok::rig {
namespace {

using namespace std::chrono_literals;

constexpr Ipv4 kNode = 0x0A000005;
constexpr Ipv4 kOther = 0x0A000006;
constexpr Ipv4 kOurs = 0x0A000007;
constexpr Ipv4 kOwn = 0x0A000001;  // this PC

// The runner is built from the port and the clock, so it must stay declared after them: members
// are constructed in order of declaration and destroyed in reverse.
class ExchangeRunnerTest : public ::testing::Test {
 protected:
  // The default port is the one the tests send to, so a test names a port here just when it wants
  // the wrong one.
  Datagram From(Ipv4 address, Bytes bytes, std::uint16_t port = 6454) {
    return Datagram{std::move(bytes), address, port};
  }
  testing::FakePort port_;
  testing::FakeClock clock_;
  ExchangeRunner runner_{port_, clock_};
};

// Both exchanges share the lane "node". The first goes out inside Queue, and the second goes out
// inside the OnDatagram call that completes the first, without OnTime being called.
TEST_F(ExchangeRunnerTest, OnlyTheNodeAskedCompletesAndOneIsInFlightPerLane) {
  std::vector<std::string> done;
  for (const char* what : {"first", "second"}) {
    Exchange e;
    e.lane = "node";
    e.to = kNode;
    e.port = 6454;
    e.datagram = {1};
    e.takes = [](const Datagram& d) { return d.bytes == Bytes{9}; };
    // The loop variable is captured by value because the callback runs after the loop has ended. A
    // "?" after the name marks an exchange that ended without an answer.
    e.done = [&done, what](bool answered) {
      done.push_back(std::string(what) + (answered ? "" : "?"));
    };
    runner_.Queue(std::move(e));
  }
  ASSERT_EQ(port_.sent.size(), 1u);                          // the second waits
  EXPECT_FALSE(runner_.OnDatagram(From(kOther, {9})));       // another address
  EXPECT_FALSE(runner_.OnDatagram(From(kNode, {9}, 6455)));  // another port
  EXPECT_FALSE(runner_.OnDatagram(From(kNode, {8})));        // not its answer
  EXPECT_TRUE(done.empty());
  EXPECT_TRUE(runner_.OnDatagram(From(kNode, {9})));
  EXPECT_EQ(done, std::vector<std::string>{"first"});
  EXPECT_EQ(port_.sent.size(), 2u);  // now the second
  // The second exchange is in flight now, and it too refuses a datagram that its takes function
  // turns down.
  EXPECT_FALSE(runner_.OnDatagram(From(kNode, {8})));
}

// An exchange without a datagram holds its lane for its time-out, sends
// nothing and takes nothing, however many tries it is given.
TEST_F(ExchangeRunnerTest, AnExchangeWithoutADatagramPausesItsLane) {
  std::vector<std::string> done;
  Exchange pause;
  pause.lane = "port";
  pause.to = kNode;
  pause.port = 6454;
  pause.timeout = 300ms;
  pause.tries = 3;
  // A pause cannot be answered, so its done callback gets false and records "pause?".
  pause.done = [&](bool answered) { done.push_back(answered ? "pause" : "pause?"); };
  runner_.Queue(std::move(pause));
  Exchange next;
  next.lane = "port";
  next.to = kNode;
  next.port = 6454;
  next.datagram = {1};
  next.takes = [](const Datagram&) { return true; };
  next.done = [&](bool) { done.push_back("next"); };
  runner_.Queue(std::move(next));
  EXPECT_TRUE(port_.sent.empty());
  // The next exchange would take any datagram, but it is still waiting behind the pause, and a
  // waiting exchange is not offered what arrives.
  EXPECT_FALSE(runner_.OnDatagram(From(kNode, {9})));
  // 299 ms is just short of the time-out and one more millisecond reaches it. With three tries the
  // pause still ends after 300 ms, not 900 ms.
  clock_.now += 299ms;
  runner_.OnTime();
  EXPECT_TRUE(port_.sent.empty());
  clock_.now += 1ms;
  runner_.OnTime();
  EXPECT_EQ(done, std::vector<std::string>{"pause?"});
  ASSERT_EQ(port_.sent.size(), 1u);
  EXPECT_EQ(port_.sent[0].bytes, Bytes{1});
}

TEST_F(ExchangeRunnerTest, ResendsThenTimesOut) {
  // Starts as true so that the false expected below can only have come from the done callback.
  bool answered = true;
  Exchange e;
  e.lane = "node";
  e.to = kNode;
  e.port = 6454;
  e.datagram = {1};
  e.timeout = 500ms;
  e.tries = 3;
  e.takes = [](const Datagram&) { return true; };
  e.done = [&](bool a) { answered = a; };
  runner_.Queue(std::move(e));
  // Sends happen at 0, 500 and 1000 ms, and the exchange gives up at 1500 ms. Each round looks 1
  // ms before the time-out, where the count must still be i + 1, and then steps onto it. The last
  // step sends nothing more, which is why the count ends at 3.
  for (int i = 0; i < 3; ++i) {
    clock_.now += 499ms;
    runner_.OnTime();
    EXPECT_EQ(port_.sent.size(), static_cast<std::size_t>(i + 1));
    clock_.now += 1ms;
    runner_.OnTime();
  }
  EXPECT_FALSE(answered);
  EXPECT_TRUE(runner_.Idle());
  EXPECT_EQ(port_.sent.size(), 3u);
}

// An RDM answer counts only with the transaction, device and parameter asked.
TEST_F(ExchangeRunnerTest, RdmAnswerMustMatchTheRequest) {
  RdmLink link(runner_, kNode, 6454, 0x0012);
  const Uid device = {0x7F, 0xF0, 0, 0, 0, 1};
  std::optional<RdmAnswer> got;
  link.Get(device, rdm::kPidDmxStartAddress, [&](const RdmAnswer& a) { got = a; });
  ASSERT_EQ(port_.sent.size(), 1u);
  const auto sent = ParseStandardArtRdm(port_.sent[0].bytes);
  ASSERT_TRUE(sent);
  // The request is read back from the wire because the link chooses the transaction number and
  // source UID itself, and the answer has to carry both.
  const auto request = ParseRdmPacket(sent->rdmPacket);
  ASSERT_TRUE(request);
  RdmPacket response;
  response.destination = request->source;
  response.source = device;
  response.transaction = request->transaction;
  // A refusal is an answer as well: a NACK with the right identity completes the exchange and
  // reaches the callback. Its reason is the two data bytes, high byte first, here 0x0006.
  response.portOrResponse = rdm::kNackReason;
  response.commandClass = rdm::kGetCommandResponse;
  response.parameterId = rdm::kPidDmxStartAddress;
  response.parameterData = {0x00, 0x06};
  RdmPacket wrongTransaction = response;
  // Flipping the lowest bit gives a different number whatever transaction the link chose.
  wrongTransaction.transaction ^= 1;
  RdmPacket otherDevice = response;
  otherDevice.source[5] = 2;
  for (const RdmPacket& p : {wrongTransaction, otherDevice}) {
    EXPECT_FALSE(runner_.OnDatagram(From(kNode, BuildStandardArtRdm(0x0012, BuildRdmPacket(p)))));
  }
  // This response is right in itself but comes wrapped for Port-Address 0x0013, while the link was
  // made for 0x0012.
  EXPECT_FALSE(
      runner_.OnDatagram(From(kNode, BuildStandardArtRdm(0x0013, BuildRdmPacket(response)))));
  EXPECT_FALSE(got);
  EXPECT_TRUE(
      runner_.OnDatagram(From(kNode, BuildStandardArtRdm(0x0012, BuildRdmPacket(response)))));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Describe(), "NACK: data out of range");
}

TEST_F(ExchangeRunnerTest, ChangesAreUnicastAndAReplyWithAnotherMacMovesNothing) {
  ArtPollReplyContent c;
  c.address = kNode;
  c.shortName = "Old";
  c.mac = {2, 0, 0, 0, 0, 1};
  ArtNetNodeTable table;
  // The node is built by sending a reply through the builder, the parser and the table, so the
  // changer starts from the record that a real reply would give.
  const ArtNetNode node = table.Merge(*ParseArtPollReply(BuildArtPollReply(c)), kNode);
  ArtNetChanges changes;
  changes.shortName = "New";
  ArtNetChanger changer(runner_, node, changes, 6454, 500ms);
  changer.Start();
  ASSERT_EQ(port_.sent.size(), 1u);
  EXPECT_EQ(port_.sent[0].address, kNode);
  const auto address = ParseArtAddress(port_.sent[0].bytes);
  ASSERT_TRUE(address);
  EXPECT_EQ(address->shortName, "New");
  // ArtAddress programs a port only when bit 7 of its switch byte is set. 0x7F has it clear, so a
  // change of name leaves the output addresses as they are.
  EXPECT_EQ(address->swOut, (PortBytes{0x7F, 0x7F, 0x7F, 0x7F}));

  // Same sender address and the very name that was asked for: the MAC is the one difference, so it
  // alone can cause the refusal.
  ArtPollReplyContent impostor = c;
  impostor.shortName = "New";
  impostor.mac = {2, 0, 0, 0, 0, 9};
  EXPECT_FALSE(runner_.OnDatagram(From(kNode, BuildArtPollReply(impostor))));
  c.shortName = "New";
  EXPECT_TRUE(runner_.OnDatagram(From(kNode, BuildArtPollReply(c))));
  const auto results = changer.Results();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].before, "Old");
  EXPECT_EQ(results[0].after, "New");
  EXPECT_TRUE(results[0].ok);

  // A node that ignores ArtAddress (olad does) reports nothing: its old name is not "after".
  ArtNetChanges locate;
  locate.indicator = Indicator::kLocate;
  ArtNetChanger silent(runner_, node, locate, 6454, 500ms);
  silent.Start();
  // Three time-outs of 500 ms use up the tries and leave the runner idle.
  for (int i = 0; i < 3; ++i) {
    clock_.now += 500ms;
    runner_.OnTime();
  }
  ASSERT_TRUE(runner_.Idle());
  const auto unanswered = silent.Results();
  ASSERT_EQ(unanswered.size(), 1u);
  EXPECT_EQ(unanswered[0].after, "no answer");
  EXPECT_FALSE(unanswered[0].ok);
  EXPECT_FALSE(unanswered[0].answered);
  EXPECT_TRUE(results[0].answered);
}

// A new address without a netmask is sent only once the node has said its
// netmask; a node that never says it gets nothing, and the result says so.
TEST_F(ExchangeRunnerTest, AnAddressNotSentIsReportedAsNotSent) {
  ArtPollReplyContent c;
  c.address = kNode;
  c.mac = {2, 0, 0, 0, 0, 1};
  ArtNetNodeTable table;
  const ArtNetNode node = table.Merge(*ParseArtPollReply(BuildArtPollReply(c)), kNode);
  ArtNetChanges changes;
  changes.address = kNode + 5;
  ArtNetChanger changer(runner_, node, changes, 6454, 500ms);
  changer.Start();
  for (int i = 0; i < 3; ++i) {
    clock_.now += 500ms;
    runner_.OnTime();
  }
  ASSERT_TRUE(runner_.Idle());
  // A command byte of 0 in ArtIpProg has no programming bit set, so the node is asked for its
  // settings and changes none of them.
  for (const auto& sent : port_.sent) {
    const auto prog = ParseArtIpProg(sent.bytes);
    ASSERT_TRUE(prog);
    EXPECT_EQ(prog->command, 0) << "only the question for the netmask goes out";
  }
  const auto results = changer.Results();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].ok);
  // Tells a change that was held back from one that was sent and got no answer, as in the test
  // before.
  EXPECT_FALSE(results[0].sent);
  EXPECT_NE(results[0].after.find("did not say its netmask"), std::string::npos);
}

TEST(ArtNetChangesCheckTest, RefusesWhatCannotBeSentSafely) {
  ArtPollReplyContent c;
  c.address = kNode;
  c.mac = {2, 0, 0, 0, 0, 1};
  c.numPorts = 2;
  // Bit 7 marks an output and bit 6 an input, so port 1 is an output and port 2 an input. The
  // changes below count ports from 1, while this array counts from 0.
  c.portTypes = {0x80, 0x40, 0, 0};
  ArtNetNodeTable table;
  const ArtNetNode node = table.Merge(*ParseArtPollReply(BuildArtPollReply(c)), kNode);
  ArtPollReplyContent other = c;
  other.address = kOther;
  other.mac = {2, 0, 0, 0, 0, 2};
  table.Merge(*ParseArtPollReply(BuildArtPollReply(other)), kOther);

  struct Case {
    const char* name;
    ArtNetChanges changes;
    const char* fragment;
  };
  RigInventory rig = ArtNetInventory(table);
  rig.SeenZoridu({0, 0x50, 0xC2, 0, 0, 0x10}, kOurs);
  rig.SetOwnAddresses({kOwn});
  std::vector<Case> cases(9);
  cases[0] = {"no port 3", {}, "no port 3"};
  cases[0].changes.portAddresses[3] = 1;
  cases[1] = {"merge on an input", {}, "input"};
  cases[1].changes.ltp[2] = true;
  cases[2] = {"bind split", {}, "share one Net and Sub-Net"};
  // The Net is in the bits above the low byte, so 0x0100 moves port 1 to Net 1 while port 2 stays
  // where it was. One reply carries a single Net and Sub-Net for its ports.
  cases[2].changes.portAddresses[1] = 0x0100;
  cases[3] = {"address taken", {}, "taken by 02:00:00:00:00:02 (Art-Net node)"};
  cases[3].changes.address = kOther;
  cases[4] = {"broadcast on its netmask", {}, "broadcast"};
  cases[4].changes.address = 0x0A0000FF;
  cases[4].changes.netmask = 0xFFFFFF00;
  cases[5] = {"not unicast", {}, "names no single device"};
  cases[5].changes.address = kBroadcast;
  cases[6] = {"netmask with a hole", {}, "netmask"};
  cases[6].changes.netmask = 0xFF00FF00;
  cases[7] = {"one of our nodes there", {}, "taken by 00:50:C2:00:00:10 (Zoridu node)"};
  cases[7].changes.address = kOurs;
  cases[8] = {"this PC's address", {}, "an address of this PC"};
  cases[8].changes.address = kOwn;
  for (const Case& k : cases) {
    const auto why = CheckArtNetChanges(node, k.changes, rig);
    ASSERT_TRUE(why) << k.name;
    // The text is checked too, since a case refused for some other reason would otherwise pass.
    EXPECT_NE(why->find(k.fragment), std::string::npos) << k.name << ": " << *why;
  }
  ArtNetChanges fine;
  fine.portAddresses[1] = 5;
  fine.portAddresses[2] = 6;
  fine.address = 0x0A000009;
  fine.netmask = 0xFFFFFF00;
  EXPECT_FALSE(CheckArtNetChanges(node, fine, rig));
}

}  // namespace
}  // namespace varnok::rig

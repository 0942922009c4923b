// Reading one node on a fake port and clock: which request goes where, in
// which order, and what an unanswered step does to the rest.
#include "rig/zoridu/node_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "artnet/artnet_frames.h"
#include "jobproto/discovery_frames.h"
#include "jobproto/dmx_frames.h"
#include "support/fake_network.h"

namespace varnok::rig {
namespace {

using std::chrono::milliseconds;
using testing::Advance;
using testing::FakeClock;
using testing::FakePort;

constexpr std::uint16_t kJobPort = 6454;
constexpr Ipv4 kNode = 0x7F000008;  // 127.0.0.8
constexpr Mac kMac = {0x00, 0x50, 0xC2, 0x00, 0x00, 0x08};
constexpr milliseconds kTimeout{100};  // per try, three tries

Bytes SettingsReplyWithArtNetPort(std::uint16_t anPort) {
  SettingsReply reply;
  reply.mac = kMac;
  reply.anPort = anPort;
  return BuildSettingsReply(reply, false);
}

// Runs one read from start to end on its own port and clock. The engine is handed a pointer to the
// record and a callback that captures this object, so a Reader must stay where it was built until
// the read is over.
struct Reader {
  FakePort port;
  FakeClock clock;
  Engine engine{port, clock, EngineOptions{kTimeout, 3, 128, {}}};
  NodeRecord record;
  bool done = false;

  explicit Reader(bool autoPatch) {
    ReadNode(engine, kNode, ReadOptions{kJobPort, autoPatch}, &record, [this] { done = true; });
    // Advancing by zero delivers what is waiting and fires timers that are already due, without
    // letting a time-out come closer.
    Advance(engine, clock, port, milliseconds(0));
  }
  // Where the last request went and what it was.
  const FakePort::Sent& Last() const { return port.sent.back(); }
  // Plays the node's side: the answer is delivered at once, and whatever the reader sends next is
  // already in Last() when this returns.
  void Answer(std::uint16_t from, Bytes bytes, Ipv4 address = kNode) {
    port.Inject(address, from, std::move(bytes));
    Advance(engine, clock, port, milliseconds(0));
  }
};

TEST(NodeReader, AsksOneThingAtATimeInOrderAndKeepsEachAnswer) {
  Reader reader(true);
  ASSERT_EQ(reader.port.sent.size(), 1u);
  EXPECT_EQ(reader.Last().bytes, BuildSettingsRequest());
  EXPECT_EQ(reader.Last().port, kJobPort);

  reader.Answer(kJobPort, SettingsReplyWithArtNetPort(7000));
  ASSERT_EQ(reader.port.sent.size(), 2u);
  EXPECT_EQ(reader.Last().bytes, BuildArtPoll());
  EXPECT_EQ(reader.Last().port, 7000) << "polled at the Art-Net port the node named";

  ArtPollReplyContent poll;
  poll.address = kNode;
  poll.port = 7000;
  // The Net is in the bits above the low byte, so Net 1 gives universe 0x0100, the same
  // Port-Address that the ArtTodData below carries.
  poll.netSwitch = 1;
  reader.Answer(7000, BuildArtPollReply(poll));
  // One ArtPoll expects two different replies. The first is kept, but the next request goes out
  // only after the second has come.
  EXPECT_EQ(reader.port.sent.size(), 2u) << "the ArtPoll still waits for its ArtTodData";
  reader.Answer(7000, BuildArtTodData(0x0100, Uid{0x50, 0x43, 0, 0, 0, 1}));
  ASSERT_EQ(reader.port.sent.size(), 3u);
  EXPECT_EQ(reader.Last().bytes, BuildOutputsRequest());
  EXPECT_EQ(reader.Last().port, kJobPort);

  reader.Answer(kJobPort, BuildOutputsReply(OutputsReply{0x05, 0, 0}));
  ASSERT_EQ(reader.port.sent.size(), 4u);
  EXPECT_EQ(reader.Last().bytes, BuildGetAutoPatch());
  EXPECT_FALSE(reader.done);

  reader.Answer(kJobPort, BuildAutoPatchReply(AutoPatchReply{7, 1, AutoPatchSettings{}}));
  EXPECT_TRUE(reader.done);
  // Still four requests: finishing the read sends nothing further.
  EXPECT_EQ(reader.port.sent.size(), 4u);
  EXPECT_EQ(reader.record.mac, kMac);
  ASSERT_TRUE(reader.record.poll);
  EXPECT_EQ(reader.record.poll->universe, 0x0100);
  EXPECT_TRUE(reader.record.rdmUid);
  ASSERT_TRUE(reader.record.outputs);
  EXPECT_EQ(reader.record.outputs->outputBits, 0x05);
  ASSERT_TRUE(reader.record.autoPatch);
  EXPECT_EQ(reader.record.autoPatch->firmwareMajor, 1);
  EXPECT_TRUE(reader.record.unanswered.empty());
}

TEST(NodeReader, ANodeSilentToItsSettingsRequestIsAskedNothingElse) {
  Reader reader(true);
  // 300 ms covers the three tries of 100 ms. Advance stops at each timer on the way, so the
  // resends and the final time-out all happen within this one call.
  Advance(reader.engine, reader.clock, reader.port, kTimeout * 3);
  EXPECT_TRUE(reader.done);
  for (const FakePort::Sent& sent : reader.port.sent) {
    EXPECT_EQ(sent.bytes, BuildSettingsRequest());
  }
  EXPECT_EQ(reader.record.unanswered, std::vector<std::string>{"settings request"});
  EXPECT_EQ(reader.record.readFailure, "no answer");
  EXPECT_FALSE(reader.record.Answered());
}

// A later step does not need an earlier one's answer: a silent ArtPoll is
// noted and the outputs are still read. Without AutoPatch asked, the read
// ends with the outputs.
TEST(NodeReader, AnUnansweredArtPollIsNotedAndTheReadGoesOn) {
  Reader reader(false);
  // The node names port 0 for Art-Net, so the poll falls back to the job port.
  reader.Answer(kJobPort, SettingsReplyWithArtNetPort(0));
  ASSERT_EQ(reader.port.sent.size(), 2u);
  EXPECT_EQ(reader.Last().bytes, BuildArtPoll());
  EXPECT_EQ(reader.Last().port, kJobPort) << "port 0 cannot be sent to";

  Advance(reader.engine, reader.clock, reader.port, kTimeout * 3);
  ASSERT_FALSE(reader.done);
  EXPECT_EQ(reader.Last().bytes, BuildOutputsRequest());
  reader.Answer(kJobPort, BuildOutputsReply(OutputsReply{0x0F, 0, 0}));
  EXPECT_TRUE(reader.done);
  EXPECT_EQ(reader.Last().bytes, BuildOutputsRequest()) << "no AutoPatch request";
  // The single ArtPoll leaves two notes, one for each reply it was waiting for, so a node that
  // sends just one of them can be told apart.
  EXPECT_EQ(reader.record.unanswered,
            (std::vector<std::string>{"ArtPoll (ArtPollReply)", "ArtPoll (ArtTodData)"}));
  EXPECT_FALSE(reader.record.autoPatch);
  ASSERT_TRUE(reader.record.outputs);
}

// A node told to hear Art-Net at a port of its own answers from its job
// port; either port of its own address is its answer, another address's is
// not.
TEST(NodeReader, AnArtPollIsAnsweredFromEitherPortOfTheNodesAddressOnly) {
  struct Case {
    const char* name;
    Ipv4 from;
    std::uint16_t port;
    bool taken;
  };
  const Case cases[] = {
      {"its Art-Net port", kNode, 7000, true},
      {"its job port", kNode, kJobPort, true},
      {"another address, job port", kNode + 1, kJobPort, false},
      {"another address, Art-Net port", kNode + 1, 7000, false},
      {"its address, a third port", kNode, 7001, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new reader, so an answer taken in one case cannot count in the next.
    Reader reader(false);
    reader.Answer(kJobPort, SettingsReplyWithArtNetPort(7000));
    ASSERT_EQ(reader.Last().port, 7000);
    ArtPollReplyContent poll;
    poll.address = kNode;
    poll.port = 7000;
    reader.Answer(c.port, BuildArtPollReply(poll), c.from);
    // Both replies come from the same source, because the poll is complete only with the two of
    // them.
    reader.Answer(c.port, BuildArtTodData(0, Uid{0x50, 0x43, 0, 0, 0, 1}), c.from);
    // A reply that was not taken leaves the poll waiting, so its tries must run out before the
    // outputs are asked for. When the replies are taken, the outputs request follows without time
    // moving, and both paths meet at the next check.
    if (!c.taken) Advance(reader.engine, reader.clock, reader.port, kTimeout * 3);
    ASSERT_EQ(reader.Last().bytes, BuildOutputsRequest());
    // The outputs request goes out in either case, so what tells them apart is whether the two
    // replies were stored.
    EXPECT_EQ(reader.record.poll.has_value(), c.taken);
    EXPECT_EQ(reader.record.rdmUid.has_value(), c.taken);
  }
}

}  // namespace
}  // namespace varnok::rig

// The upload state machine with recording ports: frames and the events it
// reports, in the order the machine produced them. Time passes only by
// calling UploadTick(), one call per 100 ms. What the window shows of the
// events is pinned in tests/app/upload_window_test.cpp.
#include "firmware/upload_machine.h"

#include <gtest/gtest.h>

#include <numeric>
#include <variant>

#include "firmware/boot_frames.h"
#include "firmware/crc32.h"

namespace varnok {
namespace {

// Drives an UploadMachine by hand with boot replies, error replies and ticks, then checks its
// counters, the frames it sends and the events it reports. RecordingPorts keeps frames and events
// in one list, so their order relative to each other can be checked, and it stores an end as an
// Outcome together with the state the machine was in at that moment. The UploadMachineTest fixture
// joins one image, one RecordingPorts and one machine; StartProgramming and AckUntil bring that
// machine to a chosen point. Fixtures derived from it run one check over a table of addresses,
// image lengths or re-send counts.
struct Frame {
  Bytes bytes;
};
struct Outcome {
  UploadOutcome outcome;
  UploadState stateWhenShown;
  std::int32_t bytesAcknowledged;
};
using Event = std::variant<Frame, UploadTrySent, LoneBootRequestSent, BootloaderAnswered,
                           ImageCheckAsked, UploadRewound, Outcome>;

class RecordingPorts : public UploadPorts {
 public:
  void SendBootFrame(const Bytes& frame) override { events.push_back(Frame{frame}); }
  void OnUploadEvent(const UploadEvent& event) override {
    // The visit calls Record with the concrete event type. For UploadEnded the plain overload wins
    // over the template, so an end is turned into an Outcome while the other kinds are stored as
    // they are.
    std::visit([this](const auto& reported) { Record(reported); }, event);
  }

  // Copies out the items of one kind in the order they were recorded. T must be one of the types
  // in Event: ends are asked for as Outcome, since UploadEnded is not among them and would not
  // compile.
  template <typename T>
  std::vector<T> All() const {
    std::vector<T> found;
    for (const Event& event : events) {
      if (const T* item = std::get_if<T>(&event)) found.push_back(*item);
    }
    return found;
  }
  // The re-sends left that each try of `phase` carried.
  std::vector<int> RetriesOfTries(UploadState phase) const {
    std::vector<int> retries;
    for (const UploadTrySent& t : All<UploadTrySent>()) {
      if (t.phase == phase) retries.push_back(t.retriesLeft);
    }
    return retries;
  }
  std::vector<std::uint8_t> SubCommands() const {
    std::vector<std::uint8_t> subs;
    // Byte 3 of a frame is its sub-command, 0xA5 for a program block and 0xA7 for the start
    // command. The at() call makes a frame that is too short throw instead of reading past its
    // end.
    for (const Frame& f : All<Frame>()) subs.push_back(f.bytes.at(3));
    return subs;
  }

  std::vector<Event> events;
  // Read when an end is recorded, so it must be set before the upload can finish. Ports and
  // machine refer to each other, which is why it is a pointer filled in after both are built.
  const UploadMachine* machine = nullptr;

 private:
  template <typename T>
  void Record(const T& reported) {
    events.emplace_back(reported);
  }
  void Record(const UploadEnded& ended) {
    events.emplace_back(std::in_place_type<Outcome>,
                        Outcome{ended.outcome, machine->counters().state, ended.bytesAcknowledged});
  }
};

Bytes BootloaderHello(std::uint16_t version = 0x0103) {
  return BuildBootReply(boot::kBootRequest, version, 0);
}
Bytes Ack(std::uint32_t address) { return BuildBootReply(boot::kProgramBlock, 0x0103, address); }
Bytes Started() { return BuildBootReply(boot::kStartProgram, 0x0103, 0); }

class UploadMachineTest : public ::testing::Test {
 protected:
  // An image of `length` bytes counting up from 1 (no 0xFF at the end).
  void UseImage(std::int32_t length) {
    image_.bytes.assign(FirmwareImage::kSize, 0xFF);
    for (std::int32_t i = 0; i < length; ++i) {
      // Values run from 0 to 250 and then wrap. As 251 does not divide 1024, neighbouring blocks
      // start differently: the block at 0 begins with 0 and the one at 0x400 with 20, so a frame
      // built from the wrong offset does not compare equal.
      image_.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i % 251);
    }
    image_.length = length;
  }
  void Ticks(int count) {
    for (int i = 0; i < count; ++i) machine_.UploadTick();
  }
  // Starts, lets the bootloader answer, and forgets what was recorded so far.
  void StartProgramming() {
    machine_.Start();
    machine_.HandleBootReply(BootloaderHello());
    ASSERT_EQ(machine_.counters().state, UploadState::kProgramming);
    // This drops the boot request and the first sending of block 0. Tests that call this helper
    // therefore count frames from the first re-send or the next block on.
    ports_.events.clear();
  }
  // Acknowledges blocks until UploadAddress is `address`.
  void AckUntil(std::int32_t address) {
    // Acknowledges whatever address the machine is at, so each pass moves it one block on. The
    // state check stops the loop if the upload leaves programming early, and the assertion after
    // it catches a target that is not a block boundary of the image.
    while (machine_.counters().uploadAddress < address &&
           machine_.counters().state == UploadState::kProgramming) {
      machine_.HandleBootReply(Ack(static_cast<std::uint32_t>(machine_.counters().uploadAddress)));
    }
    ASSERT_EQ(machine_.counters().uploadAddress, address);
  }
  // Needs at least one recorded frame, because back() on an empty vector is undefined.
  Bytes LastFrame() const { return ports_.All<Frame>().back().bytes; }

  FirmwareImage image_;
  RecordingPorts ports_;
  // Declared after the image and the ports it works with, so they exist before it and outlive it.
  // Tests change image_ after this construction, through UseImage or directly, and expect the
  // machine to see the change.
  UploadMachine machine_{image_, ports_};

  void SetUp() override {
    ports_.machine = &machine_;
    // Four bytes make a single block, so with this default image one Ack(0) takes the machine
    // straight from programming to the start command.
    UseImage(4);
  }
};

TEST_F(UploadMachineTest, StartAsksForTheBootloader) {
  UseImage(1028);
  machine_.Start();
  const UploadCounters& c = machine_.counters();
  EXPECT_EQ(c.state, UploadState::kWaitBootloader);
  EXPECT_EQ(c.retriesLeft, 15);
  EXPECT_EQ(c.ticksLeft, 5);
  EXPECT_EQ(c.ticksPerTry, 5);
  EXPECT_EQ(c.bootloaderVersion, 0);
  // The frame is recorded before the event that reports the try, so the event tells of a send that
  // has already happened.
  ASSERT_EQ(ports_.events.size(), 2u);
  EXPECT_EQ(std::get<Frame>(ports_.events[0]).bytes, BuildBootRequest(1028));
  EXPECT_EQ(std::get<UploadTrySent>(ports_.events[1]),
            (UploadTrySent{UploadState::kWaitBootloader, 15, 0, 1028}));
}

TEST_F(UploadMachineTest, WithoutAnImageNothingStarts) {
  // SetUp has already filled the bytes, so the negative length alone is what keeps the upload from
  // starting.
  image_.length = -1;
  machine_.Start();
  EXPECT_FALSE(machine_.InProgress());
  EXPECT_TRUE(ports_.events.empty());
}

TEST_F(UploadMachineTest, NoBootloaderGivesUpAfterSixteenRequestsAndEightSeconds) {
  machine_.Start();
  // The first request goes out in Start and 15 re-sends follow at ticks 5, 10 and so on to 75. The
  // last one also gets its 5 ticks of waiting, so the machine gives up at tick 80 and is still
  // busy at 79.
  Ticks(79);
  EXPECT_TRUE(machine_.InProgress());
  EXPECT_EQ(ports_.All<Outcome>().size(), 0u);
  machine_.UploadTick();  // 8 s after the first request
  EXPECT_FALSE(machine_.InProgress());

  // The expected list is 15, 15, 14 and so on down to 1, 16 values in all. A re-send reports the
  // count as it stood before that re-send was taken off, so 15 shows up both for the first request
  // and for the first re-send.
  std::vector<int> expected{15};
  for (int left = 15; left >= 1; --left) expected.push_back(left);
  EXPECT_EQ(ports_.RetriesOfTries(UploadState::kWaitBootloader), expected);
  EXPECT_EQ(ports_.All<UploadTrySent>().size(), 16u);
  EXPECT_EQ(ports_.All<Frame>().size(), 16u);

  // State first, the end reported after, and nothing after the end.
  ASSERT_EQ(ports_.All<Outcome>().size(), 1u);
  EXPECT_EQ(ports_.All<Outcome>()[0].outcome, UploadOutcome::kCommunicationTimeout);
  EXPECT_EQ(ports_.All<Outcome>()[0].stateWhenShown, UploadState::kIdle);
  EXPECT_TRUE(std::holds_alternative<Outcome>(ports_.events.back()));

  const std::size_t recorded = ports_.events.size();
  Ticks(100);
  EXPECT_EQ(ports_.events.size(), recorded) << "an idle machine does nothing on ticks";
}

TEST_F(UploadMachineTest, RequestsGoOutEveryHalfSecond) {
  machine_.Start();
  for (int request = 2; request <= 16; ++request) {
    // Checking after four ticks and again after the fifth pins the moment of sending: a request
    // sent a tick early or late fails one of the two counts.
    Ticks(4);
    EXPECT_EQ(ports_.All<Frame>().size(), static_cast<std::size_t>(request - 1));
    machine_.UploadTick();
    EXPECT_EQ(ports_.All<Frame>().size(), static_cast<std::size_t>(request));
  }
}

TEST_F(UploadMachineTest, BootloaderAnswerStartsProgramming) {
  UseImage(1028);
  machine_.Start();
  ports_.events.clear();
  machine_.HandleBootReply(BootloaderHello(0x0A07));
  const UploadCounters& c = machine_.counters();
  EXPECT_EQ(c.state, UploadState::kProgramming);
  EXPECT_EQ(c.bootloaderVersion, 0x0A07);
  EXPECT_EQ(c.retriesLeft, 5);
  EXPECT_EQ(c.ticksLeft, 20);
  EXPECT_EQ(c.ticksPerTry, 20);
  EXPECT_EQ(c.errorCount, 0);
  EXPECT_EQ(c.uploadAddress, 0);
  EXPECT_EQ(c.blockLength, 1024);
  // One answer yields three records in a fixed order: the first block's frame, the report of that
  // try, and then the bootloader's version.
  ASSERT_EQ(ports_.events.size(), 3u);
  EXPECT_EQ(std::get<Frame>(ports_.events[0]).bytes,
            BuildProgramBlock(0, 0, ByteView(image_.bytes).first(1024)));
  EXPECT_EQ(std::get<UploadTrySent>(ports_.events[1]),
            (UploadTrySent{UploadState::kProgramming, 5, 0, 1028}));
  EXPECT_EQ(std::get<BootloaderAnswered>(ports_.events[2]).version, 0x0A07);
}

TEST_F(UploadMachineTest, FourByteImageIsOneBlockThenStartThenSuccess) {
  machine_.Start();
  machine_.HandleBootReply(BootloaderHello());
  const Bytes block = LastFrame();
  // The 4 data bytes travel in a frame of 18, so the frame adds 14 bytes around its data.
  EXPECT_EQ(block.size(), 18u);
  EXPECT_EQ(block, BuildProgramBlock(0, 0, Bytes{0, 1, 2, 3}));

  ports_.events.clear();
  // The only block is acknowledged, so the same call asks for the image check, sends the start
  // command and reports its try. The check comes first and carries the same length and checksum as
  // the frame.
  machine_.HandleBootReply(Ack(0));
  EXPECT_EQ(machine_.counters().state, UploadState::kStarting);
  EXPECT_EQ(machine_.counters().uploadAddress, 4);
  EXPECT_EQ(machine_.counters().ticksLeft, 5);
  EXPECT_EQ(machine_.counters().ticksPerTry, 5);
  EXPECT_EQ(machine_.counters().retriesLeft, 5) << "the start command inherits the block's";
  const std::uint32_t crc = Crc32(image_.bytes.data(), 4);
  ASSERT_EQ(ports_.events.size(), 3u);
  EXPECT_EQ(std::get<ImageCheckAsked>(ports_.events[0]), (ImageCheckAsked{0x0103, 0, 4, crc}));
  EXPECT_EQ(std::get<Frame>(ports_.events[1]).bytes, BuildStartProgram(4, crc));
  EXPECT_EQ(std::get<UploadTrySent>(ports_.events[2]),
            (UploadTrySent{UploadState::kStarting, 5, 4, 4}));

  ports_.events.clear();
  machine_.HandleBootReply(Started());
  EXPECT_FALSE(machine_.InProgress());
  ASSERT_EQ(ports_.events.size(), 1u);
  EXPECT_EQ(std::get<Outcome>(ports_.events[0]).outcome, UploadOutcome::kSuccess);
  EXPECT_EQ(std::get<Outcome>(ports_.events[0]).stateWhenShown, UploadState::kIdle);
  EXPECT_EQ(std::get<Outcome>(ports_.events[0]).bytesAcknowledged, 4);
}

TEST_F(UploadMachineTest, ImageOf1028BytesGoesAsBlocksOf1024And4) {
  UseImage(1028);
  StartProgramming();
  machine_.HandleBootReply(Ack(0));
  EXPECT_EQ(machine_.counters().uploadAddress, 0x400);
  EXPECT_EQ(machine_.counters().blockLength, 4);
  EXPECT_EQ(LastFrame(), BuildProgramBlock(0, 0x400, ByteView(image_.bytes).subspan(0x400, 4)));
  EXPECT_EQ(ports_.All<UploadTrySent>().back(),
            (UploadTrySent{UploadState::kProgramming, 5, 0x400, 1028}));
  machine_.HandleBootReply(Ack(0x400));
  EXPECT_EQ(machine_.counters().state, UploadState::kStarting);
  // The first block's 0xA5 was cleared by StartProgramming, so the list holds the second block and
  // then the start command.
  EXPECT_EQ(ports_.SubCommands(), (std::vector<std::uint8_t>{0xA5, 0xA7}));
  EXPECT_EQ(LastFrame(), BuildStartProgram(1028, Crc32(image_.bytes.data(), 1028)));
}

TEST_F(UploadMachineTest, BlockTriesCountDownAndTheUploadGivesUpTwoSecondsAfterTheSixth) {
  StartProgramming();
  // Re-sends fall at ticks 20, 40, 60, 80 and 100. The last of them still gets its full 20 ticks,
  // so the upload is running at tick 119 and over at 120.
  Ticks(119);
  EXPECT_TRUE(machine_.InProgress());
  EXPECT_EQ(ports_.All<Frame>().size(), 5u);  // re-sends at 2, 4, 6, 8 and 10 s
  machine_.UploadTick();
  EXPECT_FALSE(machine_.InProgress());
  EXPECT_EQ(ports_.RetriesOfTries(UploadState::kProgramming), (std::vector<int>{5, 4, 3, 2, 1}));
  EXPECT_TRUE(std::holds_alternative<Outcome>(ports_.events.back()));
}

TEST_F(UploadMachineTest, TheFirstBlockTriesCarry5_5_4_3_2_1) {
  machine_.Start();
  machine_.HandleBootReply(BootloaderHello());
  Ticks(100);  // the first sending and five re-sends
  // Here nothing was cleared, so the first sending is in the list too and 5 appears twice: once
  // for it and once for the first re-send.
  EXPECT_EQ(ports_.RetriesOfTries(UploadState::kProgramming), (std::vector<int>{5, 5, 4, 3, 2, 1}));
}

TEST_F(UploadMachineTest, ABlockFrom0x10000IsReportedAtItsAddress) {
  // 0x10000 does not fit in 16 bits. An address or progress figure cut to that width would come
  // out as 0, and both the event and the frame would differ from what is expected. The image runs
  // two blocks past that point, so a whole 1024-byte block starts there.
  UseImage(0x10800);
  StartProgramming();
  AckUntil(0x10000);
  EXPECT_EQ(ports_.All<UploadTrySent>().back(),
            (UploadTrySent{UploadState::kProgramming, 5, 0x10000, 0x10800}));
  EXPECT_EQ(LastFrame(),
            BuildProgramBlock(0, 0x10000, ByteView(image_.bytes).subspan(0x10000, 1024)));
}

TEST_F(UploadMachineTest, AcksForOtherAddressesAndRepeatedAcksChangeNothing) {
  UseImage(0x1000);
  StartProgramming();
  machine_.HandleBootReply(Ack(0));
  // Three ticks bring the countdown from 20 to 17. Without them a stray acknowledgement that
  // restarted the countdown would leave the same value and go unnoticed.
  Ticks(3);
  const UploadCounters before = machine_.counters();
  ports_.events.clear();
  // The machine waits for 0x400. The addresses tried are the block already acknowledged, the one
  // not yet sent, one byte off, and the largest 32-bit value.
  for (std::uint32_t address : {0x000u, 0x800u, 0x401u, 0xFFFFFFFFu}) {
    machine_.HandleBootReply(Ack(address));
  }
  const UploadCounters& after = machine_.counters();
  EXPECT_EQ(after.uploadAddress, before.uploadAddress);
  EXPECT_EQ(after.retriesLeft, before.retriesLeft);
  EXPECT_EQ(after.ticksLeft, before.ticksLeft);
  EXPECT_EQ(after.errorCount, before.errorCount);
  EXPECT_TRUE(ports_.events.empty());
}

TEST_F(UploadMachineTest, AnswersThatDoNotFitTheStateChangeNothing) {
  UseImage(0x1000);
  StartProgramming();
  // The version differs from the 0x0103 of the first answer, so a late answer that overwrote it
  // would show in the counters.
  machine_.HandleBootReply(BootloaderHello(0x0207));  // late 0xA9 while programming
  machine_.HandleBootReply(Started());                // 0xA7 before the start command
  machine_.HandleBootReply(BuildBootReply(0x42, 0x0103, 0));
  EXPECT_EQ(machine_.counters().state, UploadState::kProgramming);
  EXPECT_EQ(machine_.counters().bootloaderVersion, 0x0103);
  EXPECT_TRUE(ports_.events.empty());
}

TEST_F(UploadMachineTest, ShortBootRepliesAreIgnored) {
  machine_.Start();
  ports_.events.clear();
  const Bytes hello = BootloaderHello();
  // Each kind of answer has its own least length: five bytes are refused and six accepted for the
  // boot request's answer, while an acknowledgement cut to 11 bytes, one short of holding a needed
  // field or not, must leave state and address alone.
  machine_.HandleBootReply(ByteView(hello).first(5));
  EXPECT_EQ(machine_.counters().state, UploadState::kWaitBootloader);
  machine_.HandleBootReply(ByteView(hello).first(6));  // six bytes are enough for 0xA9
  EXPECT_EQ(machine_.counters().state, UploadState::kProgramming);

  ports_.events.clear();
  const Bytes ack = Ack(0);
  machine_.HandleBootReply(ByteView(ack).first(11));
  EXPECT_EQ(machine_.counters().state, UploadState::kProgramming);
  EXPECT_EQ(machine_.counters().uploadAddress, 0);
  EXPECT_TRUE(ports_.events.empty());
  machine_.HandleBootReply(ack);
  EXPECT_EQ(machine_.counters().state, UploadState::kStarting);
}

TEST_F(UploadMachineTest, ErrorRepliesOutsideProgrammingChangeNothing) {
  machine_.Start();
  // While waiting for the bootloader an error must neither be counted nor shorten or restart the
  // wait, so the countdown is still at its initial 5.
  machine_.HandleUploadError();
  EXPECT_EQ(machine_.counters().errorCount, 0);
  EXPECT_EQ(machine_.counters().ticksLeft, 5);
  EXPECT_EQ(machine_.counters().state, UploadState::kWaitBootloader);

  machine_.HandleBootReply(BootloaderHello());
  machine_.HandleBootReply(Ack(0));
  ASSERT_EQ(machine_.counters().state, UploadState::kStarting);
  machine_.HandleBootReply(Started());
  ports_.events.clear();
  machine_.HandleUploadError();
  EXPECT_FALSE(machine_.InProgress());
  EXPECT_TRUE(ports_.events.empty());
}

TEST_F(UploadMachineTest, AnErrorAnsweringTheStartCommandEndsTheUploadAsRejected) {
  StartProgramming();
  machine_.HandleBootReply(Ack(0));
  // One tick passes first, so the error arrives in the middle of the start command's wait rather
  // than at its beginning.
  machine_.UploadTick();
  ASSERT_EQ(machine_.counters().state, UploadState::kStarting);
  ports_.events.clear();
  machine_.HandleUploadError();
  EXPECT_FALSE(machine_.InProgress());
  ASSERT_EQ(ports_.All<Outcome>().size(), 1u);
  EXPECT_EQ(ports_.All<Outcome>()[0].outcome, UploadOutcome::kRejected);
  EXPECT_EQ(ports_.All<Outcome>()[0].stateWhenShown, UploadState::kIdle);
  EXPECT_EQ(ports_.events.size(), 1u) << "the end is all that is reported";
  Ticks(50);
  EXPECT_TRUE(ports_.All<Frame>().empty()) << "nothing is re-sent afterwards";
}

// An address at which an error reply arrives, and the sector start the upload must fall back to.
struct RewindCase {
  std::int32_t at;
  std::int32_t to;
};

class UploadRewindTest : public UploadMachineTest,
                         public ::testing::WithParamInterface<RewindCase> {};

TEST_P(UploadRewindTest, AnErrorReplyRewindsToTheSectorStart) {
  UseImage(0x30000);
  StartProgramming();
  AckUntil(GetParam().at);
  ports_.events.clear();
  machine_.HandleUploadError();
  EXPECT_EQ(machine_.counters().uploadAddress, GetParam().to);
  EXPECT_EQ(machine_.counters().errorCount, 1);
  // The two figures differ on purpose of the check: the next send is due in 5 ticks, but the tries
  // after it are again 20 ticks apart.
  EXPECT_EQ(machine_.counters().ticksLeft, 5);
  EXPECT_EQ(machine_.counters().ticksPerTry, 20);
  EXPECT_EQ(machine_.counters().retriesLeft, 5);
  EXPECT_TRUE(ports_.All<Frame>().empty()) << "nothing is sent at once";
  ASSERT_EQ(ports_.events.size(), 1u);
  EXPECT_EQ(std::get<UploadRewound>(ports_.events[0]).bytesDone, GetParam().to);

  // The sector's first block goes out 0.5 s later, then every 2 s.
  Ticks(4);
  EXPECT_TRUE(ports_.All<Frame>().empty());
  machine_.UploadTick();
  ASSERT_EQ(ports_.All<Frame>().size(), 1u);
  // Bytes 6 to 9 of a program block hold its address, low byte first, so this shows that the
  // re-sent block is the sector's first one.
  EXPECT_EQ(get_le32(LastFrame().data() + 6), static_cast<std::uint32_t>(GetParam().to));
  EXPECT_EQ(machine_.counters().retriesLeft, 4);
  EXPECT_EQ(machine_.counters().ticksLeft, 20);
}

// The rows show sectors of unequal size: 0x2000 bytes up to 0x8000, then one of 0x8000, then
// 0x10000 each. So 0x7C00 falls back to 0x6000, while 0x9C00 goes to 0x8000 and 0x1FC00 all the
// way to 0x10000. An error exactly at a start, as at 0x8000 or 0x20000, stays where it is.
INSTANTIATE_TEST_SUITE_P(Addresses, UploadRewindTest,
                         ::testing::Values(RewindCase{0x2400, 0x2000}, RewindCase{0x9C00, 0x8000},
                                           RewindCase{0x12400, 0x10000},
                                           RewindCase{0x20000, 0x20000}, RewindCase{0x0400, 0x0000},
                                           RewindCase{0x7C00, 0x6000}, RewindCase{0x8000, 0x8000},
                                           RewindCase{0x1FC00, 0x10000}));

// An address the upload climbs to after one error, and whether arriving there sets the error count
// back to 0.
struct SectorCase {
  std::int32_t reached;
  bool clearsErrors;
};

class UploadSectorTest : public UploadMachineTest,
                         public ::testing::WithParamInterface<SectorCase> {};

TEST_P(UploadSectorTest, ReachingASectorStartClearsTheErrorCount) {
  UseImage(0x30000);
  StartProgramming();
  // One error in the block just before: it rewinds, and the upload then
  // comes back up to the address under test.
  AckUntil(GetParam().reached - 0x400);
  // For 0x2000 the error comes at 0x1C00 and rewinds to 0, and climbing back to 0x2000 enters a
  // new sector, so the count clears. For 0xA000 it comes at 0x9C00 and rewinds to 0x8000; 0xA000
  // is still inside that sector, so the count stays 1.
  machine_.HandleUploadError();
  ASSERT_EQ(machine_.counters().errorCount, 1);
  AckUntil(GetParam().reached);
  EXPECT_EQ(machine_.counters().errorCount, GetParam().clearsErrors ? 0 : 1);
}

// 0xA000 and 0x18000 are multiples of 0x2000 and 0x8000 but not sector starts, so they catch a
// rule that applies one sector size to the whole range.
INSTANTIATE_TEST_SUITE_P(Addresses, UploadSectorTest,
                         ::testing::Values(SectorCase{0x2000, true}, SectorCase{0x4000, true},
                                           SectorCase{0x6000, true}, SectorCase{0x8000, true},
                                           SectorCase{0x10000, true}, SectorCase{0x20000, true},
                                           SectorCase{0xA000, false}, SectorCase{0x18000, false},
                                           SectorCase{0x2400, false}));

TEST_F(UploadMachineTest, TenErrorsInASectorEndWithAFlashError) {
  UseImage(0x3000);
  StartProgramming();
  // Each failed block is acknowledged after its re-send, yet the errors add up.
  for (int error = 1; error <= 9; ++error) {
    // Each round is an error, the re-send 5 ticks later and an acknowledgement. The
    // acknowledgement refills the re-sends to 5 but leaves the error count, so it is the count
    // that reaches the limit and not the re-sends that run out.
    machine_.HandleUploadError();
    Ticks(5);
    machine_.HandleBootReply(Ack(0));
    ASSERT_EQ(machine_.counters().uploadAddress, 0x400);
    ASSERT_EQ(machine_.counters().errorCount, error);
    ASSERT_EQ(machine_.counters().retriesLeft, 5);
  }
  ports_.events.clear();
  machine_.HandleUploadError();
  EXPECT_EQ(machine_.counters().errorCount, 10);
  // The tenth error takes away the remaining re-sends instead of ending the upload on the spot.
  // The end comes when the 5-tick wait after the error runs out with nothing left to send.
  EXPECT_EQ(machine_.counters().retriesLeft, 0);
  Ticks(4);
  EXPECT_TRUE(machine_.InProgress());
  machine_.UploadTick();  // 0.5 s after the tenth
  EXPECT_FALSE(machine_.InProgress());
  ASSERT_EQ(ports_.All<Outcome>().size(), 1u);
  EXPECT_EQ(ports_.All<Outcome>()[0].outcome, UploadOutcome::kFlashError);
  EXPECT_EQ(ports_.All<Outcome>()[0].stateWhenShown, UploadState::kIdle);
  // The tenth error moved the upload back to address 0, yet the block acknowledged before it still
  // counts here.
  EXPECT_EQ(ports_.All<Outcome>()[0].bytesAcknowledged, 0x400);
  EXPECT_TRUE(ports_.All<Frame>().empty());
  EXPECT_TRUE(std::holds_alternative<Outcome>(ports_.events.back()));
}

// A node that answers a block's tries with error replies has answered: the
// end is a flash error however few the errors, and a time-out only when its
// last try went unanswered.
TEST_F(UploadMachineTest, ABlockAnsweredOnlyWithErrorsEndsAsAFlashError) {
  struct Case {
    int answeredTries;  // of the block's six, each with an error reply
    UploadOutcome outcome;
  };
  for (const Case c :
       {Case{6, UploadOutcome::kFlashError}, Case{5, UploadOutcome::kCommunicationTimeout}}) {
    SCOPED_TRACE(c.answeredTries);
    UseImage(0x3000);
    StartProgramming();
    for (int attempt = 1; attempt <= 6; ++attempt) {
      if (attempt <= c.answeredTries) {
        machine_.HandleUploadError();
        // Five ticks use up the short wait after an error, while an unanswered try needs the full
        // 20. With 5 answered tries the errors use the five re-sends, and the last of these then
        // meets silence and ends as a time-out.
        Ticks(5);
      } else {
        Ticks(20);
      }
    }
    EXPECT_FALSE(machine_.InProgress());
    EXPECT_LT(machine_.counters().errorCount, 10);
    EXPECT_EQ(ports_.All<Frame>().size(), 5u) << "the first send and five re-sends";
    ASSERT_EQ(ports_.All<Outcome>().size(), 1u);
    EXPECT_EQ(ports_.All<Outcome>()[0].outcome, c.outcome);
    ports_.events.clear();
  }
}

// The errors of one upload say nothing about the next: a bootloader that
// never answers after a flash error is a time-out, not another flash error.
TEST_F(UploadMachineTest, ANewUploadStartsWithoutTheErrorsOfTheLast) {
  UseImage(0x3000);
  StartProgramming();
  // No ticks pass between the errors, so nothing is re-sent, and the ten replies alone reach the
  // limit.
  for (int error = 0; error < 10; ++error) machine_.HandleUploadError();
  Ticks(5);
  ASSERT_EQ(ports_.All<Outcome>().back().outcome, UploadOutcome::kFlashError);

  ports_.events.clear();
  machine_.Start();
  EXPECT_EQ(machine_.counters().errorCount, 0);
  // Sixteen requests of 5 ticks each, the full wait for a bootloader that stays silent.
  Ticks(16 * 5);
  ASSERT_EQ(ports_.All<Outcome>().size(), 1u);
  EXPECT_EQ(ports_.All<Outcome>()[0].outcome, UploadOutcome::kCommunicationTimeout);
}

// However many re-sends the last block needed, the start command has five of its own.
class StartRetriesTest : public UploadMachineTest, public ::testing::WithParamInterface<int> {};

TEST_P(StartRetriesTest, LastBlockAckedAfterItsResendsStillLeavesTheStartItsOwnFive) {
  StartProgramming();
  // With 5 as the parameter the block has no re-sends left when its acknowledgement arrives. If
  // the start command took over that count, it would be sent once and never again.
  Ticks(20 * GetParam());  // GetParam() re-sends of the block, every 2 s
  ASSERT_EQ(ports_.All<Frame>().size(), static_cast<std::size_t>(GetParam()));
  machine_.HandleBootReply(Ack(0));
  EXPECT_EQ(machine_.counters().state, UploadState::kStarting);
  EXPECT_EQ(machine_.counters().retriesLeft, 5);
  EXPECT_EQ(ports_.All<UploadTrySent>().back(), (UploadTrySent{UploadState::kStarting, 5, 4, 4}));
  Ticks(29);
  EXPECT_TRUE(machine_.InProgress());
  machine_.UploadTick();
  EXPECT_FALSE(machine_.InProgress());
  std::vector<std::uint8_t> expected(static_cast<std::size_t>(GetParam()), 0xA5);
  // The six start commands are the first send and its five re-sends, and 5 ticks for each make the
  // 30 ticks run above.
  expected.insert(expected.end(), 6, 0xA7);
  EXPECT_EQ(ports_.SubCommands(), expected);
  ASSERT_EQ(ports_.All<Outcome>().size(), 1u);
  EXPECT_EQ(ports_.All<Outcome>()[0].outcome, UploadOutcome::kCommunicationTimeout);
}

// No re-send, one, and the largest number a block can have.
INSTANTIATE_TEST_SUITE_P(BlockResends, StartRetriesTest, ::testing::Values(0, 1, 5));

TEST_F(UploadMachineTest, ALateAcknowledgementDoesNotUndoTheErrorLimit) {
  UseImage(0x3000);
  StartProgramming();
  machine_.HandleBootReply(Ack(0));
  // After the first error the address is back at 0 and the other nine leave it there. The
  // acknowledgement of 0 below therefore matches the current address and would normally refill the
  // re-sends and send the next block.
  for (int error = 1; error <= 10; ++error) machine_.HandleUploadError();
  ASSERT_EQ(machine_.counters().uploadAddress, 0);
  ports_.events.clear();
  // The block at the rewound address was acknowledged after all, and an error comes late.
  machine_.HandleBootReply(Ack(0));
  machine_.HandleUploadError();
  EXPECT_EQ(machine_.counters().retriesLeft, 0);
  EXPECT_TRUE(ports_.All<Frame>().empty());
  Ticks(5);
  EXPECT_FALSE(machine_.InProgress());
  ASSERT_EQ(ports_.All<Outcome>().size(), 1u);
  EXPECT_EQ(ports_.All<Outcome>()[0].outcome, UploadOutcome::kFlashError);
  EXPECT_TRUE(ports_.All<Frame>().empty());
}

// An image whose last block is short, the address of that block, the sector start an error there
// leads to, and the length the block at that start must have.
struct RewoundBlockCase {
  std::int32_t imageLength;
  std::int32_t failedBlock;  // a short last block
  std::int32_t sectorStart;
  std::int32_t blockLength;  // of the block at the sector start
};

class RewoundBlockTest : public UploadMachineTest,
                         public ::testing::WithParamInterface<RewoundBlockCase> {};

TEST_P(RewoundBlockTest, ARewindTakesTheBlockLengthOfTheRewoundAddress) {
  const RewoundBlockCase& c = GetParam();
  UseImage(c.imageLength);
  StartProgramming();
  AckUntil(c.failedBlock);
  machine_.HandleUploadError();
  ASSERT_EQ(machine_.counters().uploadAddress, c.sectorStart);
  // The length must be worked out again for the new address. In the first row the failed block at
  // 0x2400 has 0x10 bytes; if that length were kept, the acknowledgement of 0x2000 would lead to
  // 0x2010 instead of 0x2400.
  EXPECT_EQ(machine_.counters().blockLength, c.blockLength);
  // The sector start's block acknowledged before the re-send: the next block
  // follows it whole, at a block boundary.
  ports_.events.clear();
  machine_.HandleBootReply(Ack(static_cast<std::uint32_t>(c.sectorStart)));
  EXPECT_EQ(machine_.counters().uploadAddress, c.sectorStart + c.blockLength);
}

// In the last row the short block lies at the sector start itself, so the rewind keeps both
// address and length, and its acknowledgement completes the image at 0x2010.
INSTANTIATE_TEST_SUITE_P(Images, RewoundBlockTest,
                         ::testing::Values(RewoundBlockCase{0x2410, 0x2400, 0x2000, 0x400},
                                           RewoundBlockCase{0x9C10, 0x9C00, 0x8000, 0x400},
                                           RewoundBlockCase{0x12410, 0x12400, 0x10000, 0x400},
                                           RewoundBlockCase{0x2010, 0x2000, 0x2000, 0x10}));

TEST_F(UploadMachineTest, TheStartCommandIsResentEveryHalfSecond) {
  StartProgramming();
  machine_.HandleBootReply(Ack(0));
  Ticks(29);
  EXPECT_TRUE(machine_.InProgress());
  machine_.UploadTick();  // five re-sends every 0.5 s, then the give-up
  EXPECT_FALSE(machine_.InProgress());
  // The first start command goes out while Ack(0) is handled, after the helper's clearing, so all
  // six sends are in the record.
  EXPECT_EQ(ports_.SubCommands(), std::vector<std::uint8_t>(6, 0xA7));
  EXPECT_EQ(ports_.RetriesOfTries(UploadState::kStarting), (std::vector<int>{5, 5, 4, 3, 2, 1}));
  EXPECT_EQ(ports_.All<ImageCheckAsked>().size(), 6u) << "the check is asked before every try";
  EXPECT_TRUE(std::holds_alternative<Outcome>(ports_.events.back()));
}

TEST_F(UploadMachineTest, StartCrcIsComputedOnlyWithChipClassZero) {
  UseImage(5);  // ImageLength 8: the CRC covers the 0xFF padding too
  image_.length = 8;
  // A value unlike the computed checksum, so the frames below show which of the two was used.
  image_.imageCrc = 0x11223344;
  StartProgramming();
  machine_.HandleBootReply(Ack(0));
  const std::uint32_t computed = Crc32(image_.bytes.data(), 8);
  EXPECT_EQ(LastFrame(), BuildStartProgram(8, computed));
  EXPECT_EQ(ports_.All<ImageCheckAsked>().back(), (ImageCheckAsked{0x0103, 0, 8, computed}));

  // The second machine gets the same bytes, length and stored checksum. The class is the one
  // difference, so it alone explains why the stored value is sent this time.
  FirmwareImage chip = image_;
  chip.chipClass = 3;
  RecordingPorts ports;
  UploadMachine machine(chip, ports);
  ports.machine = &machine;
  machine.Start();
  machine.HandleBootReply(BootloaderHello());
  EXPECT_EQ(ports.All<Frame>().back().bytes.at(5), 3) << "ChipClass goes in every block";
  machine.HandleBootReply(Ack(0));
  EXPECT_EQ(ports.All<Frame>().back().bytes, BuildStartProgram(8, 0x11223344));
  EXPECT_EQ(ports.All<ImageCheckAsked>().back(), (ImageCheckAsked{0x0103, 3, 8, 0x11223344}));
}

TEST_F(UploadMachineTest, TestBootloaderSendsOneRequestAndChangesNoState) {
  image_.length = -1;
  machine_.SendBootRequest();
  EXPECT_FALSE(machine_.InProgress());
  ASSERT_EQ(ports_.events.size(), 2u);
  // Without an image the length goes into the request as it is, here -1.
  EXPECT_EQ(std::get<Frame>(ports_.events[0]).bytes, BuildBootRequest(-1));
  EXPECT_EQ(std::get<LoneBootRequestSent>(ports_.events[1]).retriesLeft, 0);
  machine_.HandleBootReply(BootloaderHello());
  EXPECT_FALSE(machine_.InProgress()) << "the answer is ignored";
  // Ten ticks would cover two re-sends at the usual 5 ticks, so the unchanged count of two records
  // shows that a lone request is not repeated.
  Ticks(10);
  EXPECT_EQ(ports_.events.size(), 2u);
}

// An image that claims more bytes than it holds would end in an empty block
// acknowledged without end: it is never started.
TEST_F(UploadMachineTest, AnImageLongerThanItsBytesIsNotUploaded) {
  FirmwareImage cut;
  cut.bytes = {0x42, 0x43, 0x44, 0x45};
  cut.length = 8;
  RecordingPorts ports;
  UploadMachine machine(cut, ports);
  ports.machine = &machine;
  machine.Start();
  EXPECT_FALSE(machine.InProgress());
  EXPECT_TRUE(ports.events.empty());
}

TEST_F(UploadMachineTest, TwoMachinesRunSideBySide) {
  FirmwareImage other;
  other.bytes.assign(FirmwareImage::kSize, 0xFF);
  // A first byte that the fixture's image does not have, so the last check also shows that the
  // second machine sends from its own image.
  other.bytes[0] = 0x42;
  other.length = 4;
  RecordingPorts otherPorts;
  UploadMachine otherMachine(other, otherPorts);
  otherPorts.machine = &otherMachine;
  machine_.Start();
  otherMachine.Start();
  // One machine is answered and the other is not, so a state kept in common would show as both of
  // them programming.
  machine_.HandleBootReply(BootloaderHello());
  EXPECT_EQ(machine_.counters().state, UploadState::kProgramming);
  EXPECT_EQ(otherMachine.counters().state, UploadState::kWaitBootloader);
  otherMachine.HandleBootReply(BootloaderHello());
  EXPECT_EQ(otherPorts.All<Frame>().back().bytes,
            BuildProgramBlock(0, 0, Bytes{0x42, 0xFF, 0xFF, 0xFF}));
}

}  // namespace
}  // namespace varnok

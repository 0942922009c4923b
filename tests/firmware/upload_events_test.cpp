// The events the upload machine reports, whole sequences: a good upload and
// each way one fails. Time passes only by UploadTick(), one call per 100 ms;
// the node's answers are fed in by hand.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/text_format.h"
#include "firmware/boot_frames.h"
#include "firmware/crc32.h"
#include "firmware/upload_machine.h"

namespace varnok {
namespace {

// Feeds an UploadMachine scripted steps and compares the complete list of events it reports with
// an expected list. The step builders (Start, Hello, Ack and the rest) make the input, the event
// builders (Try, Rewound, Ended and the rest) make the expectation, and kSequences pairs the two
// by name. For each pair the fixture's Run plays the steps, RecordingObserver collects the events,
// and both lists pass through Describe so that a mismatch prints as text. Two separate tests cover
// the machine's state at the moment an end is reported and the lone boot request.
constexpr std::int32_t kLength = 1028;  // a block of 1024 bytes, then one of 4
constexpr std::uint16_t kVersion = 0x0103;

class RecordingObserver final : public UploadPorts {
 public:
  void SendBootFrame(const Bytes&) override {}
  void OnUploadEvent(const UploadEvent& event) override { events.push_back(event); }
  std::vector<UploadEvent> events;
};

// One line per event, every field in it, so that a difference reads plainly.
std::string Describe(const UploadEvent& event) {
  // The branches test one event kind after another and the last kind is fetched with std::get,
  // which throws std::bad_variant_access for a kind that has no branch. A new event kind therefore
  // needs its own branch above that line.
  if (const auto* e = std::get_if<UploadTrySent>(&event)) {
    return Format("try phase %d, %d re-sends left, %d/%d", static_cast<int>(e->phase),
                  e->retriesLeft, e->bytesDone, e->bytesTotal);
  }
  if (const auto* e = std::get_if<LoneBootRequestSent>(&event)) {
    return Format("lone boot request, %d re-sends left", e->retriesLeft);
  }
  if (const auto* e = std::get_if<BootloaderAnswered>(&event)) {
    return Format("bootloader %04X", e->version);
  }
  if (const auto* e = std::get_if<ImageCheckAsked>(&event)) {
    return Format("check V%04X C%d %d [%08X]", e->bootloaderVersion, e->chipClass, e->imageLength,
                  e->imageCrc);
  }
  if (const auto* e = std::get_if<UploadRewound>(&event)) {
    return Format("rewound to %d/%d", e->bytesDone, e->bytesTotal);
  }
  const auto& e = std::get<UploadEnded>(event);
  return Format("ended %d, %d/%d acknowledged", static_cast<int>(e.outcome), e.bytesAcknowledged,
                e.bytesTotal);
}

std::vector<std::string> Describe(const std::vector<UploadEvent>& events) {
  std::vector<std::string> lines;
  for (const UploadEvent& event : events) lines.push_back(Describe(event));
  return lines;
}

// What happens to the machine, one step at a time.
struct Step {
  // The kind decides which of the other fields Run reads: reply for kReply, ticks for kTicks,
  // neither for the other two.
  enum class Kind { kStart, kReply, kError, kTicks } kind;
  Bytes reply;
  int ticks = 0;
};
Step Start() { return {Step::Kind::kStart, {}, 0}; }
Step Hello() { return {Step::Kind::kReply, BuildBootReply(boot::kBootRequest, kVersion, 0), 0}; }
Step Ack(std::uint32_t address) {
  return {Step::Kind::kReply, BuildBootReply(boot::kProgramBlock, kVersion, address), 0};
}
Step Started() { return {Step::Kind::kReply, BuildBootReply(boot::kStartProgram, kVersion, 0), 0}; }
Step ErrorReply() { return {Step::Kind::kError, {}, 0}; }
Step Ticks(int count) { return {Step::Kind::kTicks, {}, count}; }

using Events = std::vector<UploadEvent>;

// The total is fixed at kLength, so these builders fit only uploads of the fixture's image.
UploadEvent Try(UploadState phase, int retriesLeft, std::int32_t bytesDone) {
  return UploadTrySent{phase, static_cast<std::int16_t>(retriesLeft), bytesDone, kLength};
}
// A step's re-sends after its first send: the budget first, then counting down.
Events Resends(UploadState phase, int budget, std::int32_t bytesDone) {
  // A budget of 5 gives 5, 4, 3, 2, 1. The first send is not included and also carries 5, so a
  // silent step reports its full budget twice.
  Events events;
  for (int left = budget; left >= 1; --left) events.push_back(Try(phase, left, bytesDone));
  return events;
}
UploadEvent Ended(UploadOutcome outcome, std::int32_t acknowledged) {
  return UploadEnded{outcome, acknowledged, kLength};
}
UploadEvent Rewound(std::int32_t to) { return UploadRewound{to, kLength}; }
UploadEvent Check() {
  return ImageCheckAsked{kVersion, 0, kLength, 0};  // the CRC is filled in by the test
}

// The left operand is taken by value and extended, which leaves the shared prefixes such as
// kEventsIntoSecondBlock unchanged when several cases build on them.
Events operator+(Events a, const Events& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Up to the second block in flight.
const std::vector<Step> kIntoSecondBlock = {Start(), Hello(), Ack(0)};
// The first block's try is expected before BootloaderAnswered, because the machine sends the block
// while it handles the answer and reports the version afterwards. Ack(0) then moves it to the
// second block at 0x400 with a full budget of 5.
const Events kEventsIntoSecondBlock = {
    Try(UploadState::kWaitBootloader, 15, 0), Try(UploadState::kProgramming, 5, 0),
    BootloaderAnswered{kVersion}, Try(UploadState::kProgramming, 5, 0x400)};

// Every block acknowledged, the start command in flight.
const std::vector<Step> kIntoStart = {Start(), Hello(), Ack(0), Ack(0x400)};
// These constants are built at program start in the order they are written here, so a prefix has
// to stand above the constants that use it.
const Events kEventsIntoStart =
    kEventsIntoSecondBlock + Events{Check(), Try(UploadState::kStarting, 5, kLength)};

struct SequenceCase {
  const char* name;
  std::vector<Step> steps;
  Events expected;
};
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Ten error replies in one sector, each acknowledged block undone by the next error.
Events TenRewinds() { return Events(10, Rewound(0)); }

// Every try of the first block answered with an error reply.
std::vector<Step> EveryTryRefused() {
  std::vector<Step> steps = {Start(), Hello()};
  // After an error reply the next send is due in 5 ticks rather than 20. Five of the six rounds
  // end in a re-send, and the sixth finds no re-sends left and ends the upload.
  for (int attempt = 0; attempt < 6; ++attempt) steps = steps + std::vector{ErrorReply(), Ticks(5)};
  return steps;
}
Events EventsOfEveryTryRefused() {
  Events events = {Try(UploadState::kWaitBootloader, 15, 0), Try(UploadState::kProgramming, 5, 0),
                   BootloaderAnswered{kVersion}};
  for (int resend = 0; resend < 5; ++resend) {
    // The pairs run from a rewind with Try 5 down to a rewind with Try 1. The sixth error has a
    // rewind but no try after it, so the closing line adds that rewind and the end.
    events.push_back(Rewound(0));
    events.push_back(Try(UploadState::kProgramming, 5 - resend, 0));
  }
  return events + Events{Rewound(0), Ended(UploadOutcome::kFlashError, 0)};
}

// The start command's re-sends, its check asked before each.
Events StartResends() {
  Events events;
  for (const UploadEvent& resend : Resends(UploadState::kStarting, 5, kLength)) {
    events.push_back(Check());
    events.push_back(resend);
  }
  return events;
}

// Tick counts are tries times ticks per try: 16 requests of 5 make 80, 6 block tries of 20 make
// 120, and 6 start tries of 5 make 30. In TenErrorsInOneSector the end still counts 0x400 bytes
// acknowledged although the rewinds went back to 0, so a rewind does not lower that figure.
// ImageRejected needs no ticks, because an error reply to the start command ends the upload at
// once.
const SequenceCase kSequences[] = {
    {"GoodUpload", kIntoStart + std::vector{Started()},
     kEventsIntoStart + Events{Ended(UploadOutcome::kSuccess, kLength)}},
    {"SilentBootloader",
     {Start(), Ticks(80)},
     Events{Try(UploadState::kWaitBootloader, 15, 0)} +
         Resends(UploadState::kWaitBootloader, 15, 0) +
         Events{Ended(UploadOutcome::kCommunicationTimeout, 0)}},
    {"SilentAfterTheFirstBlock", kIntoSecondBlock + std::vector{Ticks(120)},
     kEventsIntoSecondBlock + Resends(UploadState::kProgramming, 5, 0x400) +
         Events{Ended(UploadOutcome::kCommunicationTimeout, 0x400)}},
    {"SilentAtTheStart", kIntoStart + std::vector{Ticks(30)},
     kEventsIntoStart + StartResends() +
         Events{Ended(UploadOutcome::kCommunicationTimeout, kLength)}},
    {"TenErrorsInOneSector",
     kIntoSecondBlock + std::vector(10, ErrorReply()) + std::vector{Ticks(5)},
     kEventsIntoSecondBlock + TenRewinds() + Events{Ended(UploadOutcome::kFlashError, 0x400)}},
    {"EveryTryOfABlockRefused", EveryTryRefused(), EventsOfEveryTryRefused()},
    {"ImageRejected", kIntoStart + std::vector{ErrorReply()},
     kEventsIntoStart + Events{Ended(UploadOutcome::kRejected, kLength)}},
};

class UploadEventSequence : public ::testing::TestWithParam<SequenceCase> {
 protected:
  void SetUp() override {
    image_.bytes.assign(FirmwareImage::kSize, 0xFF);
    for (std::int32_t i = 0; i < kLength; ++i) {
      image_.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i % 251);
    }
    image_.length = kLength;
  }
  void Run(const Step& step) {
    switch (step.kind) {
      case Step::Kind::kStart:
        machine_.Start();
        break;
      case Step::Kind::kReply:
        machine_.HandleBootReply(step.reply);
        break;
      case Step::Kind::kError:
        machine_.HandleUploadError();
        break;
      case Step::Kind::kTicks:
        for (int i = 0; i < step.ticks; ++i) machine_.UploadTick();
        break;
    }
  }

  FirmwareImage image_;
  RecordingObserver observer_;
  // The machine is built before SetUp fills image_, so it has to work on the fixture's own object,
  // and image_ and observer_ must be declared above it to exist first and outlive it.
  UploadMachine machine_{image_, observer_};
};

TEST_P(UploadEventSequence, ReportsEachStepInOrder) {
  const std::uint32_t crc = Crc32(image_.bytes.data(), kLength);
  // The parameter is const and shared, so the checksum of the fixture's bytes is written into a
  // copy of the expected events.
  Events expected = GetParam().expected;
  for (UploadEvent& event : expected) {
    if (auto* check = std::get_if<ImageCheckAsked>(&event)) check->imageCrc = crc;
  }
  for (const Step& step : GetParam().steps) Run(step);
  EXPECT_EQ(Describe(observer_.events), Describe(expected));
  EXPECT_FALSE(machine_.InProgress());
}

// The case name becomes part of the test's name, so names must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Uploads, UploadEventSequence, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

// An end is reported once the machine is idle: whoever shows it may wait,
// and ticks meanwhile find nothing to do.
TEST(UploadEventsTest, AnEndIsReportedWithTheMachineIdle) {
  class IdleCheck final : public UploadPorts {
   public:
    void SendBootFrame(const Bytes&) override {}
    void OnUploadEvent(const UploadEvent& event) override {
      if (!std::holds_alternative<UploadEnded>(event)) return;
      idleAtEnd = !machine->InProgress();
      // The ticks run inside the callback itself. If the end were reported while the machine still
      // counted as busy, they could drive it further and report a second end, which the count of
      // ends would show.
      for (int i = 0; i < 100; ++i) machine->UploadTick();
      ++ends;
    }
    UploadMachine* machine = nullptr;
    bool idleAtEnd = false;
    int ends = 0;
  };
  FirmwareImage image;
  image.bytes.assign(FirmwareImage::kSize, 0xFF);
  image.length = 4;
  IdleCheck observer;
  UploadMachine machine(image, observer);
  // Machine and observer need each other, so the pointer is set after both exist and before Start
  // can report anything.
  observer.machine = &machine;
  machine.Start();
  for (int i = 0; i < 80; ++i) machine.UploadTick();
  EXPECT_EQ(observer.ends, 1);
  EXPECT_TRUE(observer.idleAtEnd);
}

TEST(UploadEventsTest, TestBootloaderReportsALoneRequestWithTheStepsRetries) {
  FirmwareImage image;
  // The request needs no image, so the length is -1. Start was not called either, hence the
  // expected 0 re-sends.
  image.length = -1;
  RecordingObserver observer;
  UploadMachine machine(image, observer);
  machine.SendBootRequest();
  EXPECT_EQ(Describe(observer.events), Describe(Events{LoneBootRequestSent{0}}));
}

}  // namespace
}  // namespace varnok

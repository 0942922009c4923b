// The simulated bootloader, called directly with a capturing reply: first
// frame by frame, then whole uploads driven by the tool's UploadMachine in
// the same process (no sockets, ticks by calling UploadTick()).
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <variant>

#include "firmware/boot_frames.h"
#include "firmware/crc32.h"
#include "firmware/upload_machine.h"
#include "jobproto/job_frame.h"
#include "sim/sim_node.h"

namespace varnok::sim {
namespace {

// Drives the simulated bootloader through its entry function, first with single frames and then
// with the tool's UploadMachine at the other end. In the second half LinkedPorts stands for the
// network: it queues what the machine sends, passes it to the node, and feeds the replies back
// until the machine ends or has waited too long. Faults are set beforehand in a FaultOptions whose
// block failures are counted down in place. The flash has no size until the node is flashed, then
// reads 0xFF wherever nothing was written.
const Bytes kErrorStatus = {0x00, 0x01, 0x99};

class BootSideTest : public ::testing::Test {
 protected:
  std::vector<Bytes> Handle(const Bytes& datagram, bool* recognised = nullptr) {
    std::vector<Bytes> replies;
    const bool handled = HandleBootSide(
        node_, datagram, faults_, [&replies](const Bytes& reply) { replies.push_back(reply); });
    if (recognised != nullptr) *recognised = handled;
    return replies;
  }
  // Needed before program blocks, which are dropped outside the bootloader. A failed ASSERT ends
  // only this helper, not the test that called it.
  void EnterBootloader() { ASSERT_EQ(Handle(BuildBootRequest(4)).size(), 1u); }

  SimNode node_;
  FaultOptions faults_;
};

TEST_F(BootSideTest, OnlyBootCommandsAreItsBusiness) {
  bool recognised = true;
  EXPECT_TRUE(Handle(Bytes{0x00, 0x01, 0xCC}, &recognised).empty());
  EXPECT_FALSE(recognised);
  EXPECT_TRUE(Handle(Bytes{0x00, 0x01}, &recognised).empty());
  EXPECT_FALSE(recognised);
  EXPECT_TRUE(Handle(Bytes{0x00, 0x0A, 0xD4}, &recognised).empty());
  EXPECT_TRUE(recognised) << "a truncated boot command is recognised and dropped";
}

TEST_F(BootSideTest, BootRequestEntersTheBootloaderAndAnswersWithTheVersion) {
  node_.bootloaderVersion = 0x0207;
  const auto replies = Handle(BuildBootRequest(-1));
  EXPECT_TRUE(node_.inBootloader);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], (Bytes{0x00, 0x0A, 0xD5, 0x07, 0x02, 0xA9, 0, 0, 0, 0, 0, 0}));
}

TEST_F(BootSideTest, FramesWithABadCrcGetNoAnswer) {
  for (Bytes frame :
       {BuildBootRequest(4), BuildProgramBlock(0, 0, Bytes{1, 2, 3, 4}), BuildStartProgram(4, 0)}) {
    frame.back() ^= 0x80;
    bool recognised = false;
    EXPECT_TRUE(Handle(frame, &recognised).empty());
    EXPECT_TRUE(recognised);
  }
  EXPECT_FALSE(node_.inBootloader);
}

TEST_F(BootSideTest, ABootloaderThatNeverComesAnswersNothing) {
  faults_.neverEnterBootloader = true;
  EXPECT_TRUE(Handle(BuildBootRequest(4)).empty());
  EXPECT_FALSE(node_.inBootloader);
}

TEST_F(BootSideTest, ProgramBlocksAreWrittenOnlyInTheBootloader) {
  EXPECT_TRUE(Handle(BuildProgramBlock(0, 0x100, Bytes{1, 2})).empty());
  EXPECT_TRUE(node_.flash.empty()) << "nothing written, nothing erased";

  EnterBootloader();
  const auto replies = Handle(BuildProgramBlock(0, 0x12400, Bytes{1, 2}));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], BuildBootReply(0xA5, node_.bootloaderVersion, 0x12400));
  ASSERT_EQ(node_.flash.size(), kFlashBytes);
  EXPECT_EQ(node_.flash[0x100], 0xFF) << "the rest of the flash is erased";
  EXPECT_EQ(node_.flash[0x12400], 1);
  EXPECT_EQ(node_.flash[0x12401], 2);
  EXPECT_EQ(node_.blocksWritten, 1);
}

TEST_F(BootSideTest, BlocksThatWouldLeaveTheFlashAreIgnored) {
  EnterBootloader();
  // The last address is 0xFFFFF, so two bytes there end one past the flash. At 0xFFFFFFFF, address
  // plus length would wrap to 0 in 32 bits and look as if it fitted. Two bytes at 0xFFFFE fill the
  // flash exactly and are taken.
  EXPECT_TRUE(Handle(BuildProgramBlock(0, 0xFFFFF, Bytes{1, 2})).empty());
  EXPECT_TRUE(Handle(BuildProgramBlock(0, 0xFFFFFFFF, Bytes{1})).empty());
  EXPECT_EQ(node_.blocksWritten, 0);
  EXPECT_EQ(Handle(BuildProgramBlock(0, 0xFFFFE, Bytes{1, 2})).size(), 1u);
  EXPECT_EQ(node_.flash[0xFFFFF], 2);
}

TEST_F(BootSideTest, ChosenBlocksFailTheGivenNumberOfTimes) {
  // Each refusal of the block at 0x400 uses up one of the two, so the third try is written. A
  // refused block leaves the flash as it was.
  faults_.failBlockTimes[0x400] = 2;
  EnterBootloader();
  const Bytes block = BuildProgramBlock(0, 0x400, Bytes{9});
  EXPECT_EQ(Handle(block), std::vector<Bytes>{kErrorStatus});
  EXPECT_EQ(Handle(block), std::vector<Bytes>{kErrorStatus});
  EXPECT_EQ(node_.flash[0x400], 0xFF);
  EXPECT_EQ(Handle(block),
            std::vector<Bytes>{BuildBootReply(0xA5, node_.bootloaderVersion, 0x400)});
  EXPECT_EQ(node_.flash[0x400], 9);
  EXPECT_EQ(faults_.failBlockTimes[0x400], 0);
}

TEST_F(BootSideTest, StartProgramChecksTheImageCrcAndLeavesTheBootloader) {
  EnterBootloader();
  Handle(BuildProgramBlock(0, 0, Bytes{1, 2, 3, 4, 5}));
  // Five bytes were written but eight are summed: the last three are erased flash, 0xFF, and count
  // as part of the image.
  const std::uint32_t crc = Crc32(node_.flash.data(), 8);

  EXPECT_EQ(Handle(BuildStartProgram(8, crc ^ 1)), std::vector<Bytes>{kErrorStatus});
  EXPECT_FALSE(node_.startCrcMatched);
  EXPECT_EQ(node_.startCrcReceived, crc ^ 1);
  EXPECT_FALSE(node_.inBootloader);

  // The wrong CRC has already taken the node out of the bootloader, yet a second start with the
  // right one is checked and answered afresh.
  EXPECT_EQ(Handle(BuildStartProgram(8, crc)),
            std::vector<Bytes>{BuildBootReply(0xA7, node_.bootloaderVersion, 0)});
  EXPECT_TRUE(node_.startCrcMatched);
  EXPECT_EQ(node_.startCrcReceived, crc);

  EXPECT_EQ(Handle(BuildStartProgram(0x100001, 0)), std::vector<Bytes>{kErrorStatus});
  EXPECT_EQ(Handle(BuildStartProgram(-4, 0)), std::vector<Bytes>{kErrorStatus});
}

TEST_F(BootSideTest, ANodeThatRejectsTheImageAnswersTheStartWithAnError) {
  faults_.rejectImage = true;
  EnterBootloader();
  Handle(BuildProgramBlock(0, 0, Bytes{1, 2, 3, 4}));
  const std::uint32_t crc = Crc32(node_.flash.data(), 4);
  EXPECT_EQ(Handle(BuildStartProgram(4, crc)), std::vector<Bytes>{kErrorStatus});
  EXPECT_TRUE(node_.startCrcMatched);
}

TEST_F(BootSideTest, StartProgramWritesTheImageFileWhenAsked) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("varnok-boot-side-" + std::to_string(::getpid()) + ".bin");
  faults_.imageOutputPath = path.string();
  EnterBootloader();
  Handle(BuildProgramBlock(0, 0, Bytes{0xAA, 0xBB, 0xCC}));
  Handle(BuildStartProgram(4, Crc32(node_.flash.data(), 4)));
  std::ifstream in(path, std::ios::binary);
  const Bytes written{std::istreambuf_iterator<char>(in), {}};
  std::filesystem::remove(path);
  // The file has the length given to the start, 4, so the byte never written comes out as erased
  // flash.
  EXPECT_EQ(written, (Bytes{0xAA, 0xBB, 0xCC, 0xFF}));
}

// --- Whole uploads: the tool's machine against the simulated bootloader. ---

// Frames the machine sends reach the node after the machine's transition
// has ended, and the node's replies go back in order, as on a network.
class LinkedPorts : public UploadPorts {
 public:
  // Keeps references, so a test reads the node's flash and the remaining faults straight from its
  // own objects, which must outlive the ports.
  LinkedPorts(SimNode& node, FaultOptions& faults) : node_(node), faults_(faults) {}

  void SendBootFrame(const Bytes& frame) override {
    toNode.push_back(frame);
    ++framesSent;
  }
  void OnUploadEvent(const UploadEvent& event) override {
    lastEvent = event;
    if (const auto* ended = std::get_if<UploadEnded>(&event)) outcome = ended->outcome;
  }

  // Delivers everything in flight, then lets 100 ms pass when nothing is.
  void Run(UploadMachine& machine, int maxTicks) {
    // Ticks are counted only while nothing is in flight, so maxTicks limits waiting, not frames.
    for (int ticks = 0; machine.InProgress() && ticks < maxTicks;) {
      if (toNode.empty()) {
        machine.UploadTick();
        ++ticks;
        continue;
      }
      // Copied out and removed first, because a reply handled below may make the machine queue its
      // next frame in toNode.
      const Bytes frame = toNode.front();
      toNode.pop_front();
      std::vector<Bytes> replies;
      HandleBootSide(node_, frame, faults_, [&replies](const Bytes& r) { replies.push_back(r); });
      for (const Bytes& reply : replies) {
        if (reply.at(2) == job::kBootReply) machine.HandleBootReply(reply);
        if (reply.at(2) == job::kStatusError) machine.HandleUploadError();
      }
    }
  }

  std::deque<Bytes> toNode;
  int framesSent = 0;
  std::optional<UploadEvent> lastEvent;
  std::optional<UploadOutcome> outcome;

 private:
  SimNode& node_;
  FaultOptions& faults_;
};

class WholeUploadTest : public ::testing::Test {
 protected:
  void UseRandomImage(std::int32_t length) {
    std::mt19937 random(static_cast<unsigned>(length));
    for (std::int32_t i = 0; i < length; ++i) {
      // Values run from 0 to 254 and leave out 0xFF, so a byte that was never written cannot pass
      // for one of the image.
      image_.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(random() % 255);
    }
    image_.length = length;
  }
  bool FlashHoldsTheImage() const {
    // The size comes first, since the flash may still be empty and std::equal would read past its
    // end.
    return node_.flash.size() >= static_cast<std::size_t>(image_.length) &&
           std::equal(image_.bytes.begin(), image_.bytes.begin() + image_.length,
                      node_.flash.begin());
  }

  // Members are built in the order declared: the ports need the node and the faults, the machine
  // needs the image and the ports.
  SimNode node_;
  FaultOptions faults_;
  FirmwareImage image_;
  LinkedPorts ports_{node_, faults_};
  UploadMachine machine_{image_, ports_};
};

TEST_F(WholeUploadTest, AnImageOfAbout300KiBArrivesWhole) {
  UseRandomImage(300 * 1024 + 28);
  machine_.Start();
  ports_.Run(machine_, 10000);
  EXPECT_EQ(ports_.outcome, UploadOutcome::kSuccess);
  // The end is the last thing reported, with every byte acknowledged.
  ASSERT_TRUE(ports_.lastEvent && std::holds_alternative<UploadEnded>(*ports_.lastEvent));
  EXPECT_EQ(std::get<UploadEnded>(*ports_.lastEvent).bytesAcknowledged, image_.length);
  EXPECT_TRUE(FlashHoldsTheImage());
  EXPECT_TRUE(node_.startCrcMatched);
  EXPECT_EQ(node_.startCrcReceived, Crc32(image_.bytes.data(), 300 * 1024 + 28));
  // 307228 bytes in blocks of 1024 are 300 full blocks and one of 28 bytes.
  EXPECT_EQ(node_.blocksWritten, 301);
  EXPECT_FALSE(node_.inBootloader);
}

TEST_F(WholeUploadTest, AnErrorReplyRewindsToTheSectorAndTheUploadStillSucceeds) {
  UseRandomImage(0x14000);
  // The two failing blocks lie in sectors of different size. A failure at 0x2400 goes back to
  // 0x2000 and repeats one block; one at 0x12400 goes back to 0x10000 and repeats nine, for 80 + 1
  // + 18 = 99 writes. Refused blocks are not counted.
  faults_.failBlockTimes[0x2400] = 1;
  faults_.failBlockTimes[0x12400] = 2;
  machine_.Start();
  ports_.Run(machine_, 10000);
  EXPECT_EQ(ports_.outcome, UploadOutcome::kSuccess);
  EXPECT_TRUE(FlashHoldsTheImage());
  // 80 blocks, plus 0x2000 and 0x2000-0x2400 once more, plus 0x10000-0x12400 twice.
  EXPECT_EQ(node_.blocksWritten, 80 + 1 + 2 * 9);
}

TEST_F(WholeUploadTest, TenFailuresInOneSectorEndWithAFlashError) {
  UseRandomImage(0x1000);
  // Exactly ten: an eleventh try would be accepted, so the flash error shows that the machine
  // gives up no later than the tenth refusal.
  faults_.failBlockTimes[0x400] = 10;
  machine_.Start();
  ports_.Run(machine_, 10000);
  EXPECT_EQ(ports_.outcome, UploadOutcome::kFlashError);
  EXPECT_FALSE(machine_.InProgress());
}

TEST_F(WholeUploadTest, ANodeThatRejectsTheImageEndsTheUploadAtOnce) {
  UseRandomImage(2048);
  faults_.rejectImage = true;
  machine_.Start();
  ports_.Run(machine_, 10000);
  EXPECT_EQ(ports_.outcome, UploadOutcome::kRejected);
  EXPECT_TRUE(FlashHoldsTheImage());
  EXPECT_TRUE(node_.startCrcMatched);
  // One boot request, two blocks for 2048 bytes and one start.
  EXPECT_EQ(ports_.framesSent, 1 + 2 + 1);  // no StartProgram re-sent after the refusal
}

TEST_F(WholeUploadTest, ABootloaderThatNeverAnswersEndsInATimeoutAfterSixteenRequests) {
  UseRandomImage(1028);
  faults_.neverEnterBootloader = true;
  machine_.Start();
  ports_.Run(machine_, 10000);
  EXPECT_EQ(ports_.outcome, UploadOutcome::kCommunicationTimeout);
  // Nothing ever comes back, so ticks alone drive the machine; the first request is among the
  // sixteen.
  EXPECT_EQ(ports_.framesSent, 16);
  EXPECT_EQ(node_.blocksWritten, 0);
}

TEST_F(WholeUploadTest, AWrongImageCrcFromTheFileIsRefusedByTheNode) {
  UseRandomImage(2048);
  // With these two set the node receives the file's own number, where the first upload above sent
  // the CRC of the bytes. The blocks still arrive whole, and only the start is refused.
  image_.chipClass = 1;
  image_.imageCrc = 0x12345678;  // not the CRC of these bytes
  machine_.Start();
  ports_.Run(machine_, 10000);
  EXPECT_EQ(ports_.outcome, UploadOutcome::kRejected);  // its error answer ends the upload
  EXPECT_TRUE(FlashHoldsTheImage());
  EXPECT_FALSE(node_.startCrcMatched);
  EXPECT_EQ(node_.startCrcReceived, 0x12345678u);
}

}  // namespace
}  // namespace varnok::sim

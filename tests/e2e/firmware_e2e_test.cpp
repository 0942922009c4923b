/*
 * Uploads firmware through the real window to one simulated node and checks both what the user is
 * told and what the node's flash holds. Each test starts the simulator with chosen faults, then
 * the tool, and aims it at 127.0.0.2. The image is written as an S-record file, a ModalAnswerer
 * supplies that file and collects the message texts, and the last text tells how the upload ended.
 * Successful uploads are then compared with the node's flash and checksum.
 */
#include <fstream>
#include <random>

#include "app/control_ids.h"
#include "e2e/e2e_support.h"
#include "firmware/crc32.h"
#include "support/srec_image_file.h"

namespace varnok::e2e {
namespace {

constexpr PortConfig kPorts{19998, 16455};

// The fixed seed gives the same bytes on every run, so a failure can be repeated.
Bytes RandomImage(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes image(size);
  for (auto& b : image) b = static_cast<std::uint8_t>(random() % 255);  // never 0xFF at the end
  return image;
}

class FirmwareEndToEnd : public EndToEnd {
 protected:
  // The simulator must be listening before the Discover click, so it starts ahead of the tool.
  void StartWithNode(sim::FaultOptions faults = {}) {
    sim::SimulatorOptions options;
    options.nodeCount = 1;
    options.port = kPorts.nodePort;
    options.faults = std::move(faults);
    StartSimulator(options);
    StartTool(kPorts);
    TypeInto(ctl::kBoardIp, "127.0.0.2");
    Click(ctl::kDiscover);  // takes the target address
  }
  // Chooses the file, confirms, and waits for the upload's last message.
  std::string Upload(const Bytes& image, ModalAnswerer& answerer,
                     std::chrono::seconds patience = std::chrono::seconds(60)) {
    const auto path = folder_ / "firmware.srec";
    driving::WriteSrecImage(path, image);
    answerer.fileToOpen = path.string();
    // Texts left from an earlier upload would satisfy UploadEnded at once and end the wait too
    // early.
    answerer.texts.clear();
    Click(ctl::kUploadFirmware);
    const auto ended = [&] { return driving::UploadEnded(answerer.texts); };
    if (!WaitUntil(ended, patience)) return "no end";
    return answerer.texts.back();
  }
  // The size check comes first because std::equal reads image.size() bytes from the flash. Flash
  // may be longer than the image; only the image's length is compared.
  void ExpectFlashHolds(const Bytes& image) {
    const sim::SimNode node = simulator_->NodeSnapshot(0);
    ASSERT_GE(node.flash.size(), image.size()) << "the node never entered its bootloader";
    EXPECT_TRUE(std::equal(image.begin(), image.end(), node.flash.begin()));
    EXPECT_TRUE(node.startCrcMatched);
    EXPECT_EQ(node.startCrcReceived, Crc32(image.data(), image.size()));
  }
};

TEST_F(FirmwareEndToEnd, UploadsSmallAndLargeImagesByteForByte) {
  StartWithNode();
  ModalAnswerer answerer;
  // Blocks carry 1024 bytes, so 1028 makes one full block and a last one of 4 bytes.
  const Bytes small = RandomImage(1028, 1);
  EXPECT_EQ(Upload(small, answerer), "Upload Successful !");
  ExpectFlashHolds(small);
  EXPECT_EQ(window().Text(ctl::kUploadFirmware), "Upload Firmware");
  EXPECT_EQ(answerer.texts.front(),
            "Are you really sure you want to\nUpgrade the Device's Firmware ?");

  const Bytes large = RandomImage(300 * 1024, 2);
  EXPECT_EQ(Upload(large, answerer), "Upload Successful !");
  ExpectFlashHolds(large);
  EXPECT_EQ(window().Text(ctl::kBootloaderLine).rfind("Bootloader V1.03 - C0, 307200  [", 0), 0u);
}

TEST_F(FirmwareEndToEnd, LostDatagramsAreMadeGoodByResends) {
  sim::FaultOptions faults;
  faults.dropShare = 0.1;
  StartWithNode(faults);
  ModalAnswerer answerer;
  const Bytes image = RandomImage(48 * 1024, 3);
  // Re-sends cost time, hence three minutes instead of the usual one.
  EXPECT_EQ(Upload(image, answerer, std::chrono::seconds(180)), "Upload Successful !");
  ExpectFlashHolds(image);
  EXPECT_GT(simulator_->Counts().dropped, 0u);  // the re-sends were really needed
}

TEST_F(FirmwareEndToEnd, SilentBootloaderEndsWithCommunicationTimeout) {
  sim::FaultOptions faults;
  faults.neverEnterBootloader = true;
  StartWithNode(faults);
  ModalAnswerer answerer;
  EXPECT_EQ(Upload(RandomImage(64, 4), answerer), "Communication Timeout.");
  EXPECT_EQ(window().Text(ctl::kUploadFirmware), "Upload Firmware");
}

// The node answers: fewer than ten error replies still make a flash error.
TEST_F(FirmwareEndToEnd, ABlockRefusedAtEveryTryEndsWithAFlashError) {
  sim::FaultOptions faults;
  // Block 0 is set to fail 1000 times, meant to outlast the tool's tries.
  faults.failBlockTimes[0] = 1000;
  StartWithNode(faults);
  ModalAnswerer answerer;
  EXPECT_EQ(Upload(RandomImage(2048, 6), answerer), "Flash Erase / Program Error.");
  EXPECT_EQ(window().Text(ctl::kUploadFirmware), "Upload Firmware");
}

TEST_F(FirmwareEndToEnd, NodeVanishingMidUploadTimesOutAndTheNextUploadWorks) {
  StartWithNode();
  ModalAnswerer answerer;
  // 200 KiB is 200 blocks, so stopping the node after 20 leaves most of the upload still to come.
  // Upload() is not used here because it returns only at the end.
  const Bytes image = RandomImage(200 * 1024, 5);
  const auto path = folder_ / "firmware.srec";
  driving::WriteSrecImage(path, image);
  answerer.fileToOpen = path.string();
  Click(ctl::kUploadFirmware);
  ASSERT_TRUE(WaitUntil([&] { return simulator_->NodeSnapshot(0).blocksWritten >= 20; }));
  simulator_->Stop();
  ASSERT_TRUE(WaitUntil(
      [&] { return !answerer.texts.empty() && answerer.texts.back() == "Communication Timeout."; },
      std::chrono::seconds(30)));
  // The node comes back: a new upload goes through.
  sim::SimulatorOptions options;
  options.nodeCount = 1;
  options.port = kPorts.nodePort;
  simulator_.reset();
  StartSimulator(options);
  // Upload() clears the collected texts, so the earlier timeout message is not taken for this
  // upload's end.
  EXPECT_EQ(Upload(image, answerer), "Upload Successful !");
  ExpectFlashHolds(image);
}

}  // namespace
}  // namespace varnok::e2e

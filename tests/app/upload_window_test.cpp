// What the main window makes of the upload machine's events: the caption of
// button 1049 counting each step's re-sends, line 1053, the bar's two modes,
// and the outcome's box before or after the caption resets. The machine's
// own events are pinned in tests/firmware/.
#include <filesystem>
#include <string>
#include <vector>

#include "app/control_ids.h"
#include "app/dialog_fixture.h"
#include "common/text_format.h"
#include "firmware/boot_frames.h"
#include "firmware/crc32.h"
#include "support/srec_image_file.h"

namespace varnok::testing {
namespace {

// Shown to the user as "VA.07": the high byte 0x0A prints as the hex digit A, the low byte as two
// digits.
constexpr std::uint16_t kVersion = 0x0A07;

Bytes Hello() { return BuildBootReply(boot::kBootRequest, kVersion, 0); }
// `address` names the block being confirmed; the machine answers a block's acknowledgement with
// the next block or, after the last one, with the start request.
Bytes Ack(std::uint32_t address) { return BuildBootReply(boot::kProgramBlock, kVersion, address); }
Bytes Started() { return BuildBootReply(boot::kStartProgram, kVersion, 0); }
const Bytes kErrorReply = {0, 1, 0x99};

// Drives an upload through the real dialog against fake window and transport. Tests start with
// StartUpload, feed replies with Receive or let tries expire with Ticks, then read the logs of
// texts, bars and boxes.
class UploadWindow : public DialogFixture {
 protected:
  // Starts an upload of `image` to 192.168.0.10, where Receive's replies come from.
  void StartUpload(const std::vector<std::uint8_t>& image) {
    Start();
    SetTarget("192.168.0.10");
    const std::filesystem::path file = folder_ / "image.srec";
    driving::WriteSrecImage(file, image);
    window_.fileToChoose = file.string();
    // Cleared before the click, so that the first caption, which the click itself sets, is in the
    // log.
    window_.setTextLog.clear();
    dialog().OnClick(ctl::kUploadFirmware);
    // An ASSERT in a helper leaves only the helper: the calling test runs on, without the hook set
    // below.
    ASSERT_TRUE(dialog().upload()->InProgress());
    window_.messages.clear();
    // What the caption and the bar were while the outcome's box was open.
    window_.duringMessage = [this] {
      // Once the box has closed only the final caption is left to read, so the hook copies the
      // caption and the number of bars drawn at the moment the box opens.
      captionDuringBox_ = window_.Text(ctl::kUploadFirmware);
      drawnBeforeBox_ = window_.drawn.size();
    };
  }
  std::vector<std::string> TextsOf(int id) const {
    // The "=" ends the id, so that a search for 105 would not also pick up entries of 1053.
    const std::string prefix = std::to_string(id) + "=";
    std::vector<std::string> texts;
    for (const std::string& entry : window_.setTextLog) {
      if (entry.rfind(prefix, 0) == 0) texts.push_back(entry.substr(prefix.size()));
    }
    return texts;
  }
  // The bars drawn, without the background-coloured rest of a countdown bar.
  std::vector<Rgb> BarFills() const {
    std::vector<Rgb> fills;
    for (const FakeWindow::Drawn& d : window_.drawn) {
      if (!(d.fill == window_.background)) fills.push_back(d.fill);
    }
    return fills;
  }
  // Sends timer ticks only; it does not move the fake clock itself.
  void Ticks(int count) {
    for (int i = 0; i < count; ++i) dialog().OnTimerTick();
  }

  std::string captionDuringBox_;
  std::size_t drawnBeforeBox_ = 0;
};

const std::vector<std::uint8_t> kFourBytes = {1, 2, 3, 4};

TEST_F(UploadWindow, WaitingForTheBootloaderCountsDownOnTheCaptionAndABlueBar) {
  StartUpload(kFourBytes);
  // Sixteen tries, the first and fifteen re-sends, must all expire within these 80 ticks, which
  // leaves five ticks a try on average.
  Ticks(80);
  std::vector<std::string> captions = {"Waiting for Bootloader (14)"};
  std::vector<Rgb> bars = {Rgb{0, 0, 255}};
  // The caption shows one less than `left`, so the first try and the first re-send both read 14.
  // The bar uses `left` itself: 15 gives blue 255, 14 gives red 17 and blue 238, and 1 gives red
  // 238 and blue 17.
  for (int left = 15; left >= 1; --left) {
    captions.push_back(Format("Waiting for Bootloader (%d)", left - 1));
    const auto blue = static_cast<std::uint8_t>(left * 255 / 15);
    bars.push_back(Rgb{static_cast<std::uint8_t>(255 - blue), 0, blue});
  }
  captions.push_back("Upload Firmware");
  EXPECT_EQ(TextsOf(ctl::kUploadFirmware), captions);
  EXPECT_EQ(BarFills(), bars);
  EXPECT_EQ(window_.MessageTexts(), std::vector<std::string>{"Communication Timeout."});
  EXPECT_EQ(captionDuringBox_, "Waiting for Bootloader (0)") << "the caption resets after the box";
}

TEST_F(UploadWindow, BlockTriesShowTheirAddressInHexAndTheReSendsLeft) {
  // 0x10400 bytes make 65 blocks of 0x400, the last at 0x10000, an address that needs a fifth hex
  // digit.
  StartUpload(std::vector<std::uint8_t>(0x10400, 0x5A));
  Receive(Hello());
  EXPECT_EQ(window_.Text(ctl::kBootloaderLine), "Bootloader VA.07");
  // Confirms the 63 blocks from 0 to 0xF800. The block at 0xFC00 is confirmed only after the logs
  // are cleared, so that they hold nothing but the tries of the last block.
  for (std::uint32_t address = 0; address < 0xFC00; address += 0x400) Receive(Ack(address));
  window_.setTextLog.clear();
  window_.drawn.clear();
  Receive(Ack(0xFC00));
  Ticks(120);
  EXPECT_EQ(TextsOf(ctl::kUploadFirmware),
            (std::vector<std::string>{"Programming [0x10000] (4)", "Programming [0x10000] (4)",
                                      "Programming [0x10000] (3)", "Programming [0x10000] (2)",
                                      "Programming [0x10000] (1)", "Programming [0x10000] (0)",
                                      "Upload Firmware"}));
  // Each try draws the bar in address mode: red to green, no blue.
  ASSERT_EQ(BarFills().size(), 6u);
  for (const Rgb& fill : BarFills()) EXPECT_EQ(fill.blue, 0);
  EXPECT_EQ(window_.MessageTexts(), std::vector<std::string>{"Communication Timeout."});
  EXPECT_EQ(captionDuringBox_, "Programming [0x10000] (0)");
}

TEST_F(UploadWindow, StartTriesShowTheImageCheckOnTheLineBeforeEachTry) {
  StartUpload(kFourBytes);
  Receive(Hello());
  window_.setTextLog.clear();
  // Four bytes fit in one block, so this single acknowledgement ends programming and begins the
  // start tries.
  Receive(Ack(0));
  Ticks(30);
  // The expected check value comes from the program's own Crc32, so this pins where and how it is
  // shown, not the algorithm.
  const std::string line = Format("Bootloader VA.07 - C0, 4  [%08X]", Crc32(kFourBytes.data(), 4));
  std::vector<std::string> log;
  // Six tries: the first and the first re-send both count from 5, hence captions 4, 4, 3, 2, 1, 0.
  for (const int left : {5, 5, 4, 3, 2, 1}) {
    log.push_back(std::to_string(ctl::kBootloaderLine) + "=" + line);
    log.push_back(Format("%d=Starting Program (%d)", ctl::kUploadFirmware, left - 1));
  }
  log.push_back(std::to_string(ctl::kUploadFirmware) + "=Upload Firmware");
  const std::string caption = std::to_string(ctl::kUploadFirmware) + "=";
  const std::string lineId = std::to_string(ctl::kBootloaderLine) + "=";
  std::vector<std::string> shown;
  // Filters both controls in one pass, because two separate lists would lose the order in which
  // line and caption were set.
  for (const std::string& entry : window_.setTextLog) {
    if (entry.rfind(caption, 0) == 0 || entry.rfind(lineId, 0) == 0) shown.push_back(entry);
  }
  EXPECT_EQ(shown, log);
  EXPECT_EQ(window_.MessageTexts(), std::vector<std::string>{"Communication Timeout."});
}

// A success or the node's refusal resets the caption before its box; a
// give-up after it. A success fills the bar green first.
struct EndCase {
  const char* name;
  std::vector<Bytes> replies;  // after the bootloader's answer
  int ticks;
  const char* box;
  const char* captionDuringBox;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

// DialogFixture already brings in the GoogleTest base class, so only the parameter interface is
// added; TestWithParam would bring in a second one.
class UploadWindowEnd : public UploadWindow, public ::testing::WithParamInterface<EndCase> {};

TEST_P(UploadWindowEnd, TheBoxAndTheCaptionComeInTheWindowsOrder) {
  StartUpload(kFourBytes);
  Receive(Hello());
  for (const Bytes& reply : GetParam().replies) Receive(reply);
  Ticks(GetParam().ticks);
  EXPECT_EQ(window_.MessageTexts(), std::vector<std::string>{GetParam().box});
  EXPECT_EQ(captionDuringBox_, GetParam().captionDuringBox);
  EXPECT_EQ(window_.Text(ctl::kUploadFirmware), "Upload Firmware");
  EXPECT_FALSE(dialog().upload()->InProgress());
}

// Success and Rejected end on a reply, so they need no ticks. Rejected's error comes after Ack(0),
// during the start step; TenErrors sends no Ack, so its errors meet the first block, whose caption
// still shows the count of the first try. The names become test names and must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, UploadWindowEnd,
    ::testing::Values(
        EndCase{"Success", {Ack(0), Started()}, 0, "Upload Successful !", "Upload Firmware"},
        EndCase{"Rejected",
                {Ack(0), kErrorReply},
                0,
                "Flash Erase / Program Error.",
                "Upload Firmware"},
        EndCase{"TenErrors", std::vector<Bytes>(10, kErrorReply), 5, "Flash Erase / Program Error.",
                "Programming [0x0000] (4)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UploadWindow, ASuccessDrawsTheFullGreenBarBeforeItsBox) {
  StartUpload(kFourBytes);
  Receive(Hello());
  Receive(Ack(0));
  // Dropping the bars of the earlier steps leaves only what the final reply draws.
  window_.drawn.clear();
  Receive(Started());
  ASSERT_EQ(window_.drawn.size(), 1u);
  EXPECT_EQ(drawnBeforeBox_, 1u);
  EXPECT_EQ(window_.drawn[0].fill, (Rgb{0, 255, 0}));
  const PixelRect box = window_.firmwareBox;
  EXPECT_EQ(window_.drawn[0].rect.right, box.right - 10) << "the whole width";
}

TEST_F(UploadWindow, TestBootloaderShowsItsRequestOnTheCaptionAndDrawsNothing) {
  Start();
  SetTarget("192.168.0.10");
  window_.drawn.clear();
  dialog().OnClick(ctl::kTestBootloader);
  // The caption is again one less than the re-sends left, so a request that is not repeated shows
  // -1.
  EXPECT_EQ(window_.Text(ctl::kUploadFirmware), "Waiting for Bootloader (-1)");
  EXPECT_TRUE(window_.drawn.empty());
  ASSERT_EQ(transport_.sent.size(), 1u);
  EXPECT_EQ(transport_.sent[0].bytes[3], boot::kBootRequest);
}

}  // namespace
}  // namespace varnok::testing

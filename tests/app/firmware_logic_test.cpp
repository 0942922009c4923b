#include <fstream>

#include "app/control_ids.h"
#include "app/dialog_fixture.h"

namespace varnok::testing {
namespace {

class FirmwareLogic : public DialogFixture {
 protected:
  std::string WriteSrec(const std::string& name, const std::string& text) {
    const std::string path = (folder_ / name).string();
    std::ofstream(path) << text;
    return path;
  }
};

// Four data bytes 01 02 03 04 at address 0.
constexpr const char* kFourBytes = "S107000001020304EE\n";

TEST_F(FirmwareLogic, UploadAsksChoosesLoadsAndSendsTheBootRequest) {
  Start();
  window_.fileToChoose = WriteSrec("image.srec", kFourBytes);
  window_.texts[ctl::kBoardIp] = "10.0.0.5";
  dialog().OnClick(ctl::kDiscover);
  transport_.sent.clear();
  dialog().OnClick(ctl::kUploadFirmware);
  ASSERT_EQ(window_.messages.size(), 1u);
  EXPECT_EQ(window_.messages[0].text,
            "Are you really sure you want to\nUpgrade the Device's Firmware ?");
  EXPECT_EQ(window_.messages[0].caption, "Firmware Updater");
  EXPECT_TRUE(window_.messages[0].aboveAllWindows);
  ASSERT_EQ(window_.fileRequests.size(), 1u);
  EXPECT_EQ(window_.fileRequests[0].title, "Open Srec File");
  EXPECT_EQ(window_.fileRequests[0].filterPatterns, "*.srec;*.srec3");
  EXPECT_EQ(window_.fileRequests[0].initialFolder, "srec");
  EXPECT_EQ(window_.caption, *window_.fileToChoose);
  ASSERT_EQ(transport_.sent.size(), 1u);
  EXPECT_EQ(LastSent().bytes.size(), 12u);
  EXPECT_EQ(LastSent().bytes[3], 0xA9);
  EXPECT_EQ(LastSent().address, 0x0A000005u);
  EXPECT_EQ(window_.Text(ctl::kUploadFirmware), "Waiting for Bootloader (14)");
  ASSERT_FALSE(window_.drawn.empty());
  EXPECT_EQ(window_.drawn.back().fill, (Rgb{0, 0, 255}));  // full blue bar

  window_.messages.clear();
  dialog().OnClick(ctl::kUploadFirmware);
  EXPECT_EQ(window_.MessageTexts(),
            std::vector<std::string>{"Operation in Progress.\n\nPlease wait."});
}

TEST_F(FirmwareLogic, AnsweredUploadEndsWithSuccessAndResumesDmxResends) {
  Start();
  window_.fileToChoose = WriteSrec("image.srec", kFourBytes);
  dialog().OnFaderMoved(ctl::kFaders[0]);
  dialog().OnClick(ctl::kUploadFirmware);
  const std::uint16_t repeats = dialog().state().dmxRepeatsLeft;
  transport_.sent.clear();
  dialog().OnTimerTick();
  EXPECT_EQ(dialog().state().dmxRepeatsLeft, repeats);  // paused during the upload
  Receive(B({0, 10, 0xD5, 0x03, 0x01, 0xA9, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(window_.Text(ctl::kBootloaderLine), "Bootloader V1.03");
  EXPECT_EQ(LastSent().bytes.size(), 18u);  // one block of four bytes
  Receive(B({0, 10, 0xD5, 0x03, 0x01, 0xA5, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(LastSent().bytes.size(), 16u);  // StartProgram
  window_.messages.clear();
  Receive(B({0, 10, 0xD5, 0x03, 0x01, 0xA7, 0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(window_.messages.size(), 1u);
  EXPECT_EQ(window_.messages[0].text, "Upload Successful !");
  EXPECT_EQ(window_.messages[0].caption, "Pellion Zoridu");
  EXPECT_EQ(window_.messages[0].icon, MessageIcon::kInformation);
  EXPECT_EQ(window_.Text(ctl::kUploadFirmware), "Upload Firmware");
  EXPECT_EQ(window_.drawn.back().fill, (Rgb{0, 255, 0}));
  dialog().OnTimerTick();
  EXPECT_EQ(dialog().state().dmxRepeatsLeft, repeats - 1);
}

TEST_F(FirmwareLogic, NoAnswerFileWithoutDataAndFaultyFile) {
  Start();
  window_.fileToChoose = WriteSrec("image.srec", kFourBytes);
  window_.answers = {MessageAnswer::kNo};
  dialog().OnClick(ctl::kUploadFirmware);
  EXPECT_TRUE(transport_.sent.empty());
  EXPECT_TRUE(window_.fileRequests.empty());

  window_.fileToChoose = WriteSrec("empty.srec", "S00600004844521B\nS9030000FC\n");
  dialog().OnClick(ctl::kUploadFirmware);
  EXPECT_TRUE(transport_.sent.empty());
  EXPECT_EQ(window_.messages.size(), 2u);  // the two confirmations only

  window_.messages.clear();
  dialog().OnMenuCommand(ctl::kMenuOpenFirmware);  // choose a faulty file
  window_.fileToChoose = WriteSrec("bad.srec", "S107000001020304EF\n");
  dialog().OnMenuCommand(ctl::kMenuOpenFirmware);
  dialog().OnClick(ctl::kUploadFirmware);
  EXPECT_EQ(
      window_.MessageTexts(),
      (std::vector<std::string>{"Are you really sure you want to\nUpgrade the Device's Firmware ?",
                                "SREC CRC Error."}));
  EXPECT_TRUE(transport_.sent.empty());
}

TEST_F(FirmwareLogic, CancelledDialogLeavesNoPath) {
  Start();
  window_.fileToChoose = WriteSrec("image.srec", kFourBytes);
  dialog().OnMenuCommand(ctl::kMenuOpenFirmware);
  EXPECT_EQ(dialog().state().firmwarePath, *window_.fileToChoose);
  window_.fileToChoose.reset();
  dialog().OnMenuCommand(ctl::kMenuOpenFirmware);
  EXPECT_EQ(dialog().state().firmwarePath, "");
}

TEST_F(FirmwareLogic, SilentBootloaderEndsWithCommunicationTimeout) {
  Start();
  window_.fileToChoose = WriteSrec("image.srec", kFourBytes);
  dialog().OnClick(ctl::kUploadFirmware);
  window_.messages.clear();
  for (int tick = 0; tick < 80; ++tick) dialog().OnTimerTick();
  EXPECT_EQ(transport_.sent.size(), 16u);
  ASSERT_EQ(window_.messages.size(), 1u);
  EXPECT_EQ(window_.messages[0].text, "Communication Timeout.");
  EXPECT_EQ(window_.messages[0].icon, MessageIcon::kError);
  EXPECT_EQ(window_.Text(ctl::kUploadFirmware), "Upload Firmware");
}

}  // namespace
}  // namespace varnok::testing

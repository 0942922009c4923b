/*
 * Drives the settings dialog through complete firmware uploads, with a scripted window, transport
 * and timer in place of the real ones. A click on the upload button passes through the target
 * check, the confirmation, the file choice and the SREC load before the first frame leaves. From
 * then on, replies handed to Receive() move the upload forward and OnTimerTick() drives re-sends
 * and the timeout. The fixture's window_ and transport_ record messages, texts and datagrams, so
 * tests clear those records just before the step they want to measure.
 */
#include <fstream>

#include "app/control_ids.h"
#include "app/dialog_fixture.h"

namespace varnok::testing {
namespace {

class FirmwareLogic : public DialogFixture {
 protected:
  // The stream is a temporary, destroyed at the end of its statement, so the text is flushed and
  // the file closed before the path is returned. The dialog can therefore open the file at once.
  // Writing the same name again replaces the old content.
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
  // Discover sends a frame of its own; dropping it lets the count below cover the upload click
  // alone.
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

  // A second click while the upload runs must stop at the progress notice. The exact match also
  // shows that the confirmation is not asked again.
  window_.messages.clear();
  dialog().OnClick(ctl::kUploadFirmware);
  EXPECT_EQ(window_.MessageTexts(),
            std::vector<std::string>{"Operation in Progress.\n\nPlease wait."});
}

TEST_F(FirmwareLogic, AnsweredUploadEndsWithSuccessAndResumesDmxResends) {
  Start();
  SetTarget("192.168.0.10");  // where the replies come from
  window_.fileToChoose = WriteSrec("image.srec", kFourBytes);
  // Moving a fader arms the DMX repeats, which gives the test a counter to watch. The tick during
  // the upload must leave it alone, and the first tick after the upload must lower it by one.
  dialog().OnFaderMoved(ctl::kFaders[0]);
  dialog().OnClick(ctl::kUploadFirmware);
  const std::uint16_t repeats = dialog().state().dmxRepeatsLeft;
  transport_.sent.clear();
  dialog().OnTimerTick();
  EXPECT_EQ(dialog().state().dmxRepeatsLeft, repeats);  // paused during the upload
  // The first two bytes count what follows them: 10 here, for a datagram of 12. Bytes 3 and 4
  // carry the version with the low part first, so 03 01 shows as V1.03, and byte 5 names the
  // sub-command being answered.
  Receive(B({0, 10, 0xD5, 0x03, 0x01, 0xA9, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(window_.Text(ctl::kBootloaderLine), "Bootloader V1.03");
  EXPECT_EQ(LastSent().bytes.size(), 18u);  // one block of four bytes
  // The file fills a single block, so the answer to that block (0xA5) leads straight to
  // StartProgram. A longer image would need further blocks first.
  Receive(B({0, 10, 0xD5, 0x03, 0x01, 0xA5, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(LastSent().bytes.size(), 16u);  // StartProgram
  window_.messages.clear();
  // The upload counts as successful when 0xA7, the StartProgram command, is answered, not when the
  // last block is.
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
  SetTarget("192.168.0.10");
  window_.fileToChoose = WriteSrec("image.srec", kFourBytes);
  // Queues a No for the next question. Neither the file dialog nor the network may be reached
  // after it.
  window_.answers = {MessageAnswer::kNo};
  dialog().OnClick(ctl::kUploadFirmware);
  EXPECT_TRUE(transport_.sent.empty());
  EXPECT_TRUE(window_.fileRequests.empty());

  // Holds a header record (S0) and an end record (S9) with valid checksums but no data record. The
  // upload then stops without a message, which is why the count below stays at the two
  // confirmations.
  window_.fileToChoose = WriteSrec("empty.srec", "S00600004844521B\nS9030000FC\n");
  dialog().OnClick(ctl::kUploadFirmware);
  EXPECT_TRUE(transport_.sent.empty());
  EXPECT_EQ(window_.messages.size(), 2u);  // the two confirmations only

  window_.messages.clear();
  dialog().OnMenuCommand(ctl::kMenuOpenFirmware);  // choose a faulty file
  // The checksum is the complement of the byte sum: 07+00+00+01+02+03+04 is 0x11, which gives EE.
  // The EF written here is off by one, so the record must be refused.
  window_.fileToChoose = WriteSrec("bad.srec", "S107000001020304EF\n");
  dialog().OnMenuCommand(ctl::kMenuOpenFirmware);
  dialog().OnClick(ctl::kUploadFirmware);
  // The order matters: the user confirms first, and the checksum error follows.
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
  // An empty optional makes the file dialog behave as cancelled. The path chosen earlier is then
  // dropped rather than kept, so a later upload cannot silently use the old file.
  window_.fileToChoose.reset();
  dialog().OnMenuCommand(ctl::kMenuOpenFirmware);
  EXPECT_EQ(dialog().state().firmwarePath, "");
}

TEST_F(FirmwareLogic, SilentBootloaderEndsWithCommunicationTimeout) {
  Start();
  SetTarget("192.168.0.10");
  window_.fileToChoose = WriteSrec("image.srec", kFourBytes);
  dialog().OnClick(ctl::kUploadFirmware);
  window_.messages.clear();
  // The click has already sent one BootRequest, and sent is not cleared, so 16 means that frame
  // plus 15 re-sends. With one re-send every five ticks the last goes out at tick 75, and tick 80
  // gives up.
  for (int tick = 0; tick < 80; ++tick) dialog().OnTimerTick();
  EXPECT_EQ(transport_.sent.size(), 16u);
  ASSERT_EQ(window_.messages.size(), 1u);
  EXPECT_EQ(window_.messages[0].text, "Communication Timeout.");
  EXPECT_EQ(window_.messages[0].icon, MessageIcon::kError);
  EXPECT_EQ(window_.Text(ctl::kUploadFirmware), "Upload Firmware");
}

TEST_F(FirmwareLogic, UploadRefusesATargetThatNamesNoSingleNode) {
  for (const char* target :
       {"", " 1.2.3.4", "1.2.3.4x", "255.255.255.255", "0.0.0.0", "224.0.0.1", "10.0.0.O"}) {
    SCOPED_TRACE(target);
    Start();
    window_.fileToChoose = WriteSrec("image.srec", kFourBytes);
    Type(ctl::kBoardIp, target);
    dialog().OnClick(ctl::kUploadFirmware);
    EXPECT_EQ(window_.MessageTexts(), std::vector<std::string>{"Invalid IP"});
    EXPECT_TRUE(transport_.sent.empty());
    EXPECT_FALSE(dialog().upload()->InProgress());
  }
}

TEST_F(FirmwareLogic, UploadTakesTheAddressTheFieldShows) {
  Start();
  SetTarget("10.0.0.5");
  window_.fileToChoose = WriteSrec("image.srec", kFourBytes);
  Type(ctl::kBoardIp, "10.0.0.7");
  dialog().OnClick(ctl::kUploadFirmware);
  ASSERT_EQ(transport_.sent.size(), 1u);
  EXPECT_EQ(LastSent().address, 0x0A000007u);
  EXPECT_EQ(LastSent().port, 6454);
}

TEST_F(FirmwareLogic, UploadKeepsItsNodeWhateverTheWindowDoesMeanwhile) {
  Start();
  window_.fileToChoose = WriteSrec("image.srec", kFourBytes);
  Type(ctl::kBoardIp, "10.0.0.5");
  dialog().OnClick(ctl::kUploadFirmware);
  // Discover, a reply that selects another node, Tmp Port mode on another port.
  dialog().OnClick(ctl::kDiscover);
  Receive(B({0, 11, 0xBF, 0, 0, 0, 0, 0, 1, 10, 0, 0, 9}), 0x0A000009u);
  dialog().OnTimerTick();
  ASSERT_EQ(dialog().state().fields.targetIp, "10.0.0.9");
  Type(ctl::kTmpPort, "7000");
  dialog().OnClick(ctl::kUseTmpPort);
  ASSERT_TRUE(dialog().state().tmpPortMode);
  transport_.sent.clear();

  for (int tick = 0; tick < 5; ++tick) dialog().OnTimerTick();  // a re-sent BootRequest
  Receive(B({0, 10, 0xD5, 0x03, 0x01, 0xA9, 0, 0, 0, 0, 0, 0}), 0x0A000005u);
  Receive(B({0, 10, 0xD5, 0x03, 0x01, 0xA5, 0, 0, 0, 0, 0, 0}), 0x0A000005u);
  // One BootRequest from the five ticks, one block after the 0xA9 answer and StartProgram after
  // the 0xA5 answer.
  const std::vector<std::uint8_t> expected = {0xA9, 0xA5, 0xA7};
  std::vector<std::uint8_t> subCommands;
  for (const SentDatagram& sent : transport_.sent) {
    // Other traffic may be in the list too, so only job 0xD4, the upload's own frames, is
    // examined. The size test comes first because bytes 2 and 3 are read after it.
    if (sent.bytes.size() < 4 || sent.bytes[2] != 0xD4) continue;
    subCommands.push_back(sent.bytes[3]);
    EXPECT_EQ(sent.address, 0x0A000005u);
    EXPECT_EQ(sent.port, 6454);
  }
  EXPECT_EQ(subCommands, expected);
}

TEST_F(FirmwareLogic, BootRepliesAndErrorsFromAnotherHostAreShownButIgnored) {
  Start();
  window_.fileToChoose = WriteSrec("image.srec", kFourBytes);
  Type(ctl::kBoardIp, "10.0.0.5");
  dialog().OnClick(ctl::kUploadFirmware);
  window_.messages.clear();
  transport_.sent.clear();
  const Ipv4 stranger = 0x0A000006u;
  Receive(B({0, 10, 0xD5, 0x03, 0x01, 0xA9, 0, 0, 0, 0, 0, 0}), stranger);
  // The status line reports the datagram whoever sent it (0xD5 is 213), while the upload state and
  // the outgoing traffic stay as they were.
  EXPECT_EQ(window_.Text(ctl::kStatusLine), "JOB 213, 12 bytes");
  EXPECT_EQ(dialog().upload()->counters().state, UploadState::kWaitBootloader);
  EXPECT_TRUE(transport_.sent.empty());

  Receive(B({0, 10, 0xD5, 0x03, 0x01, 0xA9, 0, 0, 0, 0, 0, 0}), 0x0A000005u);
  ASSERT_EQ(dialog().upload()->counters().state, UploadState::kProgramming);
  // Job 0x99 (153) is an error report. Repeating it from the wrong host would raise errorCount if
  // the sender were not compared with the upload's node.
  for (int i = 0; i < 12; ++i) Receive(B({0, 1, 0x99}), stranger);
  EXPECT_EQ(window_.Text(ctl::kStatusLine), "JOB 153, 3 bytes ---> Error!");
  EXPECT_EQ(dialog().upload()->counters().errorCount, 0);
  Receive(B({0, 10, 0xD5, 0x03, 0x01, 0xA5, 0, 0, 0, 0, 0, 0}), stranger);
  EXPECT_EQ(dialog().upload()->counters().state, UploadState::kProgramming);
  EXPECT_TRUE(window_.messages.empty());
}

TEST_F(FirmwareLogic, ANodeThatRejectsTheImageShowsAFlashError) {
  Start();
  window_.fileToChoose = WriteSrec("image.srec", kFourBytes);
  SetTarget("192.168.0.10");
  dialog().OnClick(ctl::kUploadFirmware);
  Receive(B({0, 10, 0xD5, 0x03, 0x01, 0xA9, 0, 0, 0, 0, 0, 0}));
  Receive(B({0, 10, 0xD5, 0x03, 0x01, 0xA5, 0, 0, 0, 0, 0, 0}));
  window_.messages.clear();
  // StartProgram has gone out by now, and at this stage a single error report from the node ends
  // the upload. It is shown as a warning, unlike the timeout, which uses the error icon.
  Receive(B({0, 1, 0x99}));
  ASSERT_EQ(window_.messages.size(), 1u);
  EXPECT_EQ(window_.messages[0].text, "Flash Erase / Program Error.");
  EXPECT_EQ(window_.messages[0].icon, MessageIcon::kWarning);
  EXPECT_EQ(window_.messages[0].caption, "Pellion Zoridu");
  EXPECT_FALSE(dialog().upload()->InProgress());
  EXPECT_EQ(window_.Text(ctl::kUploadFirmware), "Upload Firmware");
}

}  // namespace
}  // namespace varnok::testing

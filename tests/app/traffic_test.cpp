/*
 * Feeds datagrams to a started dialog and compares two lines of its window. The dump line shows
 * the raw bytes in hex, and the status line sums up a frame when the bytes form one. The lines are
 * preset by hand where a test must tell "left alone" from "emptied".
 */
#include "app/control_ids.h"
#include "app/dialog_fixture.h"

namespace varnok::testing {
namespace {

using Traffic = DialogFixture;

TEST_F(Traffic, StatusAndDumpLines) {
  struct Case {
    Bytes datagram;
    const char* status;  // nullptr: unchanged
    const char* dump;
  };
  // The second byte counts the bytes after it: 00 01 97 has one and passes, 00 05 99 claims five
  // and is a mismatch. The third byte is the job number, so 97 hex shows as 151. Two bytes are too
  // few for a frame and reach only the dump.
  const Case cases[] = {
      {B({0x00, 0x01, 0x97}), "JOB 151, 3 bytes ---> OK!", "00 01 97 "},
      {B({0x00, 0x05, 0x99}), "JOB 153, 3 bytes (JobLen mismatch) ---> Error!", "00 05 99 "},
      {B({0x00, 0x01, 0xC1}), "JOB 193, 3 bytes", "00 01 C1 "},
      // The stop frame from another host is an ordinary frame.
      {B({0x00, 0x01, 0xFF}), "JOB 255, 3 bytes", "00 01 FF "},
      {B({}), nullptr, ""},
      {B({0x12, 0x34}), nullptr, "12 34 "},
  };
  Start();
  for (const Case& c : cases) {
    window_.texts[ctl::kStatusLine] = "before";
    Receive(c.datagram);
    EXPECT_EQ(window_.Text(ctl::kStatusLine), c.status ? c.status : "before");
    EXPECT_EQ(window_.Text(ctl::kDumpLine), c.dump);
  }
}

TEST_F(Traffic, ArtNetIsNeverAJobFrameAndUnknownOpCodesShowOnlyTheDump) {
  Start();
  window_.texts[ctl::kStatusLine] = "before";
  Bytes artnet = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50, 0, 14};
  Receive(artnet);
  EXPECT_EQ(window_.Text(ctl::kStatusLine), "before");
  EXPECT_EQ(window_.Text(ctl::kDumpLine), "41 72 74 2D 4E 65 74 00 00 50 00 0E ");
  // A short ArtPollReply is ignored rather than read past its end.
  Bytes shortReply = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x21, 0, 14, 0, 0, 0, 0, 1, 5};
  Receive(shortReply);
  EXPECT_EQ(window_.Text(ctl::kVersionLine), "");
}

TEST_F(Traffic, DumpIsCappedAt120Bytes) {
  Start();
  Receive(Bytes(5000, 0xAB));
  // Each byte takes three characters, two digits and a space: 120 * 3 = 360.
  EXPECT_EQ(window_.Text(ctl::kDumpLine).size(), 360u);
}

TEST_F(Traffic, SendingAJobFrameEmptiesBothLinesFirst) {
  Start();
  SetTarget("10.0.0.5");
  window_.texts[ctl::kStatusLine] = "JOB 151, 3 bytes ---> OK!";
  window_.texts[ctl::kDumpLine] = "00 01 97 ";
  dialog().OnClick(ctl::kDmxTest);
  EXPECT_EQ(window_.Text(ctl::kStatusLine), "");
  EXPECT_EQ(window_.Text(ctl::kDumpLine), "");
}

TEST_F(Traffic, DatagramsArrivingDuringAReceiverMessageWaitTheirTurn) {
  Start();
  dialog().OnReceiveError(104);
  ASSERT_EQ(window_.MessageTexts(), std::vector<std::string>{"Errore 104"});
  EXPECT_EQ(window_.messages[0].caption, "Varnok");
  // A datagram delivered while a receiver-side box is open runs after it.
  std::string statusWhileOpen = "unset";
  window_.texts[ctl::kStatusLine] = "";
  // The copy starts as "unset", so finding it empty proves both that the callback ran and that the
  // datagram had not been handled yet.
  window_.duringMessage = [&] {
    Receive(B({0x00, 0x01, 0x97}));
    statusWhileOpen = window_.Text(ctl::kStatusLine);
  };
  dialog().OnReceiveError(5);
  EXPECT_EQ(statusWhileOpen, "");
  EXPECT_EQ(window_.Text(ctl::kStatusLine), "JOB 151, 3 bytes ---> OK!");
}

}  // namespace
}  // namespace varnok::testing

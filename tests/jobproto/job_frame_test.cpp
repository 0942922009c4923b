/*
 * Covers the frame shared by the jobs: a big-endian Length, a job code and an optional payload. It
 * checks building and parsing, the rule that recognises the tool's own stop datagram, and the
 * status line made from a received datagram. Parsing doesn't enforce Length; it reports the field
 * as received and needs just the three bytes up to the job code, while the status line is where a
 * wrong Length gets pointed out.
 */
#include "jobproto/job_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnok {
namespace {

TEST(JobFrameTest, SettingsRequestIsThreeBytes) {
  EXPECT_EQ(BuildJobFrame(job::kSettingsRequest, {}), (Bytes{0x00, 0x01, 0xCC}));
}

TEST(JobFrameTest, LengthFieldCountsCodeAndPayload) {
  const Bytes payload(8, 0xAA);
  // Eight payload bytes and the code make Length 9; the two Length bytes bring the frame to 11.
  const Bytes frame = BuildJobFrame(0xD2, payload);
  ASSERT_EQ(frame.size(), 11u);
  EXPECT_EQ(frame[0], 0x00);
  EXPECT_EQ(frame[1], 0x09);
  EXPECT_EQ(frame[2], 0xD2);
  EXPECT_EQ(Bytes(frame.begin() + 3, frame.end()), payload);
}

TEST(JobFrameTest, LengthFieldIsBigEndian) {
  // One payload byte fewer than 0x1234, since the job code is counted too. The two halves differ,
  // so swapped bytes would show.
  const Bytes frame = BuildJobFrame(0xD4, Bytes(0x1234 - 1, 0));
  EXPECT_EQ(frame[0], 0x12);
  EXPECT_EQ(frame[1], 0x34);
}

TEST(JobFrameTest, StopFrame) { EXPECT_EQ(BuildStopFrame(), (Bytes{0x00, 0x01, 0xFF})); }

// Only the tool's own stop, through the loopback from its own port, ends its
// receiver; the same bytes from anyone else are an ordinary frame.
TEST(JobFrameTest, StopDatagramIsOnlyTheToolsOwn) {
  constexpr std::uint16_t kOwnPort = 9999;
  struct Case {
    const char* what;
    Datagram datagram;
    bool stop;
  };
  // The refused rows differ from the first one in the port, the address or the job code, or are
  // too short to have a code. Bytes after the code don't matter, as the longer stop frame shows.
  const Case cases[] = {
      {"own stop", {BuildStopFrame(), kLoopback, kOwnPort}, true},
      {"longer stop frame", {Bytes{0x00, 0x02, 0xFF, 0x00}, kLoopback, kOwnPort}, true},
      {"from another port", {BuildStopFrame(), kLoopback, 6454}, false},
      {"from another address", {BuildStopFrame(), 0x0A000005u, kOwnPort}, false},
      {"another job code", {Bytes{0x00, 0x01, 0xFE}, kLoopback, kOwnPort}, false},
      {"too short for a job code", {Bytes{0x00, 0x01}, kLoopback, kOwnPort}, false},
      {"empty", {Bytes{}, kLoopback, kOwnPort}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsStopDatagram(c.datagram, kOwnPort), c.stop) << c.what;
  }
}

TEST(JobFrameTest, ParseGivesFieldsAndPayload) {
  const Bytes datagram = {0x00, 0x05, 0xC6, 1, 2, 3, 4};
  const auto frame = ParseJobFrame(datagram);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->lengthField, 5);
  EXPECT_EQ(frame->code, 0xC6);
  EXPECT_EQ(Bytes(frame->payload.begin(), frame->payload.end()), (Bytes{1, 2, 3, 4}));
}

TEST(JobFrameTest, ParseKeepsMismatchedLengthAsReceived) {
  const Bytes datagram = {0x01, 0x00, 0x97};
  const auto frame = ParseJobFrame(datagram);
  ASSERT_TRUE(frame.has_value());
  // The field claims 256 bytes while one follows it. The payload is taken from what arrived, so it
  // is empty.
  EXPECT_EQ(frame->lengthField, 0x100);
  EXPECT_TRUE(frame->payload.empty());
}

TEST(JobFrameTest, DatagramsWithoutJobCodeGiveNothing) {
  // Two bytes hold a complete Length field but still no job code.
  for (const Bytes& datagram : {Bytes{}, Bytes{0x00}, Bytes{0x00, 0x01}}) {
    EXPECT_FALSE(ParseJobFrame(datagram).has_value()) << datagram.size();
    EXPECT_FALSE(JobStatusLine(datagram).has_value()) << datagram.size();
  }
}

TEST(JobFrameTest, BuildThenParseRoundTrip) {
  const Bytes payload = {0xA9, 0, 1, 2, 3};
  const Bytes frame = BuildJobFrame(job::kBootCommand, payload);
  const auto view = ParseJobFrame(frame);
  ASSERT_TRUE(view.has_value());
  // Five payload bytes and the code give Length 6, and the frame is 8 bytes.
  EXPECT_EQ(view->lengthField + 2u, frame.size());
  EXPECT_EQ(view->code, job::kBootCommand);
  EXPECT_EQ(Bytes(view->payload.begin(), view->payload.end()), payload);
}

struct StatusLineCase {
  Bytes datagram;
  std::string line;
};

TEST(JobStatusLineTest, Table) {
  // The rest can stay zero, because the line depends on the job code, the datagram's size and the
  // Length field.
  Bytes settingsReply(43, 0);
  settingsReply[1] = 41;
  settingsReply[2] = 0xCD;
  // Codes are printed in decimal, so 0x97 is 151 and 0x99 is 153; these two get a status at the
  // end. The byte count is the datagram's real size, not its Length field.
  const std::vector<StatusLineCase> cases = {
      {{0x00, 0x01, 0x97}, "JOB 151, 3 bytes ---> OK!"},
      {{0x00, 0x01, 0x99}, "JOB 153, 3 bytes ---> Error!"},
      {{0x00, 0x05, 0x99}, "JOB 153, 3 bytes (JobLen mismatch) ---> Error!"},
      {{0x00, 0x01, 0xC1}, "JOB 193, 3 bytes"},
      {settingsReply, "JOB 205, 43 bytes"},
      // Length one more than the datagram allows: the mark comes before the status.
      {{0x00, 0x02, 0x97}, "JOB 151, 3 bytes (JobLen mismatch) ---> OK!"},
      {{0x00, 0x01, 0xFF}, "JOB 255, 3 bytes"},
      // The high byte of the Length field counts too.
      {{0x01, 0x01, 0xC1}, "JOB 193, 3 bytes (JobLen mismatch)"},
  };
  for (const auto& c : cases) {
    // The result is an optional, and an empty one never equals a string, so a missing line fails
    // as well.
    EXPECT_EQ(JobStatusLine(c.datagram), c.line);
  }
}

}  // namespace
}  // namespace varnok

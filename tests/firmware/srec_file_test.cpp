// Whole files: tokens rather than lines, the first failing record ending
// the load, ImageLength, and the messages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "firmware/srec_loader.h"
#include "support/srec_writer.h"
#include "temp_dir.h"

namespace varnok {
namespace {

using srec::S1;
using srec::S2;

// Shared by the tests of whole files. All loads in one test go into the same image_, so a second
// load shows what the loader clears and what it keeps.
class SrecFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }

  SrecLoadResult Load(const std::string& content) {
    return LoadSrecFile(dir_.Write("image.srec", content), image_);
  }
  // 0xFF is the value of a byte that no record has written.
  bool AllFfFrom(std::size_t address) const {
    return std::all_of(image_.bytes.begin() + static_cast<std::ptrdiff_t>(address),
                       image_.bytes.end(), [](std::uint8_t b) { return b == 0xFF; });
  }

  test::TempDir dir_;
  FirmwareImage image_;
};

struct LengthCase {
  std::string content;
  std::int32_t length;
};

// SrecFileTest is an ordinary fixture, so WithParamInterface adds the parameter; the other tests
// keep using the fixture without one.
class ImageLengthTest : public SrecFileTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(ImageLengthTest, RoundsUpToAMultipleOfFourPastTheLastByteThatIsNotFF) {
  EXPECT_EQ(Load(GetParam().content), SrecLoadResult::kLoaded);
  EXPECT_EQ(image_.length, GetParam().length);
}

// The length is the last index that is not 0xFF with its two low bits set, plus one: index 3 gives
// 4, index 4 gives 8. In the record at 0x0100 the last such byte is at 0x0102, which gives 0x104.
// The S3 record holds data but is of a type the loader ignores, so that file gives -1 too.
INSTANTIATE_TEST_SUITE_P(
    Files, ImageLengthTest,
    ::testing::Values(
        LengthCase{S1(0x0000, {0x00}) + "\n", 4}, LengthCase{S1(0x0003, {0x7E}) + "\n", 4},
        LengthCase{S1(0x0004, {0x7E}) + "\n", 8},
        LengthCase{S1(0x0000, {0x01, 0x02, 0x03, 0x04, 0x05}) + "\n", 8},
        // A record ending in 0xFF bytes: they do not count.
        LengthCase{S1(0x0100, {0x01, 0x02, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) + "\n", 0x104},
        LengthCase{S2(0x0FFFFE, {0x00}) + "\n", 0x100000},
        // Records in any order: the highest byte decides.
        LengthCase{S2(0x020000, {0x01}) + "\n" + S1(0x0000, {0x01}) + "\n", 0x20004},
        // Only 0xFF data, or no data records at all: nothing to upload.
        LengthCase{S1(0x0000, {0xFF, 0xFF}) + "\n", -1},
        LengthCase{"S00F000068656C6C6F202020202000003C\nS30A0000000001020304EB\nS9030000FC\n", -1},
        LengthCase{"", -1}, LengthCase{"\n\n  \t\n", -1}));

TEST_F(SrecFileTest, RecordsAreTokensNotLines) {
  // Covers a space, CR LF, blank lines, a tab, a vertical tab and a form feed as separators. The
  // last token is ended by the end of the file alone.
  const std::string content = S1(0x0010, {0xA1}) + " " + S1(0x0020, {0xA2}) + "\r\n\n\n\t" +
                              S2(0x030000, {0xA3}) + "\v\f" + S1(0x0030, {0xA4});  // no newline
  EXPECT_EQ(Load(content), SrecLoadResult::kLoaded);
  EXPECT_EQ(image_.bytes[0x0010], 0xA1);
  EXPECT_EQ(image_.bytes[0x0020], 0xA2);
  EXPECT_EQ(image_.bytes[0x030000], 0xA3);
  EXPECT_EQ(image_.bytes[0x0030], 0xA4);
  EXPECT_EQ(image_.length, 0x030004);
}

TEST_F(SrecFileTest, ARecordWrittenWithSpacesIsAReadError) {
  // The first token is just S1, which is too short for a data record, so the load fails there and
  // never joins the pieces.
  EXPECT_EQ(Load("S1 04 0000 AA 51\n"), SrecLoadResult::kReadError);
  EXPECT_EQ(image_.length, -1);
}

TEST_F(SrecFileTest, TheLaterOfTwoRecordsForOneAddressWins) {
  // The second record starts one byte into the first, so it replaces 0x22 and leaves 0x11 alone.
  EXPECT_EQ(Load(S1(0x0100, {0x11, 0x22}) + "\n" + S1(0x0101, {0x33}) + "\n"),
            SrecLoadResult::kLoaded);
  EXPECT_EQ(image_.bytes[0x0100], 0x11);
  EXPECT_EQ(image_.bytes[0x0101], 0x33);
}

struct FailureCase {
  const char* why;
  std::string badRecord;
  SrecLoadResult result;
  const char* message;
};

class SrecFailureTest : public SrecFileTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SrecFailureTest, TheFirstFailingRecordEndsTheLoad) {
  // A good record on each side of the bad one shows how far the load got.
  const std::string before = S1(0x0000, {0x01, 0x02, 0x03, 0x04});
  const std::string after = S1(0x0200, {0x05});
  EXPECT_EQ(Load(before + "\n" + GetParam().badRecord + "\n" + after + "\n"), GetParam().result);
  EXPECT_EQ(SrecLoadMessage(GetParam().result), GetParam().message);
  // The length stays -1 although data were stored, so a failed load looks like an image with
  // nothing to upload.
  EXPECT_EQ(image_.length, -1);
  EXPECT_EQ(image_.bytes[0x0003], 0x04) << "the records before stay in the image";
  EXPECT_EQ(image_.bytes[0x0200], 0xFF) << "the records after are not read";
}

std::string WithBadChecksum(std::string record) {
  // Swaps the last digit for a different one that is still valid hex, so the record fails on its
  // checksum and not as unreadable.
  record.back() = record.back() == '0' ? '1' : '0';
  return record;
}

// The first record has a correct checksum but only 10 characters, too few to hold data. The
// overflow record would put its single byte at the very last address of the image, which S2 is not
// allowed to reach.
INSTANTIATE_TEST_SUITE_P(
    Files, SrecFailureTest,
    ::testing::Values(FailureCase{"S1 without data", "S1030000FC", SrecLoadResult::kReadError,
                                  "SREC Read Error."},
                      FailureCase{"junk", "S1040010Z0EB", SrecLoadResult::kReadError,
                                  "SREC Read Error."},
                      FailureCase{"overlong", std::string(600, '0'), SrecLoadResult::kReadError,
                                  "SREC Read Error."},
                      FailureCase{"checksum", WithBadChecksum(S1(0x0100, {0x66})),
                                  SrecLoadResult::kChecksumError, "SREC CRC Error."},
                      FailureCase{"overflow", S2(0x0FFFFF, {0x66}), SrecLoadResult::kOverflowError,
                                  "SREC Buffer Overflow Error."}));

TEST_F(SrecFileTest, ARecordFailingItsChecksumHasWrittenItsBytes) {
  // The data are stored before the checksum is compared, and nothing takes them back afterwards.
  // What marks the image as unusable is the length of -1.
  EXPECT_EQ(Load(WithBadChecksum(S1(0x0100, {0x66, 0x77}))), SrecLoadResult::kChecksumError);
  EXPECT_EQ(image_.bytes[0x0100], 0x66);
  EXPECT_EQ(image_.bytes[0x0101], 0x77);
  EXPECT_EQ(image_.length, -1);
}

TEST_F(SrecFileTest, AFileThatCannotBeReadLeavesAnEmptyImage) {
  // The image is dirtied first, so the checks below prove that even a load that cannot open its
  // file resets it.
  image_.bytes[5] = 0x00;
  image_.length = 8;
  EXPECT_EQ(LoadSrecFile(dir_.File("missing.srec"), image_), SrecLoadResult::kCannotOpen);
  EXPECT_EQ(SrecLoadMessage(SrecLoadResult::kCannotOpen), "Unable to read file.");
  EXPECT_EQ(image_.length, -1);
  EXPECT_TRUE(AllFfFrom(0));

  // A path that exists but is not a regular file gets the same answer as a missing one.
  std::filesystem::create_directory(dir_.File("folder.srec"));
  EXPECT_EQ(LoadSrecFile(dir_.File("folder.srec"), image_), SrecLoadResult::kCannotOpen);
  // A FIFO that nobody writes to would be waited on for ever.
  ASSERT_EQ(::mkfifo(dir_.File("pipe.srec").c_str(), 0600), 0);
  EXPECT_EQ(LoadSrecFile(dir_.File("pipe.srec"), image_), SrecLoadResult::kCannotOpen);
  // A device is refused as well; reading /dev/zero would never reach an end.
  EXPECT_EQ(LoadSrecFile("/dev/zero", image_), SrecLoadResult::kCannotOpen);
}

TEST_F(SrecFileTest, AnEmptyPathClearsTheImageWithoutAMessage) {
  image_.bytes[5] = 0x00;
  image_.length = 8;
  image_.chipClass = 3;
  EXPECT_EQ(LoadSrecFile("", image_), SrecLoadResult::kNoPath);
  // Clearing the path is not an error, so its message is empty just like the one for a successful
  // load.
  EXPECT_EQ(SrecLoadMessage(SrecLoadResult::kNoPath), "");
  EXPECT_EQ(SrecLoadMessage(SrecLoadResult::kLoaded), "");
  EXPECT_EQ(image_.length, -1);
  EXPECT_EQ(image_.chipClass, 0);
  EXPECT_TRUE(AllFfFrom(0));
}

TEST_F(SrecFileTest, EveryLoadStartsFromAnEmptyImageButKeepsTheImageCrc) {
  // In the SA06 token 07 is the chip class and CAFEF00D the image CRC. The second load below has
  // no such record, so it shows which of the two values is reset.
  ASSERT_EQ(Load(S1(0x0000, {0x01}) + "\nSA0607CAFEF00D\n"), SrecLoadResult::kLoaded);
  EXPECT_EQ(image_.chipClass, 7);
  EXPECT_EQ(image_.imageCrc, 0xCAFEF00Du);
  ASSERT_EQ(Load(S1(0x0010, {0x02}) + "\n"), SrecLoadResult::kLoaded);
  EXPECT_EQ(image_.bytes[0x0000], 0xFF);
  EXPECT_EQ(image_.bytes[0x0010], 0x02);
  EXPECT_EQ(image_.chipClass, 0);
  EXPECT_EQ(image_.imageCrc, 0xCAFEF00Du) << "only an SA06 record changes it";
  // The only data byte is at 0x10, which rounds up to 0x14; a leftover from the first load would
  // not show here, hence the check of byte 0 above.
  EXPECT_EQ(image_.length, 0x14);
}

TEST_F(SrecFileTest, ALowerCaseFileLoadsLikeItsUpperCaseForm) {
  // Holds one record of each kind that matters here, with letters among the digits: a header, S1,
  // S2, SA06 and a termination record.
  std::string upper = "S00600004844521B\n" + S1(0x0000, {0xAB, 0xCD, 0xEF, 0x0A}) + "\n" +
                      S2(0x01FFFA, {0xFA, 0xCE}) + "\nSA0601ABCDEF01\nS804000000FB\n";
  std::string lower = upper;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  ASSERT_EQ(Load(upper), SrecLoadResult::kLoaded);
  // A copy is needed because the next Load overwrites image_.
  const FirmwareImage fromUpper = image_;
  ASSERT_EQ(Load(lower), SrecLoadResult::kLoaded);
  EXPECT_EQ(image_.bytes, fromUpper.bytes);
  // The last byte is at 0x01FFFB, already the end of a group of four, so the length is one more
  // than that.
  EXPECT_EQ(image_.length, 0x01FFFC);
  EXPECT_EQ(image_.chipClass, 1);
  EXPECT_EQ(image_.imageCrc, 0xABCDEF01u);
}

// Many records with uneven white space, so that tokens straddle every
// position of the reader's chunks; the stream and the file agree.
TEST_F(SrecFileTest, LargeFilesLoadWhateverTheChunkBoundaries) {
  std::mt19937 random(1234);
  Bytes expected(FirmwareImage::kSize, 0xFF);
  std::string content;
  std::int32_t end = 0;
  const char separators[] = {' ', '\n', '\r', '\t'};
  for (std::uint32_t address = 0; address < 0x30000; address += 40) {
    std::vector<std::uint8_t> data(40);
    // The remainder is at most 254. The last byte of the file is therefore never 0xFF, and since
    // addresses and sizes are multiples of 40, end equals the rounded length.
    for (auto& b : data) b = static_cast<std::uint8_t>(random() % 255);  // never 0xFF
    std::copy(data.begin(), data.end(), expected.begin() + address);
    end = static_cast<std::int32_t>(address + data.size());
    // S1 has only four address digits, so it is limited to addresses below 0x10000. Mixing both
    // types varies the token length, 90 characters against 92. The highest S1 record starts at
    // 0xFFF0, so its 40 bytes run on past 0xFFFF.
    content += address < 0x10000 && address % 3 == 0 ? S1(address, data) : S2(address, data);
    // One to four separators after each record keep shifting where the next token starts.
    for (unsigned n = random() % 4 + 1; n > 0; --n) content += separators[random() % 4];
  }
  // Guards the test itself: with less text than this, too few chunk boundaries would be crossed.
  ASSERT_GT(content.size(), 4u * 64 * 1024);
  EXPECT_EQ(Load(content), SrecLoadResult::kLoaded);
  EXPECT_EQ(image_.bytes, expected);
  EXPECT_EQ(image_.length, end);

  // Loading the same text through LoadSrecStream shows that the result does not depend on how the
  // file is opened.
  FirmwareImage fromStream;
  std::istringstream stream(content);
  EXPECT_EQ(LoadSrecStream(stream, fromStream), SrecLoadResult::kLoaded);
  EXPECT_EQ(fromStream.bytes, expected);
  EXPECT_EQ(fromStream.length, end);
}

TEST_F(SrecFileTest, AnOverlongTokenAcrossAChunkBoundaryIsAReadError) {
  // Leaves the token of 1000 zeros with 100 characters before the 64 KiB mark and 900 after it.
  std::string content(64 * 1024 - 100, ' ');
  content += std::string(1000, '0');
  content += "\n" + S1(0x0000, {0x01});
  EXPECT_EQ(Load(content), SrecLoadResult::kReadError);
  // The valid record after the overlong token would have put 0x01 here.
  EXPECT_EQ(image_.bytes[0], 0xFF);
}

}  // namespace
}  // namespace varnok

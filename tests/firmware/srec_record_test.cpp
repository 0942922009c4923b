// One S-record token at a time: the hex digits, the record types, the
// length checks and the order of the checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ostream>
#include <string>

#include "firmware/srec_loader.h"
#include "support/srec_writer.h"

namespace varnok {

// googletest finds this by argument-dependent lookup, so it has to stand in the namespace of
// SrecRecordResult, outside the unnamed one. It prints the address in hex when a comparison fails.
void PrintTo(const SrecRecordResult& result, std::ostream* out) {
  *out << "{error " << static_cast<int>(result.error) << ", address 0x" << std::hex
       << result.address << std::dec << "}";
}

namespace {

using srec::DataRecord;
using srec::S1;
using srec::S2;

SrecRecordResult Loaded(std::int32_t address) { return {SrecRecordError::kNone, address}; }
// What a record gives that is accepted without storing data: no error and address 0. A data record
// stored at address 0 would look the same.
const SrecRecordResult kNoAddress = Loaded(0);
// All three failures report address 0, whatever address the record itself named.
const SrecRecordResult kReadError{SrecRecordError::kRead, 0};
const SrecRecordResult kChecksumError{SrecRecordError::kChecksum, 0};
const SrecRecordResult kOverflowError{SrecRecordError::kOverflow, 0};

std::string Lowered(std::string text) {
  // The lambda takes an unsigned char because std::tolower is undefined for negative values other
  // than EOF.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

TEST(HexByte, AgreesWithTheCLibraryOnEveryPairOfCharacters) {
  for (int high = 0; high < 256; ++high) {
    for (int low = 0; low < 256; ++low) {
      // The terminator is there for strtoul, which reads a string; HexByte gets the two characters
      // alone.
      const char pair[3] = {static_cast<char>(high), static_cast<char>(low), '\0'};
      const bool bothHex = std::isxdigit(high) && std::isxdigit(low);
      const auto value = HexByte(pair[0], pair[1]);
      ASSERT_EQ(value.has_value(), bothHex) << "pair " << high << "," << low;
      // strtoul is asked only about real hex pairs, because it also skips leading white space and
      // accepts a sign, so it would read a space and a 5 as 5.
      if (bothHex) {
        ASSERT_EQ(*value, std::strtoul(pair, nullptr, 16));
      }
    }
  }
}

TEST(HexByte, ReadsEitherCase) {
  EXPECT_EQ(HexByte('0', 'a'), 0x0A);
  EXPECT_EQ(HexByte('0', 'A'), 0x0A);
  EXPECT_EQ(HexByte('f', 'F'), 0xFF);
  EXPECT_EQ(HexByte('G', '0'), std::nullopt);
  EXPECT_EQ(HexByte('0', ' '), std::nullopt);
}

class SrecRecordTest : public ::testing::Test {
 protected:
  // Looks at the data bytes only; the chip class and the image CRC may have changed.
  bool ImageUntouched() const {
    return std::all_of(image_.bytes.begin(), image_.bytes.end(),
                       [](std::uint8_t b) { return b == 0xFF; });
  }
  FirmwareImage image_;
};

TEST_F(SrecRecordTest, S1StoresItsDataAtItsAddress) {
  EXPECT_EQ(ParseSrecRecord(S1(0x1234, {0x01, 0x02, 0xA0}), image_), Loaded(0x1234));
  EXPECT_EQ(image_.bytes[0x1234], 0x01);
  EXPECT_EQ(image_.bytes[0x1235], 0x02);
  EXPECT_EQ(image_.bytes[0x1236], 0xA0);
  // The byte after the data must stay 0xFF, which shows that the checksum is not stored as one
  // more data byte.
  EXPECT_EQ(image_.bytes[0x1237], 0xFF);
}

TEST_F(SrecRecordTest, WellKnownRecordsFromOtherTools) {
  // Records as printed by common toolchains, checksums included.
  EXPECT_EQ(ParseSrecRecord("S111003848656C6C6F20776F726C642E0A0042", image_), Loaded(0x38));
  // The explicit size keeps the final zero byte in the expected string. The count 0x11 is 17: two
  // address bytes, 14 of data and the checksum.
  EXPECT_EQ(std::string(image_.bytes.begin() + 0x38, image_.bytes.begin() + 0x38 + 14),
            std::string("Hello world.\n\0", 14));
  // Header, count and termination records are passed over without an error.
  EXPECT_EQ(ParseSrecRecord("S00F000068656C6C6F202020202000003C", image_), kNoAddress);
  EXPECT_EQ(ParseSrecRecord("S5030003F9", image_), kNoAddress);
  EXPECT_EQ(ParseSrecRecord("S9030000FC", image_), kNoAddress);
}

TEST_F(SrecRecordTest, S2StoresItsDataAtItsAddress) {
  EXPECT_EQ(ParseSrecRecord(S2(0x0ABCDE, {0x55, 0x66}), image_), Loaded(0x0ABCDE));
  EXPECT_EQ(image_.bytes[0x0ABCDE], 0x55);
  EXPECT_EQ(image_.bytes[0x0ABCDF], 0x66);
}

TEST_F(SrecRecordTest, RecordTypesAndHexDigitsInLowerCaseReadLikeUpperCase) {
  FirmwareImage upper;
  // Addresses and data are full of the digits A to F, so that lowering the record changes more
  // than its first letter.
  for (const std::string& record : {S1(0x00FA, {0xAB, 0xCD, 0xEF}), S2(0x0F00AB, {0xFE, 0x0A})}) {
    SCOPED_TRACE(record);
    // Both records go into one image on each side, and the two images are compared once after the
    // loop.
    const SrecRecordResult expected = ParseSrecRecord(record, upper);
    ASSERT_EQ(expected.error, SrecRecordError::kNone);
    EXPECT_EQ(ParseSrecRecord(Lowered(record), image_), expected);
  }
  EXPECT_EQ(image_.bytes, upper.bytes);
}

TEST_F(SrecRecordTest, ChecksumMismatchKeepsTheStoredBytes) {
  std::string record = S1(0x0100, {0x11, 0x22});
  // Any other hex digit will do: the record stays readable and only its sum is wrong.
  record.back() = record.back() == '0' ? '1' : '0';
  EXPECT_EQ(ParseSrecRecord(record, image_), kChecksumError);
  EXPECT_EQ(image_.bytes[0x0100], 0x11);
  EXPECT_EQ(image_.bytes[0x0101], 0x22);
}

TEST_F(SrecRecordTest, S2MayNotReachTheEndOfTheImage) {
  // Address plus size has to stay below 0x100000. One byte at 0x0FFFFF and 16 bytes at 0x0FFFF0
  // both come to exactly that and are refused; one byte at 0x0FFFFE gives 0x0FFFFF and passes.
  EXPECT_EQ(ParseSrecRecord(S2(0x0FFFFF, {0x12}), image_), kOverflowError);
  EXPECT_TRUE(ImageUntouched());
  EXPECT_EQ(ParseSrecRecord(S2(0x0FFFF0, std::vector<std::uint8_t>(16, 0x00)), image_),
            kOverflowError);
  EXPECT_TRUE(ImageUntouched()) << "nothing is written before the overflow test";
  EXPECT_EQ(ParseSrecRecord(S2(0x0FFFFE, {0x12}), image_), Loaded(0x0FFFFE));
  EXPECT_EQ(image_.bytes[0x0FFFFE], 0x12);
  // An address far outside the image must be caught by the same test before anything is written.
  EXPECT_EQ(ParseSrecRecord(S2(0xFFFFFF, {0x12}), image_), kOverflowError);
}

TEST_F(SrecRecordTest, OtherTokensAreIgnored) {
  // Among these are an S3 record with real data, a bare S and an SA05 token. A type the parser
  // does not handle is skipped, never reported, so such a file loads without its data.
  for (const char* token : {"S0030000FC", "S30A0000000001020304EB", "S9030000FC", "S804000000FB",
                            "S", "X1030000FC", "SA05010000000000", "1S0300", ":10000000"}) {
    SCOPED_TRACE(token);
    EXPECT_EQ(ParseSrecRecord(token, image_), kNoAddress);
  }
  EXPECT_TRUE(ImageUntouched());
}

TEST_F(SrecRecordTest, SA06SetsChipClassAndImageCrc) {
  // After SA06 come two digits of chip class and eight of CRC, high byte first. There is no
  // checksum, and the record names no address, so 0 is reported.
  EXPECT_EQ(ParseSrecRecord("SA0601DEADBEEF", image_), kNoAddress);
  EXPECT_EQ(image_.chipClass, 1);
  EXPECT_EQ(image_.imageCrc, 0xDEADBEEFu);
  // Lower case, and characters after the CRC ignored.
  EXPECT_EQ(ParseSrecRecord("sa06021234abcdZZZ", image_), kNoAddress);
  EXPECT_EQ(image_.chipClass, 2);
  EXPECT_EQ(image_.imageCrc, 0x1234ABCDu);
  EXPECT_TRUE(ImageUntouched());
}

struct ReadErrorCase {
  const char* why;
  std::string token;
};

class SrecReadErrorTest : public SrecRecordTest,
                          public ::testing::WithParamInterface<ReadErrorCase> {};

TEST_P(SrecReadErrorTest, IsAReadError) {
  // Copied first, because a token such as SA0601DEADBEEG has a readable chip class before its bad
  // digit. Neither field may change unless the whole record can be read.
  const FirmwareImage before = image_;
  EXPECT_EQ(ParseSrecRecord(GetParam().token, image_), kReadError) << GetParam().token;
  EXPECT_EQ(image_.chipClass, before.chipClass);
  EXPECT_EQ(image_.imageCrc, before.imageCrc);
}

// Positions count from 0 over the whole token, type letters included. The record keeps its length,
// so only the changed character can cause the failure.
std::string WithCharacter(std::string record, std::size_t at, char c) {
  record[at] = c;
  return record;
}

// Characters 2 and 3 are the count, 4 to 7 the address, and the data start at 8, so position 10 is
// the first digit of the second data byte. In the S2 record the address reaches to 9 and the data
// start at 10.
const std::string kGoodS1 = S1(0x2000, {0x10, 0x20, 0x30});  // S1 06 2000 102030 cs
const std::string kGoodS2 = S2(0x012000, {0x10, 0x20});      // S2 06 012000 1020 cs

// The last argument of DataRecord shifts the count. One data byte gives S1 a count of 4, and 2
// less is below the 3 taken by address and checksum, so the data size would be negative. The last
// token is 498 characters of record plus two more, one over the limit tested below.
INSTANTIATE_TEST_SUITE_P(
    Tokens, SrecReadErrorTest,
    ::testing::Values(
        ReadErrorCase{"S1 without data: 10 characters", "S1030000FC"},
        ReadErrorCase{"S1 of 11 characters", "S1040000AAF"},
        ReadErrorCase{"S2 of 13 characters", "S205000000AAF"},
        ReadErrorCase{"S1 written with spaces, first token", "S1"},
        ReadErrorCase{"S1 count needs more data than the token has",
                      DataRecord(1, 0x10, {1, 2}, 1)},
        ReadErrorCase{"S2 count needs more data than the token has",
                      DataRecord(2, 0x10, {1, 2}, 1)},
        ReadErrorCase{"S1 count below 3 would wrap", DataRecord(1, 0x10, {1}, -2)},
        ReadErrorCase{"S2 count below 4 would wrap", DataRecord(2, 0x10, {1}, -2)},
        ReadErrorCase{"junk in the count", WithCharacter(kGoodS1, 3, 'G')},
        ReadErrorCase{"junk in the address", WithCharacter(kGoodS1, 5, 'x')},
        ReadErrorCase{"junk in the S2 address", WithCharacter(kGoodS2, 9, ':')},
        ReadErrorCase{"junk in the data", WithCharacter(kGoodS1, 10, '@')},
        ReadErrorCase{"a control character in the data", WithCharacter(kGoodS2, 11, '\x01')},
        ReadErrorCase{"junk in the checksum", WithCharacter(kGoodS1, kGoodS1.size() - 1, 'g')},
        ReadErrorCase{"junk in the SA06 chip class", "SA06G1DEADBEEF"},
        ReadErrorCase{"junk in the SA06 CRC", "SA0601DEADBEEG"},
        ReadErrorCase{"SA06 of 13 characters", "SA0601DEADBEE"},
        ReadErrorCase{"SA06 alone", "SA06"},
        ReadErrorCase{"a token of 500 characters",
                      S1(0, std::vector<std::uint8_t>(244, 0)) + "00"}));

TEST_F(SrecRecordTest, A499CharacterTokenStillFits) {
  // Count 0xF7: 498 characters of record and one ignored character after it.
  const std::string token = S1(0x0040, std::vector<std::uint8_t>(244, 0x5A)) + "0";
  ASSERT_EQ(token.size(), 499u);
  EXPECT_EQ(ParseSrecRecord(token, image_), Loaded(0x0040));
  // The last of the 244 data bytes, which shows that the longest token is stored in full.
  EXPECT_EQ(image_.bytes[0x0040 + 243], 0x5A);
}

TEST_F(SrecRecordTest, JunkBeforeTheChecksumCannotSlipIntoTheImage) {
  // The old reader took 'G' as 16, so "G0" read as 0x100, that is 0x00: this
  // record passed its checksum and flashed a byte that the file never held.
  std::string record = S1(0x0000, {0x00});
  // Position 8 is the first digit of the only data byte, so the data become G0 while the count,
  // address and checksum stay valid.
  record[8] = 'G';
  EXPECT_EQ(ParseSrecRecord(record, image_), kReadError);
  EXPECT_EQ(image_.bytes[0], 0xFF);
}

}  // namespace
}  // namespace varnok

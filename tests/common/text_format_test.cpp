/*
 * Pins the exact output of the two text builders: the hex dump ends with a space even after its
 * last byte, and formatted text is not cut when it is long.
 */
#include "common/text_format.h"

#include <gtest/gtest.h>

#include <string>

namespace varnok {
namespace {

TEST(HexDump, TwoUpperCaseDigitsAndASpacePerByte) {
  const unsigned char bytes[] = {0x00, 0x01, 0x97};
  EXPECT_EQ(HexDump(bytes, sizeof bytes), "00 01 97 ");
}

TEST(HexDump, EveryNibbleValue) {
  const unsigned char bytes[] = {0x0F, 0xA5, 0xFF, 0x3C};
  EXPECT_EQ(HexDump(bytes, sizeof bytes), "0F A5 FF 3C ");
}

TEST(HexDump, NoBytesGiveEmptyText) {
  const unsigned char bytes[] = {0x55};
  EXPECT_EQ(HexDump(bytes, 0), "");
  // A null pointer is accepted when the length is zero.
  EXPECT_EQ(HexDump(nullptr, 0), "");
}

TEST(Format, FormatsLikePrintf) {
  EXPECT_EQ(Format("Errore %d", 10054), "Errore 10054");
  EXPECT_EQ(Format("%d.%d.%d.%d", 192, 168, 0, 10), "192.168.0.10");
  EXPECT_EQ(Format("%02X:%02X", 0xAB, 0x1), "AB:01");
}

TEST(Format, EmptyResultAndLongResult) {
  EXPECT_EQ(Format("%s", ""), "");
  // With its brackets the result is 1002 characters, so a small fixed buffer would show up as cut
  // text.
  const std::string long_text(1000, 'x');
  EXPECT_EQ(Format("<%s>", long_text.c_str()), "<" + long_text + ">");
}

}  // namespace
}  // namespace varnok

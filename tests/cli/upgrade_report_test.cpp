// The end of varnok-cli upgrade shows a node's firmware as the main window's
// "Fw Ver" line and the rig window's Firmware column do.
#include "cli/upgrade_report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace varnok::cli {
namespace {

// Only the firmware bytes matter here; the rest of the reply keeps its default values.
AutoPatchReply Firmware(std::uint8_t major, std::uint8_t minor) {
  AutoPatchReply reply;
  reply.firmwareMajor = major;
  reply.firmwareMinor = minor;
  return reply;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(UpgradeReport, FirmwareBeforeAndAfterAreWrittenAsTheWindowsWriteThem) {
  struct Case {
    AutoPatchReply before, after;
    const char* table;  // the FIRMWARE cell
    const char* jsonBefore;
    const char* jsonAfter;
  };
  // The major number is hex without padding and the minor is always two hex digits, so bytes 0x12
  // and 0x05 read "12.05", where decimal would give 18 and 5.
  const Case cases[] = {
      {Firmware(1, 0x07), Firmware(1, 0x08), "1.07 -> 1.08", "1.07", "1.08"},
      {Firmware(0x0A, 0x10), Firmware(0x12, 0x05), "A.10 -> 12.05", "A.10", "12.05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    UpgradeRow row;
    row.mac = Mac{0x00, 0x50, 0xC2, 0x00, 0x00, 0x10};
    row.ip = 0x7F000002;
    row.result = rig::UpgradeResult::kOk;
    // One word holds both halves of the version: high byte 0x02 and low byte 0x03 show as "2.03".
    row.bootloader = 0x0203;
    row.before = c.before;
    row.after = c.after;
    // A single row gives two lines, and the row itself is the second, lines[1].
    const std::vector<std::string> lines = Lines(UpgradeTable({row}));
    ASSERT_EQ(lines.size(), 2u);
    // Comparing the tail of the line also requires the firmware cell to come last, with no padding
    // after it.
    EXPECT_EQ(lines[1].substr(lines[1].size() - std::string(c.table).size()), c.table) << lines[1];
    // The spaces on both sides keep "2.03" from matching inside a longer value such as "12.03".
    EXPECT_NE(lines[1].find("  2.03  "), std::string::npos) << "the bootloader: " << lines[1];
    const nlohmann::json json = UpgradeJson({row});
    EXPECT_EQ(json[0]["firmware_before"], c.jsonBefore);
    EXPECT_EQ(json[0]["firmware_after"], c.jsonAfter);
  }
}

}  // namespace
}  // namespace varnok::cli

/*
 * Reports the outcome of an upgrade, as a table for people and as JSON for programs. Both turn
 * versions into text through the same helpers, which return nothing for an unknown version; the
 * table shows that as "-" and the JSON as null.
 */
#include "cli/upgrade_report.h"

#include <algorithm>
#include <cmath>

#include "common/text_format.h"
#include "rig/zoridu/node_json.h"
#include "rig/zoridu/node_record.h"

namespace varnok::cli {

using namespace varnok::rig;
namespace {

using nlohmann::json;

// 0 stands for an unknown version. Otherwise the high byte is the first part and the low byte the
// second: 0x0102 gives 1 and 2.
std::optional<std::string> BootloaderText(std::uint16_t version) {
  if (version == 0) return std::nullopt;
  return VersionText(static_cast<std::uint8_t>(version >> 8u),
                     static_cast<std::uint8_t>(version & 0xFFu));
}

std::optional<std::string> FirmwareText(const std::optional<AutoPatchReply>& reply) {
  if (!reply) return std::nullopt;
  return VersionText(reply->firmwareMajor, reply->firmwareMinor);
}

json OrNull(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

}  // namespace

std::string UpgradeTable(const std::vector<UpgradeRow>& rows) {
  std::vector<std::vector<std::string>> cells = {
      {"NODE", "IP", "RESULT", "SECONDS", "BOOTLOADER", "FIRMWARE"}};
  for (const UpgradeRow& row : rows) {
    cells.push_back({
        row.mac ? MacText(*row.mac) : "-",
        row.ip ? FormatIpv4(*row.ip) : "-",
        ResultName(row.result),
        Format("%.1f", row.seconds),
        BootloaderText(row.bootloader).value_or("-"),
        FirmwareText(row.before).value_or("-") + " -> " + FirmwareText(row.after).value_or("-"),
    });
  }
  std::vector<std::size_t> widths(cells.front().size(), 0);
  for (const auto& line : cells) {
    // widths is sized from the heading, so no row may have more cells than it; each has six.
    for (std::size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
  }
  std::string table;
  for (const auto& line : cells) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      table += line[i];
      // Widths are counted in bytes, with 2 spaces between columns. A "-" in a column 10 wide is
      // followed by 10 - 1 + 2 = 11 spaces; the last column gets none.
      if (i + 1 < line.size()) table += std::string(widths[i] - line[i].size() + 2, ' ');
    }
    table += "\n";
  }
  return table;
}

json UpgradeJson(const std::vector<UpgradeRow>& rows) {
  json all = json::array();
  for (const UpgradeRow& row : rows) {
    json j;
    j["mac"] = row.mac ? json(MacText(*row.mac)) : json(nullptr);
    j["ip"] = row.ip ? json(FormatIpv4(*row.ip)) : json(nullptr);
    j["result"] = ResultName(row.result);
    // Rounded to thousandths: 12.34567 becomes 12345.67, then 12346, then 12.346.
    j["seconds"] = std::round(row.seconds * 1000) / 1000;
    j["bootloader"] = OrNull(BootloaderText(row.bootloader));
    j["bytes"] = row.bytes;
    j["firmware_before"] = OrNull(FirmwareText(row.before));
    j["firmware_after"] = OrNull(FirmwareText(row.after));
    all.push_back(std::move(j));
  }
  // With no rows this is an empty array, not null, because all starts as one.
  return all;
}

}  // namespace varnok::cli

// The tool's tables line up on a terminal whatever their cells hold: names
// with letters past ASCII (two bytes, one column), values longer than a
// column's usual width.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/terminal_output.h"
#include "cli/text_table.h"
#include "common/display_text.h"
#include "rig/zoridu/node_json.h"

namespace varnok::cli {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The terminal column where `word` starts: characters, not bytes, before it.
std::size_t ColumnOf(const std::string& line, const std::string& word) {
  const std::size_t at = line.find(word);
  if (at == std::string::npos) return std::string::npos;
  std::size_t column = 0;
  for (std::size_t i = 0; i < at; ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++column;
  }
  return column;
}

// A universe is Net:Sub-Net:Universe with its number, as the rig window
// shows it; the JSON keeps the number.
TEST(TerminalTableTest, UniversesAreNetSubNetUniverseWithTheirNumber) {
  rig::NodeRecord node;
  node.mac = {0x00, 0x50, 0xC2, 0x00, 0x00, 0x10};
  node.address = 0x7F000002;
  node.settings = SettingsReply{};
  ArtPollReplyInfo poll;
  poll.universe = 0x0105;
  node.poll = poll;
  const auto table = Lines(NodeTable({&node}, {}));
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(ColumnOf(table[1], "1:0:5 (261)"), ColumnOf(table[0], "UNIVERSE")) << table[1];
  EXPECT_NE(NodeListing(node).find("\nuniverse        1:0:5 (261)\n"), std::string::npos)
      << NodeListing(node);
  EXPECT_EQ(rig::NodeJson(node, false)["universe"], 261);
}

TEST(TerminalTableTest, BeforeAndAfterColumnsLineUp) {
  const std::vector<ChangedField> fields = {
      {"short name",
       "B\xC3\xBChne S\xC3\xBC"
       "d",
       "Rack", "ok"},
      {"long name", "x", "\xC3\x84\xC3\x96\xC3\x9C \xC3\xA4\xC3\xB6\xC3\xBC", "ok"},
      {"ip", "10.0.0.7", "not sent: the node did not say its netmask", "DIFFERS (asked 10.0.0.9)"},
      {"a field longer than its column", "-", "1", "ok"},
  };
  const auto lines = Lines(BeforeAndAfterTable(fields, 12));
  ASSERT_EQ(lines.size(), 5u);
  const std::size_t before = ColumnOf(lines[0], "before");
  const std::size_t after = ColumnOf(lines[0], "after");
  const std::vector<std::string> afterValues = {"Rack", "\xC3\x84", "not sent", "1"};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string& line = lines[i + 1];
    SCOPED_TRACE(line);
    EXPECT_EQ(ColumnOf(line, fields[i].before), before);
    EXPECT_EQ(ColumnOf(line, afterValues[i]), after);
    EXPECT_EQ(ColumnOf(line, fields[i].verdict), ColumnOf(lines[1], "ok"));
  }
}

TEST(TerminalTableTest, WidthsAreCharactersAndCutsEndInAnEllipsis) {
  struct Case {
    std::string text;
    std::size_t width;  // characters
    std::size_t limit;
    std::string cut;
  };
  const Case cases[] = {
      {"Rack", 4, 4, "Rack"},
      {"B\xC3\xBChne", 5, 5, "B\xC3\xBChne"},
      {"B\xC3\xBChne", 5, 4, "B\xC3\xBCh\xE2\x80\xA6"},
      {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", 3, 2, "\xE2\x82\xAC\xE2\x80\xA6"},
      {"ab\xFF"
       "cd",
       5, 3, "ab\xE2\x80\xA6"},  // a stray byte is one column
      {"abc", 3, 1, "\xE2\x80\xA6"},
      {"abc", 3, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DisplayWidth(c.text), c.width);
    EXPECT_EQ(CutToWidth(c.text, c.limit), c.cut);
  }
}

TEST(TerminalTableTest, ACellPastItsColumnsLimitIsCutAndTheColumnsStillLineUp) {
  TableLayout layout;
  layout.limits = {6};
  const std::string table = TextTable({{"NAME", "PORTS"},
                                       {"B\xC3\xBChne S\xC3\xBC"
                                        "d links",
                                        "out 0:0:1"},
                                       {"Rack", "in 0:0:2"}},
                                      layout);
  const auto lines = Lines(table);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "B\xC3\xBChne\xE2\x80\xA6  out 0:0:1");
  EXPECT_EQ(ColumnOf(lines[0], "PORTS"), 8u);
  EXPECT_EQ(ColumnOf(lines[1], "out"), 8u);
  EXPECT_EQ(ColumnOf(lines[2], "in"), 8u);
}

// A row with fewer cells (an RDM table's broadcast UID, say) says why in its
// last cell, which runs on and leaves the columns as the full rows make them.
TEST(TerminalTableTest, AShorterRowsLastCellWidensNoColumn) {
  const auto lines = Lines(TextTable({{"PORT", "UID", "LABEL", "SOFTWARE"},
                                      {"1", "7FF0:00010000", "Dimmer", "1.0.0"},
                                      {"1", "FFFF:FFFFFFFF", "not a device (broadcast UID)"}}));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(ColumnOf(lines[1], "1.0.0"), ColumnOf(lines[0], "SOFTWARE"));
  EXPECT_EQ(ColumnOf(lines[0], "SOFTWARE"), ColumnOf(lines[0], "LABEL") + 8);
  EXPECT_EQ(ColumnOf(lines[2], "not a device"), ColumnOf(lines[0], "LABEL"));
}

}  // namespace
}  // namespace varnok::cli

#include "common/display_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace varnok {
namespace {

TEST(Latin1FromUtf8, TypedTextBecomesTheBytesANodeKeepsOrNothing) {
  struct Case {
    const char* typed;
    std::optional<std::string> latin1;
  };
  const Case cases[] = {
      {"Rack 1", std::string("Rack 1")},
      {"", std::string()},
      {"B\xC3\xBChne", std::string("B\xFChne")},      // ü
      {"\xC3\xBF\xC2\xA0", std::string("\xFF\xA0")},  // ÿ and no-break space
      {"Pr\xE2\x82\xAC", std::nullopt},               // € is past U+00FF
      {"\xF0\x9F\x92\xA1", std::nullopt},             // an emoji
      {"B\xFChne", std::nullopt},                     // Latin-1 typed, not UTF-8
      {"\xC3", std::nullopt},                         // a cut sequence
      {"\xC1\xA1", std::nullopt},                     // overlong 'a'
      {"\xED\xA0\x80", std::nullopt},                 // a surrogate
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Latin1FromUtf8(c.typed), c.latin1) << c.typed;
  }
}

TEST(Latin1FromUtf8, ShowsAgainAsTyped) {
  const std::string typed = "Stage \xC3\xA9quipe \xC3\x85";  // équipe Å
  const auto latin1 = Latin1FromUtf8(typed);
  ASSERT_TRUE(latin1);
  EXPECT_EQ(latin1->size(), 14u);
  EXPECT_EQ(DisplayTextFromLatin1(*latin1), typed);
}

}  // namespace
}  // namespace varnok

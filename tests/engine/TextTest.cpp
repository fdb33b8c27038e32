// The text plumbing every format reads with, and how messages show values.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/QuotedText.h"
#include "engine/TextInput.h"

namespace {

using Views = std::vector<std::string_view>;

// Lines come without their line ends; a last line without one is still given, and
// told apart, so that each format decides what it means (cut short, or whole).
TEST(TextInput, LinesFieldsAndWords) {
  engine::LineReader lines("a,b\n\n  f 3   10 \nlast");
  std::vector<std::string> seen;
  std::vector<bool> ended;
  for (std::string_view line; lines.next(line);) {
    seen.emplace_back(line);
    ended.push_back(lines.lineEnded());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a,b", "", "  f 3   10 ", "last"}));
  EXPECT_EQ(ended, (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ(lines.number(), 4);

  EXPECT_EQ(engine::splitFields("a,,b", ","), (Views{"a", "", "b"}));
  EXPECT_EQ(engine::splitFields("", ","), (Views{""}));
  EXPECT_EQ(engine::splitFields("ticks 6, target 1 2", ", "), (Views{"ticks 6", "target 1 2"}));
  EXPECT_EQ(engine::splitWords("  f 3   10 "), (Views{"f", "3", "10"}));

  double value = 0;
  EXPECT_TRUE(engine::parseExact("-0.1", value));
  EXPECT_EQ(value, -0.1);
  for (const std::string_view bad : {"", "1x", " 1", "1e999"})
    EXPECT_FALSE(engine::parseExact(bad, value)) << bad;
}

// A value is shown whole up to 40 bytes, else cut before the character that would
// cross the 40th byte, never inside it; a file name is shown whole.
TEST(QuotedText, CutsLongValuesBetweenCharacters) {
  const std::string forty(40, 'a');
  EXPECT_EQ(engine::quoted(forty), "'" + forty + "'");
  EXPECT_EQ(engine::quoted(forty + "b"), "'" + forty + "...'");
  // "é" is two bytes: at bytes 40 and 41 it would be cut in two, so it goes whole.
  const std::string accent = std::string(39, 'a') + "\xC3\xA9" + "zz";
  EXPECT_EQ(engine::shortened(accent), std::string(39, 'a') + "...");
  EXPECT_EQ(engine::quotedWhole(forty + "/results.csv"), "'" + forty + "/results.csv'");
}

}  // namespace

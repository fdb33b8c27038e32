// The text plumbing every format reads with, and how messages show values.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/Checksum.h"
#include "engine/QuotedText.h"
#include "engine/TextInput.h"

namespace {

using Views = std::vector<std::string_view>;

// Lines come without their line ends, "\n" or "\r\n"; a last line without one is
// still given, and told apart, so that each format decides what it means (cut short,
// or whole).
TEST(TextInput, LinesFieldsAndWords) {
  engine::LineReader lines("a,b\r\n\n  f 3   10 \nlast");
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

// A file is read whole, or refused with a message that names it and says why: never
// a part of it. A stream that does not end (a device, a pipe) is refused once it has
// given more than the limit.
TEST(TextInput, WholeFileOrALoudRefusal) {
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("korvalen-text-test-" + std::to_string(getpid()))).string();
  std::filesystem::create_directory(dir);
  const std::string big(2 * engine::kBytesPerMegabyte + 1, 'x');
  std::ofstream(dir + "/big", std::ios::binary) << big;
  std::ofstream(dir + "/empty", std::ios::binary);
  struct Case {
    std::string path;
    std::size_t limitMegabytes;
    std::string message;  // empty: read whole
  };
  for (const Case& c : {Case{dir, 10, dir + ": is a directory"},
                        Case{dir + "/missing", 10, dir + "/missing: cannot read: No such file or directory"},
                        Case{dir + "/big", 2, dir + "/big: larger than 2 MB"},
                        Case{"/dev/zero", 1, "/dev/zero: larger than 1 MB"}, Case{dir + "/big", 3, ""},
                        Case{dir + "/empty", 1, ""}}) {
    try {
      const std::string text = engine::readWholeFile(c.path, c.limitMegabytes);
      EXPECT_EQ(c.message, "") << c.path;
      EXPECT_EQ(text, c.path == dir + "/big" ? big : "") << c.path;
    } catch (const engine::FileReadError& error) {
      EXPECT_EQ(error.what(), c.message) << c.path;
    }
  }

  // A pipe's bytes come in many pieces, and are put together in order.
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string sent;
  for (int i = 0; sent.size() < 3 * engine::kBytesPerMegabyte; ++i) sent += std::to_string(i) + "\n";
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << sent; });
  const std::string received = engine::readWholeFile(fifo, 10);
  writer.join();
  EXPECT_TRUE(received == sent) << received.size() << " bytes of " << sent.size();
  std::filesystem::remove_all(dir);
}

// CRC-32 as gzip computes it, and the same when the bytes come in parts, even an empty
// part with no data pointer at all (zlib alone would answer 0 for it).
TEST(Checksum, Crc32) {
  EXPECT_EQ(engine::crc32("123456789"), 0xcbf43926u);
  EXPECT_EQ(engine::crc32(""), 0u);
  EXPECT_EQ(engine::crc32("6789", engine::crc32("12345")), 0xcbf43926u);
  EXPECT_EQ(engine::crc32(std::string_view(), engine::crc32("123456789")), 0xcbf43926u);
}

// What reaches a terminal through a message: every character of UTF-8 as it is, the
// control characters and the bytes that are not UTF-8 escaped, so that a value can
// neither cut the message short (NUL), nor move the cursor (CR), nor give the
// terminal an order (ESC, and CSI among the C1 characters).
TEST(QuotedText, EscapesWhatATerminalWouldActOn) {
  const std::pair<std::string_view, std::string> cases[] = {
      {std::string_view("1\0z", 3), "'1\\0z'"},
      {"1\r", "'1\\r'"},
      {"\x1b[2J\x1b[31mred", "'\\x1b[2J\\x1b[31mred'"},
      {"a\tb\nc\x7f", "'a\\tb\\nc\\x7f'"},
      {"\xc2\x9b"
       "31m",
       "'\\xc2\\x9b31m'"},
      {"\xff\xc3(\xed\xa0\x80", "'\\xff\\xc3(\\xed\\xa0\\x80'"},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 ok", "'\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 ok'"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(engine::quoted(text), shown) << shown;
  EXPECT_EQ(engine::quotedWhole(std::string(50, 'a') + "\r"), "'" + std::string(50, 'a') + "\\r'");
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

/*
 * Parses a recording of the desktop program into its events and their totals. readRecording reads
 * the whole file at once and splits it at line ends. The first line must be the magic word and the
 * version. Every later line is blank, a '#' comment, or one event whose words LineReader turns
 * into checked numbers. Each failure throws RecordingError, naming the path, the line and the
 * field.
 */
#include "sim/Recording.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string_view>

#include "sim/QuotedText.h"

namespace sim {

namespace {

// Frames or ticks in one line: far more than a program runs (about 300 years of ticks).
constexpr std::int64_t kMaxCount = 100000000000;

// Splits on spaces only, skipping runs of them, so "f  3 0.5" gives "f", "3" and "0.5"; a tab
// stays inside a word, and no word is ever empty.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  for (std::size_t at = 0;;) {
    at = line.find_first_not_of(' ', at);
    if (at == std::string_view::npos) return out;
    // find gives npos for the last word, and min clamps that to the line's end.
    const std::size_t end = std::min(line.find(' ', at), line.size());
    out.push_back(line.substr(at, end - at));
    at = end;
  }
}

class LineReader {
 public:
  // Keeps a reference to path, so a reader must not outlive the string it was given.
  LineReader(const std::string& path, int line) : path_(path), line_(line) {}

  [[noreturn]] void fail(std::string_view field, const std::string& message) const {
    throw RecordingError(path_ + ":" + std::to_string(line_) + ": " + std::string(field) + ": " + message);
  }

  double number(std::string_view field, std::string_view text) const {
    double value = 0;
    // Refuses trailing characters, an out-of-range value such as "1e400", and "inf" or "nan",
    // which parse but are not finite.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
      fail(field, quoted(text) + " is not a finite number");
    return value;
  }

  std::int64_t count(std::string_view field, std::string_view text) const {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Accepts plain digits from 1 up only: "0", "-2", "+2" and "3x" all fail.
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > kMaxCount)
      fail(field, quoted(text) + " is not a whole number from 1 to " + std::to_string(kMaxCount));
    return value;
  }

 private:
  const std::string& path_;
  int line_;
};

}  // namespace

Recording readRecording(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw RecordingError(path + ": cannot read the recording");
  std::ostringstream whole;
  whole << in.rdbuf();
  if (in.bad()) throw RecordingError(path + ": cannot read the recording");
  const std::string text = whole.str();

  Recording recording;
  recording.path = path;
  int lineNumber = 0;
  bool headerSeen = false;
  // Lines are counted from 1 at the header, so messages give the file's own line numbers.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    // A last line without its line end was being written when the program stopped.
    if (end == std::string::npos) {
      recording.unfinishedLastLine = true;
      break;
    }
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    ++lineNumber;
    const LineReader reader(path, lineNumber);
    const auto w = words(line);

    if (!headerSeen) {
      if (w.size() != 2 || w[0] != kRecordingMagic)
        reader.fail("header", "not a korvalen recording (expected '" + std::string(kRecordingMagic) + " " +
                                  std::to_string(kRecordingVersion) + "')");
      // Compared as text, so a version written with a leading zero is refused.
      if (w[1] != std::to_string(kRecordingVersion))
        reader.fail("version", quoted(w[1]) + " is not a version this program reads (" +
                                   std::to_string(kRecordingVersion) + ")");
      headerSeen = true;
      continue;
    }
    // A '#' starts a comment only after the header. Words are never empty, so front() always has a
    // character.
    if (w.empty() || w[0].front() == '#') continue;

    RecordedEvent event{};
    auto expect = [&](std::size_t fields, const char* form) {
      if (w.size() != fields) reader.fail(w[0], "expected '" + std::string(form) + "'");
    };
    if (w[0] == "f") {
      expect(3, "f COUNT V");
      event = {RecordedEvent::kFrames, reader.count("COUNT", w[1]), reader.number("V", w[2]), 0};
      recording.frames += event.count;
    } else if (w[0] == "t") {
      expect(2, "t COUNT");
      event = {RecordedEvent::kTicks, reader.count("COUNT", w[1]), 0, 0};
      recording.ticks += event.count;
    } else if (w[0] == "x") {
      expect(3, "x XD YD");
      event = {RecordedEvent::kTarget, 1, reader.number("XD", w[1]), reader.number("YD", w[2])};
      ++recording.targetMoves;
    } else if (w[0] == "r") {
      // Takes "r" alone or with one sender word, which is not kept.
      if (w.size() > 2) reader.fail("r", "expected 'r SENDER'");
      event = {RecordedEvent::kReset, 1, 0, 0};
      ++recording.resets;
    } else {
      reader.fail("event", "unknown event " + quoted(w[0]) + " (expected f, x, r or t)");
    }
    recording.events.push_back(event);
  }
  // Reached for a file with no bytes, and also for one whose only line has no line end.
  if (!headerSeen) throw RecordingError(path + ":1: header: the recording is empty");
  return recording;
}

}  // namespace sim

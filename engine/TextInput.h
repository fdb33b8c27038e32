#pragma once

// Reading the program's text files: every format (the scenario, the recording, the
// log, the sweep's results) reads its file whole, walks its lines and splits them into
// fields with these, and reads its numbers exactly.

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/QuotedText.h"
#include "engine/RunInputs.h"

namespace engine {

/// A file that cannot be read whole: what() is "PATH: REASON", reason() the part
/// after the name: "is a directory", "cannot read: <the system's reason>" or
/// "larger than N MB".
class FileReadError : public std::runtime_error {
 public:
  FileReadError(const std::string& path, const std::string& reason)
      : std::runtime_error(path + ": " + reason), reason_(reason) {}
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

/// Bytes in a megabyte, as the limits of the files are stated.
constexpr std::size_t kBytesPerMegabyte = 1000000;

/// The whole content of the file at `path`, byte for byte, refused when larger than
/// `limitMegabytes`: a regular file by its size before reading, anything else (a pipe,
/// a device that never ends) once that much has come. Throws FileReadError, never a
/// shortened text: a read that fails, or memory that runs out, says so.
std::string readWholeFile(const std::string& path, std::size_t limitMegabytes);

/// readWholeFile(), with its error turned into the format's own (an exception type
/// made from a message).
template <class FormatError>
std::string readWholeFileAs(const std::string& path, std::size_t limitMegabytes) {
  try {
    return readWholeFile(path, limitMegabytes);
  } catch (const FileReadError& error) {
    throw FormatError(error.what());
  }
}

/// The lines of a text, one after the other, without their line ends: '\n', or
/// "\r\n" as a file edited on another system has them (a '\r' that ends a line is
/// never part of it). A last line without its line end is still given; lineEnded()
/// tells it apart.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  /// The next line into `line`; false when the text is over.
  bool next(std::string_view& line) {
    if (start_ >= text_.size()) return false;
    const std::size_t end = text_.find('\n', start_);
    ended_ = end != std::string_view::npos;
    const std::size_t stop = ended_ ? end : text_.size();
    line = text_.substr(start_, stop - start_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start_ = stop + 1;
    ++number_;
    return true;
  }

  /// Number of the last line given, from 1; 0 before the first.
  int number() const { return number_; }
  /// Whether the last line given ended with its line end.
  bool lineEnded() const { return ended_; }

 private:
  std::string_view text_;
  std::size_t start_ = 0;
  int number_ = 0;
  bool ended_ = true;
};

/// The fields of `text` between the separators: "a,,b" gives "a", "", "b"; a text
/// without a separator, even an empty one, is one field.
std::vector<std::string_view> splitFields(std::string_view text, std::string_view separator);

/// The words of a line: the fields between runs of spaces, none of them empty.
std::vector<std::string_view> splitWords(std::string_view line);

/// The whole of `text` as a number of type T (an integer, a float or a double, read as
/// std::from_chars reads it: "nan", "inf" and "-inf" included); false when the text is
/// empty, is not such a number, has more after it or is out of the type's range.
template <class T>
bool parseExact(std::string_view text, T& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

/// Reads the fields of one line of a file, and fails naming the file, the line and
/// the field, as the format's exception: "FILE:LINE: FIELD: what is wrong". Every
/// format with such messages (a scenario, a recording) reads its fields with it.
template <class FormatError>
class FieldReader {
 public:
  FieldReader(const std::string& path, int line) : path_(path), line_(line) {}

  [[noreturn]] void fail(std::string_view field, const std::string& message) const {
    throw FormatError(path_ + ":" + std::to_string(line_) + ": " + std::string(field) + ": " + message);
  }

  /// A finite number from `low` to `high`, `range` telling them in the message; a text
  /// that is no finite number is refused with `notNumber` (" is not a number").
  double number(std::string_view field, std::string_view text, double low, double high,
                const std::string& range, std::string_view notNumber) const {
    double value = 0;
    if (!parseExact(text, value) || !std::isfinite(value)) fail(field, quoted(text) + std::string(notNumber));
    if (value < low || value > high) fail(field, quoted(text) + " is out of range (" + range + ")");
    return value;
  }

  /// A value of a run's input, within its range (RunInputs.h).
  double number(std::string_view field, std::string_view text, const RunInput& input) const {
    return number(field, text, input.low, input.high, rangeText(input), " is not a number");
  }

  /// A whole value of a run's input, within its range.
  std::int64_t whole(std::string_view field, std::string_view text, const RunInput& input) const {
    std::int64_t value = 0;
    if (const ValueProblem problem = readWhole(input, text, value); problem != ValueProblem::kNone)
      fail(field, problemText(input, problem, quoted(text)));
    return value;
  }

 private:
  const std::string& path_;
  int line_;
};

}  // namespace engine

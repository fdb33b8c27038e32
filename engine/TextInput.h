#pragma once

// Reading the program's text files: every format (the scenario, the recording, the
// log, the sweep's results) reads its file whole, walks its lines and splits them into
// fields with these, and reads its numbers exactly.

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace engine {

/// The whole content of the file at `path`, byte for byte; nothing when it cannot be
/// opened or read. The caller says which file in its own message.
std::optional<std::string> readWholeFile(const std::string& path);

/// The lines of a text, one after the other, without their line ends ('\n'). A last
/// line without its line end is still given; lineEnded() tells it apart.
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

}  // namespace engine

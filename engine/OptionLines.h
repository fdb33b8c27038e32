#pragma once

// Files of one option a line, as a condition set and a sensor profile are written:
// the option's name without its dashes, a space, and its value as the option takes it.

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/QuotedText.h"
#include "engine/TextInput.h"

namespace engine {

/// Reads the file at `path` (at most `limitMegabytes`), one option a line; empty lines
/// and lines starting with '#' are left out. For each line, read("--NAME", value,
/// known) reads the value and returns what is wrong with it, setting `known` false for
/// a name it does not take. `what` names a line's item ("condition"), `expected` lists
/// the names taken. Throws Error, "PATH:LINE: what is wrong".
template <class Error, class Read>
void readOptionLines(const std::string& path, std::size_t limitMegabytes, std::string_view what,
                     std::string_view expected, Read&& read) {
  const std::string text = readWholeFileAs<Error>(path, limitMegabytes);
  LineReader lines(text);
  for (std::string_view line; lines.next(line);) {
    const auto words = splitWords(line);
    if (words.empty() || words[0].front() == '#') continue;
    const std::string where = path + ":" + std::to_string(lines.number()) + ": ";
    // A scenario's header: the changes over time that such a file does not hold.
    if (line.rfind("time,", 0) == 0)
      throw Error(where + "a scenario's header, not a " + std::string(what) + ": give the file with --scenario");
    if (words.size() != 2)
      throw Error(where + "expected a " + std::string(what) + " and its value, got " + quoted(line));
    const std::string option = "--" + std::string(words[0]);
    bool known = false;
    const std::string problem = read(std::string_view(option), words[1], known);
    if (!known)
      throw Error(where + "unknown " + std::string(what) + " " + quoted(words[0]) + " (expected " +
                  std::string(expected) + ")");
    if (!problem.empty()) throw Error(where + std::string(words[0]) + ": " + problem);
  }
}

}  // namespace engine

#include "engine/PilotLines.h"

#include <algorithm>

#include "engine/QuotedText.h"

namespace engine {

namespace {

// The key, then the value after one space unless it is empty.
std::string keyed(std::string_view key, std::string_view value, const PilotLineFormat& format) {
  std::string line(key);
  if (value.empty()) return line;
  line += ' ';
  if (format.escaped)
    line += escapedOnOneLine(value);
  else
    line += value;
  return line;
}

bool startsWith(std::string_view line, std::string_view key) { return line.substr(0, key.size()) == key; }

// Whether the text is a SHA-256 as the lines hold it: 64 lower-case hexadecimal digits.
bool isHash(std::string_view text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Whether the text holds a control character (C0 or DEL), which no pilot's file name
// or arguments may hold.
bool holdsControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

}  // namespace

std::string pilotFileLine(const PilotIdentity& pilot, const PilotLineFormat& format) {
  return keyed(format.fileKey, pilot.file, format);
}

std::string pilotHashLine(const PilotIdentity& pilot, const PilotLineFormat& format) {
  return keyed(format.hashKey, pilot.fileHash, format);
}

std::string pilotArgsLine(const PilotIdentity& pilot, const PilotLineFormat& format) {
  return keyed(format.argsKey, pilot.args, format);
}

bool isPilotLine(std::string_view line, const PilotLineFormat& format) {
  return startsWith(line, format.fileKey) || startsWith(line, format.hashKey) ||
         startsWith(line, format.argsKey);
}

std::string readPilotLine(std::string_view line, PilotLine which, const PilotLineFormat& format,
                          PilotIdentity& pilot) {
  const std::string_view key = which == PilotLine::kFile   ? format.fileKey
                               : which == PilotLine::kHash ? format.hashKey
                                                           : format.argsKey;
  const char* const what = which == PilotLine::kFile   ? "the pilot's file"
                           : which == PilotLine::kHash ? "the SHA-256 of the pilot's file"
                                                       : "the pilot's arguments";
  // Its key, then nothing or one space and the value.
  const std::string_view rest = line.substr(std::min(key.size(), line.size()));
  if (!startsWith(line, key) || (!rest.empty() && rest[0] != ' '))
    return "expected " + std::string(what) + " ('" + std::string(key) + " ...')";
  const std::string_view text = rest.empty() ? rest : rest.substr(1);
  if (!rest.empty() && text.empty()) return std::string(what) + " is empty after its key";

  // The value, unescaped where the format escapes it.
  std::string value(text);
  if (format.escaped && !unescapedFromOneLine(text, value))
    return std::string(what) + " " + quoted(text) + " holds a '\\' that escapes nothing";
  if (holdsControl(value))
    return std::string(what) + " " + quoted(value) +
           " holds a control character, which no pilot's file name or arguments may";
  if (which == PilotLine::kFile && value.empty()) return std::string(what) + " is missing";
  if (which == PilotLine::kHash && !isHash(value))
    return std::string(what) + " " + quoted(value) + " is not 64 lower-case hexadecimal digits";
  (which == PilotLine::kFile ? pilot.file : which == PilotLine::kHash ? pilot.fileHash : pilot.args) = value;
  return {};
}

}  // namespace engine

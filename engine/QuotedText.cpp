#include "engine/QuotedText.h"

#include <algorithm>
#include <cstddef>

namespace engine {

namespace {

// Bytes of a value that a message shows at most.
constexpr std::size_t kMaxShown = 40;

// Bytes of the UTF-8 character that starts at text[at], its code point in `code`; 0
// when the bytes there are not one (a stray continuation byte, a sequence cut short,
// an overlong form, a surrogate, a value beyond U+10FFFF).
std::size_t utf8Character(std::string_view text, std::size_t at, char32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t size = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + size > text.size()) return 0;
  for (std::size_t i = 1; i < size; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[size] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return size;
}

// A byte as "\xHH".
void appendEscapedByte(std::string& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xF];
}

// Up to `limit` bytes of `text` as a terminal may show them: every character of UTF-8
// as it is, except the control characters (C0, DEL and the C1 range, which a terminal
// would act on), which are escaped as C writes them ("\0", "\r", "\x1b"), like every
// byte that is not UTF-8; cut before a character that would cross the limit, and
// "..." after a cut.
std::string shown(std::string_view text, std::size_t limit) {
  std::string out;
  out.reserve(std::min(text.size(), limit) + 3);
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t code = 0;
    std::size_t size = utf8Character(text, at, code);
    if (at + (size == 0 ? 1 : size) > limit) break;
    if (size == 0) {
      appendEscapedByte(out, static_cast<unsigned char>(text[at]));
      size = 1;
    } else if (code == 0) {
      out += "\\0";
    } else if (code == '\t') {
      out += "\\t";
    } else if (code == '\n') {
      out += "\\n";
    } else if (code == '\r') {
      out += "\\r";
    } else if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
      for (std::size_t i = 0; i < size; ++i) appendEscapedByte(out, static_cast<unsigned char>(text[at + i]));
    } else {
      out.append(text.substr(at, size));
    }
    at += size;
  }
  if (at < text.size()) out += "...";
  return out;
}

// The text in single quotes (built by appending, which compilers see through best).
std::string inQuotes(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  out += text;
  out += '\'';
  return out;
}

}  // namespace

std::string shortened(std::string_view text) { return shown(text, kMaxShown); }

std::string quoted(std::string_view text) { return inQuotes(shortened(text)); }

std::string quotedWhole(std::string_view text) { return inQuotes(escaped(text)); }

std::string escaped(std::string_view text) { return shown(text, text.size()); }

std::string shownWhole(std::string_view text) { return shown(text, text.size()); }

std::string escapedOnOneLine(std::string_view value) {
  std::string out;
  for (const char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

bool unescapedFromOneLine(std::string_view text, std::string& value) {
  value.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      value += text[i];
      continue;
    }
    if (++i == text.size() || (text[i] != '\\' && text[i] != 'n')) return false;
    value += text[i] == 'n' ? '\n' : '\\';
  }
  return true;
}

}  // namespace engine

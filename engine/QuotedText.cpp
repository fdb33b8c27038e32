#include "engine/QuotedText.h"

#include <cstddef>

namespace engine {

namespace {

// Bytes of a value that a message shows at most.
constexpr std::size_t kMaxShown = 40;

// The text in single quotes (built by appending, which compilers see through best).
std::string inQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  out += text;
  out += '\'';
  return out;
}

}  // namespace

std::string shortened(std::string_view text) {
  if (text.size() <= kMaxShown) return std::string(text);
  // Back up over UTF-8 continuation bytes, so that the cut falls between characters.
  std::size_t cut = kMaxShown;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  std::string out(text.substr(0, cut));
  out += "...";
  return out;
}

std::string quoted(std::string_view text) { return inQuotes(shortened(text)); }

std::string quotedWhole(std::string_view text) { return inQuotes(text); }

}  // namespace engine

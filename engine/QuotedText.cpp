#include "engine/QuotedText.h"

#include <cstddef>

namespace engine {

namespace {

// Bytes of a value that a message shows at most.
constexpr std::size_t kMaxShown = 40;

}  // namespace

std::string shortened(std::string_view text) {
  if (text.size() <= kMaxShown) return std::string(text);
  // Back up over UTF-8 continuation bytes, so that the cut falls between characters.
  std::size_t cut = kMaxShown;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

std::string quoted(std::string_view text) { return "'" + shortened(text) + "'"; }

std::string quotedWhole(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace engine

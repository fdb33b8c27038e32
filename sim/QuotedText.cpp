#include "sim/QuotedText.h"

#include <cstddef>

namespace sim {

namespace {

// Bytes of a value that a message shows at most.
constexpr std::size_t kMaxQuoted = 40;

}  // namespace

std::string quoted(std::string_view text) {
  std::string out;
  out += '\'';
  if (text.size() <= kMaxQuoted) {
    out += text;
  } else {
    // Back up over UTF-8 continuation bytes, so that the cut falls between characters.
    std::size_t cut = kMaxQuoted;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    out += text.substr(0, cut);
    out += "...";
  }
  out += '\'';
  return out;
}

}  // namespace sim

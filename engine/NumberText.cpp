#include "engine/NumberText.h"

#include <algorithm>
#include <charconv>

namespace engine {

namespace {
// Longest text either form can give for a double, with room to spare.
constexpr int kMaxNumberText = 400;
// The text without its minus sign when every digit is 0: -0 and a small negative
// value rounded away read "0", "0.00" as a reader expects.
std::string withoutNegativeZero(const char* text, const char* end) {
  if (text != end && *text == '-' && std::all_of(text + 1, end, [](char c) { return c == '0' || c == '.'; }))
    ++text;
  return std::string(text, end);
}

}  // namespace

std::string fixed(double value, int decimals) {
  char text[kMaxNumberText];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
  return withoutNegativeZero(text, end);
}

std::string shortest(double value) {
  char text[kMaxNumberText];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr;
  return withoutNegativeZero(text, end);
}

}  // namespace engine

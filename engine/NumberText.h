#pragma once

#include <charconv>
#include <cstddef>
#include <string>

namespace engine {

// Number texts for the summary, the table and the plot, independent of the locale.
// Neither ever reads "-0": a value that shows as zero shows without a sign.

/// Fixed-point text with the given number of decimals: fixed(6.518, 2) is "6.52".
std::string fixed(double value, int decimals);

/// The shortest text in fixed-point notation that reads back to the same double:
/// shortest(0.1) is "0.1", shortest(1e5) is "100000" (never an exponent).
std::string shortest(double value);

/// Room for a round-trip text: a double's takes at most 24 characters.
constexpr std::size_t kMaxRoundTripText = 32;

/// Writes at `at` the shortest text that reads back to the same value of its type (a
/// float, a double or a whole number), as every file of the program writes its
/// numbers: "0.1" for 0.1f, "1e+20", "nan", "inf", "-0". Returns its end; `at` must
/// have room for kMaxRoundTripText bytes.
template <class T>
char* writeRoundTrip(char* at, T value) {
  return std::to_chars(at, at + kMaxRoundTripText, value).ptr;
}

/// The same text, appended to `out`.
template <class T>
void appendRoundTrip(std::string& out, T value) {
  char text[kMaxRoundTripText];
  out.append(text, writeRoundTrip(text, value));
}

/// The same text, alone.
template <class T>
std::string roundTrip(T value) {
  std::string out;
  appendRoundTrip(out, value);
  return out;
}

}  // namespace engine

#include "platform/Random.h"

#include <cstdint>

namespace platform {
namespace {

// The state starts at 1 and is advanced once by the 32-bit step S * 22695477 + 1.
constexpr std::uint64_t kStartState = std::uint32_t(1u * 22695477u + 1u);

// Each draw: S <- S * (346 * 2^32 + 20021) + 1, modulo 2^64.
constexpr std::uint64_t kMultiplier = (std::uint64_t{346} << 32) + 20021u;
constexpr std::uint64_t kIncrement = 1;

// One state per thread, set by a constant: reading it costs what a global's would.
thread_local std::uint64_t state = kStartState;

}  // namespace

int nextRandom() {
  state = state * kMultiplier + kIncrement;
  // Bits 32 to 62 of the new state.
  return int((state >> 32) & 0x7fffffffu);
}

void resetRandom() { state = kStartState; }

void skipRandom(std::uint64_t n) {
  // A draw is the map S -> a S + c; n draws are that map applied n times, again of
  // the form S -> A S + C. Square the map for each bit of n and apply the squares of
  // the bits that are set.
  std::uint64_t a = kMultiplier, c = kIncrement;  // the map applied 2^bit times
  std::uint64_t bigA = 1, bigC = 0;               // the maps of the bits so far
  for (; n > 0; n >>= 1) {
    if (n & 1) {
      bigA *= a;
      bigC = bigC * a + c;
    }
    c *= a + 1;
    a *= a;
  }
  state = bigA * state + bigC;
}

}  // namespace platform

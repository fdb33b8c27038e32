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
// The initial-exec model keeps that true where the boat is built into a module that
// is loaded at run time (the Python module), whose default would be a call per access.
[[gnu::tls_model("initial-exec")]] thread_local std::uint64_t state = kStartState;

}  // namespace

int nextRandom() {
  state = state * kMultiplier + kIncrement;
  // Bits 32 to 62 of the new state.
  return int((state >> 32) & 0x7fffffffu);
}

void resetRandom() { state = kStartState; }

void skipRandom(std::uint64_t n) { state = RandomJump(n)(state); }

RandomJump::RandomJump(std::uint64_t n) {
  // A draw is the map S -> a S + c; n draws are that map applied n times, again of
  // the form S -> A S + C. Square the map for each bit of n and apply the squares of
  // the bits that are set.
  std::uint64_t squareA = kMultiplier, squareC = kIncrement;  // the map applied 2^bit times
  for (; n > 0; n >>= 1) {
    if (n & 1) {
      a *= squareA;
      c = c * squareA + squareC;
    }
    squareC *= squareA + 1;
    squareA *= squareA;
  }
}

std::uint64_t randomState() { return state; }

void setRandomState(std::uint64_t s) { state = s; }

}  // namespace platform

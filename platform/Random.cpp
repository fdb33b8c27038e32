#include "platform/Random.h"

#include <cstdint>

namespace platform {
namespace {

// One sequence per thread, set by a constant. The initial-exec model keeps its access
// as cheap as a global's where the platform is built into a module that is loaded at
// run time (the Python module), whose default would be a call per access.
[[gnu::tls_model("initial-exec")]] thread_local RandomSequence sequence;

}  // namespace

RandomSequence& programRandom() { return sequence; }

RandomJump::RandomJump(std::uint64_t n) {
  // A draw is the map S -> a S + c; n draws are that map applied n times, again of
  // the form S -> A S + C. Square the map for each bit of n and apply the squares of
  // the bits that are set.
  std::uint64_t squareA = RandomSequence::kMultiplier;  // the map applied 2^bit times
  std::uint64_t squareC = RandomSequence::kIncrement;
  for (; n > 0; n >>= 1) {
    if (n & 1) {
      a *= squareA;
      c = c * squareA + squareC;
    }
    squareC *= squareA + 1;
    squareA *= squareA;
  }
}

}  // namespace platform

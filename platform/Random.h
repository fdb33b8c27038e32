#pragma once

#include <cstdint>

// The program's pseudo-random sequence. It is the same at every start and never
// reseeded: the dynamics step draws its gust from it and the boat drawing draws the
// wind arrow's flicker from it, so the window's steps and drawings share (and shift)
// the same sequence.
//
// A sequence is a value (RandomSequence): a run keeps one of its own, copies with it
// and is restored with it. The window's is its run's: its frames and its ticks draw
// from that one sequence.
namespace platform {

// n draws as one map of the state, S -> a S + c modulo 2^64: built once in O(log n)
// steps, it then moves any state on by n values in one multiplication.
struct RandomJump {
  std::uint64_t a = 1;  ///< Factor of the map
  std::uint64_t c = 0;  ///< Increment of the map

  explicit RandomJump(std::uint64_t n);
  std::uint64_t operator()(std::uint64_t state) const { return a * state + c; }
};

// One pseudo-random sequence, from its start-up state on.
class RandomSequence {
 public:
  // The state starts at 1 and is advanced once by the 32-bit step S * 22695477 + 1.
  static constexpr std::uint64_t kStartState = std::uint32_t(1u * 22695477u + 1u);
  // Each draw: S <- S * (346 * 2^32 + 20021) + 1, modulo 2^64.
  static constexpr std::uint64_t kMultiplier = (std::uint64_t{346} << 32) + 20021u;
  static constexpr std::uint64_t kIncrement = 1;

  RandomSequence() = default;
  explicit RandomSequence(std::uint64_t state) : state_(state) {}

  // Next value of the sequence, from 0 to 2^31 - 1.
  int next() {
    state_ = state_ * kMultiplier + kIncrement;
    // Bits 32 to 62 of the new state.
    return int((state_ >> 32) & 0x7fffffffu);
  }

  // Moves the sequence on by n values, as n calls of next() would, in O(log n) steps.
  void skip(std::uint64_t n) { state_ = RandomJump(n)(state_); }

  // Moves the sequence on by the draws of a jump made once.
  void jump(const RandomJump& draws) { state_ = draws(state_); }

  std::uint64_t state() const { return state_; }
  void setState(std::uint64_t state) { state_ = state; }

  friend bool operator==(const RandomSequence&, const RandomSequence&) = default;

 private:
  std::uint64_t state_ = kStartState;
};

// The calling thread's sequence: the one Python's korvalen.random moves and a boat
// stepped by hand draws from. Each thread starts its own where every sequence starts.
RandomSequence& programRandom();

// Next value of programRandom().
inline int nextRandom() { return programRandom().next(); }

// Puts programRandom() back to its start-up state. For tests and tools only.
inline void resetRandom() { programRandom() = RandomSequence(); }

// Moves programRandom() on by n values. For tools only.
inline void skipRandom(std::uint64_t n) { programRandom().skip(n); }

}  // namespace platform

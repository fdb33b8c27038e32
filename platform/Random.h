#pragma once

#include <cstdint>

// The program's pseudo-random sequence. It is the same at every start and never
// reseeded: the dynamics step draws its gust from it and the boat drawing draws the
// wind arrow's flicker from it, so both share (and shift) the same sequence.
//
// Each thread has a sequence of its own, which starts where every sequence starts.
// The desktop program draws only on its user-interface thread, so for it there is
// one sequence; korvalen-sim's sweep workers each position their own.
namespace platform {

// Next value of the sequence, from 0 to 2^31 - 1.
int nextRandom();

// Puts the sequence back to its start-up state. For tests and tools only.
void resetRandom();

// Moves the sequence on by n values, as n calls of nextRandom() would, in O(log n)
// steps. For tools only.
void skipRandom(std::uint64_t n);

// n draws as one map of the state, S -> a S + c modulo 2^64: built once in O(log n)
// steps, it then moves any state on by n values in one multiplication.
struct RandomJump {
  std::uint64_t a = 1;  ///< Factor of the map
  std::uint64_t c = 0;  ///< Increment of the map

  explicit RandomJump(std::uint64_t n);
  std::uint64_t operator()(std::uint64_t state) const { return a * state + c; }
};

// This thread's state, and setting it. One thread can then step several boats that
// each keep a sequence of their own, handing each its state in turn. For tools only.
std::uint64_t randomState();
void setRandomState(std::uint64_t state);

}  // namespace platform

#pragma once

#include <cstdint>

#include "platform/Random.h"

namespace korvalen_python {

/// Keeps this thread's random sequence where it stands for its lifetime: whatever draws
/// meanwhile (a pilot's look-ahead with Boat.evolution, a run inside a pilot, a signal
/// handler) leaves the sequence as it was when the scope began, and so moves none of
/// the draws of the run around it.
class RandomSequenceKept {
 public:
  RandomSequenceKept() : state_(platform::randomState()) {}
  ~RandomSequenceKept() { platform::setRandomState(state_); }
  RandomSequenceKept(const RandomSequenceKept&) = delete;
  RandomSequenceKept& operator=(const RandomSequenceKept&) = delete;

 private:
  std::uint64_t state_;  // the sequence's state when the scope began
};

}  // namespace korvalen_python

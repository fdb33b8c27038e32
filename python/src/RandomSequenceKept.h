#pragma once

#include <cstdint>

#include "platform/Random.h"

namespace korvalen_python {

/// Keeps this thread's random sequence (platform::programRandom()) where it stands for its lifetime: whatever draws
/// meanwhile (a pilot's look-ahead with Boat.evolution, a run inside a pilot, a signal
/// handler) leaves the sequence as it was when the scope began, and so moves none of
/// the draws of the run around it.
class RandomSequenceKept {
 public:
  RandomSequenceKept() : kept_(platform::programRandom()) {}
  ~RandomSequenceKept() { platform::programRandom() = kept_; }
  RandomSequenceKept(const RandomSequenceKept&) = delete;
  RandomSequenceKept& operator=(const RandomSequenceKept&) = delete;

 private:
  platform::RandomSequence kept_;  // the sequence as it stood when the scope began
};

}  // namespace korvalen_python

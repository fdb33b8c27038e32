#include "python/src/SignalCheck.h"

#include <pybind11/pybind11.h>

#include "python/src/RandomSequenceKept.h"

namespace korvalen_python {

namespace py = pybind11;

namespace {

// The longest stride: a clock read at least every million calls, whatever they cost.
constexpr std::int64_t kLongestStride = std::int64_t(1) << 20;

// Asks the interpreter to run the handlers of the signals that came (the GIL held).
bool handlerRaised() {
  const RandomSequenceKept sequence;
  return PyErr_CheckSignals() != 0;
}

}  // namespace

SignalCheck::SignalCheck(bool gilHeld)
    : gilHeld_(gilHeld), lastRead_(std::chrono::steady_clock::now()), lastCheck_(lastRead_) {}

bool SignalCheck::readClock() {
  const auto now = std::chrono::steady_clock::now();
  // The stride from the time the last one took.
  const auto sinceRead = now - lastRead_;
  if (sinceRead < kClockInterval / 2 && stride_ < kLongestStride)
    stride_ *= 2;
  else if (sinceRead > kClockInterval * 2 && stride_ > 1)
    stride_ /= 2;
  countdown_ = stride_;
  lastRead_ = now;

  if (now - lastCheck_ < kCheckInterval) return false;
  lastCheck_ = now;
  if (gilHeld_) return handlerRaised();
  const py::gil_scoped_acquire locked;
  return handlerRaised();
}

}  // namespace korvalen_python

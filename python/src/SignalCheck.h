#pragma once

#include <chrono>
#include <cstdint>

namespace korvalen_python {

/// Ctrl-C in a loop of ticks: asks the interpreter whether a signal handler raised (Ctrl-C's
/// KeyboardInterrupt, or any exception a handler raises) about every kCheckInterval of
/// wall time, from a loop that calls interrupted() once per tick or per piece of work.
///
/// A tick may take 20 ns (the built-in autopilot) or seconds (a slow plug-in), so the
/// calls are not counted but timed. The clock itself is read only every `stride_` calls:
/// the stride doubles while reads come less than half a kClockInterval apart and halves
/// while they come more than two apart, so that fast ticks pay nothing for it and slow
/// ones are looked at one by one.
///
/// The handlers run on this thread and may draw from its random sequence: the sequence is
/// kept across them (RandomSequenceKept), for the run's draws to be the run's alone.
class SignalCheck {
 public:
  /// Wall time between two looks at the interpreter's signals.
  static constexpr std::chrono::milliseconds kCheckInterval{10};
  /// Wall time the stride aims at between two reads of the clock.
  static constexpr std::chrono::microseconds kClockInterval{1000};

  /// `gilHeld`: whether the caller holds the GIL (a run steered by a pilot written in
  /// Python) or has released it (the check then takes it for the moment of the look).
  explicit SignalCheck(bool gilHeld);

  /// True when a handler raised: its exception is set in the interpreter, and the caller
  /// stops (and raises it with py::error_already_set, the GIL held).
  bool interrupted() {
    if (--countdown_ > 0) [[likely]]
      return false;
    return readClock();
  }

 private:
  bool readClock();

  bool gilHeld_;
  std::int64_t stride_ = 1;     // calls between two reads of the clock
  std::int64_t countdown_ = 1;  // calls left before the next read
  std::chrono::steady_clock::time_point lastRead_, lastCheck_;
};

}  // namespace korvalen_python

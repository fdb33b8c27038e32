#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string_view>

namespace engine {

/// How far a piece of work has come: `done` of `total` units, named by `unit`
/// ("ticks" for a run, "runs" for a sweep).
struct Progress {
  std::int64_t done = 0;
  std::int64_t total = 0;
  std::string_view unit;
};

/// What the caller of a run or a sweep gives it besides its inputs: where progress
/// goes and whether to stop. Either may be empty. The engine calls them from the
/// thread that called it, every few thousand ticks of a run and every few hundredths
/// of a second of a sweep, so that they may be slow-ish (redraw a bar, take a lock,
/// ask an interpreter for its pending signals) and need not be thread-safe.
struct RunControl {
  std::function<void(const Progress&)> onProgress;  ///< Told of the progress; empty: nobody
  std::function<bool()> stopRequested;              ///< True stops the work early; empty: never
};

/// Thrown out of a run that its control stopped (see RunControl::stopRequested).
class RunStopped : public std::runtime_error {
 public:
  RunStopped() : std::runtime_error("the run was stopped") {}
};

/// Tells the control of the progress, then throws RunStopped if it asks to stop: what a
/// run does between two chunks of ticks.
inline void checkIn(const RunControl& control, const Progress& progress) {
  if (control.onProgress) control.onProgress(progress);
  if (control.stopRequested && control.stopRequested()) throw RunStopped();
}

}  // namespace engine

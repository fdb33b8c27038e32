#pragma once

// Whether a pilot plug-in keeps to its instances: the same runs, in two orders and on
// two threads, must give the same boat tick for tick. A plug-in that keeps state in a
// global or static variable gives runs that depend on the runs before them and on the
// runs beside them, and so sweeps, shards and replays that cannot be trusted.

#include <cstdint>
#include <string>

#include "engine/RunSettings.h"

namespace engine {

/// Runs of a check: two per thread of its second pass.
constexpr int kCheckedRuns = 4;

/// Longest run of a check: it keeps one 64-bit digest per tick of each run.
constexpr std::int64_t kMaxCheckedTicks = 1000000;

/// What checkPilot() found: the first tick at which the two passes differ, if any.
struct PilotCheck {
  std::int64_t ticks = 0;      ///< Ticks of each run
  bool deterministic = true;   ///< Every run gave the same boat in both passes
  int run = 0;                 ///< The first run that differs (0 to kCheckedRuns - 1)
  std::int64_t skip = 0;       ///< Where that run starts the random sequence
  std::int64_t firstTick = 0;  ///< The first tick after which its boats differ

  /// One line that says whether the pilot is deterministic, and where it is not.
  std::string text(const RunSettings& settings) const;
};

/// Runs settings (with settings.pilot) kCheckedRuns times, run r starting the random
/// sequence where run r of a sweep would (sweepRunSkip()): first in order on the
/// calling thread, then in reverse order on two threads at once, each with instances
/// of its own; compares, tick by tick, every field that a tick changes and the
/// setpoints, by their bits. Throws the PilotError of a run, naming the run and the
/// tick.
PilotCheck checkPilot(const RunSettings& settings);

}  // namespace engine

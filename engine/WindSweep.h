#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/RunControl.h"
#include "engine/RunSettings.h"
#include "engine/StationKeepingScore.h"
#include "engine/TrackScore.h"

namespace engine {

/// Most workers a sweep may have at once.
constexpr int kMaxWorkers = int(runInput(Input::kJobs).high);

/// The ranges of a sweep, as for the run's settings (RunSettings.h).
constexpr int kMaxRuns = int(runInput(Input::kRuns).high);              ///< Runs per wind speed
constexpr int kMaxWindSpeeds = int(runInput(Input::kWindSpeeds).high);  ///< Wind speeds of a sweep
/// Runs of a sweep in all (wind speeds x runs), and its shards: their results stay in
/// memory.
constexpr std::int64_t kMaxSweepRuns = std::int64_t(runInput(Input::kShards).high);

/// One part of a sweep, for a sweep split over several machines. The sweep's runs
/// are numbered in the order of its results, run r of wind speed w being number
/// r x (wind speeds) + w; shard `index` of `count` takes the numbers from
/// floor(index x total / count) up to, not including, floor((index + 1) x total / count),
/// so that the shards together take every run once and differ by one run at most.
struct Shard {
  int index = 0;  ///< From 0 to count - 1
  int count = 1;  ///< Shards of the sweep: 1 is the whole sweep

  std::int64_t begin(std::int64_t total) const { return std::int64_t(index) * total / count; }
  std::int64_t end(std::int64_t total) const { return (std::int64_t(index) + 1) * total / count; }
};

/// Many runs: every wind speed with `runs` starting points of the random sequence,
/// spread over worker threads.
struct WindSweep {
  std::vector<double> winds;  ///< Wind speeds, in order (m/s)
  int runs = 1;               ///< Runs per wind speed
  int jobs = 1;               ///< Worker threads at once
  Shard shard;                ///< The part of the sweep that this process runs

  /// Runs of the whole sweep, every shard together.
  std::int64_t totalRuns() const { return std::int64_t(winds.size()) * runs; }
};

/// A station-keeping score as a sweep keeps it: what the table and the results file
/// need (see StationKeepingScore).
struct ScoreResult {
  std::int64_t entryTick = 0;    ///< Tick at which the boat first came within the radius; 0: never
  std::int64_t windowTicks = 0;  ///< Ticks of the window that the run covered
  double mean = std::numeric_limits<double>::quiet_NaN();  ///< Mean distance over them (m)

  bool reached() const { return entryTick != 0; }
  bool complete() const { return windowTicks == kScoreWindowTicks; }
  static ScoreResult of(const StationKeepingScore& score) {
    return {score.entryTick(), score.windowTicks(), score.mean()};
  }
};

/// What one run of a sweep reports.
struct SweepRunResult {
  std::int64_t number = 0;              ///< Its number in the sweep: run x (wind speeds) + wind index
  double wind = 0;                      ///< (m/s)
  int run = 0;                          ///< 0 to runs - 1
  std::int64_t skip = 0;                ///< Where its random sequence started
  ScoreResult score20;                  ///< Within kScoreRadiusWide
  ScoreResult score15;                  ///< Within kScoreRadiusNarrow
  double lastHalfMean = 0;              ///< Mean distance over the last half of the run (m)
  double lastHalfMax = 0;               ///< Largest distance over the last half of the run (m)
  std::int64_t firstNonFiniteTick = 0;  ///< 0: every value stayed finite
  TrackScore task;                      ///< The task's score, with a task (its reason not kept in a file)
};

/// Where run r of a sweep starts the random sequence: after base.skip values and r
/// times the values that one run draws (randomDrawsPerRun), so that the runs
/// take consecutive stretches of the sequence that do not overlap.
std::int64_t sweepRunSkip(const RunSettings& base, int run);

/// What runSweep() gives.
struct SweepOutcome {
  std::vector<SweepRunResult> results;  ///< The runs that finished, by number
  bool stopped = false;                 ///< The control stopped the sweep before its end
};

/// Runs the sweep's shard: each run is base with its wind speed and sweepRunSkip(),
/// and gives exactly what the same run gives alone, whatever the number of workers.
///
/// sweep.jobs worker threads take the runs in order of their numbers, each run a
/// Simulation whose own random sequence is moved on to its start (without drawing), so
/// that nothing is drawn only to be skipped. The calling thread watches them: every
/// few hundredths of a second it reports the runs finished to control.onProgress and
/// asks control.stopRequested; when that says stop, the workers stop within a few
/// thousand ticks (with a pilot plug-in, after the tick each is on) and the outcome
/// holds the runs that had finished. With base.pilot every run has an instance of its
/// own. Throws std::system_error when a worker cannot be started, and the first error
/// of a run (a PilotError of the plug-in) once every worker has stopped.
SweepOutcome runSweep(const RunSettings& base, const WindSweep& sweep, const RunControl& control = {});

/// The scores per wind speed of the given runs: how many were scored, the mean and
/// the worst. The whole sweep's results give the sweep's table; a shard says so above
/// the columns, and so does a sweep stopped early, by what `stoppedBy` names
/// ("SIGINT"); empty: the sweep ran to its end.
std::string sweepTable(const RunSettings& base, const WindSweep& sweep,
                       const std::vector<SweepRunResult>& results, std::string_view stoppedBy = {});

/// Processors this process may run on.
int availableProcessors();

/// The workers of a sweep or a fleet when none are asked for: one per processor
/// available, up to the most allowed. The one rule for korvalen-sim and Python.
int defaultJobs();

}  // namespace engine

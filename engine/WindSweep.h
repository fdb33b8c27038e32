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
/// are numbered in the order of its results, run r of point p being number
/// r x (points) + p (for a sweep of the wind alone, the point is the wind speed's
/// index); shard `index` of `count` takes the numbers from
/// floor(index x total / count) up to, not including, floor((index + 1) x total / count),
/// so that the shards together take every run once and differ by one run at most.
struct Shard {
  int index = 0;  ///< From 0 to count - 1
  int count = 1;  ///< Shards of the sweep: 1 is the whole sweep

  std::int64_t begin(std::int64_t total) const { return std::int64_t(index) * total / count; }
  std::int64_t end(std::int64_t total) const { return (std::int64_t(index) + 1) * total / count; }
};

/// One input that a grid sweeps besides the wind speed, over its values in order.
struct SweepAxis {
  Input input = Input::kWind;  ///< An input with a sweep name (RunInputs.h), not the wind
  std::vector<double> values;  ///< In the input's unit
};

/// Many runs: every point of a grid with `runs` starting points of the random
/// sequence, spread over worker threads. The grid is the wind speeds, then each input
/// of `grid` in turn: point p is the wind speed winds[p / (points of the grid)] and
/// the values of the grid's inputs, the last one changing fastest, as nested loops
/// give them. Without a grid the points are the wind speeds: a sweep of the wind.
struct WindSweep {
  std::vector<double> winds;    ///< Wind speeds, in order (m/s); the one wind of a grid of other inputs
  std::vector<SweepAxis> grid;  ///< The other inputs swept, in order; empty: the wind alone
  int runs = 1;                 ///< Runs per point
  int jobs = 1;                 ///< Worker threads at once
  Shard shard;                  ///< The part of the sweep that this process runs

  /// Points of the grid of the other inputs (1 without one).
  std::int64_t gridPoints() const {
    std::int64_t points = 1;
    for (const SweepAxis& axis : grid) points *= std::int64_t(axis.values.size());
    return points;
  }
  /// Points of the whole sweep: wind speeds x points of the grid.
  std::int64_t points() const { return std::int64_t(winds.size()) * gridPoints(); }
  /// Runs of the whole sweep, every shard together.
  std::int64_t totalRuns() const { return points() * runs; }
  /// Whether the grid sweeps a condition (RunSettings::conditions).
  bool sweepsConditions() const {
    for (const SweepAxis& axis : grid)
      if (axis.input != Input::kTargetX && axis.input != Input::kTargetY) return true;
    return false;
  }
  /// The wind speed of point p (m/s).
  double windAt(std::int64_t point) const { return winds[std::size_t(point / gridPoints())]; }
  /// The value of the grid's input `axis` at point p.
  double valueAt(std::int64_t point, std::size_t axis) const {
    std::int64_t faster = 1;
    for (std::size_t a = axis + 1; a < grid.size(); ++a) faster *= std::int64_t(grid[a].values.size());
    const auto& values = grid[axis].values;
    return values[std::size_t((point / faster) % std::int64_t(values.size()))];
  }
};

/// Sets a swept input of the run's settings to `value` (the wind speed, the target, a
/// condition): the one place a grid's point becomes a run.
void setSweptInput(RunSettings& settings, Input input, double value);

/// A point as messages name it: "wind 8 m/s, current_x 0.1 m/s".
std::string pointText(const WindSweep& sweep, std::int64_t point);

/// The values FROM, FROM + STEP, ... up to TO, TO included when a whole number of
/// steps reaches it up to rounding in the last digits; each FROM + i x STEP rounded to
/// 12 significant digits (0.3, not 0.30000000000000004), a value within a billionth of
/// a step of 0 taken as 0, and none above `high`. `from` <= `to`, `step` > 0; at most
/// `most` values, or none when there would be more.
std::vector<double> sweepValues(double from, double to, double step, double high, int most);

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
  std::int64_t number = 0;              ///< Its number in the sweep: run x (points) + point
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

/// Runs the sweep's shard: each run is base with its point's wind speed and inputs
/// (setSweptInput) and sweepRunSkip(),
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

/// The scores per point of the given runs: how many were scored, the mean and the
/// worst. A grid names its inputs above the columns and gives each its column after
/// the wind's. The whole sweep's results give the sweep's table; a shard says so above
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

#include "engine/WindSweep.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "engine/Conditions.h"
#include "engine/Sensors.h"
#include "engine/NumberText.h"
#include "engine/PilotPlugin.h"
#include "engine/QuotedText.h"
#include "engine/Run.h"
#include "engine/RunSummary.h"
#include "engine/RunTask.h"
#include "engine/Scenario.h"
#include "engine/Simulation.h"

namespace engine {

namespace {

// How often the sweep's own thread reports the progress and asks whether to stop.
constexpr auto kWatchInterval = std::chrono::milliseconds(50);

// Thrown out of a run that a stopping sweep abandons.
struct RunAbandoned {};

// Significant digits of a swept value, so that FROM + i x STEP gives the value as one
// would type it (0.3, not 0.30000000000000004).
constexpr int kSweptDigits = 12;

// Rounds to kSweptDigits significant digits, through their decimal text.
double roundedSweptValue(double value) {
  char text[64];
  const auto end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, kSweptDigits).ptr;
  double rounded = 0;
  std::from_chars(text, end, rounded);
  return rounded;
}

// The wind speed and the grid's inputs of a point, as the run's settings.
void setPoint(RunSettings& settings, const WindSweep& sweep, std::int64_t point) {
  settings.wind = sweep.windAt(point);
  for (std::size_t a = 0; a < sweep.grid.size(); ++a)
    setSweptInput(settings, sweep.grid[a].input, sweep.valueAt(point, a));
}

// Run `number` of the sweep, on this thread's random sequence. Abandons the run at
// the end of a chunk of ticks once `stop` is set.
SweepRunResult runOne(const RunSettings& base, const WindSweep& sweep, std::int64_t number,
                      const std::atomic<bool>& stop) {
  const std::int64_t points = sweep.points();
  SweepRunResult result;
  result.number = number;
  result.run = int(number / points);
  result.wind = sweep.windAt(number % points);
  result.skip = sweepRunSkip(base, result.run);

  RunSettings settings = base;
  setPoint(settings, sweep, number % points);
  settings.skip = result.skip;
  // The conditions' numbers of run r are keyed by r: the same at every wind speed.
  settings.conditions.run = result.run;
  RunSummary summary(settings);
  const auto stopAt = [&](std::int64_t) {
    if (stop.load(std::memory_order_relaxed)) throw RunAbandoned{};
  };
  if (settings.pilot) {
    // A plug-in may take its time over a tick: the run stops after the tick it is on.
    // An error of the plug-in names the run and the tick it happened in.
    std::int64_t ticksDone = 0;
    try {
      simulate(
          settings,
          [&](std::int64_t n, const Voilier& etat, float w1, float w2) {
            summary.add(n, etat, w1, w2);
            ticksDone = n;
            stopAt(n);
          },
          stopAt);
    } catch (const PilotError& error) {
      throw PilotError("run number " + std::to_string(number) + " of the sweep (" +
                       pointText(sweep, number % points) + ", run " + std::to_string(result.run) + ", skip " +
                       std::to_string(result.skip) + "), " + tickNamed(ticksDone + 1) + ": " + error.what());
    }
  } else {
    simulate(
        settings,
        [&](std::int64_t n, const Voilier& etat, float w1, float w2) { summary.add(n, etat, w1, w2); },
        stopAt);
  }
  result.score20 = ScoreResult::of(summary.score20);
  result.score15 = ScoreResult::of(summary.score15);
  result.lastHalfMean = summary.lastHalfMean();
  result.lastHalfMax = summary.lastHalfMax;
  result.firstNonFiniteTick = summary.firstNonFiniteTick;
  if (settings.task) result.task = summary.taskScore();
  return result;
}

}  // namespace

void setSweptInput(RunSettings& settings, Input input, double value) {
  ConditionSettings& c = settings.conditions;
  switch (input) {
    case Input::kWind:
      settings.wind = value;
      break;
    case Input::kTargetX:
      settings.targetX = value;
      break;
    case Input::kTargetY:
      settings.targetY = value;
      break;
    case Input::kWindDirection:
      c.windDirection = value;
      break;
    case Input::kDirectionSigma:
      c.directionSigma = value;
      break;
    case Input::kDirectionTau:
      c.directionTau = value;
      break;
    case Input::kSpeedSigma:
      c.speedSigma = value;
      break;
    case Input::kSpeedTau:
      c.speedTau = value;
      break;
    case Input::kCurrentX:
      c.currentX = value;
      break;
    case Input::kCurrentY:
      c.currentY = value;
      break;
    default:
      throw std::invalid_argument("setSweptInput: " + std::string(runInput(input).option) + " is not swept");
  }
}

std::vector<double> sweepValues(double from, double to, double step, double high, int most) {
  const double steps = std::floor((to - from) / step * (1 + 1e-12));
  if (!(steps + 1 <= most)) return {};
  std::vector<double> values;
  for (int i = 0; i <= int(steps); ++i) {
    const double value = roundedSweptValue(from + i * step);
    // A value that crosses 0 is 0, not the rounding error of its sum.
    values.push_back(std::fabs(value) < step * 1e-9 ? 0.0 : std::min(value, high));
  }
  return values;
}

std::string pointText(const WindSweep& sweep, std::int64_t point) {
  std::string text = "wind " + shortest(sweep.windAt(point)) + " m/s";
  for (std::size_t a = 0; a < sweep.grid.size(); ++a) {
    const RunInput& input = runInput(sweep.grid[a].input);
    text.append(", ").append(input.sweepName).append(" ").append(shortest(sweep.valueAt(point, a)));
    if (!input.unit.empty()) text.append(" ").append(input.unit);
  }
  return text;
}

std::int64_t sweepRunSkip(const RunSettings& base, int run) {
  return base.skip + std::int64_t(run) * randomDrawsPerRun(base);
}

SweepOutcome runSweep(const RunSettings& base, const WindSweep& sweep, const RunControl& control) {
  const std::int64_t first = sweep.shard.begin(sweep.totalRuns());
  const std::int64_t count = sweep.shard.end(sweep.totalRuns()) - first;
  std::vector<SweepRunResult> results{static_cast<std::size_t>(count)};
  // finished[i]: results[i] is complete. Read only once the workers have ended.
  std::vector<char> finished(static_cast<std::size_t>(count), 0);
  bool stopped = false;

  std::atomic<std::int64_t> next{0};  // the next run to start, from 0 to count
  std::atomic<std::int64_t> done{0};  // runs finished
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable allDone;

  // The first error of a run (a pilot plug-in that fails): it stops the sweep, and
  // runSweep() throws it once the workers have ended.
  std::exception_ptr failure;
  std::atomic<bool> failed{false};

  // A worker takes the next run until none is left or the sweep stops.
  auto work = [&] {
    while (!stop.load(std::memory_order_relaxed)) {
      const std::int64_t i = next.fetch_add(1);
      if (i >= count) return;
      try {
        results[std::size_t(i)] = runOne(base, sweep, first + i, stop);
      } catch (const RunAbandoned&) {
        return;
      } catch (...) {
        const std::lock_guard lock(mutex);
        if (!failed.exchange(true)) failure = std::current_exception();
        stop = true;
        allDone.notify_one();
        return;
      }
      finished[std::size_t(i)] = 1;
      if (done.fetch_add(1) + 1 == count) {
        const std::lock_guard lock(mutex);
        allDone.notify_one();
      }
    }
  };

  {
    // Declared after the workers so that it goes first: every way out of this block,
    // an exception included, tells the workers to stop before they are joined.
    std::vector<std::jthread> workers;
    struct StopOnExit {
      std::atomic<bool>& stop;
      ~StopOnExit() { stop = true; }
    } stopOnExit{stop};

    const auto jobs = std::min<std::int64_t>(std::max(1, sweep.jobs), count);
    for (std::int64_t j = 0; j < jobs; ++j) workers.emplace_back(work);

    // This thread watches: it reports the progress and stops the sweep when asked.
    std::unique_lock lock(mutex);
    while (done.load() < count && !failed.load()) {
      allDone.wait_for(lock, kWatchInterval);
      if (control.stopRequested && control.stopRequested()) {
        stopped = true;
        break;
      }
      if (control.onProgress) control.onProgress({done.load(), count, "runs"});
    }
  }

  if (failure) std::rethrow_exception(failure);
  SweepOutcome outcome;
  outcome.stopped = stopped;
  if (done.load() == count) {
    outcome.results = std::move(results);
  } else {
    for (std::size_t i = 0; i < results.size(); ++i)
      if (finished[i]) outcome.results.push_back(results[i]);
  }
  return outcome;
}

namespace {

// Right-aligned in a column of the given width.
std::string column(const std::string& text, std::size_t width) {
  return text.size() >= width ? " " + text : std::string(width - text.size(), ' ') + text;
}

// "scored", "mean" and "worst" of one radius over the runs of one wind speed. The
// mean is over the runs whose window was complete; the worst is "not reached" or
// "incomplete" as soon as one run was, so that it never hides a failed run.
std::string scoreColumns(const std::vector<const ScoreResult*>& scores) {
  int complete = 0, notReached = 0, incomplete = 0;
  double sum = 0, worst = 0;
  for (const ScoreResult* s : scores) {
    if (!s->reached()) {
      ++notReached;
    } else if (!s->complete()) {
      ++incomplete;
    } else {
      ++complete;
      sum += s->mean;
      if (s->mean > worst || std::isnan(s->mean)) worst = s->mean;
    }
  }
  const std::string scored = std::to_string(complete) + "/" + std::to_string(scores.size());
  const std::string mean = complete > 0 ? fixed(sum / complete, 2) + " m" : "-";
  const std::string worstText = notReached > 0   ? "not reached"
                                : incomplete > 0 ? "incomplete"
                                : complete > 0   ? fixed(worst, 2) + " m"
                                                 : "-";
  return column(scored, 12) + column(mean, 11) + column(worstText, 13);
}

// "scored", "mean" and "worst" of the task's score over the runs of one wind speed:
// the mean over the runs with a score, the worst "none" as soon as one run has none.
std::string taskColumns(const std::vector<const SweepRunResult*>& runs, bool higherBetter) {
  int scored = 0;
  double sum = 0, worst = 0;
  for (const SweepRunResult* r : runs) {
    if (!r->task.score) continue;
    const double score = *r->task.score;
    if (scored == 0 || (higherBetter ? score < worst : score > worst) || std::isnan(score)) worst = score;
    sum += score;
    ++scored;
  }
  const std::string mean = scored > 0 ? fixed(sum / scored, 2) : "-";
  const std::string worstText = scored < int(runs.size()) ? "none" : scored > 0 ? fixed(worst, 2) : "-";
  return column(std::to_string(scored) + "/" + std::to_string(runs.size()), 12) + column(mean, 11) +
         column(worstText, 12);
}

// A grid's input as its column's heading: its name and unit ("current_x (m/s)").
std::string axisHeading(const SweepAxis& axis) {
  const RunInput& input = runInput(axis.input);
  return std::string(input.sweepName) + (input.unit.empty() ? "" : " (" + std::string(input.unit) + ")");
}

// The width of its column: its heading's, and room for its values.
std::size_t axisWidth(const SweepAxis& axis) {
  std::size_t width = axisHeading(axis).size() + 2;
  for (const double value : axis.values) width = std::max(width, shortest(value).size() + 2);
  return width;
}

}  // namespace

std::string sweepTable(const RunSettings& base, const WindSweep& sweep,
                       const std::vector<SweepRunResult>& results, std::string_view stoppedBy) {
  const std::int64_t total = sweep.totalRuns();
  std::string out = "sweep: " + shortest(tickTime(base.ticks)) + " s per run (" + std::to_string(base.ticks) +
                    " ticks), target (" + shortest(base.targetX) + ", " + shortest(base.targetY) + "), " +
                    std::to_string(base.repaintsPerTick) + " repaints per tick, " +
                    std::to_string(sweep.runs) +
                    (sweep.grid.empty() ? " runs per wind speed\n" : " runs per point\n");
  // A grid: its inputs and their values, the last changing fastest.
  if (!sweep.grid.empty()) {
    out += "grid of " + std::to_string(sweep.points()) + " points: wind";
    for (const double wind : sweep.winds) out.append(" ").append(shortest(wind));
    for (const SweepAxis& axis : sweep.grid) {
      out.append("; ").append(runInput(axis.input).sweepName);
      for (const double value : axis.values) out.append(" ").append(shortest(value));
    }
    out += "\n";
  }
  // The pilot and the scenario may come from a results file: shown safe for a terminal.
  if (base.pilot) out += "pilot: " + shownWhole(base.pilot->identity().described()) + "\n";
  if (base.scenario)
    out += "scenario: " + shownWhole(base.scenario->path) + ", the swept wind until it sets the wind\n";
  std::string conditions = conditionsText(base.conditions);
  // A grid of conditions names their seed, as a set condition does.
  if (conditions.empty() && sweep.sweepsConditions())
    conditions = "seed " + std::to_string(base.conditions.seed);
  if (!conditions.empty()) out += "conditions: " + conditions + ", run r keyed by r\n";
  if (const std::string sensors = sensorsText(base.sensors); !sensors.empty())
    out += "sensors: " + shownWhole(sensors) + "; seed " + std::to_string(base.conditions.seed) +
           ", run r keyed by r\n";
  out += "run r starts the random sequence at skip " + std::to_string(base.skip) + " + r x " +
         std::to_string(sweepRunSkip(base, 1) - sweepRunSkip(base, 0)) + "\n";
  if (sweep.shard.count > 1) {
    const std::int64_t begin = sweep.shard.begin(total), end = sweep.shard.end(total);
    out += "shard " + std::to_string(sweep.shard.index) + "/" + std::to_string(sweep.shard.count) + ": " +
           std::to_string(end - begin) + " of the " + std::to_string(total) +
           " runs; merge the shards' results files for the whole table\n";
  }
  if (!stoppedBy.empty()) {
    const std::int64_t planned = sweep.shard.end(total) - sweep.shard.begin(total);
    out += "interrupted by " + std::string(stoppedBy) + ": " + std::to_string(results.size()) + " of " +
           std::to_string(planned) + " runs finished, and the table covers only those\n";
  }
  if (base.task) out += "task: " + shownWhole(base.task->name) + ", " + scoreMeaning(base.task->task) + "\n";
  out += column("wind (m/s)", 10);
  for (const SweepAxis& axis : sweep.grid) out += column(axisHeading(axis), axisWidth(axis));
  out += column("scored 20 m", 12) + column("mean 20 m", 11) + column("worst 20 m", 13) +
         column("scored 15 m", 12) + column("mean 15 m", 11) + column("worst 15 m", 13) + column("finite", 8);
  if (base.task) out += column("scored task", 12) + column("mean task", 11) + column("worst task", 12);
  out += "\n";

  // The runs of each point, in order of run.
  const auto points = std::size_t(sweep.points());
  std::vector<std::vector<const SweepRunResult*>> byPoint(points);
  for (const SweepRunResult& r : results) byPoint[std::size_t(r.number % std::int64_t(points))].push_back(&r);
  for (std::size_t p = 0; p < points; ++p) {
    std::vector<const ScoreResult*> wide, narrow;
    int finite = 0;
    for (const SweepRunResult* r : byPoint[p]) {
      wide.push_back(&r->score20);
      narrow.push_back(&r->score15);
      finite += r->firstNonFiniteTick == 0;
    }
    out += column(shortest(sweep.windAt(std::int64_t(p))), 10);
    for (std::size_t a = 0; a < sweep.grid.size(); ++a)
      out += column(shortest(sweep.valueAt(std::int64_t(p), a)), axisWidth(sweep.grid[a]));
    out += scoreColumns(wide) + scoreColumns(narrow) +
           column(std::to_string(finite) + "/" + std::to_string(wide.size()), 8);
    if (base.task) out += taskColumns(byPoint[p], higherIsBetter(base.task->task));
    out += "\n";
  }
  return out;
}

int availableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? int(online) : 1;
}

int defaultJobs() { return std::min(availableProcessors(), kMaxWorkers); }

}  // namespace engine

// Speed of korvalen-sim's runs, printed as figures: ticks per second of a one-hour run
// with the summary only, with the boat's own autopilot, with circuit-pilot (the same
// autopilot as a plug-in), under shifty conditions and with the typical sensors, and
// their ratios to the first, rows per second of the same run with the CSV log, the wait
// before the first tick of a run that skips 10^12 random values, a sweep of 100,000
// one-second runs on two workers, and the speed-up of a sweep of one-hour runs on two
// worker threads over one.
//
// Usage: bench_sim [FOLDER]   (the CSV files go to FOLDER, by default the temporary folder)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/PilotPlugin.h"
#include "engine/Sensors.h"
#include "engine/Simulation.h"
#include "engine/WindSweep.h"
#include "sim/RunFiles.h"

namespace {

using Clock = std::chrono::steady_clock;

// Repetitions of each measurement; the figures are the median and the best.
constexpr int kRunRepeats = 31;
constexpr int kCsvRepeats = 15;
constexpr int kSweepRepeats = 5;
constexpr int kSkipRepeats = 101;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Times `work` `repeats` times; `after` runs after each, untimed.
template <class Work, class After>
std::vector<double> timed(int repeats, Work&& work, After&& after) {
  std::vector<double> times;
  for (int i = 0; i < repeats; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(seconds(Clock::now() - start));
    after();
  }
  std::sort(times.begin(), times.end());
  return times;
}

double median(const std::vector<double>& sorted) { return sorted[sorted.size() / 2]; }

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return one + " (1 min), " + five + " (5 min)";
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path();
  if (argc > 2 || !std::filesystem::is_directory(folder)) {
    std::fprintf(stderr, "usage: bench_sim [FOLDER]   (FOLDER: an existing folder for the CSV files)\n");
    return 2;
  }
  const engine::RunSettings hour;  // the defaults: one hour, wind 10, 10 repaints per tick
  const double ticks = double(hour.ticks);
  std::printf("korvalen-sim speed, %d processors available, load average %s\n", engine::availableProcessors(),
              loadAverage().c_str());

  // The summary only: the tick and its bookkeeping, on one core; with the boat's own
  // autopilot and with circuit-pilot, the same autopilot as a plug-in, taken in turns
  // so that a passing load on the machine touches both alike. The same with the
  // autopilot under shifty conditions: the direction shifting by 10 degrees over a
  // minute, over a current of 0.15 m/s.
  engine::RunSettings plugged = hour;
  plugged.pilot = engine::PilotPlugin::load(KORVALEN_CIRCUIT_PILOT_PATH);
  engine::RunSettings shifty = hour;
  shifty.conditions.directionSigma = 10;
  shifty.conditions.directionTau = 60;
  shifty.conditions.currentX = 0.15;
  // And the default run read by the typical sensors, whose guidance the autopilot
  // steers from the GPS's fixes.
  engine::RunSettings sensed = hour;
  engine::namedSensorProfile("typical", sensed.sensors);
  std::vector<double> summary, pluggedSummary, shiftySummary, sensedSummary;
  for (int i = 0; i < kRunRepeats; ++i) {
    for (auto* settings : {&hour, static_cast<const engine::RunSettings*>(&plugged),
                           static_cast<const engine::RunSettings*>(&shifty),
                           static_cast<const engine::RunSettings*>(&sensed)}) {
      const auto start = Clock::now();
      sim::runToFiles(*settings, {}, false);
      (settings == &hour      ? summary
       : settings == &plugged ? pluggedSummary
       : settings == &shifty  ? shiftySummary
                              : sensedSummary)
          .push_back(seconds(Clock::now() - start));
    }
  }
  std::sort(summary.begin(), summary.end());
  std::sort(pluggedSummary.begin(), pluggedSummary.end());
  std::sort(shiftySummary.begin(), shiftySummary.end());
  std::sort(sensedSummary.begin(), sensedSummary.end());
  std::printf("one-hour run, summary only: %.2f M ticks/s (median of %d), best %.2f M ticks/s\n",
              ticks / median(summary) / 1e6, kRunRepeats, ticks / summary.front() / 1e6);
  std::printf("the same with the circuit-pilot plug-in: %.2f M ticks/s (median of %d), best %.2f M ticks/s\n",
              ticks / median(pluggedSummary) / 1e6, kRunRepeats, ticks / pluggedSummary.front() / 1e6);
  std::printf("circuit-pilot over the built-in autopilot, ticks/s: %.2f (medians), %.2f (bests)\n",
              median(summary) / median(pluggedSummary), summary.front() / pluggedSummary.front());
  std::printf("under shifty conditions: %.2f M ticks/s (median of %d), best %.2f M ticks/s\n",
              ticks / median(shiftySummary) / 1e6, kRunRepeats, ticks / shiftySummary.front() / 1e6);
  std::printf("shifty conditions over the defaults, ticks/s: %.2f (medians), %.2f (bests)\n",
              median(summary) / median(shiftySummary), summary.front() / shiftySummary.front());
  std::printf("with the typical sensors: %.2f M ticks/s (median of %d), best %.2f M ticks/s\n",
              ticks / median(sensedSummary) / 1e6, kRunRepeats, ticks / sensedSummary.front() / 1e6);
  std::printf("typical sensors over the defaults, ticks/s: %.2f (medians), %.2f (bests)\n",
              median(summary) / median(sensedSummary), summary.front() / sensedSummary.front());

  // The same run writing its log to a new file each time.
  const std::string csvPath = (folder / "bench-sim.csv").string();
  double csvBytes = 0;
  const auto csv = timed(
      kCsvRepeats,
      [&] {
        sim::runToFiles(hour, {csvPath, "", {}}, false);
      },
      [&] {
        csvBytes = double(std::filesystem::file_size(csvPath));
        std::filesystem::remove(csvPath);
      });
  std::printf("one-hour run with --csv: %.2f M rows/s (median of %d), best %.2f M rows/s, %.0f MB/s\n",
              ticks / median(csv) / 1e6, kCsvRepeats, ticks / csv.front() / 1e6,
              csvBytes / median(csv) / 1e6);

  // The largest skip: from the run's start to the end of its first tick, as a run
  // with --skip 1000000000000 waits before it shows anything.
  engine::RunSettings skipping = hour;
  skipping.skip = 1000000000000;
  skipping.ticks = 1;
  std::vector<double> skipTimes;
  for (int i = 0; i < kSkipRepeats; ++i) {
    const auto start = Clock::now();
    Clock::time_point firstTick;
    engine::simulate(
        skipping, [&](std::int64_t, const Voilier&, float, float) { firstTick = Clock::now(); },
        [](std::int64_t) {});
    skipTimes.push_back(seconds(firstTick - start));
  }
  std::sort(skipTimes.begin(), skipTimes.end());
  std::printf(
      "--skip 1000000000000, start to the end of the first tick: %.1f us (median of %d), worst %.1f us\n",
      median(skipTimes) * 1e6, kSkipRepeats, skipTimes.back() * 1e6);

  // Many short runs: the cost of a run apart from its ticks.
  engine::RunSettings second = hour;
  second.ticks = 10;
  engine::WindSweep shortRuns;
  shortRuns.winds = {10};
  shortRuns.runs = 100000;
  shortRuns.jobs = 2;
  double bestShort = 1e300;
  for (int repeat = 0; repeat < kSweepRepeats; ++repeat) {
    const auto start = Clock::now();
    engine::runSweep(second, shortRuns);
    bestShort = std::min(bestShort, seconds(Clock::now() - start));
  }
  std::printf(
      "sweep of 100000 one-second runs (10 ticks each) on 2 workers: %.3f s (best of %d), %.0f runs/s\n",
      bestShort, kSweepRepeats, 100000 / bestShort);

  // A sweep of one-hour runs on one worker and on two, taken in turns so that a
  // passing load on the machine touches both alike.
  engine::WindSweep sweep;
  for (double wind = 4; wind <= 14; ++wind) sweep.winds.push_back(wind);
  sweep.runs = 8;
  const double runs = double(sweep.winds.size()) * sweep.runs;
  double best[2] = {1e300, 1e300};
  for (int repeat = 0; repeat < kSweepRepeats; ++repeat) {
    for (const int jobs : {1, 2}) {
      sweep.jobs = jobs;
      const auto start = Clock::now();
      engine::runSweep(hour, sweep);
      best[jobs - 1] = std::min(best[jobs - 1], seconds(Clock::now() - start));
    }
  }
  for (const int jobs : {1, 2})
    std::printf("sweep of %.0f one-hour runs on %d worker%s: %.3f s (best of %d), %.0f runs/s\n", runs, jobs,
                jobs > 1 ? "s" : "", best[jobs - 1], kSweepRepeats, runs / best[jobs - 1]);
  std::printf("sweep speed-up, 2 workers over 1: %.2f\n", best[0] / best[1]);
  return 0;
}

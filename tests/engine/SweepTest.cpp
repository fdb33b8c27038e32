#include "engine/WindSweep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Run.h"
#include "engine/Scenario.h"
#include "engine/Simulation.h"
#include "engine/StationKeepingScore.h"
#include "engine/SweepResults.h"

namespace {

// Each run of a sweep gives exactly what the same run gives alone, although the runs
// share worker threads, each moving its own random sequence to the run's start.
TEST(Sweep, EachRunEqualsTheSameRunAlone) {
  engine::RunSettings base;
  base.ticks = 4000;
  base.skip = 5;
  base.repaintsPerTick = 4;
  engine::WindSweep sweep;
  sweep.winds = {7, 11};
  sweep.runs = 3;
  sweep.jobs = 2;

  const auto outcome = engine::runSweep(base, sweep);
  EXPECT_EQ(outcome.stopped, false);
  const auto& results = outcome.results;
  ASSERT_EQ(results.size(), 6u);
  for (std::size_t i = 0; i < results.size(); ++i) {
    const auto& r = results[i];
    EXPECT_EQ(r.number, std::int64_t(i));
    EXPECT_EQ(r.wind, sweep.winds[i % 2]);
    EXPECT_EQ(r.run, int(i / 2));
    // Run r starts right after the values that run r - 1 draws: 4000 ticks x 5 values.
    EXPECT_EQ(r.skip, 5 + r.run * 20000);

    engine::RunSettings alone = base;
    alone.wind = r.wind;
    alone.skip = r.skip;
    const engine::RunSummary expected = engine::runSingle(alone);
    for (const auto& [got, want] :
         {std::pair{r.score20, expected.score20}, std::pair{r.score15, expected.score15}}) {
      EXPECT_EQ(got.entryTick, want.entryTick()) << "result " << i;
      EXPECT_EQ(got.windowTicks, want.windowTicks()) << "result " << i;
      EXPECT_EQ(got.mean, want.mean()) << "result " << i;
    }
    EXPECT_EQ(r.lastHalfMean, expected.lastHalfMean());
    EXPECT_EQ(r.lastHalfMax, expected.lastHalfMax);
    EXPECT_EQ(r.firstNonFiniteTick, expected.firstNonFiniteTick);
  }
  // Different starting points give different gusts, and so different scores.
  EXPECT_NE(results[0].score20.mean, results[2].score20.mean);
  EXPECT_NE(results[2].score20.mean, results[4].score20.mean);
}

// A grid's run is the same run alone with its point's inputs, and run r of every
// point starts where run r of any other does, its conditions keyed by r: the points
// pair.
TEST(Sweep, GridPointsAreTheirRunsAloneAndPairByRun) {
  engine::RunSettings base;
  base.ticks = 1500;
  base.repaintsPerTick = 2;
  base.conditions.directionTau = 30;
  base.conditions.seed = 9;
  engine::WindSweep sweep;
  sweep.winds = {6, 9};
  sweep.grid = {{engine::Input::kCurrentX, {-0.2, 0.2}}, {engine::Input::kDirectionSigma, {0, 15}}};
  sweep.runs = 2;
  sweep.jobs = 3;

  const auto results = engine::runSweep(base, sweep).results;
  ASSERT_EQ(results.size(), 16u);
  for (const auto& r : results) {
    const std::int64_t point = r.number % 8;
    EXPECT_EQ(r.run, r.number / 8);
    EXPECT_EQ(r.skip, engine::sweepRunSkip(base, r.run));
    engine::RunSettings alone = base;
    alone.wind = r.wind;
    alone.conditions.currentX = sweep.valueAt(point, 0);
    alone.conditions.directionSigma = sweep.valueAt(point, 1);
    alone.skip = r.skip;
    alone.conditions.run = r.run;
    const engine::RunSummary expected = engine::runSingle(alone);
    EXPECT_EQ(r.lastHalfMean, expected.lastHalfMean())
        << engine::pointText(sweep, point) << ", run " << r.run;
    EXPECT_EQ(r.score20.entryTick, expected.score20.entryTick());
  }
  // Point 5: the second wind, the first current, shifts of 15 degrees.
  EXPECT_EQ(engine::pointText(sweep, 5), "wind 9 m/s, current_x -0.2 m/s, wind_direction_sigma 15 deg");
  // The current moves the boat: its points differ.
  EXPECT_NE(results[0].lastHalfMean, results[2].lastHalfMean);
}

// FROM:TO:STEP as one would type the values, whatever the binary steps give.
TEST(Sweep, ValuesAreTheDecimalsOneWouldType) {
  struct Case {
    double from, to, step, high;
    std::vector<double> values;
  };
  for (const Case& c : {
           Case{4, 16, 4, 100, {4, 8, 12, 16}},
           Case{0, 0.3, 0.1, 100, {0, 0.1, 0.2, 0.3}},
           Case{-0.2, 0.2, 0.1, 10, {-0.2, -0.1, 0, 0.1, 0.2}},
           Case{-1, 1, 0.7, 10, {-1, -0.3, 0.4}},
           Case{0, 1, 1.0 / 3, 10, {0, 0.333333333333, 0.666666666667, 1}},
           Case{99, 100, 0.5, 99.7, {99, 99.5, 99.7}},
       }) {
    EXPECT_EQ(engine::sweepValues(c.from, c.to, c.step, c.high, 1000), c.values)
        << c.from << ":" << c.to << ":" << c.step;
  }
  // More values than allowed: none.
  EXPECT_TRUE(engine::sweepValues(0, 10, 0.001, 100, 1000).empty());
}

// The shards of a sweep take every run once, in runs of consecutive numbers, and
// differ in size by one run at most.
TEST(Sweep, ShardsTakeEveryRunOnceInBalancedShares) {
  for (const std::int64_t total : {1, 7, 88, 1000000})
    for (const int count : {1, 2, 3, 7, 8, 100, 1000000}) {
      std::int64_t next = 0, smallest = total, largest = 0;
      for (int index = 0; index < count; ++index) {
        const engine::Shard shard{index, count};
        ASSERT_EQ(shard.begin(total), next) << index << "/" << count << " of " << total;
        next = shard.end(total);
        smallest = std::min(smallest, shard.end(total) - shard.begin(total));
        largest = std::max(largest, shard.end(total) - shard.begin(total));
      }
      EXPECT_EQ(next, total) << count << " shards of " << total;
      EXPECT_LE(largest - smallest, 1) << count << " shards of " << total;
    }
}

// A score made to order: within 20 m at tick 1, then `distance` for `windowTicks`.
engine::ScoreResult madeScore(double distance, std::int64_t windowTicks) {
  engine::StationKeepingScore s(engine::kScoreRadiusWide);
  s.add(1, 0);
  for (std::int64_t n = 2; n < 2 + windowTicks; ++n) s.add(n, distance);
  return engine::ScoreResult::of(s);
}

std::vector<std::string> lines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows;
}

std::vector<std::string> words(const std::string& row) {
  std::istringstream in(row);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// Nine runs of three wind speeds: per wind speed all scored, one of each kind, one
// incomplete; run 1 of the third wind speed has a value that is not finite.
std::vector<engine::SweepRunResult> madeResults(const engine::WindSweep& sweep) {
  const auto complete = [](double d) { return madeScore(d, engine::kScoreWindowTicks); };
  const engine::ScoreResult notReached;
  const engine::ScoreResult incomplete = madeScore(1, 10);
  const std::vector<std::vector<engine::ScoreResult>> byWind = {
      {complete(4), complete(6), complete(11)},
      {complete(5), notReached, incomplete},
      {incomplete, complete(3), complete(9)},
  };
  std::vector<engine::SweepRunResult> results(9);
  for (int run = 0; run < 3; ++run)
    for (int w = 0; w < 3; ++w) {
      auto& r = results[std::size_t(run * 3 + w)];
      r.number = run * 3 + w;
      r.wind = sweep.winds[std::size_t(w)];
      r.run = run;
      r.score20 = r.score15 = byWind[std::size_t(w)][std::size_t(run)];
      r.firstNonFiniteTick = (w == 2 && run == 1) ? 77 : 0;
    }
  return results;
}

// The table's mean covers the scored runs only; its worst never hides a run that
// was not scored. A part of the sweep (an interrupted one) shows the runs it has.
TEST(Sweep, TableShowsScoredRunsAndTheWorst) {
  engine::RunSettings base;
  engine::WindSweep sweep;
  sweep.winds = {4, 8, 12};
  sweep.runs = 3;
  const auto results = madeResults(sweep);

  const std::string table = engine::sweepTable(base, sweep, results);
  const auto rows = lines(table);
  ASSERT_EQ(rows.size(), 6u) << table;
  EXPECT_NE(rows[1].find("skip 0 + r x 396000"), std::string::npos) << rows[1];
  // wind, then scored / mean / worst for 20 m and for 15 m, then the finite runs.
  EXPECT_EQ(words(rows[3]), (std::vector<std::string>{"4", "3/3", "7.00", "m", "11.00", "m", "3/3", "7.00",
                                                      "m", "11.00", "m", "3/3"}));
  EXPECT_EQ(words(rows[4]), (std::vector<std::string>{"8", "1/3", "5.00", "m", "not", "reached", "1/3",
                                                      "5.00", "m", "not", "reached", "3/3"}));
  EXPECT_EQ(words(rows[5]), (std::vector<std::string>{"12", "2/3", "6.00", "m", "incomplete", "2/3", "6.00",
                                                      "m", "incomplete", "2/3"}));

  // Interrupted after runs 0, 1 and 4: the first two wind speeds have what finished,
  // the third none.
  const std::vector<engine::SweepRunResult> part = {results[0], results[1], results[4]};
  const auto partRows = lines(engine::sweepTable(base, sweep, part, "SIGINT"));
  ASSERT_EQ(partRows.size(), 7u);
  EXPECT_EQ(partRows[2], "interrupted by SIGINT: 3 of 9 runs finished, and the table covers only those");
  EXPECT_EQ(words(partRows[4]), (std::vector<std::string>{"4", "1/1", "4.00", "m", "4.00", "m", "1/1", "4.00",
                                                          "m", "4.00", "m", "1/1"}));
  EXPECT_EQ(words(partRows[5]), (std::vector<std::string>{"8", "1/2", "5.00", "m", "not", "reached", "1/2",
                                                          "5.00", "m", "not", "reached", "2/2"}));
  EXPECT_EQ(words(partRows[6]), (std::vector<std::string>{"12", "0/0", "-", "-", "0/0", "-", "-", "0/0"}));
}

// The results file reads back to the very same runs, values that are not finite
// and scores not reached or incomplete included, and so to the same table.
TEST(Sweep, ResultsFileReadsBackExactly) {
  engine::RunSettings base;
  base.ticks = 3100;
  base.targetX = -0.1;
  base.targetY = 1e-7;
  base.skip = 12345;
  // A scenario, with a file name that holds a backslash and a line end.
  auto scenario = std::make_shared<engine::Scenario>();
  scenario->path = "odd\\name\nof a scenario.csv";
  scenario->changes.resize(3);
  scenario->changes[0].tick = 1001;
  scenario->changes[0].setsWind = scenario->changes[0].setsRepaints = true;
  scenario->changes[0].wind = 14.1;
  scenario->changes[0].repaintsPerTick = 3;
  scenario->changes[1].tick = scenario->changes[2].tick = 2001;
  scenario->changes[1].setsTargetX = scenario->changes[1].setsTargetY = true;
  scenario->changes[1].targetX = -50;
  scenario->changes[1].targetY = 0.1;
  base.scenario = scenario;
  engine::WindSweep sweep;
  sweep.winds = {0.3, 8, 12.5};
  sweep.runs = 3;
  auto results = madeResults(sweep);
  for (auto& r : results) {
    // A run's window ends with the run: an incomplete score began near its end.
    for (auto* score : {&r.score20, &r.score15})
      if (score->reached() && !score->complete()) score->entryTick = base.ticks - score->windowTicks;
    r.skip = engine::sweepRunSkip(base, r.run);
    r.lastHalfMean = 0.1 + 1.0 / 3 * double(r.number);
    r.lastHalfMax = std::nextafter(21.7, 30.0);
  }
  results[2].score20.mean = std::numeric_limits<double>::quiet_NaN();
  results[3].lastHalfMax = std::numeric_limits<double>::infinity();
  results[5].lastHalfMean = std::numeric_limits<double>::infinity();
  // Came within 20 m at the last tick: no tick left for the window.
  results[6].score20 = {3100, 0, std::numeric_limits<double>::quiet_NaN()};

  const std::string text = engine::resultsText(base, sweep, results);
  const engine::SweepResults back = engine::parseResults(text, "results.csv");
  ASSERT_EQ(back.results.size(), results.size());
  for (std::size_t i = 0; i < results.size(); ++i) {
    const auto &a = results[i], &b = back.results[i];
    EXPECT_EQ(b.number, a.number);
    EXPECT_EQ(b.wind, a.wind);
    EXPECT_EQ(b.run, a.run);
    EXPECT_EQ(b.skip, a.skip);
    for (const auto& [x, y] : {std::pair{a.score20, b.score20}, std::pair{a.score15, b.score15}}) {
      EXPECT_EQ(y.entryTick, x.entryTick) << i;
      EXPECT_EQ(y.windowTicks, x.windowTicks) << i;
      EXPECT_TRUE(y.mean == x.mean || (std::isnan(y.mean) && std::isnan(x.mean))) << i;
    }
    EXPECT_TRUE(b.lastHalfMean == a.lastHalfMean) << i;
    EXPECT_TRUE(b.lastHalfMax == a.lastHalfMax) << i;
    EXPECT_EQ(b.firstNonFiniteTick, a.firstNonFiniteTick);
  }
  ASSERT_TRUE(back.base.scenario);
  EXPECT_EQ(back.base.scenario->path, scenario->path);
  EXPECT_EQ(engine::randomDrawsPerRun(back.base), engine::randomDrawsPerRun(base));
  EXPECT_EQ(engine::sweepTable(back.base, back.sweep, back.results),
            engine::sweepTable(base, sweep, results));
  EXPECT_EQ(engine::resultsText(back.base, back.sweep, back.results), text);
}

// A grid's results file reads back to the same runs and the same text; a grid line or
// a row that does not hold what the sweep wrote is refused.
TEST(Sweep, GridResultsReadBackAndDamageIsRefused) {
  engine::RunSettings base;
  base.ticks = 400;
  engine::WindSweep sweep;
  sweep.winds = {8};
  sweep.grid = {{engine::Input::kWindDirection, {-10, 0, 10}}, {engine::Input::kTargetY, {50, 100}}};
  sweep.runs = 2;
  const auto results = engine::runSweep(base, sweep).results;
  const std::string text = engine::resultsText(base, sweep, results);
  const auto rows = lines(text);
  // A grid of a condition names the conditions and their seed.
  EXPECT_EQ(rows[0],
            "# korvalen-sim sweep: ticks 400, target 100 100, repaints-per-tick 10, skip 0, runs 2, winds 8, "
            "wind-direction 0, wind-direction-shift 0 0, wind-speed-shift 0 0, current 0 0, seed 0");
  EXPECT_EQ(rows[1], "# grid: wind_direction -10 0 10; target_y 50 100");
  EXPECT_EQ(rows[3].rfind("wind,wind_direction,target_y,run,skip,score_20m,", 0), 0u) << rows[3];
  EXPECT_EQ(rows[5].rfind("8,-10,100,0,0,", 0), 0u) << rows[5];

  const engine::SweepResults back = engine::parseResults(text, "grid.csv");
  EXPECT_EQ(engine::resultsText(back), text);
  EXPECT_EQ(engine::sweepTable(back.base, back.sweep, back.results),
            engine::sweepTable(base, sweep, results));

  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string damaged = text;
    damaged.replace(damaged.find(from), from.size(), to);
    return damaged;
  };
  for (const auto& [damaged, message] : {
           std::pair{replaced("target_y 50 100", "target_y 50 1e6"), "line 2: the sweep's grid is damaged: "},
           std::pair{replaced("# grid: wind_direction", "# grid: wind"),
                     "line 2: the sweep's grid is damaged"},
           std::pair{replaced("# grid: wind_direction", "# grid: seed"),
                     "line 2: the sweep's grid is damaged"},
           std::pair{replaced("target_y 50 100", "target_y 50.0 100"), "line 2: the sweep's grid is damaged"},
           std::pair{replaced("target_y 50 100", "target_y 60 100"), "line 5: not run number 0"},
           std::pair{replaced("\n8,-10,100,0,0,", "\n8,-10,50,0,0,"), "line 6: not run number 1"},
           std::pair{replaced(", wind-direction 0, wind-direction-shift 0 0, wind-speed-shift 0 0, current 0 "
                              "0, seed 0\n",
                              "\n"),
                     "line 1: the sweep's settings are damaged"},
       }) {
    try {
      engine::parseResults(damaged, "grid.csv");
      ADD_FAILURE() << "read: " << message;
    } catch (const engine::MergeError& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
  }
}

// The caller stops a sweep through its control: the workers stop, the outcome holds
// the runs that had finished, each whole, and says it stopped; until then the control
// heard of the runs as they finished.
TEST(Sweep, StopsWhenItsControlAsks) {
  engine::RunSettings base;
  base.ticks = 2000000;  // runs long enough for the sweep to be stopped amid them
  engine::WindSweep sweep;
  sweep.winds = {8, 10, 12};
  sweep.runs = 4;
  sweep.jobs = 2;
  std::vector<engine::Progress> reports;
  std::atomic<int> asked{0};
  engine::RunControl control;
  control.onProgress = [&](const engine::Progress& p) { reports.push_back(p); };
  control.stopRequested = [&] { return ++asked >= 3; };

  const engine::SweepOutcome outcome = engine::runSweep(base, sweep, control);
  EXPECT_TRUE(outcome.stopped);
  EXPECT_LT(outcome.results.size(), 12u);
  for (const engine::SweepRunResult& r : outcome.results) EXPECT_EQ(r.run, int(r.number / 3));
  // Each look of the watching thread reports, but the one that stops.
  EXPECT_EQ(reports.size(), std::size_t(asked.load() - 1));
  for (const engine::Progress& p : reports) {
    EXPECT_EQ(p.total, 12);
    EXPECT_EQ(p.unit, "runs");
  }
  // A sweep told to stop says so in its table, by the name the caller gives.
  EXPECT_NE(engine::sweepTable(base, sweep, outcome.results, "SIGINT").find("interrupted by SIGINT: "),
            std::string::npos);
}

// A single run reports its ticks as it goes, and stops, with RunStopped, between two
// chunks of ticks once its control asks; the onTick sink sees every tick before.
TEST(Run, ReportsItsTicksAndStopsWhenAsked) {
  engine::RunSettings settings;
  settings.ticks = 10 * engine::kTicksPerChunk + 5;
  std::vector<std::int64_t> done;
  engine::RunControl control;
  control.onProgress = [&](const engine::Progress& p) {
    done.push_back(p.done);
    EXPECT_EQ(p.total, settings.ticks);
    EXPECT_EQ(p.unit, "ticks");
  };
  engine::runSingle(settings, {}, control);
  ASSERT_EQ(done.size(), 11u);
  EXPECT_EQ(done.front(), engine::kTicksPerChunk);
  EXPECT_EQ(done.back(), settings.ticks);

  std::int64_t ticks = 0;
  engine::RunSinks sinks;
  sinks.onTick = [&](std::int64_t n, const Voilier&, float, float) { ticks = n; };
  control.onProgress = nullptr;
  control.stopRequested = [&] { return ticks >= 2 * engine::kTicksPerChunk; };
  EXPECT_THROW(engine::runSingle(settings, sinks, control), engine::RunStopped);
  EXPECT_EQ(ticks, 2 * engine::kTicksPerChunk);
}

}  // namespace

#include "engine/Scenario.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "engine/Run.h"
#include "engine/Simulation.h"
#include "engine/WindSweep.h"

namespace {

// A file of the temporary folder with the given text, removed at the end.
struct TempFile {
  explicit TempFile(const std::string& text)
      : path((std::filesystem::temp_directory_path() /
              ("korvalen-scenario-" + std::to_string(getpid()) + ".csv"))
                 .string()) {
    std::ofstream(path, std::ios::binary) << text;
  }
  ~TempFile() { std::filesystem::remove(path); }
  const std::string path;
};

// A change applies from the first tick that starts at or after its time; tick n
// starts at (n - 1) / 10 s.
TEST(Scenario, ChangeAppliesFromTheFirstTickStartingAtOrAfterItsTime) {
  const std::pair<double, std::int64_t> cases[] = {
      {0, 1},   {1e-9, 2},    {0.05, 2}, {0.1, 2},           {0.1000001, 3},
      {0.3, 4}, {45.05, 452}, {60, 601}, {99999.9, 1000000}, {1e8, 1000000001},
  };
  for (const auto& [time, tick] : cases) {
    EXPECT_EQ(engine::firstTickStartingAtOrAfter(time), tick) << "time " << time;
    EXPECT_GE(engine::tickTime(tick - 1), time) << "time " << time;
    if (tick > 1) {
      EXPECT_LT(engine::tickTime(tick - 2), time) << "time " << time;
    }
  }
}

// In a sweep, every run follows the scenario, its swept wind holding until the
// scenario first sets the wind, and each run equals the same run alone; the runs take
// consecutive stretches of the random sequence as long as the scenario's repaints make them.
TEST(Scenario, SweepRunsFollowTheScenario) {
  const TempFile file("time,wind,repaints\n200,9,1\n");
  engine::RunSettings base;
  base.ticks = 4000;
  base.repaintsPerTick = 4;
  base.scenario = std::make_shared<const engine::Scenario>(engine::readScenario(file.path));
  // Ticks 1 to 2000 with 4 repaints, 2001 to 4000 with 1, and one value per tick.
  EXPECT_EQ(engine::randomDrawsPerRun(base), 4000 + 2000 * 4 + 2000 * 1);

  engine::WindSweep sweep;
  sweep.winds = {7, 11};
  sweep.runs = 2;
  sweep.jobs = 2;
  const auto results = engine::runSweep(base, sweep).results;
  ASSERT_EQ(results.size(), 4u);
  for (const auto& r : results) {
    EXPECT_EQ(r.skip, r.run * 14000);
    engine::RunSettings alone = base;
    alone.wind = r.wind;
    alone.skip = r.skip;
    const engine::RunSummary expected = engine::runSingle(alone);
    EXPECT_EQ(r.score20.entryTick, expected.score20.entryTick()) << r.wind << " run " << r.run;
    EXPECT_EQ(r.score20.mean, expected.score20.mean()) << r.wind << " run " << r.run;
  }
  // Before 200 s the two winds differ, and so do the boats.
  EXPECT_NE(results[0].score20.entryTick, results[1].score20.entryTick);
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "SimTestSupport.h"
#include "engine/Scenario.h"
#include "sim/Options.h"

namespace {

using simtest::runSim;
using simtest::TempDir;

// A command line that must be refused before any work: the option its message must
// name. "{dir}" in an argument stands for the test's folder, so that a refused run
// with an output file can be checked for leaving nothing there.
struct BadOptionCase {
  std::vector<std::string> args;
  std::string named;  // text the one-line message must contain
};

void PrintTo(const BadOptionCase& c, std::ostream* os) { *os << simtest::joined(c.args); }

class BadOptions : public ::testing::TestWithParam<BadOptionCase> {};

TEST_P(BadOptions, OneLineNamingTheOptionExitTwoAndNoWork) {
  const TempDir dir;
  std::vector<std::string> args = GetParam().args;
  for (auto& a : args)
    if (const auto at = a.find("{dir}"); at != std::string::npos) a.replace(at, 5, dir.path());

  const auto result = runSim(args);

  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(result.err.rfind("korvalen-sim: ", 0), 0u) << result.err;
  EXPECT_NE(result.err.find(GetParam().named), std::string::npos) << result.err;
  const std::string hint = "; see korvalen-sim --help\n";
  EXPECT_TRUE(result.err.ends_with(hint)) << result.err;
  EXPECT_TRUE(dir.entries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadOptions,
    ::testing::Values(
        // Unknown options and stray arguments.
        BadOptionCase{{"--frobnicate"}, "--frobnicate"}, BadOptionCase{{"-x"}, "-x"},
        BadOptionCase{{"60"}, "'60'"}, BadOptionCase{{"--help=yes"}, "--help"},
        // Missing values, the last one with an output file named before it.
        BadOptionCase{{"--duration"}, "--duration: missing value"},
        BadOptionCase{{"--csv", "{dir}/a.csv", "--wind"}, "--wind: missing value"},
        BadOptionCase{{"--csv="}, "--csv"},
        // Numbers that do not parse.
        BadOptionCase{{"--duration", "abc"}, "--duration"},
        BadOptionCase{{"--duration", "60s"}, "--duration"}, BadOptionCase{{"--duration", ""}, "--duration"},
        BadOptionCase{{"--duration", "nan"}, "--duration"},
        BadOptionCase{{"--duration", "inf"}, "--duration"}, BadOptionCase{{"--wind", "ten"}, "--wind"},
        BadOptionCase{{"--target", "100"}, "--target"}, BadOptionCase{{"--target", "1,2,3"}, "--target"},
        // How the plot is drawn: with a plot, over an area that is one.
        BadOptionCase{{"--extent", "-100,100,-100,100"}, "--extent: only goes with --svg"},
        BadOptionCase{{"--plot-details"}, "--plot-details: only goes with --svg"},
        BadOptionCase{{"--svg", "{dir}/p.svg", "--extent", "-100,100,-100"}, "--extent: expected XMIN,XMAX"},
        BadOptionCase{{"--svg", "{dir}/p.svg", "--extent", "100,-100,-100,100"},
                      "--extent: expected XMIN below XMAX"},
        BadOptionCase{{"--svg", "{dir}/p.svg", "--extent", "-100,100,5,5"}, "--extent: expected XMIN below"},
        BadOptionCase{{"--svg", "{dir}/p.svg", "--extent", "-100,1e9,-100,100"}, "--extent"},
        BadOptionCase{{"--svg", "{dir}/p.svg", "--plot-details=yes"}, "--plot-details"},
        BadOptionCase{{"--target", "a,100"}, "--target"}, BadOptionCase{{"--target", "100,"}, "--target"},
        BadOptionCase{{"--repaints-per-tick", "2.5"}, "--repaints-per-tick"},
        BadOptionCase{{"--skip", "1e3"}, "--skip"},
        BadOptionCase{{"--skip", "99999999999999999999999"}, "--skip"},
        // Out of range.
        BadOptionCase{{"--duration", "-5", "--csv", "{dir}/a.csv"}, "--duration: must not be negative"},
        BadOptionCase{{"--duration", "0"}, "--duration"},
        BadOptionCase{{"--duration", "1e300"}, "--duration"}, BadOptionCase{{"--wind", "-1"}, "--wind"},
        // Beyond a double is out of range too, not "not a number".
        BadOptionCase{{"--duration", "1e400"}, "--duration: '1e400' is out of range"},
        BadOptionCase{{"--target", "0,-1e999"}, "--target: '-1e999' is out of range"},
        // A long value is cut in the message.
        BadOptionCase{{"--wind", std::string(100, '9')}, "--wind: '" + std::string(40, '9') + "...' is out"},
        BadOptionCase{{"--wind", "101"}, "--wind"}, BadOptionCase{{"--target", "100,1e6"}, "--target"},
        BadOptionCase{{"--repaints-per-tick", "-1"}, "--repaints-per-tick"},
        BadOptionCase{{"--skip", "-3"}, "--skip"},
        // Conditions, and a condition set that names an unknown one or holds a scenario.
        BadOptionCase{{"--wind-direction", "400"},
                      "--wind-direction: '400' is out of range (-360 to 360 deg)"},
        BadOptionCase{{"--wind-direction-shift", "10"}, "--wind-direction-shift: expected SIGMA_DEG,TAU_S"},
        BadOptionCase{{"--wind-speed-shift", "-1,20"}, "--wind-speed-shift: '-1' is out of range"},
        BadOptionCase{{"--current", "0.1"}, "--current: expected X,Y, got '0.1'"},
        BadOptionCase{{"--current", "0,11"}, "--current: '11' is out of range (-10 to 10 m/s)"},
        BadOptionCase{{"--seed", "1.5"}, "--seed"},
        BadOptionCase{{"--conditions", "{dir}/none"}, "--conditions"},
        // Sweeps.
        BadOptionCase{{"--sweep-wind", "5:10:0"}, "--sweep-wind: STEP must be greater than 0"},
        BadOptionCase{{"--sweep-wind", "5:10:-1"}, "--sweep-wind"},
        BadOptionCase{{"--sweep-wind", "10:5:1"}, "--sweep-wind"},
        BadOptionCase{{"--sweep-wind", "5:10"}, "--sweep-wind"},
        BadOptionCase{{"--sweep-wind", "0:100:0.001"}, "--sweep-wind"},
        BadOptionCase{{"--sweep-wind", "5:10:1", "--runs", "0"}, "--runs"},
        BadOptionCase{{"--sweep-wind", "5:10:1", "--jobs", "0"}, "--jobs"},
        BadOptionCase{{"--sweep-wind", "0:100:0.5", "--runs", "10000"}, "--runs"},
        BadOptionCase{{"--sweep-wind", "5:10:1", "--shard", "2/2"}, "--shard"},
        BadOptionCase{{"--sweep-wind", "5:10:1", "--shard", "-1/2"}, "--shard"},
        BadOptionCase{{"--sweep-wind", "5:10:1", "--shard", "0/0"}, "--shard"},
        BadOptionCase{{"--sweep-wind", "5:10:1", "--shard", "1"}, "--shard: expected I/N"},
        BadOptionCase{{"--sweep-wind", "5:10:1", "--results="}, "--results"},
        // Grids: an input that is not swept or not one, named without its value, twice,
        // or out of its range; the wind given and swept; the target of a task swept.
        BadOptionCase{{"--sweep", "current=0:1:1"},
                      "--sweep: 'current' is not an input that a sweep takes; they are wind, target_x"},
        BadOptionCase{{"--sweep", "repaints=0:10:5"}, "--sweep: 'repaints' is not an input"},
        BadOptionCase{{"--sweep", "seed=0:3:1"}, "current_x, current_y"},
        BadOptionCase{{"--sweep", "current_x"}, "--sweep: expected NAME=FROM:TO:STEP"},
        BadOptionCase{{"--sweep", "current_x=0:1"}, "--sweep: expected FROM:TO:STEP"},
        BadOptionCase{{"--sweep", "current_x=0:11:1"}, "--sweep: '11' is out of range (-10 to 10 m/s)"},
        BadOptionCase{{"--sweep", "current_x=0:1:0.5", "--sweep", "current-x=0:1:1"},
                      "current_x is swept twice"},
        BadOptionCase{{"--sweep-wind", "5:10:1", "--sweep", "wind=4:5:1"}, "wind is swept twice"},
        BadOptionCase{{"--sweep", "wind=5:10:1", "--wind", "7"}, "--wind: cannot be used with --sweep"},
        BadOptionCase{{"--sweep", "target_x=0:1000:1"}, "--sweep: more than 1000 values of target_x"},
        BadOptionCase{{"--sweep", "target_x=0:999:1", "--sweep", "target_y=0:999:1", "--runs", "2"},
                      "--runs: 2 runs of each point of the grid make more than 1000000 runs"},
        // Several pilots go with a sweep only, each once; a sweep's pictures are of a whole one.
        BadOptionCase{{"--pilot", "builtin", "--pilot", "hold-pilot"}, "--pilot: a run has one pilot"},
        BadOptionCase{{"--sweep-wind", "5:6:1", "--pilot", "builtin", "--pilot", "builtin"},
                      "--pilot: 'builtin' is given twice"},
        BadOptionCase{{"--sweep-wind", "5:6:1", "--shard", "0/2", "--svg", "{dir}/a.svg"},
                      "--svg: draws the whole sweep, not a shard"},
        BadOptionCase{{"--sweep-wind", "5:6:1", "--report", "-"},
                      "--report: standard output takes the table"},
        BadOptionCase{{"--report", "{dir}/a.html"}, "--report: only goes with"},
        // Options that do not go together.
        BadOptionCase{{"--runs", "3"}, "--runs"}, BadOptionCase{{"--jobs", "2"}, "--jobs"},
        BadOptionCase{{"--shard", "0/2"}, "--shard"},
        BadOptionCase{{"--results", "{dir}/r.csv"}, "--results"},
        BadOptionCase{{"--sweep-wind", "5:10:1", "--wind", "7"}, "--wind"},
        BadOptionCase{{"--sweep-wind", "5:10:1", "--csv", "{dir}/a.csv"}, "--csv"},
        BadOptionCase{{"--csv", "{dir}/a", "--svg", "{dir}/a"}, "--svg"},
        BadOptionCase{{"--csv", "-", "--svg", "-"}, "--svg: only one output can go to standard output"},
        BadOptionCase{{"--svg", "{dir}/a.svg", "--duration", "2000000"}, "--svg"}));

// Command lines that are accepted, and the run they describe.
struct GoodOptionCase {
  std::vector<std::string> args;
  engine::RunSettings expected;
};

void PrintTo(const GoodOptionCase& c, std::ostream* os) { *os << simtest::joined(c.args); }

class GoodOptions : public ::testing::TestWithParam<GoodOptionCase> {};

TEST_P(GoodOptions, GiveTheRun) {
  const engine::RunSettings run = sim::parseOptions(GetParam().args).run;
  const engine::RunSettings& expected = GetParam().expected;
  EXPECT_EQ(run.ticks, expected.ticks);
  EXPECT_EQ(run.wind, expected.wind);
  EXPECT_EQ(run.targetX, expected.targetX);
  EXPECT_EQ(run.targetY, expected.targetY);
  EXPECT_EQ(run.repaintsPerTick, expected.repaintsPerTick);
  EXPECT_EQ(run.skip, expected.skip);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GoodOptions,
    ::testing::Values(
        // The defaults: an hour, wind 10, target (100, 100), 10 repaints, the start of the sequence.
        GoodOptionCase{{}, {10, 100, 100, 36000, 10, 0}},
        // Both spellings of a value; negative numbers after an option are its value.
        GoodOptionCase{{"--duration=60", "--target", "-50,20.5", "--wind=0"}, {0, -50, 20.5, 600, 10, 0}},
        // Durations round to whole ticks.
        GoodOptionCase{{"--duration", "0.25"}, {10, 100, 100, 3, 10, 0}},
        GoodOptionCase{{"--duration", "0.06"}, {10, 100, 100, 1, 10, 0}},
        // The last of a repeated option counts.
        GoodOptionCase{{"--skip", "5", "--repaints-per-tick", "0", "--skip", "7"},
                       {10, 100, 100, 36000, 0, 7}}));

// A grid: the wind (swept or the run's one) and the other inputs in the order given,
// by their names with '_' or '-', each value as one would type it, 0 where a range
// crosses it.
TEST(SweepOptions, AGridTakesAnyInputWithValuesOneWouldType) {
  const auto options = sim::parseOptions({"--wind", "7", "--sweep", "current-x=-0.3:0.3:0.1", "--sweep",
                                          "wind_direction=0:20:10", "--current", "0,0.2"});
  ASSERT_TRUE(options.sweep);
  const engine::WindSweep& sweep = options.windSweep;
  EXPECT_EQ(sweep.winds, (std::vector<double>{7}));
  ASSERT_EQ(sweep.grid.size(), 2u);
  EXPECT_EQ(sweep.grid[0].input, engine::Input::kCurrentX);
  EXPECT_EQ(sweep.grid[0].values, (std::vector<double>{-0.3, -0.2, -0.1, 0, 0.1, 0.2, 0.3}));
  EXPECT_FALSE(std::signbit(sweep.grid[0].values[3]));
  EXPECT_EQ(sweep.grid[1].input, engine::Input::kWindDirection);
  EXPECT_EQ(sweep.points(), 21);
  // The last input changes fastest.
  EXPECT_EQ(sweep.valueAt(4, 0), -0.2);
  EXPECT_EQ(sweep.valueAt(4, 1), 10);
  EXPECT_EQ(options.run.conditions.currentY, 0.2);

  // The wind swept by --sweep is --sweep-wind's sweep.
  const auto wind = sim::parseOptions({"--sweep", "wind=0:1:0.1"}).windSweep;
  EXPECT_EQ(wind.winds, sim::parseOptions({"--sweep-wind", "0:1:0.1"}).windSweep.winds);
  EXPECT_TRUE(wind.grid.empty());
}

TEST(SweepOptions, WindSpeedsAreTheDecimalsOneWouldType) {
  const auto options = sim::parseOptions({"--sweep-wind", "0:1:0.1", "--runs", "3", "--jobs", "2"});
  ASSERT_TRUE(options.sweep);
  const std::vector<double> expected = {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1};
  EXPECT_EQ(options.windSweep.winds, expected);
  EXPECT_EQ(options.windSweep.runs, 3);
  EXPECT_EQ(options.windSweep.jobs, 2);
  EXPECT_EQ(options.windSweep.shard.index, 0);
  EXPECT_EQ(options.windSweep.shard.count, 1);

  const auto shard = sim::parseOptions({"--sweep-wind", "5:6:1", "--shard", "3/8", "--results", "r.csv"});
  EXPECT_EQ(shard.windSweep.shard.index, 3);
  EXPECT_EQ(shard.windSweep.shard.count, 8);
  EXPECT_EQ(shard.resultsPath, "r.csv");

  // TO is included only when a whole number of steps reaches it.
  EXPECT_EQ(sim::parseOptions({"--sweep-wind", "5:10:2"}).windSweep.winds, (std::vector<double>{5, 7, 9}));
  EXPECT_EQ(sim::parseOptions({"--sweep-wind", "8:8:1"}).windSweep.winds, (std::vector<double>{8}));
}

// A condition set and the options of the conditions apply in the order given: what
// comes later overrides. The standard sets read as documented; a scenario given as a
// set is told apart.
TEST(ConditionOptions, ASetAndOptionsApplyInOrder) {
  const simtest::TempDir dir;
  simtest::writeFile(dir.file("set"), "# a set\n\nwind-direction 30\ncurrent 0.15,-0.1\nseed 8\n");
  const auto c = sim::parseOptions({"--current", "1,1", "--conditions", dir.file("set"), "--wind-direction",
                                    "45", "--wind-speed-shift", "2,20"})
                     .run.conditions;
  EXPECT_EQ(c.windDirection, 45);
  EXPECT_EQ(c.currentX, 0.15);
  EXPECT_EQ(c.currentY, -0.1);
  EXPECT_EQ(c.seed, 8u);
  EXPECT_EQ(c.speedSigma, 2);
  EXPECT_EQ(c.speedTau, 20);

  const std::string examples = std::string(KORVALEN_SOURCE_DIR) + "/examples/conditions/";
  const auto shifty = sim::parseOptions({"--conditions", examples + "shifty"}).run.conditions;
  EXPECT_EQ(shifty.directionSigma, 10);
  EXPECT_EQ(shifty.directionTau, 60);
  EXPECT_EQ(shifty.currentX, 0.15);
  EXPECT_FALSE(sim::parseOptions({"--conditions", examples + "steady"}).run.conditions.set());
  EXPECT_TRUE(sim::parseOptions({"--scenario", examples + "tidal"}).run.scenario->changesConditions());
  try {
    sim::parseOptions({"--conditions", examples + "tidal"});
    ADD_FAILURE() << "a scenario was read as a condition set";
  } catch (const sim::OptionError& error) {
    EXPECT_NE(std::string(error.what()).find("give the file with --scenario"), std::string::npos)
        << error.what();
  }
}

TEST(Help, ListsEveryOptionAndRunsNothing) {
  const auto result = runSim({"--help"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const char* const listed[] = {"--duration",
                                "--wind",
                                "--target",
                                "--repaints-per-tick",
                                "--skip",
                                "--csv",
                                "--svg",
                                "--sweep-wind",
                                "--runs",
                                "--jobs",
                                "--results",
                                "--shard",
                                "--scenario",
                                "--pilot",
                                "--check-pilot",
                                "--replay",
                                "--wind-direction",
                                "--wind-direction-shift",
                                "--wind-speed-shift",
                                "--current",
                                "--seed",
                                "--conditions",
                                "korvalen-sim merge",
                                "korvalen-sim score",
                                "korvalen-sim compare",
                                "--help"};
  for (const char* option : listed) EXPECT_NE(result.out.find(option), std::string::npos) << option;
  EXPECT_NE(result.out.find("(default 3600)"), std::string::npos);
  EXPECT_NE(result.out.find("incomplete"), std::string::npos);
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

}  // namespace

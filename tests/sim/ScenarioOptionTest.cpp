#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <memory>

#include "SimTestSupport.h"
#include "boat/Voilier.h"
#include "engine/Run.h"
#include "engine/Scenario.h"
#include "engine/Simulation.h"
#include "engine/WindSweep.h"
#include "platform/Random.h"

namespace {

using simtest::Csv;
using simtest::parseExact;
using simtest::readCsv;
using simtest::runSim;
using simtest::TempDir;
using simtest::writeFile;

// The log of a scenario run must be, bit for bit, the boat stepped here by hand with
// each input changed before the tick the scenario names: the wind and target written
// once, the repaints counted from that tick on.
TEST(Scenario, RunFollowsTheChangesTickByTick) {
  const TempDir dir;
  writeFile(dir.file("s.csv"),
            "# gust, target and repaints\r\n"
            "time, wind, target_x, target_y, repaints\r\n"
            "0,,,,\r\n"
            "30,13,,,\r\n"
            "45.05,,-20,,\r\n"
            "\r\n"
            "50,,,,0\r\n"
            "62.5,6,,40,3\r\n"
            "62.5,,,,2\r\n");
  const auto result = runSim({"--duration", "80", "--wind", "9", "--repaints-per-tick", "2", "--scenario",
                              dir.file("s.csv"), "--csv", dir.file("log.csv")});
  ASSERT_EQ(result.status, 0) << result.err;
  const Csv csv = readCsv(dir.file("log.csv"));
  ASSERT_EQ(csv.rows.size(), 800u);

  struct Change {
    int tick;
    double wind, xd, yd;  // NaN: unchanged
    int repaints;         // -1: unchanged
  };
  const double no = std::nan("");
  const Change changes[] = {{301, 13, no, no, -1},
                            {452, no, -20, no, -1},
                            {501, no, no, no, 0},
                            {626, 6, no, 40, 3},
                            {626, no, no, no, 2}};
  platform::resetRandom();
  Voilier etat;
  double wind = 9;
  int repaints = 2;
  etat.V = wind;
  etat.xd = etat.yd = 100;
  for (int n = 1; n <= 800; ++n) {
    for (const Change& c : changes) {
      if (c.tick != n) continue;
      if (!std::isnan(c.wind)) etat.V = wind = c.wind;
      if (!std::isnan(c.xd)) etat.xd = c.xd;
      if (!std::isnan(c.yd)) etat.yd = c.yd;
      if (c.repaints >= 0) repaints = c.repaints;
    }
    for (int k = 0; k < repaints; ++k) {
      etat.V = wind;
      platform::nextRandom();
    }
    const float w2 = float(etat.guidage(0.1f));
    const float w1 = etat.consigneVoile();
    etat.evolution(0.1f, w1, w2, platform::programRandom());

    const auto& row = csv.rows[std::size_t(n - 1)];
    auto bits = [&](const char* column, auto expected) {
      using T = decltype(expected);
      using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
      EXPECT_EQ(std::bit_cast<Bits>(parseExact<T>(row[csv.column(column)])), std::bit_cast<Bits>(expected))
          << column << " at tick " << n;
    };
    bits("x", etat.x);
    bits("y", etat.y);
    bits("theta", etat.theta);
    bits("V", etat.V);
    bits("cap", etat.cap);
    bits("u2", etat.u2);
    bits("xd", etat.xd);
    bits("yd", etat.yd);
    if (::testing::Test::HasFailure()) return;  // one tick's report is enough
  }
  // Over the last stretch, K = 2 keeps V within one gust of the scenario's 6 m/s.
  EXPECT_TRUE(etat.V == 5.5 || etat.V == 6.5) << etat.V;
}

// The summary scores each phase between two moves of the target: a phase cut short
// by the next is incomplete, a target never reached says so.
TEST(Scenario, SummaryScoresEachPhase) {
  const TempDir dir;
  writeFile(dir.file("s.csv"),
            "time,target_x,target_y\n"
            "100,5000,5000\n"
            "150,100,\n"
            "150,,100\n"
            "700,100,100\n");  // the same target again: no new phase
  const auto result = runSim({"--duration", "800", "--scenario", dir.file("s.csv")});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string& out = result.out;
  EXPECT_NE(out.find("scenario: " + dir.file("s.csv") + ", 4 changes, 4 within the run\n"), std::string::npos)
      << out;
  // Phase 1 is the default run's start: within 20 m at 42.7 s, then cut at 100 s.
  EXPECT_NE(
      out.find("phase 1, from t = 0 s, target (100, 100): within 20 m after 42.7 s, score incomplete, "),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("phase 2, from t = 100 s, target (5000, 5000): not reached (20 m)\n"), std::string::npos)
      << out;
  const auto phase3 = out.find("phase 3, from t = 150 s, target (100, 100): within 20 m after ");
  ASSERT_NE(phase3, std::string::npos) << out;
  EXPECT_EQ(out.find("phase 4"), std::string::npos) << out;
  // Back from far away, the boat has room for a whole five minutes before the end.
  EXPECT_EQ(out.find("incomplete", phase3), std::string::npos) << out;
}

// A bad file is refused before any work, with status 2 and a message that names the
// file, the line and the field.
struct BadFileCase {
  std::string text;   // the file; empty name: no file at all
  std::string named;  // ":LINE: FIELD" that the message must hold
};

void PrintTo(const BadFileCase& c, std::ostream* os) {
  *os << (c.text.empty() ? "(no file)" : simtest::oneLine(c.text));
}

class BadScenario : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(BadScenario, RefusedWithFileLineAndField) {
  const TempDir dir;
  const std::string path = dir.file("s.csv");
  if (!GetParam().text.empty()) writeFile(path, GetParam().text);
  const auto result = runSim({"--scenario", path, "--csv", dir.file("log.csv")});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(result.err.rfind("korvalen-sim: --scenario: " + path, 0), 0u) << result.err;
  EXPECT_NE(result.err.find(path + GetParam().named), std::string::npos) << result.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("log.csv")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadScenario,
    ::testing::Values(
        BadFileCase{"", ": cannot read"}, BadFileCase{"# only a comment\n", ":1: header"},
        BadFileCase{"wind,time\n", ":1: header"}, BadFileCase{"time,gust\n", ":1: header"},
        BadFileCase{"time,wind,wind\n", ":1: header"}, BadFileCase{"time\n10\n", ":1: header"},
        BadFileCase{"time,wind\n10,5,3\n", ":2: line"}, BadFileCase{"time,wind\nabc,5\n", ":2: time"},
        BadFileCase{"time,wind\n,5\n", ":2: time"}, BadFileCase{"time,wind\n-1,5\n", ":2: time"},
        BadFileCase{"time,wind\n10,5\n5,6\n", ":3: time"}, BadFileCase{"time,wind\n10,101\n", ":2: wind"},
        BadFileCase{"time,target_x,target_y\n1,1e6,0\n", ":2: target_x"},
        BadFileCase{"time,target_x,target_y\n1,0,north\n", ":2: target_y"},
        BadFileCase{"time,repaints\n1,2.5\n", ":2: repaints"},
        BadFileCase{"time,repaints\n1,-1\n", ":2: repaints"},
        BadFileCase{"# c\ntime,wind\n# c\n10,nan\n", ":4: wind"},
        // A NUL in a cell shows escaped, and does not cut the message short.
        BadFileCase{std::string("time,wind\n10,1\0x\n", 17), ":2: wind: '1\\0x' is not a number"}));

}  // namespace

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>

#include "SimTestSupport.h"
#include "boat/Voilier.h"
#include "boat/VoilierFields.h"
#include "engine/Tick.h"
#include "platform/Random.h"

namespace {

// The shortest text of a double that reads back to it, as the log must hold it.
std::string shortestText(double value) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

using simtest::Csv;
using simtest::parseExact;
using simtest::readCsv;
using simtest::runSim;
using simtest::TempDir;

// The log must read back to exactly the values of the boat: a boat run here, by the
// desktop program's own sequence (K repaints, each setting V and drawing one value,
// then the simulation tick), with the same inputs.
TEST(Csv, ReadsBackToExactlyTheBoatsValues) {
  constexpr double kWind = 12.5, kTargetX = -40, kTargetY = 60;
  constexpr int kRepaints = 3, kSkip = 7, kTicks = 3000;
  const TempDir dir;
  const auto result = runSim({"--duration", "300", "--wind", "12.5", "--target", "-40,60",
                              "--repaints-per-tick", "3", "--skip", "7", "--csv", dir.file("log.csv")});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");  // the log replaces the summary

  const Csv csv = readCsv(dir.file("log.csv"));
  const std::vector<std::string> header = {"tick",   "time", "x",    "y",  "theta", "v",  "omega", "deltav",
                                           "deltag", "phi",  "dphi", "V",  "cap",   "q",  "fg",    "fv",
                                           "u1",     "u2",   "capd", "w1", "w2",    "xd", "yd"};
  ASSERT_EQ(csv.header, header);
  ASSERT_EQ(csv.rows.size(), std::size_t(kTicks));

  platform::resetRandom();
  for (int i = 0; i < kSkip; ++i) platform::nextRandom();
  Voilier etat;
  etat.V = kWind;
  etat.xd = kTargetX;
  etat.yd = kTargetY;
  const float dT = 0.1f;
  for (int n = 1; n <= kTicks; ++n) {
    for (int k = 0; k < kRepaints; ++k) {
      etat.V = kWind;
      platform::nextRandom();
    }
    const auto [w1, w2] = engine::tick(etat, dT, platform::programRandom());

    // Compared bit for bit, so that -0 and 0 differ too.
    const auto& row = csv.rows[std::size_t(n - 1)];
    ASSERT_EQ(row.size(), header.size()) << "tick " << n;
    auto same = [&](const char* column, auto expected) {
      using T = decltype(expected);
      using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
      const T read = parseExact<T>(row[csv.column(column)]);
      EXPECT_EQ(std::bit_cast<Bits>(read), std::bit_cast<Bits>(expected))
          << column << " at tick " << n << ": " << row[csv.column(column)] << " vs " << expected;
    };
    EXPECT_EQ(row[0], std::to_string(n));
    same("time", double(n) / 10);
    EXPECT_EQ(row[1], shortestText(double(n) / 10));
    forEachVoilierStateField([&](const char* name, auto member) { same(name, etat.*member); });
    same("w1", w1);
    same("w2", w2);
    forEachVoilierTargetField([&](const char* name, auto member) { same(name, etat.*member); });
    if (::testing::Test::HasFailure()) return;  // one tick's report is enough
  }
}

// With a wind from the east and a current, the log gains the conditions' columns after
// today's, and its boat is the one stepped here in that flow, by the program's own
// sequence: the conditions draw nothing from it.
TEST(Csv, AFlowAddsItsColumnsAfterTodaysAndDrawsNothingFromTheSequence) {
  constexpr int kTicks = 600;
  const TempDir dir;
  const auto result = runSim({"--duration", "60", "--wind-direction", "90", "--current", "0.1,-0.05", "--seed",
                              "11", "--csv", dir.file("log.csv")});
  ASSERT_EQ(result.status, 0) << result.err;
  const Csv csv = readCsv(dir.file("log.csv"));
  ASSERT_EQ(csv.header.size(), 26u);
  EXPECT_EQ(csv.header[23], "wind_direction");
  EXPECT_EQ(csv.header[24], "current_x");
  EXPECT_EQ(csv.header[25], "current_y");
  ASSERT_EQ(csv.rows.size(), std::size_t(kTicks));

  platform::resetRandom();
  Voilier etat;
  etat.V = 10;
  etat.xd = etat.yd = 100;
  const Flow flow{90 * (std::numbers::pi / 180), 0.1, -0.05};
  for (int n = 1; n <= kTicks; ++n) {
    for (int k = 0; k < 10; ++k) {
      etat.V = 10;
      platform::nextRandom();
    }
    engine::tick(etat, 0.1f, platform::programRandom(), engine::Autopilot{}, &flow);
    const auto& row = csv.rows[std::size_t(n - 1)];
    ASSERT_EQ(row.size(), 26u);
    EXPECT_EQ(parseExact<float>(row[csv.column("x")]), etat.x) << "tick " << n;
    EXPECT_EQ(parseExact<float>(row[csv.column("y")]), etat.y) << "tick " << n;
    EXPECT_EQ(parseExact<double>(row[csv.column("fv")]), etat.fv) << "tick " << n;
    EXPECT_EQ(row[23] + "," + row[24] + "," + row[25], "90,0.1,-0.05");
    if (::testing::Test::HasFailure()) return;
  }
}

// With repaints, each tick starts from the wind option and V ends it one gust away;
// with none, nothing puts V back and the gusts add up to a random walk.
struct WindCase {
  int repaints;
  bool randomWalk;
};

void PrintTo(const WindCase& c, std::ostream* os) { *os << c.repaints << " repaints per tick"; }

class WindBetweenTicks : public ::testing::TestWithParam<WindCase> {};

TEST_P(WindBetweenTicks, FollowsTheRepaints) {
  constexpr double kWind = 8, kGust = 0.5;
  const TempDir dir;
  const auto result = runSim({"--duration", "200", "--wind", "8", "--repaints-per-tick",
                              std::to_string(GetParam().repaints), "--csv", dir.file("log.csv")});
  ASSERT_EQ(result.status, 0) << result.err;
  const Csv csv = readCsv(dir.file("log.csv"));
  ASSERT_EQ(csv.rows.size(), 2000u);

  double before = kWind;  // V as the first tick finds it
  double farthest = 0;
  for (const auto& row : csv.rows) {
    const double V = parseExact<double>(row[csv.column("V")]);
    const double start = GetParam().randomWalk ? before : kWind;
    ASSERT_TRUE(V == start + kGust || V == start - kGust) << "V " << V << " after starting from " << start;
    farthest = std::max(farthest, std::fabs(V - kWind));
    before = V;
  }
  // Two thousand gusts wander far from the start only when nothing resets V.
  if (GetParam().randomWalk)
    EXPECT_GT(farthest, 5 * kGust);
  else
    EXPECT_EQ(farthest, kGust);
}

INSTANTIATE_TEST_SUITE_P(Table, WindBetweenTicks,
                         ::testing::Values(WindCase{0, true}, WindCase{1, false}, WindCase{10, false}));

}  // namespace

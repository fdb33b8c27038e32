#include "engine/Conditions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "boat/Voilier.h"
#include "boat/VoilierFields.h"
#include "engine/Run.h"
#include "engine/RunSettings.h"
#include "engine/Scenario.h"
#include "engine/Simulation.h"
#include "engine/WindSweep.h"
#include "tests/engine/RunState.h"

namespace {

// The shifts of a direction of sigma 10 degrees over tau 60 s, over a million ticks:
// their spread is sigma's and their autocorrelation at lag tau is e^-1, as an
// Ornstein-Uhlenbeck process has them. A million ticks hold about 1700 time constants,
// so both estimates fall well within the tolerances (5 % of sigma, 0.05).
TEST(Conditions, DirectionShiftsHaveTheirSpreadAndTheirTimeConstant) {
  constexpr double kSigma = 10, kTau = 60;
  constexpr int kTicks = 1000000;
  const int lag = int(std::lround(kTau / double(engine::dT)));
  engine::ConditionSettings settings;
  settings.directionSigma = kSigma;
  settings.directionTau = kTau;
  settings.seed = 2024;
  engine::Conditions conditions(settings, double(engine::dT), false);
  std::vector<double> shifts(kTicks);
  for (double& shift : shifts) {
    conditions.advance();
    shift = conditions.windDirection();
  }
  double mean = 0;
  for (const double s : shifts) mean += s;
  mean /= kTicks;
  double variance = 0, lagged = 0;
  for (int i = 0; i < kTicks; ++i) {
    variance += (shifts[i] - mean) * (shifts[i] - mean);
    if (i + lag < kTicks) lagged += (shifts[i] - mean) * (shifts[i + lag] - mean);
  }
  variance /= kTicks;
  lagged /= kTicks - lag;
  const double spread = std::sqrt(variance), correlation = lagged / variance;
  RecordProperty("spread_deg", std::to_string(spread));
  RecordProperty("autocorrelation_at_tau", std::to_string(correlation));
  EXPECT_NEAR(spread, kSigma, 0.05 * kSigma);
  EXPECT_NEAR(correlation, std::exp(-1.0), 0.05);
  std::printf("direction shifts over %d ticks: spread %.4f deg (sigma %g), autocorrelation at tau %.4f (e^-1 %.4f)\n",
              kTicks, spread, kSigma, correlation, std::exp(-1.0));
}

// Shifts of the speed as large as the wind itself: the speed the repaints write never
// goes below 0, so after a tick's gust V is never below -0.5.
TEST(Conditions, TheShiftedSpeedNeverGoesBelowZero) {
  engine::RunSettings settings;
  settings.wind = 3;
  settings.ticks = 200000;
  settings.repaintsPerTick = 1;
  settings.conditions.speedSigma = 6;
  settings.conditions.speedTau = 20;
  engine::Simulation run(settings);
  double lowest = 1e9, lowestSpeed = 1e9;
  int zeros = 0;
  for (std::int64_t n = 0; n < settings.ticks; ++n) {
    run.step();
    lowest = std::min(lowest, run.boat().V);
    const double speed = run.conditions().windSpeed(settings.wind);
    lowestSpeed = std::min(lowestSpeed, speed);
    zeros += speed == 0;
  }
  EXPECT_EQ(lowestSpeed, 0);
  EXPECT_GT(zeros, 0) << "the shifts never reached the floor: the test shows nothing";
  EXPECT_GE(lowest, -0.5);
}

// Whether two runs' boats are equal bit for bit.
bool SameBoat(const Voilier& a, const Voilier& b) {
  for (const VoilierField& field : kVoilierFields) {
    const bool same = field.single ? std::bit_cast<std::uint32_t>(a.*field.single) ==
                                         std::bit_cast<std::uint32_t>(b.*field.single)
                                   : std::bit_cast<std::uint64_t>(a.*field.wide) ==
                                         std::bit_cast<std::uint64_t>(b.*field.wide);
    if (!same) return false;
  }
  return true;
}

// A seed alone sets no condition: the run is the run without it. Conditions that are
// set change it, and another seed changes it again.
TEST(Conditions, ASeedAloneChangesNothingAndConditionsChangeTheRun) {
  engine::RunSettings plain;
  plain.ticks = 3000;
  engine::RunSettings seeded = plain;
  seeded.conditions.seed = 99;
  engine::RunSettings shifty = seeded;
  shifty.conditions.directionSigma = 10;
  shifty.conditions.directionTau = 60;
  engine::RunSettings reseeded = shifty;
  reseeded.conditions.seed = 100;
  std::vector<engine::Simulation> runs = {engine::Simulation(plain), engine::Simulation(seeded),
                                          engine::Simulation(shifty), engine::Simulation(reseeded)};
  for (engine::Simulation& run : runs)
    for (std::int64_t n = 0; n < plain.ticks; ++n) run.step();
  EXPECT_FALSE(runs[1].conditions().active());
  EXPECT_TRUE(SameBoat(runs[0].boat(), runs[1].boat()));
  EXPECT_FALSE(SameBoat(runs[0].boat(), runs[2].boat()));
  EXPECT_FALSE(SameBoat(runs[2].boat(), runs[3].boat()));
}

// The conditions' numbers are a function of (seed, run, stream, counter) alone: the
// same key gives the same numbers, another part of the key others.
TEST(Conditions, NumbersDependOnTheirKeyAndCounterOnly) {
  const engine::ConditionRandom key(7, 3, 0);
  EXPECT_EQ(key.bits(12345), engine::ConditionRandom(7, 3, 0).bits(12345));
  for (const engine::ConditionRandom& other :
       {engine::ConditionRandom(8, 3, 0), engine::ConditionRandom(7, 4, 0), engine::ConditionRandom(7, 3, 1)})
    EXPECT_NE(key.bits(12345), other.bits(12345));
  EXPECT_NE(key.bits(12345), key.bits(12346));
}

// The short sine and cosine that turn a shifting wind agree with the maths library
// to a few units of the last place over their whole range, and the flow a shifted
// direction gives holds the sine and cosine of its direction, its mean set anywhere.
TEST(Conditions, AShiftedDirectionsSineAndCosineAreTheLibrarys) {
  double worst = 0;
  for (int k = -100000; k <= 100000; ++k) {
    const double s = engine::kShortAngle * k / 100000;
    const engine::ShortSineCosine sc = engine::shortSineCosine(s);
    worst = std::max({worst, std::fabs(sc.sin - std::sin(s)), std::fabs(sc.cos - std::cos(s))});
  }
  EXPECT_LE(worst, 2.3e-16);  // two units of the last place of 1

  for (const double mean : {0.0, 37.0, -135.0, 270.0}) {
    engine::ConditionSettings settings;
    settings.windDirection = mean;
    settings.directionSigma = 30;  // shifts past 45 degrees now and then
    settings.directionTau = 5;
    engine::Conditions conditions(settings, 0.1, false);
    for (int n = 0; n < 20000; ++n) {
      conditions.advance();
      const Flow& flow = *conditions.flow();
      // Within the rounding of the angle itself, a few units of the last place of 2 pi.
      ASSERT_NEAR(flow.sinWindFrom, std::sin(flow.windFrom), 4e-15) << mean << " tick " << n;
      ASSERT_NEAR(flow.cosWindFrom, std::cos(flow.windFrom), 4e-15) << mean << " tick " << n;
    }
  }
}

// A tide: a scenario's changes of the current and of the direction take effect from
// their tick, and a run with them logs a flow even with no condition set.
TEST(Conditions, AScenarioChangesTheCurrentAndTheDirectionFromItsTick) {
  auto scenario = std::make_shared<engine::Scenario>();
  engine::ScenarioChange tide;
  tide.tick = 11;
  tide.setsCurrentX = tide.setsWindDirection = true;
  tide.currentX = 0.5;
  tide.windDirection = 45;
  scenario->changes = {tide};
  engine::RunSettings settings;
  settings.scenario = scenario;
  engine::Simulation run(settings);
  ASSERT_TRUE(run.conditions().active());
  for (int n = 0; n < 10; ++n) run.step();
  EXPECT_EQ(run.conditions().currentX(), 0);
  EXPECT_EQ(run.conditions().windDirection(), 0);
  run.step();
  EXPECT_EQ(run.conditions().currentX(), 0.5);
  EXPECT_EQ(run.conditions().currentY(), 0);
  EXPECT_EQ(run.conditions().windDirection(), 45);
}

// A sweep with conditions gives the same results on one worker and on three, and in
// two shards; run r is the single run with the conditions' run r.
TEST(Conditions, ASweepIsTheSameOnAnyWorkersAndInShards) {
  engine::RunSettings base;
  base.ticks = 3000;
  base.conditions.directionSigma = 10;
  base.conditions.directionTau = 60;
  base.conditions.speedSigma = 1;
  base.conditions.speedTau = 30;
  base.conditions.currentX = 0.15;
  base.conditions.seed = 5;
  const engine_test::SweptEverywhere swept = engine_test::sweepEverywhere(base);
  const auto& [sweep, one, three, shards] = swept;
  ASSERT_EQ(one.size(), 6u);
  ASSERT_EQ(three.size(), 6u);
  ASSERT_EQ(shards.size(), 6u);
  for (std::size_t i = 0; i < one.size(); ++i) {
    for (const engine::SweepRunResult* other : std::array<const engine::SweepRunResult*, 2>{&three[i], &shards[i]}) {
      EXPECT_EQ(other->number, one[i].number);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(other->lastHalfMean), std::bit_cast<std::uint64_t>(one[i].lastHalfMean));
      EXPECT_EQ(other->lastHalfMax, one[i].lastHalfMax);
      EXPECT_EQ(other->score20.mean, one[i].score20.mean);
    }
    engine::RunSettings alone = base;
    alone.wind = one[i].wind;
    alone.skip = one[i].skip;
    alone.conditions.run = one[i].run;
    EXPECT_EQ(engine::runSingle(alone).lastHalfMax, one[i].lastHalfMax) << "result " << i;
  }
  // Each run draws shifts of its own.
  EXPECT_NE(one[0].lastHalfMean, one[2].lastHalfMean);
}

}  // namespace

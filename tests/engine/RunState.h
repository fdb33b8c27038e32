#pragma once

// What the engine's tests of runs share: a run's state compared bit for bit, and a
// scenario that changes every input a run has.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "boat/Voilier.h"
#include "boat/VoilierFields.h"
#include "engine/Scenario.h"
#include "engine/Simulation.h"
#include "engine/Tick.h"
#include "engine/WindSweep.h"

namespace engine_test {

/// Where a run stands: its boat, the state of its random sequence, its ticks and its
/// last setpoints, wherever they are kept.
struct RunState {
  const Voilier& boat;
  std::uint64_t sequence;
  std::int64_t ticks;
  engine::Setpoints setpoints;
};

inline RunState stateOf(const engine::Simulation& run) {
  return {run.boat(), run.random().state(), run.ticks(), run.setpoints()};
}

/// Two runs stand at the same place: the boat field for field and bit for bit, the
/// sequence, the ticks and the setpoints.
inline ::testing::AssertionResult SameRunState(const RunState& a, const RunState& b) {
  for (const VoilierField& field : kVoilierFields) {
    const bool same = field.single ? std::bit_cast<std::uint32_t>(a.boat.*field.single) ==
                                         std::bit_cast<std::uint32_t>(b.boat.*field.single)
                                   : std::bit_cast<std::uint64_t>(a.boat.*field.wide) ==
                                         std::bit_cast<std::uint64_t>(b.boat.*field.wide);
    if (!same) return ::testing::AssertionFailure() << field.name << " differs";
  }
  if (a.sequence != b.sequence) return ::testing::AssertionFailure() << "the random sequences differ";
  if (a.ticks != b.ticks) return ::testing::AssertionFailure() << "the ticks differ";
  if (std::bit_cast<std::uint32_t>(a.setpoints.w1) != std::bit_cast<std::uint32_t>(b.setpoints.w1) ||
      std::bit_cast<std::uint32_t>(a.setpoints.w2) != std::bit_cast<std::uint32_t>(b.setpoints.w2))
    return ::testing::AssertionFailure() << "the setpoints differ";
  return ::testing::AssertionSuccess();
}

/// A scenario that sets the wind to 14 m/s from tick `windTick` on, and the target to
/// (-50, 80) with 3 repaints per tick from tick `targetTick` on.
inline std::shared_ptr<const engine::Scenario> ChangingScenario(std::int64_t windTick, std::int64_t targetTick) {
  auto scenario = std::make_shared<engine::Scenario>();
  engine::ScenarioChange wind;
  wind.tick = windTick;
  wind.setsWind = true;
  wind.wind = 14;
  engine::ScenarioChange target;
  target.tick = targetTick;
  target.setsTargetX = target.setsTargetY = target.setsRepaints = true;
  target.targetX = -50;
  target.targetY = 80;
  target.repaintsPerTick = 3;
  scenario->changes = {wind, target};
  return scenario;
}

/// A sweep of `base` over winds 6 and 12, three runs each: its results on one worker,
/// on three, and from two shards of two workers joined, for tests that show the three
/// the same. `sweep` is the whole sweep on one worker.
struct SweptEverywhere {
  engine::WindSweep sweep;
  std::vector<engine::SweepRunResult> one, three, shards;
};

inline SweptEverywhere sweepEverywhere(const engine::RunSettings& base) {
  SweptEverywhere swept;
  swept.sweep.winds = {6, 12};
  swept.sweep.runs = 3;
  swept.sweep.jobs = 1;
  swept.one = engine::runSweep(base, swept.sweep).results;
  engine::WindSweep other = swept.sweep;
  other.jobs = 3;
  swept.three = engine::runSweep(base, other).results;
  other.jobs = 2;
  other.shard.count = 2;
  for (int i = 0; i < 2; ++i) {
    other.shard.index = i;
    const auto part = engine::runSweep(base, other).results;
    swept.shards.insert(swept.shards.end(), part.begin(), part.end());
  }
  return swept;
}

}  // namespace engine_test

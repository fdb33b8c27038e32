#include "engine/Simulation.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "boat/Voilier.h"
#include "engine/PilotPlugin.h"
#include "engine/RunSettings.h"
#include "engine/Scenario.h"
#include "engine/Sensors.h"
#include "tests/engine/RunState.h"

namespace {

const std::string kPilots = KORVALEN_TEST_PILOTS_DIR;

using engine_test::ChangingScenario;

// Two runs stand at the same place (see SameRunState).
::testing::AssertionResult SameRun(const engine::Simulation& a, const engine::Simulation& b) {
  ::testing::AssertionResult same = engine_test::SameRunState(engine_test::stateOf(a), engine_test::stateOf(b));
  if (!same) return same;
  const engine::Conditions &p = a.conditions(), &q = b.conditions();
  if (std::bit_cast<std::uint64_t>(p.windDirection()) != std::bit_cast<std::uint64_t>(q.windDirection()) ||
      p.currentX() != q.currentX() || p.currentY() != q.currentY() || p.ticks() != q.ticks() ||
      p.windSpeed(10) != q.windSpeed(10))
    return ::testing::AssertionFailure() << "the conditions differ";
  const engine::SensorReadings &r = a.sensors().readings(), &t = b.sensors().readings();
  const engine::Reading* mine[] = {&r.gpsX, &r.gpsY, &r.compass, &r.gyro, &r.speed, &r.vaneAngle, &r.vaneSpeed, &r.heel};
  const engine::Reading* theirs[] = {&t.gpsX, &t.gpsY, &t.compass, &t.gyro, &t.speed, &t.vaneAngle, &t.vaneSpeed, &t.heel};
  for (std::size_t i = 0; i < std::size(mine); ++i)
    if (std::bit_cast<std::uint64_t>(mine[i]->value) != std::bit_cast<std::uint64_t>(theirs[i]->value) ||
        std::bit_cast<std::uint64_t>(mine[i]->time) != std::bit_cast<std::uint64_t>(theirs[i]->time) ||
        mine[i]->fresh != theirs[i]->fresh)
      return ::testing::AssertionFailure() << "reading " << i << " differs";
  return ::testing::AssertionSuccess();
}

// The scenario's changes fall on both sides of the tick where the runs below are copied.
constexpr std::int64_t kWindTick = 500, kTargetTick = 1500;

struct SnapshotCase {
  const char* name;
  engine::RunSettings settings;
};

std::vector<SnapshotCase> SnapshotCases() {
  engine::RunSettings plain;
  plain.ticks = 3000;
  engine::RunSettings changing = plain;
  changing.skip = 12345;
  changing.scenario = ChangingScenario(kWindTick, kTargetTick);
  engine::RunSettings plugged = changing;
  plugged.pilot = engine::PilotPlugin::load(KORVALEN_CIRCUIT_PILOT_PATH);
  // Shifts of the direction and the speed, and a tide that turns the current after the
  // copy is taken.
  engine::RunSettings conditions = changing;
  conditions.conditions.directionSigma = 10;
  conditions.conditions.directionTau = 60;
  conditions.conditions.speedSigma = 2;
  conditions.conditions.speedTau = 20;
  conditions.conditions.seed = 77;
  auto tide = std::make_shared<engine::Scenario>(*ChangingScenario(kWindTick, kTargetTick));
  engine::ScenarioChange turn;
  turn.tick = 2000;
  turn.setsCurrentX = turn.setsCurrentY = true;
  turn.currentX = -0.2;
  turn.currentY = 0.1;
  tide->changes.push_back(turn);
  conditions.scenario = tide;
  // Sensors with a lagging, glitching GPS, over the conditions: the ring of past
  // positions and the readings are copied with the run.
  engine::RunSettings sensors = conditions;
  engine::namedSensorProfile("poor", sensors.sensors);
  sensors.sensors.glitchChance = 0.2;
  return {{"autopilot", plain},
          {"scenario and skip", changing},
          {"plug-in", plugged},
          {"conditions", conditions},
          {"sensors", sensors}};
}

// A copy taken mid-run is a snapshot: the run it was taken from goes on to where the
// uninterrupted run ends, and the snapshot, assigned back over the run, takes it there
// again. Both copies are taken before the scenario's changes that they go through.
TEST(Simulation, ACopyIsASnapshotAndAssigningItRestoresTheRun) {
  for (const SnapshotCase& c : SnapshotCases()) {
    SCOPED_TRACE(c.name);
    engine::Simulation whole(c.settings);
    for (std::int64_t n = 0; n < c.settings.ticks; ++n) whole.step();

    engine::Simulation interrupted(c.settings);
    for (int n = 0; n < 1000; ++n) interrupted.step();
    std::unique_ptr<engine::Simulation> snapshot;
    try {
      snapshot = std::make_unique<engine::Simulation>(interrupted);
    } catch (const engine::PilotError& error) {
      // A plug-in whose instances cannot be copied: a run it steers has no snapshot.
      EXPECT_TRUE(c.settings.pilot) << error.what();
      continue;
    }
    interrupted.run(c.settings.ticks, [](std::int64_t, const Voilier&, float, float) {}, [](std::int64_t) {});
    EXPECT_TRUE(SameRun(interrupted, whole));

    interrupted = *snapshot;
    EXPECT_EQ(interrupted.ticks(), 1000);
    for (std::int64_t n = 1000; n < c.settings.ticks; ++n) interrupted.step();
    EXPECT_TRUE(SameRun(interrupted, whole));
  }
}

// simulate() is run() of a new Simulation: the ticks it reports are step()'s, the
// chunks end every kTicksPerChunk ticks and at the last one.
TEST(Simulation, SimulateReportsTheTicksOfStep) {
  engine::RunSettings settings;
  settings.ticks = 2 * engine::kTicksPerChunk + 10;
  settings.scenario = ChangingScenario(kWindTick, kTargetTick);
  engine::Simulation stepped(settings);
  std::vector<std::int64_t> chunks;
  std::int64_t differing = 0;
  engine::simulate(
      settings,
      [&](std::int64_t n, const Voilier& etat, float w1, float w2) {
        stepped.step();
        differing += n != stepped.ticks() || std::bit_cast<std::uint32_t>(etat.x) !=
                                                 std::bit_cast<std::uint32_t>(stepped.boat().x) ||
                     w1 != stepped.setpoints().w1 || w2 != stepped.setpoints().w2;
      },
      [&](std::int64_t n) { chunks.push_back(n); });
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(chunks, (std::vector<std::int64_t>{engine::kTicksPerChunk, 2 * engine::kTicksPerChunk,
                                                settings.ticks}));
}

// An adapted pilot that answers what the boat's own autopilot would (worked out on a
// copy of the boat) sails the autopilot's run bit for bit; one that answers rates
// drives the actuators with them and leaves the setpoints shown as they were.
TEST(Simulation, AnAdaptedPilotsAnswerIsTakenAsTheTicksOwn) {
  engine::RunSettings settings;
  settings.ticks = 2000;
  settings.scenario = ChangingScenario(kWindTick, kTargetTick);
  std::vector<std::int64_t> asked;
  engine::Simulation adapted(settings, engine::AdaptedPilot{[&](const Voilier& etat, std::int64_t n) {
                               asked.push_back(n);
                               Voilier own = etat;
                               engine::PilotAnswer answer;
                               answer.setpoints.w2 = float(own.guidage(engine::dT));
                               answer.setpoints.w1 = own.consigneVoile();
                               answer.cap = own.cap;
                               answer.q = own.q;
                               answer.capd = own.capd;
                               return answer;
                             }});
  engine::Simulation builtIn(settings);
  for (std::int64_t n = 0; n < settings.ticks; ++n) {
    adapted.step();
    builtIn.step();
  }
  EXPECT_TRUE(SameRun(adapted, builtIn));
  ASSERT_EQ(asked.size(), std::size_t(settings.ticks));
  EXPECT_EQ(asked.front(), 1);
  EXPECT_EQ(asked.back(), settings.ticks);

  engine::Simulation rates(settings, engine::AdaptedPilot{[](const Voilier& etat, std::int64_t) {
                             engine::PilotAnswer answer;
                             answer.rates = true;
                             answer.setpoints = {9, 9};  // not shown at the rate level
                             answer.u1 = 0.5;
                             answer.u2 = -1;
                             answer.cap = etat.cap;
                             answer.q = etat.q;
                             answer.capd = etat.capd;
                             return answer;
                           }});
  rates.step();
  EXPECT_EQ(rates.boat().u1, 0.5);
  EXPECT_EQ(rates.boat().u2, -1);
  EXPECT_EQ(rates.setpoints().w1, 0);
  EXPECT_EQ(rates.setpoints().w2, 0);
}

// The run's sequence is its own: stepping it leaves the thread's sequence alone.
TEST(Simulation, DrawsFromItsOwnSequenceOnly) {
  platform::resetRandom();
  const platform::RandomSequence before = platform::programRandom();
  engine::RunSettings settings;
  settings.ticks = 100;
  engine::Simulation simulation(settings);
  for (int n = 0; n < 100; ++n) simulation.step();
  EXPECT_EQ(platform::programRandom(), before);
  platform::RandomSequence expected;
  expected.skip(std::uint64_t(engine::randomDrawsPerRun(settings)));
  EXPECT_EQ(simulation.random(), expected);
}

}  // namespace

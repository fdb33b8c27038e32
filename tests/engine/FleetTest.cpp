#include "engine/Fleet.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "boat/Voilier.h"
#include "engine/PilotPlugin.h"
#include "engine/RunSettings.h"
#include "engine/Scenario.h"
#include "engine/Simulation.h"
#include "engine/WindSweep.h"
#include "tests/engine/RunState.h"

namespace {

using engine_test::ChangingScenario;

// Boat k of `fleet`, as its arrays show it, stands where run `run` stands (see
// SameRunState).
::testing::AssertionResult SameAsRun(engine::Fleet& fleet, std::size_t k, const engine::Simulation& run) {
  const engine_test::RunState boat{fleet.boats()[k], fleet.sequences()[k], fleet.ticks()[k],
                                   {fleet.w1()[k], fleet.w2()[k]}};
  return engine_test::SameRunState(boat, engine_test::stateOf(run)) << " (boat " << k << ")";
}

// The scenario's changes fall between the fleet's two calls of sail() and after them.
constexpr std::int64_t kWindTick = 300, kTargetTick = 900;

struct FleetCase {
  const char* name;
  std::shared_ptr<const engine::Scenario> scenario;
  std::shared_ptr<const engine::PilotPlugin> pilot;
};

// Boat k of a fleet is run k of the sweep with the same inputs (one wind, as many runs
// as boats), bit for bit, on two threads and across two calls of sail(): with the
// boat's own autopilot or a plug-in, with a scenario or without.
TEST(Fleet, BoatKIsRunKOfTheSweep) {
  const auto circuit = engine::PilotPlugin::load(KORVALEN_CIRCUIT_PILOT_PATH);
  const FleetCase cases[] = {{"autopilot", nullptr, nullptr},
                             {"scenario", ChangingScenario(kWindTick, kTargetTick), nullptr},
                             {"plug-in", nullptr, circuit},
                             {"scenario and plug-in", ChangingScenario(kWindTick, kTargetTick), circuit}};
  constexpr std::int64_t kTicks = 1500;
  constexpr std::size_t kBoats = 40;
  for (const FleetCase& c : cases) {
    SCOPED_TRACE(c.name);
    engine::FleetSettings settings;
    settings.wind = 9;
    settings.targetX = 60;
    settings.targetY = -40;
    settings.repaintsPerTick = 7;
    settings.ticksPerRun = kTicks;
    settings.skip = 4321;
    settings.jobs = 2;
    settings.scenario = c.scenario;
    settings.pilot = c.pilot;
    engine::Fleet fleet(kBoats, settings);
    fleet.sail(500);
    fleet.sail(kTicks - 500);

    engine::RunSettings base;
    base.wind = settings.wind;
    base.targetX = settings.targetX;
    base.targetY = settings.targetY;
    base.ticks = kTicks;
    base.repaintsPerTick = settings.repaintsPerTick;
    base.skip = std::int64_t(settings.skip);
    base.scenario = c.scenario;
    base.pilot = c.pilot;
    for (std::size_t k = 0; k < kBoats; ++k) {
      engine::RunSettings runK = base;
      runK.skip = engine::sweepRunSkip(base, int(k));
      engine::Simulation run(runK);
      for (std::int64_t n = 0; n < kTicks; ++n) run.step();
      EXPECT_TRUE(SameAsRun(fleet, k, run));
    }
  }
}

// Restarting boat k as run r puts it where run r starts; renewing it starts the
// scenario and the plug-in again on the boat's sequence as it stands.
TEST(Fleet, ARestartedBoatIsTheRunItIsRestartedAs) {
  engine::FleetSettings settings;
  settings.ticksPerRun = 1200;
  settings.scenario = ChangingScenario(kWindTick, kTargetTick);
  settings.pilot = engine::PilotPlugin::load(KORVALEN_CIRCUIT_PILOT_PATH);
  engine::Fleet fleet(2, settings);
  fleet.sail(400);
  fleet.restart(1, 5);
  fleet.sail(1200);

  engine::RunSettings run5 = settings.runSettings(5);
  engine::Simulation run(run5);
  for (std::int64_t n = 0; n < 1200; ++n) run.step();
  EXPECT_TRUE(SameAsRun(fleet, 1, run));

  const std::uint64_t sequence = fleet.sequences()[0];
  fleet.renew(0);
  engine::RunSettings fromHere = settings.runSettings(0);
  fromHere.skip = 0;
  engine::Simulation renewed(fromHere);
  renewed.random() = platform::RandomSequence(sequence);
  EXPECT_TRUE(SameAsRun(fleet, 0, renewed));
  fleet.sail(1000);
  for (std::int64_t n = 0; n < 1000; ++n) renewed.step();
  EXPECT_TRUE(SameAsRun(fleet, 0, renewed));
}

// A plug-in's error on a worker thread reaches the caller of sail(), and the boat it
// failed in stands where it was when the failing tick began.
TEST(Fleet, APlugInsErrorIsThrownToTheCaller) {
  engine::FleetSettings settings;
  settings.ticksPerRun = 100;
  settings.jobs = 2;
  settings.pilot = engine::PilotPlugin::load(std::string(KORVALEN_TEST_PILOTS_DIR) + "/test-pilot.so:from=5 level=9");
  engine::Fleet fleet(40, settings);
  EXPECT_THROW(fleet.sail(10), engine::PilotError);
  EXPECT_EQ(fleet.ticks()[0], 4);
}

}  // namespace

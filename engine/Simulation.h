#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "boat/Voilier.h"
#include "engine/RunSettings.h"
#include "engine/Scenario.h"
#include "engine/Tick.h"
#include "platform/Random.h"

namespace engine {

/// Puts this thread's random sequence back to its start and moves it on by `skip`
/// values (without drawing them), so that the next value drawn is value number
/// skip + 1 of the sequence.
void startRandomSequence(std::int64_t skip);

/// Values that a run draws from the random sequence: one per repaint and one per
/// tick, with the repaints per tick that the scenario sets along the way.
std::int64_t randomDrawsPerRun(const RunSettings& settings);

/// Applies the scenario's changes for tick n, from changes[next] on, to the boat, the
/// wind and the repaints per tick; moves `next` past them. Returns the tick of the
/// next change, or the largest tick when none is left.
std::int64_t applyScenarioChanges(const Scenario& scenario, std::int64_t n, std::size_t& next, Voilier& etat,
                                  double& wind, int& repaintsPerTick);

/// Ticks between two calls of the chunk callback of simulate(): often enough for a
/// progress bar, rarely enough to cost nothing.
constexpr std::int64_t kTicksPerChunk = 4096;

/// simulate() with the tick given: tickOnce(etat) takes one tick and gives its setpoints.
template <class TickOnce, class OnTick, class OnChunk>
void simulateWith(const RunSettings& settings, TickOnce&& tickOnce, OnTick&& onTick, OnChunk&& onChunk) {
  Voilier etat;
  double wind = settings.wind;
  int repaintsPerTick = settings.repaintsPerTick;
  etat.V = wind;
  // The display tick writes the target after its repaint; it never changes here, so
  // writing it once before the first tick is the same as writing it before each.
  etat.xd = settings.targetX;
  etat.yd = settings.targetY;
  const Scenario* const scenario = settings.scenario.get();
  std::size_t nextChange = 0;
  std::int64_t nextChangeTick = scenario ? scenario->firstTick() : std::numeric_limits<std::int64_t>::max();

  for (std::int64_t n = 1; n <= settings.ticks;) {
    const std::int64_t chunkEnd = std::min(settings.ticks, n + kTicksPerChunk - 1);
    for (; n <= chunkEnd; ++n) {
      // The scenario's changes that start with this tick.
      if (n == nextChangeTick) [[unlikely]]
        nextChangeTick = applyScenarioChanges(*scenario, n, nextChange, etat, wind, repaintsPerTick);
      // The repaints between two simulation ticks.
      for (int k = 0; k < repaintsPerTick; ++k) {
        etat.V = wind;
        platform::nextRandom();
      }
      // The simulation tick.
      const Setpoints s = tickOnce(etat);
      onTick(n, static_cast<const Voilier&>(etat), s.w1, s.w2);
    }
    onChunk(chunkEnd);
  }
}

/// Runs the boat through settings.ticks simulation ticks, from wherever the random
/// sequence stands now (call startRandomSequence() first for a run of its own).
///
/// Stands in for the desktop program: before the first tick the display has set the
/// wind V and the target (xd, yd); before every tick K = settings.repaintsPerTick
/// repaints each write the wind into V and draw one random value, as the boat's
/// drawing does. The tick itself is the simulation clock's (tick() with dT), with the
/// boat's own autopilot or, with settings.pilot, an instance of that plug-in made for
/// this run. With K = 0, V is set once and then left to the gusts.
///
/// A scenario changes these inputs from given ticks on: its wind and target are
/// written once before that tick (the repaints then keep writing the new wind), its
/// repaints count from that tick on.
///
/// After tick n (1-based) it calls onTick(n, etat, w1, w2), and after every
/// kTicksPerChunk ticks and the last one, onChunk(n). Returns the plug-in's first
/// answer that held a value that is not finite (none with the boat's own autopilot).
template <class OnTick, class OnChunk>
NonFiniteAnswer simulate(const RunSettings& settings, OnTick&& onTick, OnChunk&& onChunk) {
  if (settings.pilot) {
    PluggedPilot pilot(settings.pilot);
    Setpoints last;
    simulateWith(
        settings, [&](Voilier& etat) { return last = pilot.tick(etat, dT, last); }, onTick, onChunk);
    return pilot.firstNonFiniteAnswer();
  }
  simulateWith(
      settings, [](Voilier& etat) { return tick(etat, dT); }, onTick, onChunk);
  return {};
}

}  // namespace engine

/*
 * Keeps a run's scenario in step with its ticks, and counts the random values a whole run draws
 * from the repaints the scenario sets.
 */
#include "engine/Simulation.h"

namespace engine {

std::int64_t applyScenarioChanges(const Scenario& scenario, std::int64_t n, std::size_t& next, Voilier& etat,
                                  double& wind, int& repaintsPerTick, Conditions& conditions) {
  // Every change due by tick n is applied, in order; next stays past them, so none applies twice.
  for (; next < scenario.changes.size() && scenario.changes[next].tick <= n; ++next) {
    const ScenarioChange& change = scenario.changes[next];
    if (change.setsWind) etat.V = wind = change.wind;
    if (change.setsTargetX) etat.xd = change.targetX;
    if (change.setsTargetY) etat.yd = change.targetY;
    if (change.setsRepaints) repaintsPerTick = change.repaintsPerTick;
    if (change.setsWindDirection) conditions.setWindDirection(change.windDirection);
    // A change of one current component keeps the other as it stands.
    if (change.setsCurrentX || change.setsCurrentY)
      conditions.setCurrent(change.setsCurrentX ? change.currentX : conditions.currentX(),
                            change.setsCurrentY ? change.currentY : conditions.currentY());
  }
  return next < scenario.changes.size() ? scenario.changes[next].tick
                                        : std::numeric_limits<std::int64_t>::max();
}

std::int64_t randomDrawsPerRun(const RunSettings& settings) {
  std::int64_t draws = settings.ticks;
  std::int64_t from = 1;  // first tick with the current repaints
  std::int64_t repaints = settings.repaintsPerTick;
  if (settings.scenario) {
    for (const ScenarioChange& change : settings.scenario->changes) {
      if (change.tick > settings.ticks) break;
      if (!change.setsRepaints) continue;
      // For example, 10 ticks at 2 repaints with 3 from tick 4: ticks 1 to 3 add 6, the return
      // adds 7 ticks of 3 (21) to the 10 tick draws, 37 in all.
      draws += (change.tick - from) * repaints;
      from = change.tick;
      repaints = change.repaintsPerTick;
    }
  }
  return draws + (settings.ticks + 1 - from) * repaints;
}

}  // namespace engine

/*
 * Runs one simulation from its settings and hands each tick's boat to the summary and to whichever
 * sinks were given: the CSV log (with condition and sensor columns when those are active), the
 * track plot and the per-tick callbacks. The simulation calls the first lambda after every tick
 * and the second where the run reports progress and may be stopped. A pilot's failure is rethrown
 * with the failing tick named first.
 */
#include "engine/Run.h"

#include <memory>
#include <optional>

#include "engine/CsvLog.h"
#include "engine/NumberText.h"
#include "engine/PilotPlugin.h"
#include "engine/Simulation.h"
#include "engine/TrackPlot.h"

namespace engine {

std::string tickNamed(std::int64_t n) {
  return "tick " + std::to_string(n) + " (t = " + shortest(tickTime(n)) + " s)";
}

RunSummary runSingle(const RunSettings& settings, const RunSinks& sinks, const RunControl& control) {
  Simulation simulation(settings);
  // A run with conditions logs them after the boat's columns.
  const bool conditions = simulation.conditions().active();
  // A run with sensors logs their readings after every other column.
  const bool sensors = simulation.sensors().active();
  // Tested once here, so each tick checks one bool rather than both the activity and an empty
  // std::function.
  const bool onConditions = conditions && sinks.onConditions;
  const bool onReadings = sensors && sinks.onReadings;
  std::optional<CsvWriter> csv;
  if (sinks.csv) csv.emplace(sinks.csv, conditions, sensors);
  std::unique_ptr<TrackPlot> track;
  if (sinks.svg) track = std::make_unique<TrackPlot>();

  RunSummary summary(settings);
  try {
    simulation.run(
        settings.ticks,
        [&](std::int64_t n, const Voilier& etat, float w1, float w2) {
          summary.add(n, etat, w1, w2);
          if (csv) {
            if (sensors) [[unlikely]]
              csv->add(n, etat, w1, w2, conditions ? &simulation.conditions() : nullptr,
                       simulation.sensors().readings());
            else if (conditions)
              csv->add(n, etat, w1, w2, simulation.conditions());
            else
              csv->add(n, etat, w1, w2);
          }
          if (track) track->add(etat);
          if (sinks.onTick) sinks.onTick(n, etat, w1, w2);
          if (onConditions) sinks.onConditions(n, simulation.conditions());
          if (onReadings) [[unlikely]]
            sinks.onReadings(n, simulation.sensors().readings());
        },
        [&](std::int64_t n) {
          checkIn(control, {n, settings.ticks, "ticks"});
        });
    // Set only when every tick ran; a PilotError skips it.
    summary.pilotNonFinite = simulation.firstNonFiniteAnswer();
  } catch (const PilotError& error) {
    // The tick that the pilot failed in: the one after the last the summary holds.
    throw PilotError(tickNamed(summary.ticks + 1) + ": " + error.what());
  }

  // Reached only when no tick threw, so a stopped or failed run leaves the log unfinished and
  // hands over no plot.
  if (csv) csv->finish();
  if (track) sinks.svg(track->svg(summary, sinks.plot));
  return summary;
}

}  // namespace engine

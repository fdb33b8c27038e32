// The replay of a recording (see Run.h), apart from runSingle so that each has the
// per-tick bookkeeping inlined into its own loop.

#include <memory>
#include <optional>

#include "engine/CsvLog.h"
#include "engine/NumberText.h"
#include "engine/Run.h"
#include "engine/Simulation.h"
#include "engine/TrackPlot.h"

namespace engine {

RunSummary runReplay(const Recording& recording, const std::shared_ptr<const PilotPlugin>& pilot,
                     const RunSinks& sinks, const RunControl& control) {
  // A session in conditions logs them after the boat's columns, as a run does.
  const bool conditions = recording.conditions.set();
  // A session under sensors logs their readings after every other column.
  const bool sensors = recording.sensors.set();
  std::optional<CsvWriter> csv;
  if (sinks.csv) csv.emplace(sinks.csv, conditions, sensors);
  std::unique_ptr<TrackPlot> track;
  if (sinks.svg) track = std::make_unique<TrackPlot>();

  RunSettings settings;
  settings.ticks = recording.ticks;
  settings.pilot = pilot;
  settings.conditions = recording.conditions;
  settings.sensors = recording.sensors;
  // A session on a task is scored by its task over the whole session's track.
  settings.task = recording.task;
  RunSummary summary(settings);
  // Each move of the target and each reset of the boat starts a phase, scored apart.
  summary.tracksPhases = true;
  summary.recordingPath = recording.path;
  summary.heading = "replay: " + recording.path + ", " + std::to_string(recording.ticks) + " ticks (" +
                    shortest(tickTime(recording.ticks)) + " s), " + std::to_string(recording.frames) +
                    " frames, " + std::to_string(recording.targetMoves) + " target moves, " +
                    std::to_string(recording.resets) + " resets";
  Voilier last;
  try {
    last = replayRecording(
        recording, pilot,
        [&](std::int64_t n, const Voilier& etat, float w1, float w2, const Simulation& simulation) {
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
          if (n % kTicksPerChunk == 0) checkIn(control, {n, recording.ticks, "ticks"});
        },
        [&] {
          summary.phases.startPhase();
          // The plot starts the new boat's track where the reset put it.
          if (track) track->restart();
        },
        &summary.pilotNonFinite);
  } catch (const PilotError& error) {
    throw PilotError(tickNamed(summary.ticks + 1) + ": " + error.what());
  }
  if (csv) csv->finish();
  if (track) {
    // The plot shows the target that the window had at the end.
    summary.settings.targetX = last.xd;
    summary.settings.targetY = last.yd;
    sinks.svg(track->svg(summary, sinks.plot));
  }
  return summary;
}

}  // namespace engine

// The replay of a recording (see Run.h), apart from runSingle so that each has the
// per-tick bookkeeping inlined into its own loop.

#include <optional>

#include "engine/CsvLog.h"
#include "engine/NumberText.h"
#include "engine/Run.h"
#include "engine/Simulation.h"

namespace engine {

RunSummary runReplay(const Recording& recording, const std::shared_ptr<const PilotPlugin>& pilot,
                     const RunSinks& sinks, const RunControl& control) {
  std::optional<CsvWriter> csv;
  if (sinks.csv) csv.emplace(sinks.csv);

  RunSettings settings;
  settings.ticks = recording.ticks;
  settings.pilot = pilot;
  RunSummary summary(settings);
  summary.recordingPath = recording.path;
  summary.heading = "replay: " + recording.path + ", " + std::to_string(recording.ticks) + " ticks (" +
                    shortest(tickTime(recording.ticks)) + " s), " + std::to_string(recording.frames) +
                    " frames, " + std::to_string(recording.targetMoves) + " target moves, " +
                    std::to_string(recording.resets) + " resets";
  replayRecording(
      recording, pilot,
      [&](std::int64_t n, const Voilier& etat, float w1, float w2) {
        summary.add(n, etat, w1, w2);
        if (csv) csv->add(n, etat, w1, w2);
        if (sinks.onTick) sinks.onTick(n, etat, w1, w2);
        if (n % kTicksPerChunk == 0) checkIn(control, {n, recording.ticks, "ticks"});
      },
      &summary.pilotNonFinite);
  if (csv) csv->finish();
  return summary;
}

}  // namespace engine

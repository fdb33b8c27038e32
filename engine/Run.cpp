#include "engine/Run.h"

#include <memory>
#include <optional>

#include "engine/CsvLog.h"
#include "engine/NumberText.h"
#include "engine/Simulation.h"
#include "engine/TrackPlot.h"

namespace engine {

namespace {

// Tells the control of the progress, then stops the run if it asks to.
void checkIn(const RunControl& control, std::int64_t done, std::int64_t total) {
  if (control.onProgress) control.onProgress({done, total, "ticks"});
  if (control.stopRequested && control.stopRequested()) throw RunStopped();
}

}  // namespace

RunSummary runSingle(const RunSettings& settings, const RunSinks& sinks, const RunControl& control) {
  std::optional<CsvWriter> csv;
  if (sinks.csv) csv.emplace(sinks.csv);
  std::unique_ptr<TrackPlot> track;
  if (sinks.svg) track = std::make_unique<TrackPlot>();

  RunSummary summary(settings);
  startRandomSequence(settings.skip);
  simulate(
      settings,
      [&](std::int64_t n, const Voilier& etat, float w1, float w2) {
        summary.add(n, etat, w1, w2);
        if (csv) csv->add(n, etat, w1, w2);
        if (track) track->add(etat);
        if (sinks.onTick) sinks.onTick(n, etat, w1, w2);
      },
      [&](std::int64_t n) { checkIn(control, n, settings.ticks); });

  if (csv) csv->finish();
  if (track) sinks.svg(track->svg(summary));
  return summary;
}

RunSummary runReplay(const Recording& recording, const RunSinks& sinks, const RunControl& control) {
  std::optional<CsvWriter> csv;
  if (sinks.csv) csv.emplace(sinks.csv);

  RunSettings settings;
  settings.ticks = recording.ticks;
  RunSummary summary(settings);
  summary.heading = "replay: " + recording.path + ", " + std::to_string(recording.ticks) + " ticks (" +
                    shortest(tickTime(recording.ticks)) + " s), " + std::to_string(recording.frames) +
                    " frames, " + std::to_string(recording.targetMoves) + " target moves, " +
                    std::to_string(recording.resets) + " resets";
  replayRecording(recording, [&](std::int64_t n, const Voilier& etat, float w1, float w2) {
    summary.add(n, etat, w1, w2);
    if (csv) csv->add(n, etat, w1, w2);
    if (sinks.onTick) sinks.onTick(n, etat, w1, w2);
    if (n % kTicksPerChunk == 0) checkIn(control, n, recording.ticks);
  });
  if (csv) csv->finish();
  return summary;
}

}  // namespace engine

/*
 * Replays a recording through replayRecording, passing each tick's state to the summary and, when
 * a CSV name is given, to the log, while a progress bar counts the ticks. The log is named only
 * after the last tick.
 */
#include "sim/ReplayRun.h"

#include <memory>
#include <optional>

#include "sim/AtomicFile.h"
#include "sim/CsvWriter.h"
#include "sim/NumberText.h"
#include "sim/ProgressBar.h"
#include "sim/Simulation.h"

namespace sim {

RunSummary runReplay(const Recording& recording, const RunOutputs& outputs, bool showProgress) {
  std::unique_ptr<CsvWriter> csv;
  if (!outputs.csvPath.empty()) csv = std::make_unique<CsvWriter>(outputs.csvPath);
  std::optional<ProgressBar> progress;
  if (showProgress && recording.ticks > 0) progress.emplace(recording.ticks, "ticks");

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
    // The bar is asked to redraw only on ticks that are multiples of kTicksPerChunk.
    if (progress && n % kTicksPerChunk == 0) progress->update(n);
  });
  // Erases the bar's line before the log is named or the caller prints the summary.
  progress.reset();
  if (csv) {
    csv->finish();
    commitAll({&csv->file()});
  }
  return summary;
}

}  // namespace sim

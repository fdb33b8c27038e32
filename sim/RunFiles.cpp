#include "sim/RunFiles.h"

#include <memory>
#include <optional>
#include <vector>

#include "engine/Run.h"
#include "sim/OutputNames.h"
#include "sim/ProgressBar.h"

namespace sim {

namespace {

// A sink that appends to the file.
engine::Sink fileSink(engine::AtomicFile& file) {
  return [&file](std::string_view bytes) { file.write(bytes.data(), bytes.size()); };
}

// A control that draws the progress on the bar, if there is one.
engine::RunControl barControl(std::optional<ProgressBar>& progress) {
  engine::RunControl control;
  if (progress) control.onProgress = [&progress](const engine::Progress& p) { progress->update(p.done); };
  return control;
}

}  // namespace

engine::RunSummary runToFiles(const engine::RunSettings& settings, const RunOutputs& outputs,
                              bool showProgress) {
  // Open every output first: a file that cannot be written fails before the run.
  std::unique_ptr<engine::AtomicFile> csvFile, svgFile;
  if (!outputs.csvPath.empty()) csvFile = openOutput(outputs.csvPath);
  if (!outputs.svgPath.empty()) svgFile = openOutput(outputs.svgPath);
  std::optional<ProgressBar> progress;
  if (showProgress) progress.emplace(settings.ticks, "ticks");

  engine::RunSinks sinks;
  std::vector<engine::AtomicFile*> files;
  if (csvFile) {
    sinks.csv = fileSink(*csvFile);
    files.push_back(csvFile.get());
  }
  if (svgFile) {
    sinks.svg = fileSink(*svgFile);
    sinks.plot = outputs.plot;
    files.push_back(svgFile.get());
  }
  const engine::RunSummary summary = engine::runSingle(settings, sinks, barControl(progress));
  progress.reset();

  // Everything is written before anything is named, so that a full disk leaves no
  // file; then the names are given all or none.
  engine::commitAll(files);
  return summary;
}

engine::RunSummary replayToFiles(const engine::Recording& recording,
                                 const std::shared_ptr<const engine::PilotPlugin>& pilot,
                                 const RunOutputs& outputs, bool showProgress) {
  std::unique_ptr<engine::AtomicFile> csvFile, svgFile;
  if (!outputs.csvPath.empty()) csvFile = openOutput(outputs.csvPath);
  if (!outputs.svgPath.empty()) svgFile = openOutput(outputs.svgPath);
  std::optional<ProgressBar> progress;
  if (showProgress && recording.ticks > 0) progress.emplace(recording.ticks, "ticks");

  engine::RunSinks sinks;
  std::vector<engine::AtomicFile*> files;
  if (csvFile) {
    sinks.csv = fileSink(*csvFile);
    files.push_back(csvFile.get());
  }
  if (svgFile) {
    sinks.svg = fileSink(*svgFile);
    sinks.plot = outputs.plot;
    files.push_back(svgFile.get());
  }
  const engine::RunSummary summary = engine::runReplay(recording, pilot, sinks, barControl(progress));
  progress.reset();
  engine::commitAll(files);
  return summary;
}

}  // namespace sim

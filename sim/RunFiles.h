#pragma once

// A run of the command line with its output files: the engine runs it, this side
// opens the files before the first tick, shows the progress bar and names the files
// once they are whole.

#include <memory>
#include <string>

#include "engine/Recording.h"
#include "engine/RunSettings.h"
#include "engine/RunSummary.h"
#include "engine/TrackPlot.h"

namespace sim {

/// Where a single run writes, besides its summary. An empty path: no such file;
/// "-": standard output.
struct RunOutputs {
  std::string csvPath;  ///< One row per tick (engine::CsvWriter)
  std::string svgPath;  ///< The track seen from above (engine::TrackPlot)
  engine::TrackPlotOptions plot;  ///< How --svg draws it (--extent, --plot-details)
};

/// One run (engine::runSingle) with its files. Creates the output files before the
/// first tick, so that a file that cannot be written stops the run before any work.
/// The files are written whole or not at all, and named together: if one cannot be,
/// every requested name keeps what it held. With showProgress, a progress bar on
/// standard error. Returns the summary. Throws engine::FileError.
engine::RunSummary runToFiles(const engine::RunSettings& settings, const RunOutputs& outputs,
                              bool showProgress);

/// A recording of the desktop program played back (engine::runReplay), with the pilot
/// plug-in it was made with if any, and with its log and its plot when outputs name
/// them, written as runToFiles() writes them. Throws engine::FileError.
engine::RunSummary replayToFiles(const engine::Recording& recording,
                                 const std::shared_ptr<const engine::PilotPlugin>& pilot,
                                 const RunOutputs& outputs, bool showProgress);

}  // namespace sim

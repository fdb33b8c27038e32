#pragma once

#include "sim/Recording.h"
#include "sim/RunSummary.h"
#include "sim/SingleRun.h"

namespace sim {

/// Plays a recording of the desktop program tick for tick (replayRecording) and
/// gives its summary, and its log when outputs.csvPath is set: what the window
/// showed after each tick. Creates the log before the first tick; it is written whole
/// or not at all. Throws FileError.
RunSummary runReplay(const Recording& recording, const RunOutputs& outputs, bool showProgress);

}  // namespace sim

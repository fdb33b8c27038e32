#pragma once

// Whole runs, as a host drives them: a run from its settings, or a recording of the
// window played back, with their outputs handed to sinks and their progress and
// cancellation in the caller's hands.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "boat/Voilier.h"
#include "engine/Conditions.h"
#include "engine/Recording.h"
#include "engine/RunControl.h"
#include "engine/RunSettings.h"
#include "engine/RunSummary.h"
#include "engine/Sensors.h"
#include "engine/Sink.h"
#include "engine/TrackPlot.h"

namespace engine {

/// Where a run's outputs go besides its summary. Each one left empty is not made.
struct RunSinks {
  Sink csv;  ///< The log, one row per tick (CsvWriter), handed over in chunks as the run goes
  Sink svg;  ///< The track seen from above (TrackPlot), handed over whole after the last tick
  TrackPlotOptions plot;  ///< How the track is drawn: its area, a scenario's details
  /// Called after every tick n (from 1) with the boat at its end and its setpoints:
  /// every value of the log's row, unformatted.
  std::function<void(std::int64_t n, const Voilier& etat, float w1, float w2)> onTick;
  /// In a run with conditions, called after onTick with the conditions tick n sailed in:
  /// the values of the log's condition columns.
  std::function<void(std::int64_t n, const Conditions& conditions)> onConditions;
  /// In a run with sensors, called last with their readings of the boat at the end of
  /// tick n: the values of the log's reading columns, with their times.
  std::function<void(std::int64_t n, const SensorReadings& readings)> onReadings;
};

/// "tick N (t = T s)": how a message names tick n, the one a pilot failed in.
std::string tickNamed(std::int64_t n);

/// One run from the start of the random sequence moved on by settings.skip values
/// (on this thread's sequence). Reports progress in ticks and asks whether to stop
/// after every kTicksPerChunk ticks and after the last. Returns the summary. Throws
/// RunStopped when stopped, a pilot's PilotError with the tick it failed in named
/// first, and whatever a sink throws.
RunSummary runSingle(const RunSettings& settings, const RunSinks& sinks = {}, const RunControl& control = {});

/// Plays a recording of the window tick for tick (replayRecording), with the pilot
/// plug-in it was made with if any (`pilot`, which checkReplayPilot() accepts): the
/// summary, and the log and the ticks of what the window showed. `sinks.svg` is not
/// made. Throws as runSingle() does. (Defined in Replay.cpp: each kind of run then has
/// the per-tick bookkeeping inlined into its own loop.)
RunSummary runReplay(const Recording& recording, const std::shared_ptr<const PilotPlugin>& pilot = nullptr,
                     const RunSinks& sinks = {}, const RunControl& control = {});

}  // namespace engine

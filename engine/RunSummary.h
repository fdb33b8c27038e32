#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "boat/Voilier.h"
#include "boat/VoilierFields.h"
#include "engine/PhaseScores.h"
#include "engine/RunSettings.h"
#include "engine/RunTask.h"
#include "engine/StationKeepingScore.h"
#include "engine/Tick.h"
#include "engine/Track.h"
#include "engine/TrackScore.h"

namespace engine {

/// Microseconds in a tick, the unit of a track's times.
constexpr std::int64_t kMicrosecondsPerTick = kMicrosecondsPerSecond / 10;

/// Radius of the "close" share: the half-size of the circuit's square (m).
constexpr double kCloseRadius = 12;

/// How well the boat kept station over a run, gathered tick by tick without keeping
/// the track: the two scores, the distances over the last half of the run, the shares
/// of time near the target, the leg changes, and the signs of trouble (negative
/// speed, the rudder at its stop, values that are no longer finite).
struct RunSummary {
  explicit RunSummary(const RunSettings& settings);

  /// Feeds the boat as it stands at the end of tick n (ticks in order, from 1), with
  /// the setpoints w1, w2 of that tick.
  void add(std::int64_t n, const Voilier& etat, float w1, float w2) {
    const double dx = double(etat.x) - etat.xd;
    const double dy = double(etat.y) - etat.yd;
    const double distance = std::sqrt(dx * dx + dy * dy);

    score20.add(n, distance);
    score15.add(n, distance);
    if (n > lastHalfAfterTick) {
      lastHalfSum += distance;
      // A NaN distance stays in the largest, so that it cannot hide behind later ones.
      if (distance > lastHalfMax || std::isnan(distance)) lastHalfMax = distance;
    }
    ticksWithin12 += distance <= kCloseRadius;
    ticksWithin20 += distance <= kScoreRadiusWide;
    legChanges += etat.q != previousQ;
    previousQ = etat.q;
    ticksNegativeSpeed += etat.v < 0;
    ticksRudderAtLimit += std::fabs(etat.deltag) >= Voilier::kRudderLimit;
    if (firstNonFiniteTick == 0 && !allFinite(etat, w1, w2)) firstNonFiniteTick = n;
    if (tracksPhases) phases.add(n, distance, etat.xd, etat.yd);
    if (settings.task) track.samples.push_back({n * kMicrosecondsPerTick, {double(etat.x), double(etat.y)}});
    ticks = n;
  }

  /// The summary as the program prints it: one figure per line.
  std::string text() const;

  /// The files the run read, which none of its outputs may replace: each one's kind
  /// ("scenario", "pilot", "recording") and name.
  std::vector<std::pair<std::string, std::string>> inputFiles() const;

  RunSettings settings;
  std::string heading;        ///< The summary's first line; empty: the run's settings
  std::string recordingPath;  ///< The recording that a replay played; empty for a run
  StationKeepingScore score20{kScoreRadiusWide};
  StationKeepingScore score15{kScoreRadiusNarrow};
  std::int64_t lastHalfAfterTick;       ///< The last half is the ticks after this one
  double lastHalfSum = 0;               ///< Sum of the distances over the last half (m)
  double lastHalfMax = 0;               ///< Largest distance over the last half (m)
  std::int64_t ticksWithin12 = 0;       ///< Ticks ending within kCloseRadius of the target
  std::int64_t ticksWithin20 = 0;       ///< Ticks ending within kScoreRadiusWide of the target
  std::int64_t legChanges = 0;          ///< Ticks at which q changed
  double previousQ;                     ///< q before the tick being added
  std::int64_t ticksNegativeSpeed = 0;  ///< Ticks ending with v < 0
  std::int64_t ticksRudderAtLimit = 0;  ///< Ticks ending with deltag at one of its stops
  std::int64_t firstNonFiniteTick = 0;  ///< First tick after which a value was not finite; 0: none
  NonFiniteAnswer pilotNonFinite;       ///< The plug-in's first answer not finite; tick 0: none
  std::int64_t ticks = 0;               ///< Ticks added so far
  bool tracksPhases;                    ///< A scenario moves the target: score each phase
  PhaseScores phases;                   ///< The stretches between two moves of the target
  /// With a task: the boat's position at the end of every tick, at t = n dT, for the
  /// task's scorer (the same as `korvalen-sim score`'s); 24 bytes a tick.
  Track track;

  /// The task's score of the run's track (settings.task given).
  TrackScore taskScore() const { return scoreTrack(settings.task->task, track); }

  /// Mean distance over the last half (m).
  double lastHalfMean() const;

  /// Every field that the tick changes, and the setpoints, are finite.
  static bool allFinite(const Voilier& e, float w1, float w2) {
    // Not short-circuited: one pass of cheap tests with no branch.
    bool finite = std::isfinite(w1) & std::isfinite(w2);
    forEachVoilierStateField([&](const char*, auto member) { finite &= std::isfinite(e.*member); });
    return finite;
  }
};

/// The summary's lines of a task: its name and what its score means, then the run's
/// score with the task's columns, and why there is none.
std::string taskLines(const std::string& name, const Task& task, const TrackScore& score);

}  // namespace engine

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/StationKeepingScore.h"

namespace engine {

/// Station keeping phase by phase, a phase being a stretch of ticks with one target
/// point and one boat (a reset of the window starts a phase too): for each, when the boat first came within
/// 20 m of that target and the score over the five minutes after, cut short where the next phase begins.
class PhaseScores {
 public:
  struct Phase {
    std::int64_t firstTick;   ///< First tick with this target
    std::int64_t lastTick;    ///< Last tick added with this target
    double targetX, targetY;  ///< (m)
    StationKeepingScore score{kScoreRadiusWide};
  };

  /// Feeds the boat's distance from its target (xd, yd) at the end of tick n (ticks in
  /// order, from 1). A target other than the last tick's starts a new phase, and so
  /// does the first tick after startPhase().
  void add(std::int64_t n, double distance, double xd, double yd) {
    if (phases_.empty() || newPhase_ || xd != phases_.back().targetX || yd != phases_.back().targetY)
      phases_.push_back({n, n, xd, yd});
    newPhase_ = false;
    Phase& phase = phases_.back();
    phase.lastTick = n;
    phase.score.add(n, distance);
  }

  /// The next tick starts a phase whatever its target: the boat was reset.
  void startPhase() { newPhase_ = true; }

  const std::vector<Phase>& phases() const { return phases_; }

  /// One line per phase: its start, its target, the time it took to come within
  /// 20 m and the score, "not reached" or "incomplete".
  std::string text() const;

 private:
  std::vector<Phase> phases_;
  bool newPhase_ = false;  // startPhase() was called since the last tick
};

}  // namespace engine

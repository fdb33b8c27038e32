#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "python/src/Fleet.h"

namespace korvalen_python {

/// The core of the station-keeping environment, for one boat or many: episodes of a
/// fleet's boats, steered by setpoints, observed and rewarded after every step.
///
/// An episode of boat k is a run of korvalen-sim: run r starts its random sequence
/// where run r of a sweep with the fleet's settings starts its own, and the episode
/// ends (truncated) after the fleet's ticksPerRun ticks. A step is `ticksPerStep`
/// ticks towards the action's setpoints (w1, w2), held through the step.
class StationKeeping {
 public:
  /// Values in an observation: x - xd, y - yd, theta, v, omega, deltav, deltag, V.
  static constexpr std::size_t kObservationSize = 8;
  /// Values in an action: w1, w2.
  static constexpr std::size_t kActionSize = 2;

  /// With `autoreset`, a boat whose episode ended is reset at the next step instead
  /// of being stepped (its action is ignored): the reset's observation, reward 0,
  /// neither terminated nor truncated.
  StationKeeping(std::size_t boats, const FleetSettings& settings, std::int64_t ticksPerStep, bool autoreset);

  std::size_t size() const { return fleet_.size(); }
  Fleet& fleet() { return fleet_; }

  /// Starts an episode of boat k as run `run`, and the following episodes of that boat
  /// as run + size(), run + 2 size() ... Writes its observation.
  void reset(std::size_t k, std::uint64_t run, float* observation);

  /// Starts the next episode of boat k. Writes its observation.
  void resetNext(std::size_t k, float* observation);

  /// One step of every boat: actions hold size() x kActionSize values; writes
  /// size() x kObservationSize observations and size() of the rest. The reward is
  /// minus the boat's distance from the target (m) at the end of the step; an episode
  /// is terminated when a value of the observation is not finite, truncated when it
  /// has lasted the fleet's ticksPerRun ticks.
  void step(const float* actions, float* observations, double* rewards, bool* terminated, bool* truncated);

 private:
  struct Loop;
  static void stepChunk(void* loop, std::size_t begin, std::size_t end);
  void observe(std::size_t k, float* observation);

  Fleet fleet_;
  std::int64_t ticksPerStep_;
  bool autoreset_;
  std::vector<std::uint64_t> nextRun_;  // the run of each boat's next episode
  std::vector<char> ended_;             // the episode ended at the last step
};

}  // namespace korvalen_python

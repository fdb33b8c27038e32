#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/CsvLog.h"
#include "engine/Sink.h"
#include "engine/StationKeepingScore.h"
#include "engine/Fleet.h"
#include "engine/RunTask.h"
#include "engine/TrackScore.h"

namespace korvalen_python {

using engine::Fleet;
using engine::FleetSettings;

/// The core of the station-keeping environment, for one boat or many: episodes of a
/// fleet's boats, steered by a sail angle and a heading, observed, rewarded and scored
/// after every step.
///
/// An episode of boat k is a run of korvalen-sim: run r starts its random sequence
/// where run r of a sweep with the fleet's settings starts its own, and the episode
/// ends (truncated) after the fleet's ticksPerRun ticks. A step is `ticksPerStep`
/// ticks towards the setpoints that the action gives, held through the step.
///
/// The observation is the boat as a pilot of korvalen.run sees it at the start of the
/// next tick: after the repaints have written the wind into V (the gust of the tick
/// before is gone then), with the heading as its cosine and sine.
///
/// With a task (the fleet's settings'), every episode sails it as a run with the task
/// does, the observation ends with the target the pilot sees (xd, yd: a course's next
/// mark), and the reward follows the task (see reward()).
class StationKeeping {
 public:
  /// Values in an observation: x - xd, y - yd, cos theta, sin theta, v, omega, deltav,
  /// deltag, V.
  static constexpr std::size_t kObservationSize = 9;
  /// Values in an observation that sees the wind's direction: those, then the cosine
  /// and the sine of the direction D the wind came from at the last tick.
  static constexpr std::size_t kWindObservationSize = kObservationSize + 2;
  /// Values in an observation of the sensors' readings, in place of the boat's state:
  /// the GPS's x - xd and y - yd, the cosine and sine of the compass, the speed through
  /// the water, the gyro's yaw rate, the sail and rudder angles (the boat's own
  /// actuators), the anemometer's speed, the cosine and sine of the vane's angle, and
  /// the heel.
  static constexpr std::size_t kSensorObservationSize = 12;
  /// Values that a task adds at the observation's end: the target xd, yd (m).
  static constexpr std::size_t kTaskObservationSize = 2;
  /// The reward of each mark of a course reached (m of progress).
  static constexpr double kMarkBonus = 100;
  /// Values in an action: the sail angle w1 and a heading (rad).
  static constexpr std::size_t kActionSize = 2;

  /// Where a step writes its results, one value per boat (observations: size() rows of
  /// observationSize()).
  struct StepOutputs {
    float* observations;
    double* rewards;   ///< The step's reward (see reward())
    bool* terminated;  ///< A value of the observation is not finite
    bool* truncated;   ///< The episode has lasted the fleet's ticksPerRun ticks
    double* times;     ///< Time since the episode began (s)
    double* scores;    ///< The score within 20 m so far (m); NaN before it has a tick
    double* distances;  ///< Distance from the target at the end of the step (m)
  };

  /// With `autoreset`, a boat whose episode ended is reset at the next step instead
  /// of being stepped (its action is ignored): the reset's observation, reward 0,
  /// neither terminated nor truncated.
  ///
  /// With `observesWind` (the fleet's settings have conditions, or they are drawn),
  /// the observation holds the wind's direction too, and a state the boats' conditions.
  ///
  /// With `observesSensors`, the observation is the sensors' readings (the fleet's
  /// settings' sensors) in place of the boat's state and the wind's direction.
  StationKeeping(std::size_t boats, const FleetSettings& settings, std::int64_t ticksPerStep, bool autoreset,
                 bool observesWind = false, bool observesSensors = false);

  std::size_t size() const { return fleet_.size(); }
  std::size_t observationSize() const { return observedSize() + (task_ ? kTaskObservationSize : 0); }
  bool observesWind() const { return observesWind_; }
  bool observesSensors() const { return observesSensors_; }
  /// The task the episodes sail; null: none.
  const std::shared_ptr<const engine::RunTask>& task() const { return task_; }
  std::int64_t ticksPerStep() const { return ticksPerStep_; }
  Fleet& fleet() { return fleet_; }

  /// The wind (m/s) and the target (m) of boat k's episodes, from its next reset on.
  void setWind(std::size_t k, double wind) { wind_[k] = wind; }
  void setTarget(std::size_t k, double x, double y) {
    targetX_[k] = x;
    targetY_[k] = y;
  }
  double wind(std::size_t k) const { return wind_[k]; }
  double targetX(std::size_t k) const { return targetX_[k]; }
  double targetY(std::size_t k) const { return targetY_[k]; }

  /// With a radius above 0 (m), every episode from the next reset on starts the boat at
  /// a point drawn in the disc of that radius around the target, with a heading drawn
  /// from -pi to pi: drawn from the run's number, so that run r always starts alike,
  /// and not from the boat's random sequence, so that the gusts stay run r's.
  void setStartRadius(double radius) { startRadius_ = radius; }

  /// When set, every episode from the next reset on draws its conditions from the run's
  /// number: the mean direction of the wind uniform over the circle, and the current
  /// at the speed the settings give it, towards a direction uniform over the circle. The
  /// shifts stay the settings', keyed by the run.
  void setRandomConditions(bool random) { randomConditions_ = random; }
  double startRadius() const { return startRadius_; }

  /// Keeps every tick of boat 0's episodes, from its next reset on, for writeLog().
  void setRecording(bool recording) { recording_ = recording; }

  /// Starts an episode of boat k as run `run`, and the following episodes of that boat
  /// as run + size(), run + 2 size() ... Writes its observation.
  void reset(std::size_t k, std::uint64_t run, float* observation);

  /// Starts the next episode of boat k. Writes its observation.
  void resetNext(std::size_t k, float* observation);

  /// Boat k has been reset at least once.
  bool started(std::size_t k) const { return started_[k] != 0; }

  /// One step of every boat: actions hold size() x kActionSize values. An action is the
  /// sail-angle setpoint w1 and a heading; the heading setpoint w2 is the angle of that
  /// heading nearest to theta at the step's start (see headingSetpoint()).
  void step(const float* actions, const StepOutputs& out);

  /// Distance from the target (m), time since the episode began (s) and score within
  /// 20 m so far (m, NaN before it has a tick) of boat k.
  double distance(std::size_t k);
  double time(std::size_t k) { return engine::tickTime(fleet_.ticks()[k]); }
  double score(std::size_t k) const { return scores_[k].mean(); }

  /// Marks of the course that boat k has reached in its episode (0 for any other task).
  std::size_t marksReached(std::size_t k) { return fleet_.run(k).taskProgress().marksReached(); }
  /// Cells of the area that boat k has visited in its episode (0 for any other task).
  std::size_t cellsVisited(std::size_t k) const { return cells_.empty() ? 0 : cells_[k].size(); }

  /// The reward of boat k's step, given where it stood as the step began: without a task,
  /// and for keeping station by a rule of distance (mean-distance, wrsc2019, wrsc-95),
  /// minus the distance from the target (m). For SailBot's box, minus the distance to
  /// the box until the boat has had its five minutes from its first tick in the box,
  /// then minus the distance it still has to sail to leave the box. For a course, the
  /// progress towards the mark it steered for as the step began (that distance then
  /// less that distance now, m) plus kMarkBonus for every mark reached during the step.
  /// For an area, the cells that the boat visited for the first time in its episode
  /// during the step (one each).
  double reward(std::size_t k, const engine::PlanePoint& mark, double markDistance, std::size_t marksBefore,
                std::size_t newCells);

  /// Boat 0's episode so far (see setRecording()), as korvalen-sim --csv writes a run's
  /// log: its ticks counted from 1 at the episode's start. Returns the ticks written.
  std::size_t writeLog(engine::Sink sink) const;

  /// Everything that the episodes' course depends on, as bytes, and back: the boats,
  /// their random sequences, setpoints, winds, targets, ticks, runs and scores, and
  /// boat 0's kept ticks. setState() throws std::invalid_argument for bytes that are not
  /// a state of an environment of this size.
  std::string state();
  void setState(const std::string& bytes);

  /// The heading setpoint for `heading` (rad): theta + (heading - theta) brought within
  /// [-pi, pi] by IEEE remainder, in double and rounded once. The rudder law steers
  /// by w2 - theta without bringing it within a turn, so that heading and heading + 2 pi
  /// make the same turn only through this.
  static float headingSetpoint(float theta, float heading);

 private:
  struct Loop;
  static void stepChunk(void* loop, std::size_t begin, std::size_t end);
  void observe(std::size_t k, float* observation);
  // The boat's state (and the wind's direction, observesWind_), before a task's values.
  void observeState(std::size_t k, float* observation);
  // The sensors' readings that the next tick's pilot finds, before a task's values.
  void observeReadings(std::size_t k, float* observation);
  // Whether every value of the boat's state observation is finite.
  bool stateFinite(std::size_t k);
  // Values of the observation before a task's.
  std::size_t observedSize() const {
    return observesSensors_ ? kSensorObservationSize : observesWind_ ? kWindObservationSize : kObservationSize;
  }
  void placeAtRandom(std::size_t k, std::uint64_t run);
  void drawConditions(std::size_t k, std::uint64_t run);

  Fleet fleet_;
  std::int64_t ticksPerStep_;
  bool autoreset_;
  bool observesWind_;
  bool observesSensors_;
  bool randomConditions_ = false;
  double startRadius_ = 0;                           // random start within this radius (m); 0: none
  bool recording_ = false;                           // boat 0's ticks kept in rows_
  std::vector<std::uint64_t> nextRun_;               // the run of each boat's next episode
  std::vector<char> ended_;                          // the episode ended at the last step
  std::vector<char> started_;                        // the boat has been reset
  std::vector<double> wind_;                         // each boat's wind (m/s)
  std::vector<double> targetX_, targetY_;            // each boat's target (m)
  std::vector<engine::StationKeepingScore> scores_;  // each episode's score within 20 m
  std::vector<engine::CsvLogRow> rows_;              // boat 0's ticks, when recording
  std::shared_ptr<const engine::RunTask> task_;      // the episodes' task; null: none
  const engine::AreaScanningTask* area_ = nullptr;   // the task's area, if it is one
  bool boxRule_ = false;                             // the task keeps station in SailBot's box
  std::vector<std::set<engine::Cell>> cells_;        // each episode's cells visited, for an area
  std::vector<std::int64_t> boxEntry_;               // each episode's first tick in the box; 0: none
};

}  // namespace korvalen_python

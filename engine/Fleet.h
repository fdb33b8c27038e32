#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "boat/Voilier.h"
#include "engine/RunSettings.h"
#include "engine/RunTask.h"
#include "engine/Sensors.h"
#include "engine/Simulation.h"
#include "engine/Track.h"
#include "engine/TrackScore.h"
#include "engine/WorkerPool.h"
#include "platform/Random.h"

namespace engine {

/// What a fleet's boats start from, as korvalen-sim's options set a run.
struct FleetSettings {
  double wind = 10;              ///< Wind speed that every repaint writes into V (m/s)
  double targetX = 100;          ///< Target point written into xd (m)
  double targetY = 100;          ///< Target point written into yd (m)
  int repaintsPerTick = 10;      ///< Repaints before each tick; each one draws a random value
  std::int64_t ticksPerRun = 0;  ///< Ticks of one run: how far apart the boats' sequences start
  std::uint64_t skip = 0;        ///< Values drawn before the first tick of run 0
  int jobs = 1;                  ///< Threads that step the boats, the caller's included
  /// Changes of the wind, the target and the repaints during each boat's run, from
  /// the boat's tick count; null: none.
  std::shared_ptr<const Scenario> scenario = nullptr;
  /// The pilot plug-in that steers every boat in place of its own autopilot, a new
  /// instance for every boat and every restart; null: the boat's own autopilot.
  std::shared_ptr<const PilotPlugin> pilot = nullptr;
  /// The wind's direction, its shifts and the current of every boat's run: boat k's
  /// shifts are keyed by its run, as run k's of a sweep (all default: none).
  ConditionSettings conditions = {};
  /// The task every boat sails, as run k of a sweep with the task sails it (its start
  /// target in targetX, targetY, a course moving each boat's target on); null: none.
  std::shared_ptr<const RunTask> task = nullptr;
  /// The sensors between every boat and its pilot: boat k's draw from the conditions'
  /// seed and its run, as run k's of a sweep (default: the ideal ones, none).
  SensorSettings sensors = {};

  /// The settings of run `run` of a korvalen-sim sweep with the fleet's inputs.
  RunSettings runSettings(std::uint64_t run) const;
};

/// One field of every boat's run, in place: element k is `first` moved on by k x
/// stride bytes. What a fleet shows of its runs as arrays (NumPy's strided views).
template <class T>
class RunField {
 public:
  RunField(T* first, std::size_t stride) : first_(first), stride_(stride) {}
  T& operator[](std::size_t k) const {
    using Byte = std::conditional_t<std::is_const_v<T>, const std::byte, std::byte>;
    return *reinterpret_cast<T*>(reinterpret_cast<Byte*>(first_) + k * stride_);
  }
  T* data() const { return first_; }  ///< Boat 0's (null for a fleet of no boats)
  std::size_t stride() const { return stride_; }  ///< Bytes from one boat's to the next's

 private:
  T* first_;
  std::size_t stride_;
};

/// Boats sailed side by side, each as one run of a korvalen-sim sweep sails its boat.
///
/// Boat k is the engine's Simulation of run k, the one home of its state: the boat,
/// its random sequence, its tick count, its last setpoints and the wind its repaints
/// write, its pilot and where it stands in the scenario. Each sequence is the boat's
/// own: run r starts its sequence after skip + r x ticksPerRun x (repaintsPerTick + 1)
/// values, where run r of a sweep with the same settings starts its own, and boat k
/// starts as run k. Every tick is the Simulation's step, whoever gives the setpoints,
/// so boat k gives, tick for tick and bit for bit, what run k gives, whatever the
/// number of threads and of boats.
///
/// The runs live in an array that never moves: a caller may read and write their
/// fields between steps through the RunFields below (the Python module shows them as
/// NumPy arrays without copies). Stepping allocates nothing, but with a task: each
/// boat's track since it started is then kept for the task's scorer (24 bytes a tick).
class Fleet {
 public:
  Fleet(std::size_t size, const FleetSettings& settings);

  std::size_t size() const { return runs_.size(); }
  const FleetSettings& settings() const { return settings_; }
  int jobs() const { return pool_.threads(); }

  /// `ticks` ticks of every boat with its run's pilot: the built-in autopilot
  /// (guidage, consigneVoile, evolution, as the desktop program's simulation clock
  /// does) or the fleet's plug-in, through the fleet's scenario if any. Throws the
  /// first PilotError of a boat's plug-in, the boats then standing where their chunk's
  /// loop left them.
  void sail(std::int64_t ticks);

  /// Whether a plug-in steers the boats, or a scenario changes their inputs: then only
  /// sail(ticks) steps them.
  bool ownPilotOnly() const { return settings_.scenario || settings_.pilot; }

  /// `ticks` ticks of every boat k towards the setpoints w1[k] (sail angle) and w2[k]
  /// (heading), in place of guidage and consigneVoile (arrays of size()).
  void sail(const float* w1, const float* w2, std::int64_t ticks);

  /// `ticks` ticks of every boat k with the sail and rudder rates u1[k] and u2[k]
  /// (rad/s) in place of the sail and rudder laws (arrays of size()).
  void sailWithRates(const double* u1, const double* u2, std::int64_t ticks);

  /// Puts a new boat in place of boat k, with the fleet's wind and target, its random
  /// sequence started as run `run` starts its own, and its tick count at 0. Its
  /// conditions' shifts start as run `run`'s; a mean direction or a current written
  /// into the boat's conditions stays, as its wind does (unless a scenario changes them).
  void restart(std::size_t k, std::uint64_t run);

  /// Puts a new boat in place of boat k, as the desktop program's Start button does:
  /// its random sequence goes on where it stood; wind and target are the fleet's (the
  /// wind the boat's own, unless a scenario changes it). The boat's run starts again
  /// from tick 0, with a new instance of the plug-in if any. Its conditions go on as
  /// they stood, or, with a scenario, start again as its run's.
  void renew(std::size_t k);

  /// Values of the sequence that a run draws: one per repaint and one per tick.
  std::uint64_t drawsPerRun() const;

  /// Calls work(context, begin, end) on chunks of boats that together cover them all
  /// once, on the fleet's threads, the calling thread among them. For work of one's own
  /// around the runs' steps.
  void forEachChunk(WorkerPool::Work work, void* context);

  /// Boat k's run.
  Simulation& run(std::size_t k) { return runs_[k]; }

  /// With a task: boat k's position at the end of each of its ticks since it started,
  /// at t = n dT, as a run's summary keeps it for the task's scorer (empty without).
  const Track& track(std::size_t k) const { return tracks_[k]; }

  /// The task's score of boat k's track so far, alone in its heat: what a run's
  /// summary gives as its task score when it ends there. Needs a task.
  TrackScore taskScore(std::size_t k) const { return scoreTrack(settings_.task->task, tracks_[k]); }

  /// The tasks' scores of every boat's track so far, the boats one heat (an area's
  /// cells shared among the boats that visited them). Needs a task.
  std::vector<TrackScore> heatScores() const { return scoreTracks(settings_.task->task, tracks_); }

  // The runs' fields, one element per boat.
  RunField<Voilier> boats() { return field<Voilier>([](Simulation& r) -> Voilier& { return r.boat(); }); }
  /// State of each boat's sequence
  RunField<std::uint64_t> sequences();
  /// Sail-angle setpoint of the last tick (rad)
  RunField<float> w1() { return field<float>([](Simulation& r) -> float& { return r.setpointsInPlace().w1; }); }
  /// Heading setpoint of the last tick (rad)
  RunField<float> w2() { return field<float>([](Simulation& r) -> float& { return r.setpointsInPlace().w2; }); }
  /// Wind written by the repaints (m/s)
  RunField<double> wind() { return field<double>([](Simulation& r) -> double& { return r.windInPlace(); }); }
  /// Ticks since the boat was (re)started; written only to restore a saved fleet
  /// without a scenario.
  RunField<std::int64_t> ticks() {
    return field<std::int64_t>([](Simulation& r) -> std::int64_t& { return r.ticksInPlace(); });
  }

 private:
  struct Loop;
  static void sailChunk(void* loop, std::size_t begin, std::size_t end);
  // The field that of(run) gives of each run.
  template <class T, class Of>
  RunField<T> field(Of of) {
    return RunField<T>(runs_.empty() ? nullptr : &of(runs_[0]), sizeof(Simulation));
  }

  FleetSettings settings_;
  std::uint64_t startState_;  // the state every sequence starts from
  std::vector<Simulation> runs_;
  std::vector<std::uint64_t> runNumbers_;  // the run each boat last started as
  std::vector<Track> tracks_;              // each boat's track, with a task
  WorkerPool pool_;
};

}  // namespace engine

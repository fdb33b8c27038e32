#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "boat/Voilier.h"
#include "engine/Conditions.h"
#include "engine/RunSettings.h"
#include "engine/RunTask.h"
#include "engine/Scenario.h"
#include "engine/Sensors.h"
#include "engine/Tick.h"
#include "platform/Random.h"

namespace engine {

/// Values that a run draws from the random sequence: one per repaint and one per
/// tick, with the repaints per tick that the scenario sets along the way.
std::int64_t randomDrawsPerRun(const RunSettings& settings);

/// Applies the scenario's changes for tick n, from changes[next] on, to the boat, the
/// wind, the repaints per tick and the conditions; moves `next` past them. Returns the
/// tick of the next change, or the largest tick when none is left.
std::int64_t applyScenarioChanges(const Scenario& scenario, std::int64_t n, std::size_t& next, Voilier& etat,
                                  double& wind, int& repaintsPerTick, Conditions& conditions);

/// Ticks between two calls of the chunk callback of Simulation::run(): often enough
/// for a progress bar, rarely enough to cost nothing.
constexpr std::int64_t kTicksPerChunk = 4096;

/// A pilot from outside the engine (one written in Python): answer(etat, n) gives its
/// answer for the run's tick n (from 1) from the boat as the tick starts, and the tick
/// takes it as it takes a plug-in's. Copies of a run share the callable.
struct AdaptedPilot {
  std::function<PilotAnswer(const Voilier& etat, std::int64_t n)> answer;
};

/// A run, whole, in one value: the boat, the run's own random sequence, the ticks
/// taken and the last setpoints, the pilot (the boat's own autopilot, an instance of a
/// plug-in or an adapted pilot), the wind and the repaints per tick that stand in for
/// the window's display, the conditions (the wind's direction, the shifts, the current
/// and their own random numbers), and where the run stands in its scenario and on its
/// task's course (the mark its target is at). step() advances it
/// by one tick. Copying it takes a snapshot; assigning a snapshot back restores the run
/// to it, and the run then goes on exactly as it went on from there.
///
/// Stands in for the desktop program: before the first tick the display has set the
/// wind V and the target (xd, yd); before every tick K = repaints per tick repaints
/// each write the wind into V and draw one random value, as the boat's drawing does.
/// The tick itself is the simulation clock's (tick() with dT). With K = 0, V is set
/// once and then left to the gusts. A scenario changes these inputs from given ticks
/// on: its wind and target are written once before that tick (the repaints then keep
/// writing the new wind), its repaints count from that tick on. With conditions set,
/// each tick first draws its shifts: the repaints write the shifted speed, and the
/// tick's step sees the direction and the current (Conditions.h).
class Simulation {
 public:
  using Pilot = std::variant<Autopilot, PluggedPilot, AdaptedPilot>;

  /// Setpoints given from outside for the ticks of one call (a fleet's, per boat):
  /// evolution steers towards them in place of the run's pilot.
  struct GivenSetpoints {
    Setpoints setpoints;
  };
  /// Sail and rudder rates given from outside for the ticks of one call (rad/s):
  /// evolutionWithRates in place of the sail and rudder laws; the setpoints stay the
  /// tick before's.
  struct GivenRates {
    double u1 = 0, u2 = 0;
  };

  /// The run that `settings` describe, before its first tick, its random sequence
  /// moved on by settings.skip values; steered by a new instance of settings.pilot, or
  /// by the boat's own autopilot.
  explicit Simulation(const RunSettings& settings) : Simulation(settings, pilotOf(settings)) {}

  /// The same run steered by `pilot`.
  Simulation(const RunSettings& settings, Pilot pilot)
      : wind_(settings.wind),
        repaintsPerTick_(settings.repaintsPerTick),
        repaintDraws_(std::uint64_t(std::max(0, settings.repaintsPerTick))),
        pilot_(std::move(pilot)),
        scenario_(settings.scenario),
        task_(settings.task),
        conditions_(settings.conditions, double(dT), scenario_ && scenario_->changesConditions()),
        sensors_(settings.sensors, settings.conditions.seed, settings.conditions.run) {
    etat_.V = wind_;
    // The display tick writes the target after its repaint; it never changes here, so
    // writing it once before the first tick is the same as writing it before each.
    etat_.xd = settings.targetX;
    etat_.yd = settings.targetY;
    random_.skip(std::uint64_t(settings.skip));
    if (scenario_) nextChangeTick_ = scenario_->firstTick();
  }

  /// A run from `etat` as it stands and the random sequence at its start, without
  /// repaints and without a scenario, in the conditions that `conditions` set: the
  /// front-end writes the inputs itself (a replay, the window, whose frames draw from
  /// random() between the ticks and write nextTickWind() into V).
  Simulation(const Voilier& etat, Pilot pilot, const ConditionSettings& conditions = {})
      : etat_(etat),
        repaintsPerTick_(0),
        pilot_(std::move(pilot)),
        conditions_(conditions, double(dT), false) {}

  /// One tick: the scenario's changes that start with it, the repaints before it, then
  /// the simulation tick with the pilot. Throws PilotError for a plug-in's answer of no
  /// meaning (the boat is then left as the repaints left it).
  void step() {
    std::visit([this](auto& pilot) { stepWith(pilot); }, pilot_);
  }

  /// `count` ticks, each as step() takes it but steered by `given` (GivenSetpoints or
  /// GivenRates) in place of the run's pilot, calling onTick(n, etat, w1, w2) after tick n.
  template <class Given, class OnTick>
  void step(std::int64_t count, Given given, OnTick&& onTick) {
    for (std::int64_t i = 0; i < count; ++i) {
      stepWith(given);
      onTick(ticks_, static_cast<const Voilier&>(etat_), last_.w1, last_.w2);
    }
  }

  /// Steps up to tick `last`, calling onTick(n, etat, w1, w2) after tick n, and
  /// onChunk(n) after every kTicksPerChunk ticks of the run and after tick `last`.
  template <class OnTick, class OnChunk>
  void run(std::int64_t last, OnTick&& onTick, OnChunk&& onChunk) {
    std::visit(
        [&](auto& pilot) {
          for (std::int64_t n = ticks_ + 1; n <= last;) {
            const std::int64_t chunkEnd =
                std::min(last, (n - 1) / kTicksPerChunk * kTicksPerChunk + kTicksPerChunk);
            for (; n <= chunkEnd; ++n) {
              stepWith(pilot);
              onTick(n, static_cast<const Voilier&>(etat_), last_.w1, last_.w2);
            }
            onChunk(chunkEnd);
          }
        },
        pilot_);
  }

  /// A new boat in place of the run's (Voilier()), and a new instance of a plug-in,
  /// whose time starts again at 0: the window's Start. The sensors read the new boat
  /// from the next tick, the GPS's first fix of it as at a run's start. With a task, the task from its
  /// start too (TaskProgress::restart()). The setpoints that a pilot finds in its
  /// command carry over, as the window's w1 and w2 do.
  void restart() {
    etat_ = Voilier();
    // A run with a task starts it again: its target at the task's start.
    task_.restart(etat_);
    // Its sensors read it afresh, before the next tick.
    sensors_.restart(ticks_);
    if (auto* plugged = std::get_if<PluggedPilot>(&pilot_)) plugged->restart();
  }

  const Voilier& boat() const { return etat_; }
  /// The boat, for a front-end that writes an input into it (the wind, the target).
  Voilier& boat() { return etat_; }
  const platform::RandomSequence& random() const { return random_; }
  /// The run's sequence, for a front-end that draws in its own repaints.
  platform::RandomSequence& random() { return random_; }
  /// Ticks taken.
  std::int64_t ticks() const { return ticks_; }
  /// The last tick's setpoints (zero before the first).
  Setpoints setpoints() const { return last_; }
  /// Puts `setpoints` in place of the last tick's, for a front-end that keeps them
  /// where its caller may write them (a fleet): a pilot finds them in its command.
  void setSetpoints(Setpoints setpoints) { last_ = setpoints; }
  /// The wind that the repaints write into V (m/s), as the scenario last set it.
  double wind() const { return wind_; }
  /// Puts `wind` in place of the wind that the repaints write (m/s), until the
  /// scenario's next change of it.
  void setWind(double wind) { wind_ = wind; }
  const Pilot& pilot() const { return pilot_; }
  /// The ticks taken, the last setpoints and the wind where the run keeps them, for a
  /// front-end that shows them in place (a fleet's arrays of runs). Writing the
  /// setpoints or the wind is setSetpoints() or setWind(); writing the ticks moves the
  /// run in time without its scenario's cursor: only to restore a run without a scenario.
  std::int64_t& ticksInPlace() { return ticks_; }
  Setpoints& setpointsInPlace() { return last_; }
  double& windInPlace() { return wind_; }
  /// The pilot, for a front-end that puts its own in place of the one the run began
  /// with (the window's plug-in or Python pilot); the next step() takes it.
  Pilot& pilot() { return pilot_; }
  /// Where the run stands in its task (the course's mark its target is at); a
  /// front-end that saves a run's state writes it back.
  const TaskProgress& taskProgress() const { return task_; }
  TaskProgress& taskProgress() { return task_; }
  /// The conditions as the last tick left them.
  const Conditions& conditions() const { return conditions_; }
  /// The conditions, for a front-end that changes the mean direction or the current
  /// between ticks (a fleet's boats), or puts a run's new ones in place.
  Conditions& conditions() { return conditions_; }
  /// The conditions that `settings` set in place of the run's, their shifts from the
  /// mean and their counter from 0: for a front-end that sets them before its first
  /// tick (the window, once its options are read).
  void setConditions(const ConditionSettings& settings) {
    conditions_ = Conditions(settings, double(dT), scenario_ && scenario_->changesConditions());
  }
  /// The sensors as the last tick left them: their readings of the boat at its end.
  const Sensors& sensors() const { return sensors_; }
  Sensors& sensors() { return sensors_; }
  /// The readings that the next tick's pilot is handed: the sensors' last ones, or,
  /// before their first, those of the boat as the first tick will read it, after its
  /// shifts of the wind and its repaints. For a front-end that hands a pilot of its own
  /// the readings before the tick.
  SensorReadings nextTickReadings() const {
    if (!sensors_.active() || sensors_.started()) return sensors_.readings();
    Conditions conditions = conditions_;
    if (conditions.active()) conditions.advance();
    Voilier boat = etat_;
    if (repaintsPerTick_ > 0) boat.V = conditions.windSpeed(wind_);
    Sensors first = sensors_;
    first.read(boat, conditions.flow(), ticks_);
    return first.readings();
  }
  /// The sensors that `settings` set in place of the run's, their streams keyed by
  /// (seed, run), before any reading: for a front-end that sets them before its first
  /// tick.
  void setSensors(const SensorSettings& settings, std::uint64_t seed, std::int64_t run) {
    sensors_ = Sensors(settings, seed, run);
  }
  /// The task that `task` gives in place of the run's, from its start: the boat's
  /// target at the task's start target (startTarget()), moved along a course by the
  /// ticks; for a front-end that sets it before its first tick (the window, once its
  /// options are read). Null: no task, the target left as it is.
  void setTask(const std::shared_ptr<const RunTask>& task) {
    task_ = TaskProgress(task);
    task_.restart(etat_);
  }
  /// Where the run stands in its task (its task() null without one).
  const TaskProgress& task() const { return task_; }
  /// The wind speed that a front-end's own repaints before the next tick write into V,
  /// from the set wind `wind` (m/s): the next tick's shifted speed with shifts of the
  /// speed, as the run's own repaints write it, and `wind` itself without. Draws
  /// nothing from random().
  double nextTickWind(double wind) const { return conditions_.nextWindSpeed(wind); }

  /// The plug-in's first answer that held a value that is not finite (none for any
  /// other pilot).
  NonFiniteAnswer firstNonFiniteAnswer() const {
    const auto* plugged = std::get_if<PluggedPilot>(&pilot_);
    return plugged ? plugged->firstNonFiniteAnswer() : NonFiniteAnswer{};
  }

 private:
  static Pilot pilotOf(const RunSettings& settings) {
    if (settings.pilot) return Pilot(std::in_place_type<PluggedPilot>, settings.pilot);
    return Autopilot{};
  }

  template <class P>
  void stepWith(P& pilot) {
    const std::int64_t n = ticks_ + 1;
    // The scenario's changes that start with this tick.
    if (n == nextChangeTick_) [[unlikely]] {
      nextChangeTick_ =
          applyScenarioChanges(*scenario_, n, nextChange_, etat_, wind_, repaintsPerTick_, conditions_);
      repaintDraws_ = platform::RandomJump(std::uint64_t(std::max(0, repaintsPerTick_)));
    }
    // The tick's shifts of the wind.
    if (conditions_.active()) [[unlikely]]
      conditions_.advance();
    // The repaints between two simulation ticks: each writes the wind into V and draws
    // a value that nothing uses, so their draws are one jump of the sequence.
    if (repaintsPerTick_ > 0) {
      etat_.V = conditions_.windSpeed(wind_);
      random_.jump(repaintDraws_);
    }
    // The simulation tick, in the tick's flow (none without conditions).
    const Flow* flow = conditions_.flow();
    // With sensors, their first reading of the boat before the first tick.
    if (sensors_.active()) [[unlikely]]
      if (!sensors_.started()) sensors_.read(etat_, flow, ticks_);
    if constexpr (std::is_same_v<P, Autopilot>) {
      if (sensors_.active() && !sensors_.pilotSeesTruth()) [[unlikely]]
        last_ = tick(etat_, dT, random_, SensingAutopilot{&sensors_}, flow);
      else
        last_ = tick(etat_, dT, random_, pilot, flow);
    }
    else if constexpr (std::is_same_v<P, PluggedPilot>)
      last_ = pilot.tick(etat_, dT, last_, random_, flow, sensors_.active() ? &sensors_ : nullptr);
    else if constexpr (std::is_same_v<P, GivenSetpoints>)
      last_ = tick(
          etat_, dT, random_, [&pilot](Voilier&, float) { return pilot.setpoints; }, flow);
    else if constexpr (std::is_same_v<P, GivenRates>)
      etat_.evolutionWithRates(dT, pilot.u1, pilot.u2, random_, flow);
    else
      last_ = tick(etat_, dT, random_, pilot.answer(static_cast<const Voilier&>(etat_), n), last_, flow);
    // A course's mark reached: the next tick steers for the next one.
    task_.afterTick(etat_);
    ticks_ = n;
    // The sensors read the boat as the tick left it.
    if (sensors_.active()) [[unlikely]]
      sensors_.read(etat_, flow, n);
  }

  Voilier etat_;
  platform::RandomSequence random_;
  std::int64_t ticks_ = 0;
  Setpoints last_;
  double wind_ = 0;                       // the wind each repaint writes into V (m/s)
  int repaintsPerTick_ = 0;               // repaints before each tick
  platform::RandomJump repaintDraws_{0};  // the draws of one tick's repaints, in one step
  Pilot pilot_;
  std::shared_ptr<const Scenario> scenario_;                                // null: none
  std::size_t nextChange_ = 0;                                              // the scenario's next change
  std::int64_t nextChangeTick_ = std::numeric_limits<std::int64_t>::max();  // its tick
  TaskProgress task_;  // where the run stands in its task
  Conditions conditions_;
  Sensors sensors_;
};

/// Runs the run that `settings` describe through settings.ticks ticks (see
/// Simulation), with its own random sequence from settings.skip on. After tick n
/// (1-based) it calls onTick(n, etat, w1, w2), and after every kTicksPerChunk ticks
/// and the last one, onChunk(n). Returns the plug-in's first answer that held a value
/// that is not finite (none with the boat's own autopilot).
template <class OnTick, class OnChunk>
NonFiniteAnswer simulate(const RunSettings& settings, OnTick&& onTick, OnChunk&& onChunk) {
  Simulation simulation(settings);
  simulation.run(settings.ticks, onTick, onChunk);
  return simulation.firstNonFiniteAnswer();
}

}  // namespace engine

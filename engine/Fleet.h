#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "boat/Voilier.h"
#include "engine/RunSettings.h"
#include "engine/Simulation.h"
#include "engine/Tick.h"
#include "engine/WorkerPool.h"
#include "platform/Random.h"

namespace engine {

// A pilot of a fleet takes boat k's tick: pilot(k, etat, last, random) steers and
// steps the boat (one draw of the boat's sequence `random`) with the engine's tick and
// gives the tick's setpoints, `last` being the tick before's.

/// The boat's own autopilot, for any boat of a fleet: the simulation clock's tick.
struct BuiltInPilot {
  Setpoints operator()(std::size_t, Voilier& etat, Setpoints,
                               platform::RandomSequence& random) const {
    return tick(etat, dT, random);
  }
};

/// Setpoints given per boat: boat k's are w1[k x stride] and w2[k x stride].
struct SetpointPilot {
  const float* w1;
  const float* w2;
  std::size_t stride = 1;
  Setpoints operator()(std::size_t k, Voilier& etat, Setpoints,
                               platform::RandomSequence& random) const {
    return tick(etat, dT, random, [&](Voilier&, float) {
      return Setpoints{w1[k * stride], w2[k * stride]};
    });
  }
};

/// Sail and rudder rates given per boat (rad/s), in place of the sail and rudder laws:
/// boat k's are u1[k] and u2[k]. The setpoints stay the tick before's.
struct RatePilot {
  const double* u1;
  const double* u2;
  Setpoints operator()(std::size_t k, Voilier& etat, Setpoints last,
                               platform::RandomSequence& random) const {
    PilotAnswer answer;
    answer.rates = true;
    answer.u1 = u1[k];
    answer.u2 = u2[k];
    answer.cap = etat.cap;
    answer.q = etat.q;
    answer.capd = etat.capd;
    return tick(etat, dT, random, answer, last);
  }
};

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

  /// The settings of run `run` of a korvalen-sim sweep with the fleet's inputs.
  RunSettings runSettings(std::uint64_t run) const;
};

/// Boats sailed side by side, each as one run of a korvalen-sim sweep sails its boat.
///
/// Each boat keeps a random sequence of its own: run r starts its sequence after
/// skip + r x ticksPerRun x (repaintsPerTick + 1) values, where run r of a sweep with
/// the same settings starts its own, and boat k starts as run k. A tick of a boat is a
/// tick of a run: the repaints (each writes the wind into V and draws one value), then
/// the pilot's setpoints and evolution. So boat k gives, tick for tick and bit for
/// bit, what run k gives, whatever the number of threads and of boats.
///
/// With a scenario or a plug-in, boat k is the engine's Simulation of run k (kept
/// beside the arrays, which hold its boat, sequence, setpoints, wind and ticks between
/// two calls): it goes through the scenario's changes at the ticks of its own tick
/// count, and is steered by its own instance of the plug-in.
///
/// The boats, their sequences and setpoints live in arrays that never move: a caller
/// may read and write them between steps (the Python module shows them as NumPy
/// arrays without copies). Stepping allocates nothing.
class Fleet {
 public:
  Fleet(std::size_t size, const FleetSettings& settings);

  std::size_t size() const { return boats_.size(); }
  const FleetSettings& settings() const { return settings_; }
  int jobs() const { return pool_.threads(); }

  /// `ticks` ticks of every boat with the built-in autopilot (guidage, consigneVoile,
  /// evolution, as the desktop program's simulation clock does) or with the fleet's
  /// plug-in, through the fleet's scenario if any. Throws the first PilotError of a
  /// boat's plug-in, the boats then standing where their chunk's loop left them.
  void sail(std::int64_t ticks);

  /// Whether the boats are the engine's Simulations (a scenario or a plug-in): then
  /// only sail(ticks) steps them.
  bool simulated() const { return !runs_.empty(); }

  /// `ticks` ticks of every boat k towards the setpoints w1[k] (sail angle) and w2[k]
  /// (heading), in place of guidage and consigneVoile (arrays of size()).
  void sail(const float* w1, const float* w2, std::int64_t ticks);

  /// `ticks` ticks of every boat k with the sail and rudder rates u1[k] and u2[k]
  /// (rad/s) in place of the sail and rudder laws (arrays of size()).
  void sailWithRates(const double* u1, const double* u2, std::int64_t ticks);

  /// Puts a new boat in place of boat k, with the fleet's wind and target, its random
  /// sequence started as run `run` starts its own, and its tick count at 0.
  void restart(std::size_t k, std::uint64_t run);

  /// Puts a new boat in place of boat k, as the desktop program's Start button does:
  /// its random sequence goes on where it stood; wind and target are the fleet's (the
  /// wind the boat's own, unless a scenario changes it). With a scenario or a plug-in,
  /// the boat's run starts again from tick 0 with a new instance of the plug-in.
  void renew(std::size_t k);

  /// Values of the sequence that a run draws: one per repaint and one per tick.
  std::uint64_t drawsPerRun() const;

  /// Calls work(context, begin, end) on chunks of boats that together cover them all
  /// once, on the fleet's threads, the calling thread among them. For work of one's own
  /// around sailBoats().
  void forEachChunk(WorkerPool::Work work, void* context);

  /// `ticks` ticks of boats [begin, end), each on its own random sequence, each tick
  /// taken by `pilot` (see BuiltInPilot).
  template <class Pilot>
  void sailBoats(std::size_t begin, std::size_t end, std::int64_t ticks, Pilot pilot);

  // The arrays, one element per boat.
  Voilier* boats() { return boats_.data(); }
  std::uint64_t* sequences() { return sequences_.data(); }  ///< State of each boat's sequence
  float* w1() { return w1_.data(); }                        ///< Sail-angle setpoint of the last tick (rad)
  float* w2() { return w2_.data(); }                        ///< Heading setpoint of the last tick (rad)
  double* wind() { return wind_.data(); }                   ///< Wind written by the repaints (m/s)
  std::int64_t* ticks() { return ticks_.data(); }           ///< Ticks since the boat was (re)started

 private:
  struct Loop;
  static void sailChunk(void* loop, std::size_t begin, std::size_t end);
  void simulateBoats(std::size_t begin, std::size_t end, std::int64_t ticks);
  void keep(std::size_t k);  // the arrays' boat k from its Simulation

  FleetSettings settings_;
  platform::RandomJump repaintJump_;  // the draws of one tick's repaints, in one step
  std::uint64_t startState_;          // the state every sequence starts from
  std::vector<Voilier> boats_;
  std::vector<std::uint64_t> sequences_;
  std::vector<float> w1_, w2_;
  std::vector<double> wind_;
  std::vector<std::int64_t> ticks_;
  std::vector<Simulation> runs_;  // each boat's run, with a scenario or a plug-in
  WorkerPool pool_;
};

template <class Pilot>
void Fleet::sailBoats(std::size_t begin, std::size_t end, std::int64_t ticks, Pilot pilot) {
  const bool repaints = settings_.repaintsPerTick > 0;
  for (std::size_t k = begin; k < end; ++k) {
    Voilier& etat = boats_[k];
    platform::RandomSequence sequence(sequences_[k]);
    Setpoints setpoints{w1_[k], w2_[k]};
    for (std::int64_t n = 0; n < ticks; ++n) {
      // The repaints between two ticks: each writes the wind into V and draws a value
      // that nothing uses, so their draws are one jump of the sequence.
      if (repaints) {
        etat.V = wind_[k];
        sequence.jump(repaintJump_);
      }
      // The simulation tick, on the boat's own sequence.
      setpoints = pilot(k, etat, setpoints, sequence);
    }
    sequences_[k] = sequence.state();
    w1_[k] = setpoints.w1;
    w2_[k] = setpoints.w2;
    ticks_[k] += ticks;
  }
}

}  // namespace engine

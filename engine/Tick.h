#pragma once

// The simulation tick, written once: what the window's simulation clock does every
// dT, what korvalen-sim's runs and the replay of a recording do tick for tick.

#include <cstdint>
#include <memory>
#include <utility>

#include "boat/Voilier.h"
#include "engine/PilotPlugin.h"
#include "engine/RunSettings.h"

namespace engine {

/// The setpoints of one tick (rad): the sail angle w1 and the heading w2 that
/// evolution steers towards.
struct Setpoints {
  float w1 = 0;  ///< Sail-angle setpoint (rad)
  float w2 = 0;  ///< Heading setpoint (rad)
};

/// The boat's own autopilot: guidage picks the leg and moves the heading reference
/// cap (the heading setpoint is cap, rounded once to single precision), then
/// consigneVoile gives the sail setpoint from the new cap. Changes q, capd and cap.
struct Autopilot {
  Setpoints operator()(Voilier& etat, float dT) const {
    Setpoints s;
    s.w2 = float(etat.guidage(dT));
    s.w1 = etat.consigneVoile();
    return s;
  }
};

/// One tick of dT seconds: the pilot's setpoints, then evolution towards them (which
/// draws one value from the random sequence). A pilot is anything called as
/// pilot(etat, dT) that gives the tick's Setpoints; the default is the boat's own
/// autopilot, which makes this exactly the simulation clock's tick. Returns the
/// setpoints.
template <class Pilot = Autopilot>
Setpoints tick(Voilier& etat, float dT, Pilot&& pilot = Pilot{}) {
  const Setpoints s = pilot(etat, dT);
  etat.evolution(dT, s.w1, s.w2);
  return s;
}

/// One tick of dT seconds with a pilot plug-in in place of the boat's own autopilot:
/// the pilot's command from the boat as it stands and the time (s) since the
/// instance began; its cap, q and capd go into the boat; then evolution towards its
/// setpoints, or at the rate level evolutionWithRates with its rates (either draws
/// one value from the random sequence). `last` are the setpoints of the tick before,
/// which the pilot finds in its command. Returns the tick's setpoints: at the rate
/// level, the ones the pilot shows. Throws PilotError, and leaves the boat as it was,
/// for a level of no meaning.
inline Setpoints tick(Voilier& etat, float dT, PilotInstance& pilot, double time, Setpoints last) {
  const korvalen_pilot_command c = pilot.command(etat, dT, time, last.w1, last.w2);
  if (c.level != KORVALEN_PILOT_SETPOINTS && c.level != KORVALEN_PILOT_RATES) [[unlikely]]
    pilot.refuseLevel(c.level);
  etat.cap = c.cap;
  etat.q = c.q;
  etat.capd = c.capd;
  const Setpoints s{float(c.w1), float(c.w2)};
  if (c.level == KORVALEN_PILOT_SETPOINTS)
    etat.evolution(dT, s.w1, s.w2);
  else
    etat.evolutionWithRates(dT, c.u1, c.u2);
  return s;
}

/// A pilot plug-in as the simulation clock drives it: one instance from the start of a
/// run, a new one at each reset of the boat, and the ticks since.
class PluggedPilot {
 public:
  explicit PluggedPilot(std::shared_ptr<const PilotPlugin> plugin)
      : plugin_(std::move(plugin)), instance_(plugin_->create()) {}

  /// The boat was reset: a new instance, whose time starts again at 0.
  void restart() {
    instance_ = plugin_->create();
    ticks_ = 0;
  }

  /// One tick (see tick() above) at the time of the ticks since the instance began,
  /// each tickTime(1) long.
  Setpoints tick(Voilier& etat, float dT, Setpoints last) {
    return engine::tick(etat, dT, instance_, tickTime(ticks_++), last);
  }

  const PilotPlugin& plugin() const { return *plugin_; }

 private:
  std::shared_ptr<const PilotPlugin> plugin_;
  PilotInstance instance_;
  std::int64_t ticks_ = 0;
};

}  // namespace engine

#pragma once

// The simulation tick, written once: what the window's simulation clock does every
// dT, what korvalen-sim's runs and the replay of a recording do tick for tick.

#include "boat/Voilier.h"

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

}  // namespace engine

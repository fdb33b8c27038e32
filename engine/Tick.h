#pragma once

// The simulation tick, written once: what the window's simulation clock does every
// dT, what korvalen-sim's runs and the replay of a recording do tick for tick.

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

#include "boat/Voilier.h"
#include "engine/PilotPlugin.h"
#include "engine/RunSettings.h"
#include "engine/Sensors.h"
#include "platform/Random.h"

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

/// The boat's own autopilot steering from the sensors' readings: its guidance picks
/// the leg from where the GPS's latest fix puts the boat (before the first fix, from
/// the target itself, which keeps the leg), and moves the heading reference as always;
/// the sail setpoint follows from it. The boat's own position is left as it was. The
/// sail and rudder laws of the step are the actuators' own loops, and keep the boat's.
struct SensingAutopilot {
  const Sensors* sensors;
  Setpoints operator()(Voilier& etat, float dT) const {
    const float x = etat.x, y = etat.y;
    const double fixX = sensors->gpsX().value, fixY = sensors->gpsY().value;
    const bool fixed = std::isfinite(fixX) && std::isfinite(fixY);
    etat.x = float(fixed ? fixX : etat.xd);
    etat.y = float(fixed ? fixY : etat.yd);
    Setpoints s;
    s.w2 = float(etat.guidage(dT));
    etat.x = x;
    etat.y = y;
    s.w1 = etat.consigneVoile();
    return s;
  }
};

/// One tick of dT seconds: the pilot's setpoints, then evolution towards them (which
/// draws one value from `random`). A pilot is anything called as pilot(etat, dT) that
/// gives the tick's Setpoints; the default is the boat's own autopilot, which makes
/// this exactly the simulation clock's tick. A `flow` (null: none) is the wind's
/// direction and the current that evolution sees. Returns the setpoints.
template <class Pilot = Autopilot>
Setpoints tick(Voilier& etat, float dT, platform::RandomSequence& random, Pilot&& pilot = Pilot{},
               const Flow* flow = nullptr) {
  const Setpoints s = pilot(etat, dT);
  etat.evolution(dT, s.w1, s.w2, random, flow);
  return s;
}

/// A pilot's answer for one tick, as a pilot outside the engine gives it (one written
/// in Python, in korvalen.run() or the window): setpoints or rates, and the autopilot's
/// own fields as the pilot left them.
struct PilotAnswer {
  bool rates = false;     ///< Rates given, not setpoints
  Setpoints setpoints;    ///< Sail-angle and heading setpoints (rad), without rates
  double u1 = 0, u2 = 0;  ///< Sail and rudder rates (rad/s), with rates
  double cap = 0, q = 0;  ///< Heading reference (rad) and leg, as the pilot left them
  float capd = 0;         ///< Leg heading (rad), as the pilot left it
};

/// One tick of dT seconds with a pilot's answer: its cap, q and capd go into the boat,
/// then evolution towards its setpoints or, with rates, evolutionWithRates (either
/// draws one value from `random`). Returns the tick's setpoints: with rates, `last`,
/// the tick before's, which stay shown. A `flow` as above.
inline Setpoints tick(Voilier& etat, float dT, platform::RandomSequence& random, const PilotAnswer& answer,
                      Setpoints last, const Flow* flow = nullptr) {
  etat.cap = answer.cap;
  etat.q = answer.q;
  etat.capd = answer.capd;
  if (answer.rates) {
    etat.evolutionWithRates(dT, answer.u1, answer.u2, random, flow);
    return last;
  }
  etat.evolution(dT, answer.setpoints.w1, answer.setpoints.w2, random, flow);
  return answer.setpoints;
}

/// The first answer of a pilot plug-in that held a value that is not finite, among
/// those the tick takes from it.
struct NonFiniteAnswer {
  std::int64_t tick = 0;        ///< The run's tick it answered for, from 1; 0: every answer finite
  const char* field = nullptr;  ///< The command's field: "w1", "w2", "u1", "u2", "cap", "q" or "capd"
};

/// A pilot plug-in as the simulation clock drives it: one instance from the start of a
/// run, a new one at each reset of the boat, and the ticks since.
class PluggedPilot {
 public:
  explicit PluggedPilot(std::shared_ptr<const PilotPlugin> plugin)
      : plugin_(std::move(plugin)), instance_(plugin_->create()) {}

  /// A copy goes on from where this pilot stands, with a copy of its instance (see
  /// PilotInstance::copy(), which throws PilotError for a plug-in that cannot copy).
  PluggedPilot(const PluggedPilot& other)
      : plugin_(other.plugin_),
        instance_(other.instance_.copy()),
        ticks_(other.ticks_),
        runTicks_(other.runTicks_),
        firstNonFinite_(other.firstNonFinite_) {}
  PluggedPilot& operator=(const PluggedPilot& other) {
    if (this != &other) *this = PluggedPilot(other);
    return *this;
  }
  PluggedPilot(PluggedPilot&&) noexcept = default;
  PluggedPilot& operator=(PluggedPilot&&) noexcept = default;
  ~PluggedPilot() = default;

  /// The boat was reset: a new instance, whose time starts again at 0.
  void restart() {
    instance_ = plugin_->create();
    ticks_ = 0;
  }

  /// One tick of dT seconds with the plug-in in place of the boat's own autopilot:
  /// the pilot's command from the boat as it stands and the time (s) since the
  /// instance began (the ticks since, each tickTime(1) long); its cap, q and capd go
  /// into the boat; then evolution towards its setpoints, or at the rate level
  /// evolutionWithRates with its rates (either draws one value from the random
  /// sequence `random`). `last` are the setpoints of the tick before, which the pilot finds in
  /// its command. Returns the tick's setpoints: at the rate level, the ones the pilot
  /// shows. Throws PilotError, and leaves the boat as it was, for a level of no meaning.
  /// A `flow` (null: none) is the wind's direction and the current that evolution sees,
  /// and that a plug-in of version 2 on finds in its state.
  ///
  /// With `sensors` (null: none), the pilot sees their readings, and not the truth
  /// unless they give it the truth; without, the truth is its readings too.
  Setpoints tick(Voilier& etat, float dT, Setpoints last, platform::RandomSequence& random,
                 const Flow* flow = nullptr, const Sensors* sensors = nullptr) {
    const std::int64_t n = ++runTicks_;
    PilotSight sight;
    sight.flow = flow;
    sight.time = tickTime(n - 1);
    if (sensors) {
      sight.readings = &sensors->readings();
      sight.truthHidden = !sensors->pilotSeesTruth();
    }
    const korvalen_pilot_command c = instance_.command(etat, dT, n, tickTime(ticks_++), last.w1, last.w2, sight);
    if (c.level != KORVALEN_PILOT_SETPOINTS && c.level != KORVALEN_PILOT_RATES) [[unlikely]]
      instance_.refuseLevel(c.level, n);
    const Setpoints s{float(c.w1), float(c.w2)};
    if (firstNonFinite_.tick == 0) [[likely]]
      noteNonFinite(n, c, s);
    PilotAnswer answer;
    answer.rates = c.level == KORVALEN_PILOT_RATES;
    answer.setpoints = s;
    answer.u1 = c.u1;
    answer.u2 = c.u2;
    answer.cap = c.cap;
    answer.q = c.q;
    answer.capd = c.capd;
    // At the rate level the setpoints the pilot shows are the tick's.
    engine::tick(etat, dT, random, answer, s, flow);
    return s;
  }

  const PilotPlugin& plugin() const { return *plugin_; }

  /// The first answer that held a value that is not finite, over every instance.
  const NonFiniteAnswer& firstNonFiniteAnswer() const { return firstNonFinite_; }

 private:
  // Notes the first value of the command that is not finite, among those the tick
  // takes: the setpoints as the boat gets them (a finite double may round to an
  // infinite float), the rates at the rate level, and the autopilot's fields.
  void noteNonFinite(std::int64_t n, const korvalen_pilot_command& c, Setpoints s) {
    const bool rates = c.level == KORVALEN_PILOT_RATES;
    const char* field = !std::isfinite(s.w1)            ? "w1"
                        : !std::isfinite(s.w2)          ? "w2"
                        : rates && !std::isfinite(c.u1) ? "u1"
                        : rates && !std::isfinite(c.u2) ? "u2"
                        : !std::isfinite(c.cap)         ? "cap"
                        : !std::isfinite(c.q)           ? "q"
                        : !std::isfinite(c.capd)        ? "capd"
                                                        : nullptr;
    if (field) firstNonFinite_ = {n, field};
  }

  std::shared_ptr<const PilotPlugin> plugin_;
  PilotInstance instance_;
  std::int64_t ticks_ = 0;     // ticks of this instance
  std::int64_t runTicks_ = 0;  // ticks of every instance: the run's tick
  NonFiniteAnswer firstNonFinite_;
};

}  // namespace engine

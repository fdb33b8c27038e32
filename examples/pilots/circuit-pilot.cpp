// circuit-pilot: the boat's own autopilot as a pilot plug-in, at the setpoint level.
//
// It sails a circuit of legs around the target point: a corner below the target
// starts a beat upwind at 60 degrees off the wind, a corner above it a run at 45
// degrees from dead downwind, each heading back across the target's x. A first-order
// filter turns the leg's heading into a smooth heading reference (the heading
// setpoint w2), and the sail is set at minus half the angle between that reference
// and the wind (the sail setpoint w1). The boat's own sail and rudder laws do the rest.
//
// It keeps its state in the boat's own autopilot fields: the leg q, the leg heading
// capd and the reference cap, which it reads from the state and writes back through
// the command. So it gives, tick for tick, what the built-in autopilot gives; start
// from this file to write your own.
//
// Arguments: none.
#include <cmath>
#include <cstdio>
#include <new>

#include "korvalen/pilot.h"

namespace {

// Single-precision angles, widened to double where they are used.
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kQuarterPi = 0.7853982f;
constexpr float kTwoPi = 6.2831855f;

// Leg headings of the circuit (rad). The wind blows towards -y.
constexpr float kUpwindEast = 0.5235988f;     // 30 deg: beat up towards +x
constexpr float kUpwindWest = 2.617994f;      // 150 deg: beat up towards -x
constexpr float kDownwindEast = -0.7853982f;  // -45 deg: run down towards +x
constexpr float kDownwindWest = -2.3561945f;  // -135 deg: run down towards -x
constexpr float kDeadDownwind = -1.5707964f;  // -90 deg: run straight down

// The corners around the target that start a new leg.
enum Corner { kNoCorner, kSouthWest, kSouthEast, kNorthWest, kNorthEast };

// In a corner, a boat on leg `from` switches to leg `to` and its heading.
struct CircuitRule {
  Corner corner;
  double from, to;  // leg numbers
  float heading;    // leg heading (rad)
};
// clang-format off
constexpr CircuitRule kCircuitRules[] = {
    {kSouthEast, 3, 4, kUpwindWest},
    {kSouthWest, 4, 3, kUpwindEast},
    {kNorthWest, 3, 1, kDownwindEast},
    {kSouthWest, 1, 3, kUpwindEast},
    {kNorthEast, 4, 2, kDownwindWest},
    {kSouthEast, 2, 4, kUpwindWest},
    {kNorthEast, 1, 2, kDownwindWest},
    {kNorthWest, 2, 1, kDownwindEast},
    {kSouthEast, 1, 4, kUpwindWest},
    {kNorthWest, 4, 1, kDownwindEast},
    {kNorthEast, 3, 2, kDeadDownwind},
    {kSouthWest, 2, 3, kUpwindEast},
};
// clang-format on

// Half-size of the square around the target outside which the corners begin (m).
constexpr float kCornerThreshold = 12;

// Rate of the heading-reference filter (1/s).
constexpr double kReferenceRate = 5;

// The corner where a boat at offset (dx, dy) from the target stands; strict
// comparisons, so the square around the target and the bands beside it are none.
Corner cornerOf(double dx, double dy) {
  const double t = kCornerThreshold;
  if (dx < -t && dy < -t) return kSouthWest;
  if (dx > t && dy < -t) return kSouthEast;
  if (dx < -t && dy > t) return kNorthWest;
  if (dx > t && dy > t) return kNorthEast;
  return kNoCorner;
}

// The leg heading moved by whole turns towards the reference (truncation, not nearest).
float legHeadingNear(double cap, float capd) {
  const float k = float(std::trunc((cap - double(capd)) / double(kTwoPi)));
  return float(double(capd) + 2.0 * double(k) * double(kPi));
}

// The sail setpoint for a heading reference: minus half the angle between the
// reference and head to wind, that angle taken in [-pi, pi).
float sailSetpoint(double cap) {
  const double n = std::floor((cap + double(kHalfPi)) / double(kTwoPi));
  return float(n * double(kPi) + double(kQuarterPi) - cap * 0.5);
}

// The pilot keeps nothing of its own: its state is the boat's q, capd and cap.
struct CircuitPilot {};

void* create(const char* args, char* error, size_t error_size) {
  if (args[0] != '\0') {
    std::snprintf(error, error_size, "circuit-pilot takes no arguments");
    return nullptr;
  }
  return new (std::nothrow) CircuitPilot;
}

void step(void*, const korvalen_pilot_state* s, double, korvalen_pilot_command* c) {
  // The circuit: entering a corner other than the current leg's own starts that
  // corner's leg. Each rule sees q as the rules before it left it.
  const Corner here = cornerOf(double(s->x) - s->xd, double(s->y) - s->yd);
  double q = s->q;
  float capd = s->capd;
  for (const CircuitRule& rule : kCircuitRules) {
    if (here == rule.corner && q == rule.from) {
      q = rule.to;
      capd = rule.heading;
    }
  }

  // The heading reference: a first-order lag towards the leg heading.
  const double target = legHeadingNear(s->cap, capd);
  const double cap = s->cap + (target - s->cap) * kReferenceRate * double(s->dT);

  c->level = KORVALEN_PILOT_SETPOINTS;
  c->w2 = cap;
  c->w1 = sailSetpoint(cap);
  c->q = q;
  c->capd = capd;
  c->cap = cap;
}

void destroy(void* pilot) { delete static_cast<CircuitPilot*>(pilot); }

void* copy(const void* pilot) {
  return new (std::nothrow) CircuitPilot(*static_cast<const CircuitPilot*>(pilot));
}

}  // namespace

KORVALEN_PILOT_DESCRIBE("circuit-pilot", create, step, destroy, copy)

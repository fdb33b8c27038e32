// hold-pilot: holds the boat over the target point, at the setpoint level.
//
// Where the built-in autopilot sails a circuit of legs 24 m and more across, this
// pilot steers for a velocity over the ground that points at the target and shrinks
// with the distance to it, and sets the sail for the speed that velocity needs:
//
//   1. Wanted velocity over the ground: gain x (target - boat), at most `speed` m/s.
//   2. Through the water the boat must also make good the current, which carries it,
//      and its leeway, which sets it downwind at derive x V: the wanted velocity
//      through the water takes the current off and adds the leeway back.
//   3. Its direction is the heading, unless it points into the no-go zone, the
//      `nogo` radians either side of head to wind where the sail gives no drive. The
//      boat then sails at the edge of the zone on the tack it is on, as fast as makes
//      the same progress to windward; as the target passes to the other side it tacks.
//   4. The sail is set for the speed: half the angle off the wind gives the most drive,
//      less sheets it in, and forward of the beam a sail set the other way backs and
//      brakes. A boat head to wind with no way on cannot steer: the sail is then
//      backed to push the bow off onto the tack wanted.
//
// Steps 2 to 4 work in the wind's frame, the world turned so that the wind comes from
// north (+y): the state's wind_direction and current say where the wind comes from and
// how the water moves, this tick, and the pilot turns the geometry with them. A
// program that gives no conditions (an older one) leaves the wind in the north and
// the water still.
//
// Near the target the boat crawls to windward just outside the no-go zone, at the
// speed that cancels its leeway and the current, and tacks back and forth across the
// target. The boat's own sail and rudder laws follow the two setpoints. The pilot
// writes its heading setpoint into cap, the heading it wants into capd, and the
// quarter of that heading into q as the built-in legs number them (3 up and east, 4 up
// and west, 1 down and east, 2 down and west), so that the read-outs and the plot show
// its moves.
//
// Arguments, all optional, as NAME=VALUE separated by commas:
//   gain=0.3    wanted speed over the ground per metre from the target (1/s)
//   speed=8     most speed wanted over the ground (m/s)
//   nogo=0.35   half-width of the no-go zone (rad)
//   sheet=4     sail setting per m/s of speed error: 1 - sheet x (v - wanted) of the
//               full setting, from -1 (backed, forward of the beam) or 0 to 1
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "korvalen/pilot.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A boat head to wind, within this angle of it (rad) and slower than this (m/s), has
// lost steerage way; the sail is then backed at this angle (rad) to turn it.
constexpr double kInIronsAngle = 0.2;
constexpr double kInIronsSpeed = 0.1;
constexpr double kBackedSail = 0.8;

struct HoldPilot {
  double gain = 0.3;   // 1/s
  double speed = 8;    // m/s
  double nogo = 0.35;  // rad
  double sheet = 4;    // 1/(m/s)
  int tack = 1;        // the side of the wind the boat sails on: +1 west of it, -1 east
};

// An angle brought into [-pi, pi).
double wrap(double angle) {
  angle = std::fmod(angle + kPi, 2 * kPi);
  return (angle < 0 ? angle + 2 * kPi : angle) - kPi;
}

double clamp(double value, double low, double high) {
  return value < low ? low : value > high ? high : value;
}

// A velocity (m/s), east and north.
struct Vector {
  double x;
  double y;
};

// `v` turned anticlockwise by `angle` (rad). Turned by 0 it is `v` itself, to the bit.
Vector turned(Vector v, double angle) {
  if (angle == 0) return v;
  const double c = std::cos(angle), s = std::sin(angle);
  return {c * v.x - s * v.y, s * v.x + c * v.y};
}

// Reads "NAME=VALUE,..." into the pilot; false, with the reason, on anything else.
bool parseArguments(const char* args, HoldPilot& pilot, std::string& error) {
  std::string text = args;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    start = end + 1;
    const std::size_t equals = item.find('=');
    const std::string name = item.substr(0, equals);
    double* field = name == "gain"    ? &pilot.gain
                    : name == "speed" ? &pilot.speed
                    : name == "nogo"  ? &pilot.nogo
                    : name == "sheet" ? &pilot.sheet
                                      : nullptr;
    if (!field || equals == std::string::npos) {
      error = "unknown argument '" + item + "'; hold-pilot takes gain, speed, nogo and sheet, as NAME=VALUE";
      return false;
    }
    const char* value = item.c_str() + equals + 1;
    char* rest = nullptr;
    *field = std::strtod(value, &rest);
    if (rest == value || *rest != '\0' || !std::isfinite(*field) || *field < 0) {
      error = "'" + item + "' needs a number, 0 or more";
      return false;
    }
  }
  if (pilot.nogo >= kPi / 2) {
    error = "nogo must be below pi/2";
    return false;
  }
  return true;
}

void* create(const char* args, char* error, size_t error_size) {
  HoldPilot pilot;
  std::string why;
  if (!parseArguments(args, pilot, why)) {
    std::snprintf(error, error_size, "%s", why.c_str());
    return nullptr;
  }
  return new (std::nothrow) HoldPilot(pilot);
}

void step(void* instance, const korvalen_pilot_state* s, double, korvalen_pilot_command* c) {
  HoldPilot& pilot = *static_cast<HoldPilot*>(instance);

  // The conditions: where the wind comes from (clockwise from north) and the current.
  // A program that gives none sails in a north wind over still water.
  double windFrom = 0;
  Vector current = {0, 0};
  if (KORVALEN_PILOT_HAS(s, current_y)) {
    windFrom = s->wind_direction;
    current = {s->current_x, s->current_y};
  }

  // 1. Wanted velocity over the ground: towards the target, slower as it comes closer.
  Vector ground = {pilot.gain * (s->xd - double(s->x)), pilot.gain * (s->yd - double(s->y))};
  const double groundSpeed = std::hypot(ground.x, ground.y);
  if (groundSpeed > pilot.speed) {
    ground.x *= pilot.speed / groundSpeed;
    ground.y *= pilot.speed / groundSpeed;
  }

  // 2. Through the water: the current carries the boat, so it is taken off; then, in
  // the wind's frame (the world turned anticlockwise by windFrom, so that the wind
  // comes from +y), the leeway that sets the boat towards -y at derive x V is added.
  Vector water = turned({ground.x - current.x, ground.y - current.y}, windFrom);
  water.y += s->derive * s->V;
  double wantedSpeed = std::hypot(water.x, water.y);

  // 3. The heading, out of the no-go zone. In the wind's frame the wind comes from +y,
  // or from -y if V is negative; `off` is the heading's angle from head to wind,
  // positive to the west of the wind. Back in the world, headings turn by -windFrom.
  const double windward = s->V >= 0 ? kPi / 2 : -kPi / 2;
  double off = wrap(std::atan2(water.y, water.x) - windward);
  if (std::fabs(off) < pilot.nogo) {
    // At the zone's edge on this tack, as fast as makes the same way to windward.
    wantedSpeed *= std::cos(off) / std::cos(pilot.nogo);
    off = pilot.tack * pilot.nogo;
  } else {
    pilot.tack = off > 0 ? 1 : -1;
  }
  const double windwardHere = windward - windFrom;
  const double heading = windwardHere + off;
  // The nearest way round from the present heading, which is never wrapped.
  const double w2 = double(s->theta) + wrap(heading - double(s->theta));

  // 4. The sail, for the speed, from the angle off the wind the boat has now.
  const double offNow = wrap(double(s->theta) - windwardHere);
  const double fullDrive = -offNow / 2;
  const bool forwardOfTheBeam = std::fabs(offNow) < kPi / 2;
  const double setting = clamp(1 - pilot.sheet * (double(s->v) - wantedSpeed), forwardOfTheBeam ? -1 : 0, 1);
  double w1 = setting * fullDrive;
  if (std::fabs(offNow) < kInIronsAngle && std::fabs(double(s->v)) < kInIronsSpeed)
    w1 = off > offNow ? -kBackedSail : kBackedSail;

  c->level = KORVALEN_PILOT_SETPOINTS;
  c->w1 = w1;
  c->w2 = w2;
  c->cap = w2;
  c->capd = float(heading);
  const bool east = std::cos(heading) > 0, up = std::sin(heading) > 0;
  c->q = up ? (east ? 3 : 4) : (east ? 1 : 2);
}

void destroy(void* instance) { delete static_cast<HoldPilot*>(instance); }

// A run copied in the middle goes on from the same tack.
void* copy(const void* instance) {
  return new (std::nothrow) HoldPilot(*static_cast<const HoldPilot*>(instance));
}

}  // namespace

KORVALEN_PILOT_DESCRIBE("hold-pilot", create, step, destroy, copy)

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
// Under sensors (korvalen-sim --sensors PROFILE) the state gives no position, heading,
// speed, wind or current, only the readings of the boat's sensors. The pilot then
// makes out what it steers by with a small estimator of its own, complementary
// filters each blending a fast, smooth source with a slow, sure one, and steers by
// that exactly as it steers by the truth:
//
//   - Heading: the gyro's yaw rate carries it from tick to tick, and each tick it moves
//     a little towards the compass (about 2 s): the gyro's smoothness, the compass's
//     long-term level. The compass counts whole turns, as theta does, and so does the
//     estimate: the heading setpoint stays next to the boat's own heading.
//   - The compass's bias: the boat's own rudder law holds the heading setpoint, in the
//     boat's own frame. Once the boat has steadied on a setpoint, what the compass
//     reads above it is its bias, learnt slowly and taken off the heading.
//   - Speed through the water: the log, lightly filtered.
//   - Position: dead reckoning from the velocity over the ground (the speed along the
//     heading, the leeway downwind, and the current), corrected at each GPS fix. A
//     fix measures the boat as it was a lag ago: it is compared with where the
//     estimate put the boat at the fix's own time, kept in a short record of past
//     positions, and the difference moves the estimate now and the current: a
//     critically damped loop with a time constant of about 40 s. The score of station
//     keeping is the spread of the boat around its own mean: a slow loop that follows
//     the fixes' mean and not their noise keeps the boat still. A fix too far from the
//     estimate is a glitch and is left out, unless several in a row agree that the
//     boat is elsewhere.
//   - Current: what the dead reckoning misses, as the loop above learns it: the water's
//     motion, and the slow errors of the log with it.
//   - Wind: the vane and the anemometer feel the apparent wind in the heeled deck's
//     plane. The heel undoes the deck's foreshortening, the heading turns the wind into
//     the world, and the boat's velocity over the ground, taken off, leaves the true
//     wind: its speed and where it comes from, filtered as a vector over about 5 s.
//
// Until the first fix arrives the pilot holds its heading and its sail. A program that
// gives the truth (no sensors, or --pilot-sees-truth) is steered by the truth, and
// the estimator is left aside.
//
// Arguments, all optional, as NAME=VALUE separated by commas:
//   gain=0.3    wanted speed over the ground per metre from the target (1/s)
//   speed=8     most speed wanted over the ground (m/s)
//   nogo=0.35   half-width of the no-go zone (rad)
//   sheet=4     sail setting per m/s of speed error: 1 - sheet x (v - wanted) of the
//               full setting, from -1 (backed, forward of the beam) or 0 to 1
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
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

// The estimator's gains (see the top of the file). Each filter of the form
// estimate += gain x (reading - estimate) at every tick of 0.1 s follows its readings
// with a time constant of about 0.1 / gain seconds.
constexpr double kHeadingGain = 0.05;  // towards the compass: about 2 s
constexpr double kSpeedGain = 0.5;     // towards the log: about 0.2 s
constexpr double kWindGain = 0.02;     // towards the wind just read: about 5 s
constexpr double kBiasGain = 0.005;    // towards the compass's excess over the setpoint: 20 s of steady ticks

// The position loop, at the fixes: a critically damped loop of natural frequency
// 0.025 rad/s, 2 x 0.025 for the position and 0.025^2 for the current.
constexpr double kPositionGain = 0.05;     // position correction per second between fixes (1/s)
constexpr double kCurrentGain = 0.000625;  // current correction per second between fixes (1/s^2)
constexpr double kLongestFixGap = 5;       // a longer gap between fixes is corrected as this one (s)
constexpr double kGlitchGate = 12;         // a fix farther than this from the estimate is a glitch (m)
constexpr int kGlitchesInARow = 3;         // after this many in a row, the fixes are believed

// When the boat holds its heading setpoint, for the compass's bias.
constexpr double kSteadyTurn = 0.05;   // turning slower than this (rad/s)
constexpr double kSteadyRudder = 0.5;  // with the rudder within this of the centre, off its stops (rad)
constexpr double kBiasGate = 0.5;      // and the heading within this of the setpoint (rad)

// The vane's sideways reading is divided by the heel's cosine, taken as at least this.
constexpr double kFlattestDeck = 0.3;

// The estimates of the last ticks, for fixes that arrive late: 102.4 s at 10 Hz.
constexpr std::size_t kPastTicks = 1024;

// A velocity (m/s) or a position (m), east and north.
struct Vector {
  double x;
  double y;
};

// What the pilot makes out of the readings, from tick to tick.
struct Estimator {
  bool started = false;      // heading, speed and wind have been read once
  bool located = false;      // a GPS fix has set the position
  double theta = 0;          // heading, as theta counts it, bias included: the compass's (rad)
  double omega = 0;          // yaw rate, the gyro's last reading (rad/s)
  double bias = 0;           // the compass's bias: what it reads above the heading (rad)
  double setpoint = 0;       // the heading setpoint sent last tick, in the boat's own frame (rad)
  bool steering = false;     // a heading setpoint was sent last tick
  double v = 0;              // speed through the water (m/s)
  Vector position = {0, 0};  // where the boat is now (m)
  Vector current = {0, 0};   // the water's velocity, and the dead reckoning's slow errors (m/s)
  Vector windFrom = {0, 0};  // the true wind: V (sin D, cos D), pointing where it comes from (m/s)
  Vector ground = {0, 0};    // the velocity over the ground, last estimated (m/s)
  double lastFix = 0;        // the time of the last fix used (s)
  int glitches = 0;          // fixes left out in a row

  // The position estimated at past ticks, tick n at n modulo kPastTicks.
  struct Past {
    double time;  // s
    Vector position;
  };
  std::array<Past, kPastTicks> past = {};
  std::uint64_t ticks = 0;  // ticks recorded
};

struct HoldPilot {
  double gain = 0.3;    // 1/s
  double speed = 8;     // m/s
  double nogo = 0.35;   // rad
  double sheet = 4;     // 1/(m/s)
  int tack = 1;         // the side of the wind the boat sails on: +1 west of it, -1 east
  Estimator estimator;  // under sensors: what the readings say of the boat
};

// What the pilot steers by: the truth, or what the estimator makes of the readings.
struct Picture {
  double x, y;      // position (m)
  double theta;     // heading, as theta counts it (rad)
  double v;         // speed through the water (m/s)
  double V;         // wind speed (m/s)
  double windFrom;  // where the wind comes from, clockwise from north (rad)
  Vector current;   // the water's velocity (m/s)
};

// An angle brought into [-pi, pi).
double wrap(double angle) {
  angle = std::fmod(angle + kPi, 2 * kPi);
  return (angle < 0 ? angle + 2 * kPi : angle) - kPi;
}

double clamp(double value, double low, double high) {
  return value < low ? low : value > high ? high : value;
}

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

// Whether a reading holds a value: before a sensor's first reading it is NaN.
bool has(const korvalen_pilot_reading& reading) { return std::isfinite(reading.value); }

// The heading in the boat's own frame, the one its heading setpoint is held in: the
// compass's estimate less its bias.
double boatHeading(const Estimator& e) { return e.theta - e.bias; }

// The velocity over the ground as the estimate stands: the speed along the heading,
// the leeway downwind at derive x V, and the current.
Vector groundVelocity(const Estimator& e, double derive) {
  return {e.v * std::cos(boatHeading(e)) - derive * e.windFrom.x + e.current.x,
          e.v * std::sin(boatHeading(e)) - derive * e.windFrom.y + e.current.y};
}

// The heading: carried on by the yaw rate, then drawn towards the compass. The speed:
// drawn towards the log.
void readHeadingAndSpeed(Estimator& e, const korvalen_pilot_state& s, double dT) {
  e.theta += dT * e.omega;
  if (has(s.compass)) e.theta += kHeadingGain * (s.compass.value - e.theta);
  if (has(s.gyro)) e.omega = s.gyro.value;
  if (has(s.speed)) e.v += kSpeedGain * (s.speed.value - e.v);
}

// The compass's bias. The boat's own rudder law holds the heading setpoint in the
// boat's frame: once the boat has steadied on it, turning slowly with the rudder off
// its stops, what the compass reads above the setpoint is its bias.
void learnBias(Estimator& e, const korvalen_pilot_state& s) {
  if (!e.steering || !has(s.gyro) || std::fabs(s.gyro.value) > kSteadyTurn ||
      std::fabs(double(s.deltag)) > kSteadyRudder)
    return;
  const double miss = e.theta - e.setpoint - e.bias;
  if (std::fabs(miss) < kBiasGate) e.bias += kBiasGain * miss;
}

// The true wind, from the apparent wind that the vane and the anemometer feel in the
// heeled deck's plane: where it comes from, along the bow and to port, turned into
// the world by the heading, less the boat's own velocity over the ground.
Vector trueWindFrom(const Estimator& e, const korvalen_pilot_state& s) {
  const double cosHeel = has(s.heel) ? std::fmax(std::cos(s.heel.value), kFlattestDeck) : 1;
  const double along = s.vane_speed.value * std::cos(s.vane_angle.value);
  const double toPort = s.vane_speed.value * std::sin(s.vane_angle.value) / cosHeel;
  const double c = std::cos(boatHeading(e)), n = std::sin(boatHeading(e));
  return {along * c - toPort * n - e.ground.x, along * n + toPort * c - e.ground.y};
}

// The estimated position at `time`, from the record of past ticks: the nearest one.
Estimator::Past& pastAt(Estimator& e, double time) {
  const std::uint64_t kept = e.ticks < kPastTicks ? e.ticks : kPastTicks;
  std::uint64_t best = e.ticks - 1;
  for (std::uint64_t back = 1; back < kept; ++back) {
    const std::uint64_t n = e.ticks - 1 - back;
    if (std::fabs(e.past[n % kPastTicks].time - time) >= std::fabs(e.past[best % kPastTicks].time - time))
      break;
    best = n;
  }
  return e.past[best % kPastTicks];
}

// Moves the position now, and as recorded at every past tick, by `by`.
void shift(Estimator& e, Vector by) {
  e.position.x += by.x;
  e.position.y += by.y;
  for (Estimator::Past& p : e.past) {
    p.position.x += by.x;
    p.position.y += by.y;
  }
}

// A GPS fix, of the boat at the fix's own time: the difference from where the
// estimate put the boat then corrects the position now and the current. The first
// fix sets the position; a glitch is left out.
void readFix(Estimator& e, const korvalen_pilot_state& s) {
  const Vector fix = {s.gps_x.value, s.gps_y.value};
  const double when = s.gps_x.time;
  if (!e.located) {
    shift(e, {fix.x - e.position.x, fix.y - e.position.y});
    e.located = true;
    e.lastFix = when;
    return;
  }
  const Vector then = pastAt(e, when).position;
  const Vector miss = {fix.x - then.x, fix.y - then.y};
  if (std::hypot(miss.x, miss.y) > kGlitchGate && e.glitches < kGlitchesInARow) {
    ++e.glitches;
    return;
  }
  if (e.glitches == kGlitchesInARow) {
    // The fixes agree that the boat is elsewhere: start again from this one.
    shift(e, miss);
  } else {
    const double gap = std::fmin(std::fmax(when - e.lastFix, 0.0), kLongestFixGap);
    const double k = std::fmin(kPositionGain * gap, 1.0);
    shift(e, {k * miss.x, k * miss.y});
    e.current.x += kCurrentGain * gap * miss.x;
    e.current.y += kCurrentGain * gap * miss.y;
  }
  e.glitches = 0;
  e.lastFix = when;
}

// One tick of the estimator: the readings of the boat as the tick starts, at `time`.
void estimate(Estimator& e, const korvalen_pilot_state& s, double time) {
  const double dT = s.dT;
  if (!e.started) {
    // The first readings: taken as they are.
    e.theta = s.compass.value;
    e.v = has(s.speed) ? s.speed.value : 0;
    e.ground = {e.v * std::cos(boatHeading(e)), e.v * std::sin(boatHeading(e))};
    if (has(s.vane_angle) && has(s.vane_speed)) e.windFrom = trueWindFrom(e, s);
    e.started = true;
  } else {
    // Dead reckoning over the last tick, at the velocity it started with.
    e.position.x += dT * e.ground.x;
    e.position.y += dT * e.ground.y;
    readHeadingAndSpeed(e, s, dT);
    learnBias(e, s);
    if (has(s.vane_angle) && has(s.vane_speed)) {
      const Vector wind = trueWindFrom(e, s);
      e.windFrom.x += kWindGain * (wind.x - e.windFrom.x);
      e.windFrom.y += kWindGain * (wind.y - e.windFrom.y);
    }
  }
  e.past[e.ticks % kPastTicks] = {time, e.position};
  ++e.ticks;
  if (s.gps_x.fresh && has(s.gps_x) && has(s.gps_y)) readFix(e, s);
  e.ground = groundVelocity(e, s.derive);
}

// The picture the state gives: the truth. A program that gives no conditions (an
// older one) leaves the wind in the north and the water still.
Picture truth(const korvalen_pilot_state& s) {
  Picture p = {double(s.x), double(s.y), double(s.theta), double(s.v), s.V, 0, {0, 0}};
  if (KORVALEN_PILOT_HAS(&s, current_y)) {
    p.windFrom = s.wind_direction;
    p.current = {s.current_x, s.current_y};
  }
  return p;
}

// The picture the estimator makes of the readings.
Picture estimated(const Estimator& e) {
  return {e.position.x,
          e.position.y,
          boatHeading(e),
          e.v,
          std::hypot(e.windFrom.x, e.windFrom.y),
          std::atan2(e.windFrom.x, e.windFrom.y),
          e.current};
}

// Steps 1 to 4 of the top of the file, from the picture.
void steer(HoldPilot& pilot, const Picture& boat, const korvalen_pilot_state* s, korvalen_pilot_command* c) {
  // 1. Wanted velocity over the ground: towards the target, slower as it comes closer.
  Vector ground = {pilot.gain * (s->xd - boat.x), pilot.gain * (s->yd - boat.y)};
  const double groundSpeed = std::hypot(ground.x, ground.y);
  if (groundSpeed > pilot.speed) {
    ground.x *= pilot.speed / groundSpeed;
    ground.y *= pilot.speed / groundSpeed;
  }

  // 2. Through the water: the current carries the boat, so it is taken off; then, in
  // the wind's frame (the world turned anticlockwise by windFrom, so that the wind
  // comes from +y), the leeway that sets the boat towards -y at derive x V is added.
  Vector water = turned({ground.x - boat.current.x, ground.y - boat.current.y}, boat.windFrom);
  water.y += s->derive * boat.V;
  double wantedSpeed = std::hypot(water.x, water.y);

  // 3. The heading, out of the no-go zone. In the wind's frame the wind comes from +y,
  // or from -y if V is negative; `off` is the heading's angle from head to wind,
  // positive to the west of the wind. Back in the world, headings turn by -windFrom.
  const double windward = boat.V >= 0 ? kPi / 2 : -kPi / 2;
  double off = wrap(std::atan2(water.y, water.x) - windward);
  if (std::fabs(off) < pilot.nogo) {
    // At the zone's edge on this tack, as fast as makes the same way to windward.
    wantedSpeed *= std::cos(off) / std::cos(pilot.nogo);
    off = pilot.tack * pilot.nogo;
  } else {
    pilot.tack = off > 0 ? 1 : -1;
  }
  const double windwardHere = windward - boat.windFrom;
  const double heading = windwardHere + off;
  // The nearest way round from the present heading, which is never wrapped.
  const double w2 = boat.theta + wrap(heading - boat.theta);

  // 4. The sail, for the speed, from the angle off the wind the boat has now.
  const double offNow = wrap(boat.theta - windwardHere);
  const double fullDrive = -offNow / 2;
  const bool forwardOfTheBeam = std::fabs(offNow) < kPi / 2;
  const double setting = clamp(1 - pilot.sheet * (boat.v - wantedSpeed), forwardOfTheBeam ? -1 : 0, 1);
  double w1 = setting * fullDrive;
  if (std::fabs(offNow) < kInIronsAngle && std::fabs(boat.v) < kInIronsSpeed)
    w1 = off > offNow ? -kBackedSail : kBackedSail;

  c->level = KORVALEN_PILOT_SETPOINTS;
  c->w1 = w1;
  c->w2 = w2;
  c->cap = w2;
  c->capd = float(heading);
  const bool east = std::cos(heading) > 0, up = std::sin(heading) > 0;
  c->q = up ? (east ? 3 : 4) : (east ? 1 : 2);
}

void step(void* instance, const korvalen_pilot_state* s, double time, korvalen_pilot_command* c) {
  HoldPilot& pilot = *static_cast<HoldPilot*>(instance);
  const bool sensed = KORVALEN_PILOT_HAS(s, heel) && s->truth == 0;
  if (!sensed) {
    steer(pilot, truth(*s), s, c);
    return;
  }
  Estimator& e = pilot.estimator;
  estimate(e, *s, time);
  if (!e.located) {
    // No fix yet: hold the heading and the sail.
    c->level = KORVALEN_PILOT_SETPOINTS;
    c->w1 = s->deltav;
    c->w2 = boatHeading(e);
    c->cap = c->w2;
  } else {
    steer(pilot, estimated(e), s, c);
  }
  e.setpoint = c->w2;
  e.steering = true;
}

void destroy(void* instance) { delete static_cast<HoldPilot*>(instance); }

// A run copied in the middle goes on from the same tack and the same estimates.
void* copy(const void* instance) {
  return new (std::nothrow) HoldPilot(*static_cast<const HoldPilot*>(instance));
}

}  // namespace

KORVALEN_PILOT_DESCRIBE("hold-pilot", create, step, destroy, copy)

#pragma once

// The sensors between the world and the pilot: a GPS, a compass, a gyro, a log of the
// speed through the water, a wind vane and an anemometer, and a heel sensor, each
// with its noise, and the GPS with its rate, its lag and its glitches. They draw from
// the run's seed in streams of their own. docs/sensors.md tells the model.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "boat/Voilier.h"
#include "engine/Conditions.h"

namespace engine {

/// The figures of a sensor profile, as the inputs of a run give them (angles in
/// degrees). The defaults are the profile `ideal`: every reading is the truth at every
/// tick, and the pilot is given the truth itself, as without sensors.
struct SensorSettings {
  std::string profile = "ideal";  ///< The profile's name as given: ideal, typical, poor or a file
  double gpsRate = 10;            ///< GPS fixes per second (Hz); 10: one every tick
  double gpsNoise = 0;            ///< GPS: standard deviation of each coordinate (m)
  double gpsLag = 0;              ///< GPS: delay from a fix's time to the pilot (s)
  double glitchChance = 0;        ///< GPS: probability that a fix jumps
  double glitchSize = 0;          ///< GPS: length of a jump (m)
  double compassNoise = 0;        ///< Compass: standard deviation (deg)
  double compassBias = 0;         ///< Compass: bias (deg)
  double gyroNoise = 0;           ///< Gyro: standard deviation of the yaw rate (deg/s)
  double speedNoise = 0;          ///< Speed through the water: standard deviation (m/s)
  double vaneNoise = 0;           ///< Wind vane: standard deviation of the apparent wind's angle (deg)
  double anemometerNoise = 0;     ///< Anemometer: standard deviation of the apparent wind's speed (m/s)
  double heelNoise = 0;           ///< Heel: standard deviation of the roll angle (deg)
  bool pilotSeesTruth = false;    ///< Under a profile, the pilot is given the truth too

  /// Whether any figure differs from the ideal sensors': with none, a run has no
  /// sensors, and is what it was without them, bit for bit.
  bool set() const;

  /// The figures in the order of the table of run inputs, from kGpsRate on.
  std::vector<double> figures() const;
};

/// The figures of a named profile (ideal, typical, poor) into `settings`, its name
/// with them; false for a name that is none of these.
bool namedSensorProfile(std::string_view name, SensorSettings& settings);

/// Reads the value of one sensor figure's option into `settings` (--gps-rate HZ,
/// --gps-noise M, --gps-lag S, --gps-glitch P,SIZE, --compass-noise DEG,
/// --compass-bias DEG, --gyro-noise DEG_S, --speed-noise M_S, --vane-noise DEG,
/// --anemometer-noise M_S, --heel-noise DEG; the table of run inputs gives the
/// ranges). Returns what is wrong with the value, empty when nothing; false in `known`
/// for an option that is none of these.
std::string readSensorOption(std::string_view option, std::string_view value, SensorSettings& settings,
                             bool& known);

/// A sensor profile that cannot be read; the message names the file and the line.
class SensorProfileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Reads --sensors PROFILE: a named profile, or a file with one figure a line, its
/// option's name without the dashes, a space and its value, as a condition set:
///
///     # a GPS at 5 Hz
///     gps-rate 5
///     gps-noise 1.5
///
/// Empty lines and lines starting with '#' are left out. A file starts from the ideal
/// figures: the figures it does not name are the ideal ones. Throws SensorProfileError.
void readSensorProfile(const std::string& profile, SensorSettings& settings);

/// The profile as a summary names it ("typical: GPS 5 Hz, noise 1.5 m, lag 0.2 s, ...");
/// empty without sensors.
std::string sensorsText(const SensorSettings& settings);

/// The profile's name as a results file writes it: one word, its characters other
/// than letters, digits and "._/-" given as '_'.
std::string sensorProfileWord(const std::string& profile);

/// One reading of a sensor: its value, the time it was taken (s; for the GPS, the time
/// of the boat it measured, before its lag), and whether it is new this tick. NaN
/// value and time before the sensor's first reading.
struct Reading {
  double value = std::numeric_limits<double>::quiet_NaN();
  double time = std::numeric_limits<double>::quiet_NaN();
  bool fresh = false;
};

/// What the sensors read, as they stand: in the boat's frame and units (m, rad, rad/s,
/// m/s). The compass reads the heading as theta counts it (from +x towards +y, whole
/// turns included); the vane reads the angle the apparent wind comes from, from the
/// bow, positive to port (towards +theta), in (-pi, pi].
struct SensorReadings {
  Reading gpsX, gpsY, compass, gyro, speed, vaneAngle, vaneSpeed, heel;
};

/// The log's columns of the readings, after every other one.
inline constexpr const char* kLogSensorColumns[] = {"gps_x", "gps_y",      "compass",    "gyro",
                                                   "speed", "vane_angle", "vane_speed", "heel"};

/// The apparent wind as the heeling boat's vane and anemometer feel it: its angle from
/// the bow (rad, positive to port) and its speed (m/s). The true wind comes from D
/// (rad, clockwise from north) at V and blows towards -(sin D, cos D); the boat moves
/// over the ground at (v cos theta - derive V sin D + cx, v sin theta - derive V cos D
/// + cy). The apparent wind is the true wind less the boat's velocity; its components
/// along the bow and to port, (a, b), the vane turning in the deck's plane sees the
/// sideways one shortened by the heel, b cos phi:
///     angle = atan2(b cos phi, a),  speed = sqrt(a^2 + (b cos phi)^2),
/// where (a, b) are the components of where the wind comes from (minus the apparent
/// wind's velocity).
struct ApparentWind {
  double angle = 0;
  double speed = 0;
};
ApparentWind apparentWind(const Voilier& etat, const Flow* flow);

/// The readings of sensors that read the truth: every one the boat's or the apparent
/// wind's own value at `time`, new. What a pilot without sensors is handed.
SensorReadings truthReadings(const Voilier& etat, const Flow* flow, double time);

/// The sensors of a run as they stand: the profile's figures, their random numbers
/// and the last readings. A plain value: a copy of a run copies them.
///
/// After tick n (and once before the first tick, with n = 0) the run calls read(): the
/// boat as it stands is read at time n / 10 s. The GPS's fix is formed there, since the
/// boat's own guidance steers by it; the other readings are formed from the state that
/// read() keeps when readings() is first asked for them, the same numbers as at once,
/// and a run that asks for none pays for none. A run's sensors, like its boat, are asked
/// from one thread at a time. Every sensor but the GPS reads at every
/// tick. The GPS takes fix k at the tick where its k-th period begins (rate as set,
/// every tick at 10 Hz), and the fix reaches the readings its lag later, rounded to
/// the nearest tick; a short ring of past positions holds the boat until then. Tick
/// n's noise of a sensor is normal variate n of its stream; a fix's glitch draws from
/// two streams of its own.
class Sensors {
 public:
  /// No sensors: the pilot sees the truth.
  Sensors() = default;
  /// The sensors that `settings` set, their streams keyed by (seed, run).
  Sensors(const SensorSettings& settings, std::uint64_t seed, std::int64_t run);

  /// Whether the run has sensors (a profile other than the ideal one).
  bool active() const { return active_; }
  /// Whether the pilot is given the truth besides the readings.
  bool pilotSeesTruth() const { return pilotSeesTruth_; }
  /// Whether the sensors have read the boat at least once.
  bool started() const { return started_; }

  /// A new boat in place of the one they read, from tick n on: no reading until they
  /// read it, and no fix of the old boat that the GPS's lag still held.
  void restart(std::int64_t n) {
    started_ = false;
    firstFix_ = n;
    readings_ = SensorReadings{};
    formed_ = true;
  }

  /// Reads the boat as it stands at the end of tick n (n = 0: before the first), in
  /// the tick's flow (null: the north wind over still water).
  void read(const Voilier& etat, const Flow* flow, std::int64_t n);

  const SensorReadings& readings() const {
    if (!formed_) formReadings();
    return readings_;
  }
  /// What of the sensors a run changes (the readings so far, and the positions that
  /// the GPS has yet to report), as bytes; setState() puts them back into sensors made
  /// from the same settings, seed and run, so that a run saved as it stands goes on as
  /// it would have. setState() throws std::invalid_argument for the bytes of other
  /// sensors.
  std::string state() const;
  void setState(std::string_view bytes);

  /// The GPS's latest fix alone, which forms no other reading.
  const Reading& gpsX() const { return readings_.gpsX; }
  const Reading& gpsY() const { return readings_.gpsY; }

 private:
  // Whether the GPS takes a fix at tick n.
  bool fixAt(std::int64_t n) const;
  // Every reading but the GPS's, from what read() kept of tick n.
  void formReadings() const;

  // The sensors' random streams, each keyed by the seed and the run.
  static constexpr std::size_t kStreams = 10;
  std::array<ConditionRandom*, kStreams> streams() {
    return {&gpsX_, &gpsY_, &glitch_, &glitchAngle_, &compass_, &gyro_, &speed_, &vane_, &anemometer_, &heel_};
  }
  std::array<const ConditionRandom*, kStreams> streams() const {
    return {&gpsX_, &gpsY_, &glitch_, &glitchAngle_, &compass_, &gyro_, &speed_, &vane_, &anemometer_, &heel_};
  }

  // What the sensors other than the GPS read of the boat and the flow at the last read().
  struct Seen {
    float theta = 0, v = 0, omega = 0, phi = 0;
    double derive = 0, V = 0;
    Flow flow;
    bool hasFlow = false;
    std::int64_t tick = 0;
  };

  bool active_ = false, pilotSeesTruth_ = false, started_ = false;
  double gpsRate_ = 10, gpsNoise_ = 0, glitchChance_ = 0, glitchSize_ = 0;
  double compassNoise_ = 0, compassBias_ = 0, gyroNoise_ = 0, speedNoise_ = 0;  // rad, rad/s, m/s
  double vaneNoise_ = 0, anemometerNoise_ = 0, heelNoise_ = 0;
  std::int64_t lagTicks_ = 0;
  std::int64_t firstFix_ = 0;  // the first tick whose fix the GPS reports
  ConditionRandom gpsX_, gpsY_, glitch_, glitchAngle_, compass_, gyro_, speed_, vane_, anemometer_, heel_;
  // The boat's position at the last lagTicks_ + 1 ticks or more, tick n at n modulo
  // the size (a power of two).
  struct Position {
    double x = 0, y = 0;
  };
  std::vector<Position> ring_;
  Seen seen_;
  mutable SensorReadings readings_;
  mutable bool formed_ = true;
};

}  // namespace engine

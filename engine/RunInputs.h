#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

// The inputs of a run, each once: how the command line, Python, the results file and
// a scenario name it, its unit, its range and its default. Everything that reads an
// input (korvalen-sim's options, the Python keywords, a scenario's cells, a results
// file's settings) takes its names, its range and its messages from here, so that a
// new input of a run is one more entry.

namespace engine {

/// Every input of a run, and of a sweep of runs.
enum class Input {
  kDuration,         ///< Simulated time of a run (s)
  kWind,             ///< Wind speed (m/s)
  kTargetX,          ///< Target point x (m)
  kTargetY,          ///< Target point y (m)
  kRepaintsPerTick,  ///< Repaints between two ticks
  kSkip,             ///< Random values drawn before the first tick
  kRuns,             ///< Runs per wind speed of a sweep
  kJobs,             ///< Worker threads of a sweep or a fleet
  kShards,           ///< Shards a sweep is split into
  kWindSpeeds,       ///< Wind speeds of a sweep
  kTime,             ///< Time of a scenario's change (s)
  kWindDirection,    ///< Mean direction the wind comes from, clockwise from north (deg)
  kDirectionSigma,   ///< Shifts of the wind's direction: standard deviation (deg)
  kDirectionTau,     ///< Shifts of the wind's direction: time constant (s)
  kSpeedSigma,       ///< Shifts of the wind's speed: standard deviation (m/s)
  kSpeedTau,         ///< Shifts of the wind's speed: time constant (s)
  kCurrentX,         ///< Current towards east (m/s)
  kCurrentY,         ///< Current towards north (m/s)
  kSeed,             ///< Seed of the conditions' own random numbers
  kConditions,       ///< A file of conditions (a condition set)
  kSensors,          ///< A sensor profile: a name or a file of figures
  kPilotSeesTruth,   ///< The pilot is given the truth under a sensor profile
  kGpsRate,          ///< GPS fixes per second (Hz)
  kGpsNoise,         ///< GPS: standard deviation of each coordinate (m)
  kGpsLag,           ///< GPS: delay from a fix's time to the pilot (s)
  kGlitchChance,     ///< GPS: probability that a fix jumps
  kGlitchSize,       ///< GPS: length of a jump (m)
  kCompassNoise,     ///< Compass: standard deviation (deg)
  kCompassBias,      ///< Compass: bias (deg)
  kGyroNoise,        ///< Gyro: standard deviation of the yaw rate (deg/s)
  kSpeedNoise,       ///< Speed through the water: standard deviation (m/s)
  kVaneNoise,        ///< Wind vane: standard deviation of the apparent wind's angle (deg)
  kAnemometerNoise,  ///< Anemometer: standard deviation of the apparent wind's speed (m/s)
  kHeelNoise,        ///< Heel: standard deviation of the roll angle (deg)
  kCount
};

/// One input of a run. An empty name means the front-end has no such input.
struct RunInput {
  Input input;
  std::string_view option;          ///< Its command-line option ("--wind")
  std::string_view keyword;         ///< Its Python keyword ("wind")
  std::string_view resultsKey;      ///< Its key on a results file's sweep line
  std::string_view changeKey;       ///< Its key on a results file's scenario change line
  std::string_view scenarioColumn;  ///< Its column in a scenario file
  std::string_view unit;            ///< "m/s", "m", "s", "deg", or empty for a count
  double low;                       ///< The smallest value allowed
  double high;                      ///< The largest value allowed
  bool whole;                       ///< A whole number
  double defaultValue;              ///< Its value when none is given
  /// Its name in a sweep's grid (--sweep NAME=FROM:TO:STEP, a results file's grid and
  /// columns); empty for an input that is not swept: one that is not a number of a
  /// run, or that changes how many random values a run draws, so that run r of every
  /// point of a grid starts at the same place of the sequence.
  std::string_view sweepName = {};
};

// The ranges together keep every count of ticks and of random values within 64 bits:
// 1e9 ticks x 10001 values x 1e5 runs + 1e12 < 2^63.
inline constexpr RunInput kRunInputs[] = {
    // input, option, keyword, results key, change key, scenario column, unit, low, high, whole, default,
    // sweep name
    {Input::kDuration, "--duration", "duration", "ticks", "", "", "s", 0, 1e8, false, 3600, ""},
    {Input::kWind, "--wind", "wind", "winds", "wind", "wind", "m/s", 0, 100, false, 10, "wind"},
    {Input::kTargetX, "--target", "target", "target", "target-x", "target_x", "m", -1e5, 1e5, false, 100,
     "target_x"},
    {Input::kTargetY, "--target", "target", "target", "target-y", "target_y", "m", -1e5, 1e5, false, 100,
     "target_y"},
    {Input::kRepaintsPerTick, "--repaints-per-tick", "repaints", "repaints-per-tick", "repaints", "repaints",
     "", 0, 10000, true, 10, ""},
    {Input::kSkip, "--skip", "skip", "skip", "", "", "", 0, 1e12, true, 0, ""},
    {Input::kRuns, "--runs", "", "runs", "", "", "", 1, 100000, true, 1, ""},
    {Input::kJobs, "--jobs", "jobs", "", "", "", "", 1, 256, true, 0, ""},
    {Input::kShards, "--shard", "", "", "", "", "", 1, 1000000, true, 1, ""},
    {Input::kWindSpeeds, "--sweep-wind", "", "", "", "", "", 1, 1000, true, 0, ""},
    {Input::kTime, "", "", "", "", "time", "s", 0, 1e8, false, 0, ""},
    {Input::kWindDirection, "--wind-direction", "wind_direction", "wind-direction", "wind-direction",
     "wind_direction", "deg", -360, 360, false, 0, "wind_direction"},
    {Input::kDirectionSigma, "--wind-direction-shift", "wind_direction_shift", "wind-direction-shift", "", "",
     "deg", 0, 180, false, 0, "wind_direction_sigma"},
    {Input::kDirectionTau, "--wind-direction-shift", "wind_direction_shift", "wind-direction-shift", "", "",
     "s", 0, 1e8, false, 0, "wind_direction_tau"},
    {Input::kSpeedSigma, "--wind-speed-shift", "wind_speed_shift", "wind-speed-shift", "", "", "m/s", 0, 100,
     false, 0, "wind_speed_sigma"},
    {Input::kSpeedTau, "--wind-speed-shift", "wind_speed_shift", "wind-speed-shift", "", "", "s", 0, 1e8,
     false, 0, "wind_speed_tau"},
    {Input::kCurrentX, "--current", "current", "current", "current-x", "current_x", "m/s", -10, 10, false, 0,
     "current_x"},
    {Input::kCurrentY, "--current", "current", "current", "current-y", "current_y", "m/s", -10, 10, false, 0,
     "current_y"},
    {Input::kSeed, "--seed", "seed", "seed", "", "", "", 0, 1e15, true, 0, ""},
    {Input::kConditions, "--conditions", "conditions", "", "", "", "", 0, 0, false, 0, ""},
    {Input::kSensors, "--sensors", "sensors", "sensors", "", "", "", 0, 0, false, 0, ""},
    {Input::kPilotSeesTruth, "--pilot-sees-truth", "pilot_sees_truth", "pilot-sees-truth", "", "", "", 0, 1, true, 0, ""},
    {Input::kGpsRate, "--gps-rate", "gps_rate", "gps-rate", "", "", "Hz", 0.1, 10, false, 10, ""},
    {Input::kGpsNoise, "--gps-noise", "gps_noise", "gps-noise", "", "", "m", 0, 1000, false, 0, ""},
    {Input::kGpsLag, "--gps-lag", "gps_lag", "gps-lag", "", "", "s", 0, 60, false, 0, ""},
    {Input::kGlitchChance, "--gps-glitch", "gps_glitch", "gps-glitch", "", "", "", 0, 1, false, 0, ""},
    {Input::kGlitchSize, "--gps-glitch", "gps_glitch", "gps-glitch", "", "", "m", 0, 10000, false, 0, ""},
    {Input::kCompassNoise, "--compass-noise", "compass_noise", "compass-noise", "", "", "deg", 0, 180, false, 0, ""},
    {Input::kCompassBias, "--compass-bias", "compass_bias", "compass-bias", "", "", "deg", -180, 180, false, 0, ""},
    {Input::kGyroNoise, "--gyro-noise", "gyro_noise", "gyro-noise", "", "", "deg/s", 0, 1000, false, 0, ""},
    {Input::kSpeedNoise, "--speed-noise", "speed_noise", "speed-noise", "", "", "m/s", 0, 100, false, 0, ""},
    {Input::kVaneNoise, "--vane-noise", "vane_noise", "vane-noise", "", "", "deg", 0, 180, false, 0, ""},
    {Input::kAnemometerNoise, "--anemometer-noise", "anemometer_noise", "anemometer-noise", "", "", "m/s", 0, 100, false, 0, ""},
    {Input::kHeelNoise, "--heel-noise", "heel_noise", "heel-noise", "", "", "deg", 0, 90, false, 0, ""},
};
static_assert(std::size(kRunInputs) == std::size_t(Input::kCount));

/// The entry of an input.
constexpr const RunInput& runInput(Input input) { return kRunInputs[std::size_t(input)]; }

/// The entry of a column of scenario files, under today's name or the results file's
/// spelling ("target_x" or "target-x"); null for none.
const RunInput* inputOfScenarioColumn(std::string_view column);

/// The entry of the input that a sweep's grid names (its sweep name, or that name
/// with '-' for '_': "wind_direction", "wind-direction", "target-x"); null for none.
const RunInput* inputOfSweepName(std::string_view name);

/// Every sweep name, in the table's order: "wind, target_x, ...".
std::string sweepNames();

/// Its range as messages tell it: "0 to 100 m/s", "-100000 to 100000 m", "at most
/// 100000000 s" for a duration, "a whole number from 0 to 10000" for a count.
std::string rangeText(const RunInput& input);

/// What is wrong with a value read for an input.
enum class ValueProblem {
  kNone,
  kNotNumber,   ///< Not a number at all (not whole, for a whole input)
  kNotFinite,   ///< NaN or infinite
  kOutOfRange,  ///< Outside the input's range
};

/// The one range check of every input: what is wrong with `value`, kNone when nothing
/// (kNotFinite for NaN and the infinities). A whole input also refuses a value with a
/// fraction.
ValueProblem checkValue(const RunInput& input, double value);
/// The same for a whole number read as one.
ValueProblem checkWhole(const RunInput& input, std::int64_t value);

/// The message of a problem, after the value as its reader shows it: "'TEXT' is out of
/// range (0 to 100 m/s)", "'TEXT' is not a number"; empty for kNone.
std::string problemText(const RunInput& input, ValueProblem problem, std::string_view shownValue);

/// The whole number that `text` is, checked against the input; the problem otherwise
/// (kNotNumber for a text that is not a whole number).
ValueProblem readWhole(const RunInput& input, std::string_view text, std::int64_t& value);

/// A number from `text`, every character of it read as from_chars reads it: kNotNumber
/// for a text that is not one, kOutOfRange for one too large for a double, kNotFinite
/// for "inf" or "nan". A value too close to 0 reads as the nearest double.
ValueProblem readNumber(std::string_view text, double& value);
/// The same, then checked against the input.
ValueProblem readNumber(const RunInput& input, std::string_view text, double& value);

}  // namespace engine

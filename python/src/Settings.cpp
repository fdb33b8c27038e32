/*
 * Turns the Python arguments of a fleet run into checked engine settings. Each value is checked
 * against its entry in the engine's run-input table (keyword, range, whole or not), and errors are
 * named by that keyword. Small readers handle one argument each. readFleetSettings, readConditions
 * and readSensors combine them; the last two read a condition set or sensor profile first and then
 * let given keywords override it. inputDefault and defineInputs go the other way, publishing each
 * keyword's option, unit, range and default as the read-only mapping korvalen.inputs.
 */
#include "python/src/Settings.h"

#include <cmath>
#include <iterator>
#include <string>

#include "engine/Conditions.h"
#include "engine/RunInputs.h"
#include "engine/WindSweep.h"
#include "python/src/Bindings.h"
#include "python/src/Numbers.h"

namespace korvalen_python {

namespace {

using engine::Input;
using engine::runInput;

// A number of an input, checked against its range (RunInputs.h), with korvalen-sim's
// messages named by the keyword.
double inputNumber(py::handle value, const engine::RunInput& input) {
  // The keyword is copied into a temporary string so that c_str() yields a terminated name; the
  // temporary lives until numberIn has returned.
  return numberIn(value, std::string(input.keyword).c_str(), input);
}

std::int64_t inputWhole(py::handle value, const engine::RunInput& input) {
  return whole(value, std::string(input.keyword).c_str(), input);
}

}  // namespace

// The order of the checks matters. NaN is tested first because every comparison with NaN is false,
// so it would slip through both range checks. An infinity fails the low or the high check instead.
std::int64_t readDuration(py::handle duration, const char* name) {
  const engine::RunInput& input = runInput(Input::kDuration);
  const double seconds = number(duration, name);
  const std::string prefix = std::string(name) + ": ";
  if (std::isnan(seconds)) throw py::value_error(prefix + shown(duration) + " is not a finite number");
  if (seconds < input.low) throw py::value_error(prefix + "must not be negative, got " + shown(duration));
  if (seconds > input.high)
    throw py::value_error(prefix +
                          engine::problemText(input, engine::ValueProblem::kOutOfRange, shown(duration)));
  // Seconds become ticks by rounding to the nearest tick. With ticks of 0.1 s, as the message
  // gives them, 0.04 s gives 0.4 and rounds to 0, so it is refused, while 0.06 s rounds to 1.
  const std::int64_t ticks = std::llround(seconds * engine::kTicksPerSecond);
  if (ticks == 0)
    throw py::value_error(prefix + "must be at least one tick of 0.1 s, got " + shown(duration));
  return ticks;
}

double readWind(py::handle wind) { return inputNumber(wind, runInput(Input::kWind)); }

void readTarget(py::handle target, double& x, double& y) {
  // The length is asked only after the object is known to be a sequence; the || stops there for
  // anything else.
  if (!PySequence_Check(target.ptr()) || py::len(target) != 2)
    throw py::value_error("target: expected (x, y), got " + shown(target));
  // A borrowed, unchecked view as a sequence, which the test above allows.
  const auto pair = py::reinterpret_borrow<py::sequence>(target);
  // Each coordinate is checked against its own input's range and named by its own keyword.
  x = inputNumber(pair[0], runInput(Input::kTargetX));
  y = inputNumber(pair[1], runInput(Input::kTargetY));
}

int readRepaints(py::handle repaints) { return int(inputWhole(repaints, runInput(Input::kRepaintsPerTick))); }

std::int64_t readSkip(py::handle skip) { return inputWhole(skip, runInput(Input::kSkip)); }

int readJobs(py::handle jobs) {
  // None selects the engine's default rather than a table value, which is why inputDefault reports
  // None for the jobs.
  return jobs.is_none() ? engine::defaultJobs() : int(inputWhole(jobs, runInput(Input::kJobs)));
}

namespace {

// Two numbers (a, b) of two inputs named by the first's keyword, as `form` tells them.
void readPair(py::handle value, const char* form, Input first, Input second, double& a, double& b) {
  // Both halves are reported under the first input's keyword, since Python takes the pair as one
  // keyword.
  const std::string name(runInput(first).keyword);
  // A str is itself a sequence, so a two-character string would pass the length test without this
  // exclusion.
  if (!PySequence_Check(value.ptr()) || PyUnicode_Check(value.ptr()) || py::len(value) != 2)
    throw py::value_error(name + ": expected " + form + ", got " + shown(value));
  const auto pair = py::reinterpret_borrow<py::sequence>(value);
  a = numberIn(pair[0], name.c_str(), runInput(first));
  // The second half is still checked against its own input's range.
  b = numberIn(pair[1], name.c_str(), runInput(second));
}

}  // namespace

engine::ConditionSettings readConditions(py::handle windDirection, py::handle directionShift,
                                         py::handle speedShift, py::handle current, py::handle seed,
                                         py::handle conditions) {
  engine::ConditionSettings settings;
  if (!conditions.is_none()) {
    const std::string path = pathOf(conditions, "conditions");
    if (path.empty()) throw py::value_error("conditions: missing file name");
    try {
      // The set fills the defaults first; the keywords below then overwrite only the fields they
      // give.
      engine::readConditionSet(path, settings);
    } catch (const engine::ConditionSetError& error) {
      // The error is rethrown as the same type, so callers that catch ConditionSetError still do,
      // with the keyword in front of the message.
      throw engine::ConditionSetError(std::string("conditions: ") + error.what());
    }
  }
  if (!windDirection.is_none()) settings.windDirection = inputNumber(windDirection, runInput(Input::kWindDirection));
  if (!directionShift.is_none())
    readPair(directionShift, "(sigma_deg, tau_s)", Input::kDirectionSigma, Input::kDirectionTau,
             settings.directionSigma, settings.directionTau);
  if (!speedShift.is_none())
    readPair(speedShift, "(sigma, tau_s)", Input::kSpeedSigma, Input::kSpeedTau, settings.speedSigma,
             settings.speedTau);
  if (!current.is_none())
    readPair(current, "(x, y)", Input::kCurrentX, Input::kCurrentY, settings.currentX, settings.currentY);
  if (!seed.is_none()) settings.seed = std::uint64_t(inputWhole(seed, runInput(Input::kSeed)));
  return settings;
}

engine::SensorSettings readSensors(py::handle sensors, py::handle pilotSeesTruth, const py::kwargs& figures,
                                   const char* caller) {
  engine::SensorSettings settings;
  if (!sensors.is_none()) {
    const std::string profile = pathOf(sensors, "sensors");
    if (profile.empty()) throw py::value_error("sensors: missing profile: ideal, typical, poor or a file");
    try {
      engine::readSensorProfile(profile, settings);
    } catch (const engine::SensorProfileError& error) {
      throw engine::SensorProfileError(std::string("sensors: ") + error.what());
    }
  }
  // This is set after the profile, so the keyword, not the profile, decides this field.
  settings.pilotSeesTruth = flag(pilotSeesTruth, "pilot_sees_truth");
  // The figures' keywords, in the table's order: each overrides the profile's figure.
  for (const auto& [key, value] : figures) {
    const std::string keyword = py::str(key);
    const engine::RunInput* found = nullptr;
    for (const engine::RunInput& input : engine::kRunInputs)
      if (input.input > Input::kPilotSeesTruth && input.keyword == keyword) found = found ? found : &input;
    if (!found)
      throw py::type_error(std::string(caller) + "() got an unexpected keyword argument '" + keyword + "'");
    // None leaves the profile's figure in place.
    if (value.is_none()) continue;
    if (found->input == Input::kGlitchChance) {
      readPair(value, "(p, size)", Input::kGlitchChance, Input::kGlitchSize, settings.glitchChance,
               settings.glitchSize);
      continue;
    }
    const double figure = inputNumber(value, *found);
    // The figure's place among the settings' members, as the table orders them.
    double* members[] = {&settings.gpsRate,      &settings.gpsNoise,     &settings.gpsLag,
                         &settings.glitchChance, &settings.glitchSize,   &settings.compassNoise,
                         &settings.compassBias,  &settings.gyroNoise,    &settings.speedNoise,
                         &settings.vaneNoise,    &settings.anemometerNoise, &settings.heelNoise};
    // This ties the array to the enum: the 12 members cover every input from kGpsRate up to
    // kCount. For example, kGpsRate maps to index 0 (gpsRate), and the last input maps to index 11
    // (heelNoise).
    static_assert(std::size(members) == std::size_t(Input::kCount) - std::size_t(Input::kGpsRate));
    *members[std::size_t(found->input) - std::size_t(Input::kGpsRate)] = figure;
  }
  return settings;
}

FleetSettings readFleetSettings(py::handle wind, py::handle target, py::handle skip, py::handle jobs,
                                py::handle duration, py::handle repaints) {
  FleetSettings settings;
  // The arguments are read in this order, so when several are wrong, the first one here is the one
  // reported.
  settings.wind = readWind(wind);
  readTarget(target, settings.targetX, settings.targetY);
  // The value is cast after inputWhole has checked it against the skip's range.
  settings.skip = std::uint64_t(readSkip(skip));
  settings.jobs = readJobs(jobs);
  settings.ticksPerRun = readDuration(duration, "duration");
  settings.repaintsPerTick = readRepaints(repaints);
  return settings;
}

py::object inputDefault(engine::Input which) {
  const engine::RunInput& input = runInput(which);
  // Either half of a pair yields the whole (x, y) tuple, matching the single keyword Python takes
  // for it.
  if (which == Input::kTargetX || which == Input::kTargetY)
    return py::make_tuple(runInput(Input::kTargetX).defaultValue, runInput(Input::kTargetY).defaultValue);
  if (which == Input::kJobs || which == Input::kConditions || which == Input::kSensors) return py::none();
  if (which == Input::kPilotSeesTruth) return py::bool_(false);
  // The conditions' pairs are one keyword each, as the target is.
  const auto pair = [](Input first, Input second) {
    return py::make_tuple(runInput(first).defaultValue, runInput(second).defaultValue);
  };
  if (which == Input::kDirectionSigma || which == Input::kDirectionTau)
    return pair(Input::kDirectionSigma, Input::kDirectionTau);
  if (which == Input::kSpeedSigma || which == Input::kSpeedTau) return pair(Input::kSpeedSigma, Input::kSpeedTau);
  if (which == Input::kCurrentX || which == Input::kCurrentY) return pair(Input::kCurrentX, Input::kCurrentY);
  if (which == Input::kGlitchChance || which == Input::kGlitchSize)
    return pair(Input::kGlitchChance, Input::kGlitchSize);
  // Whole inputs are given as Python ints so their defaults match the type the readers accept.
  if (input.whole) return py::int_(std::int64_t(input.defaultValue));
  return py::float_(input.defaultValue);
}

void defineInputs(py::module_& m) {
  // korvalen.inputs: every input of a run that Python takes, by keyword, with its
  // range and default, as korvalen-sim has them.
  py::dict inputs;
  for (const engine::RunInput& input : engine::kRunInputs) {
    // Inputs without a Python keyword are left out of the mapping.
    if (input.keyword.empty()) continue;
    py::dict entry;
    entry["option"] = std::string(input.option);
    entry["unit"] = std::string(input.unit);
    // rangeText is replaced by None below for the file inputs.
    entry["range"] = engine::rangeText(input);
    if (input.input == Input::kConditions || input.input == Input::kSensors) {
      // A file (or a profile's name), without a range.
      entry["range"] = py::none();
      entry["low"] = py::none();
      entry["high"] = py::none();
    } else if (input.whole) {
      // Whole inputs report integer bounds, as their defaults do.
      entry["low"] = std::int64_t(input.low);
      entry["high"] = std::int64_t(input.high);
    } else {
      entry["low"] = input.low;
      entry["high"] = input.high;
    }
    entry["whole"] = input.whole;
    entry["default"] = inputDefault(input.input);
    const std::string keyword(input.keyword);
    // The target is one keyword, (x, y), each within the same range; a pair of the
    // conditions is one keyword, its first entry's range told (the second's is in
    // messages about it).
    if (!inputs.contains(keyword)) inputs[keyword.c_str()] = entry;
  }
  // Wrapping the dict in MappingProxyType gives Python a view it cannot assign into.
  m.attr("inputs") = py::module_::import("types").attr("MappingProxyType")(inputs);
}

}  // namespace korvalen_python

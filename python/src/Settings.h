#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

#include "engine/Fleet.h"
#include "engine/RunInputs.h"
#include "engine/RunSettings.h"
#include "engine/Sensors.h"

namespace korvalen_python {

using engine::FleetSettings;

namespace py = pybind11;

/// Most boats in a fleet.
constexpr std::int64_t kMaxFleetSize = 1000000;
/// Most ticks in one step of a fleet.
constexpr std::int64_t kMaxStepTicks = 1000000000;
/// korvalen-sim's limits of --repaints-per-tick and --skip.
using engine::kMaxRepaintsPerTick;
using engine::kMaxSkip;

/// The wind, target, skip, jobs, duration and repaints of a fleet, checked as
/// korvalen-sim checks its options, with its messages (named without "--"). jobs
/// None: korvalen-sim's default (engine::defaultJobs).
FleetSettings readFleetSettings(py::handle wind, py::handle target, py::handle skip, py::handle jobs,
                                py::handle duration, py::handle repaints);

/// Ticks of a duration in seconds, checked as --duration is.
std::int64_t readDuration(py::handle duration, const char* name);

/// A target point (x, y), checked as --target is.
void readTarget(py::handle target, double& x, double& y);

/// A wind speed, checked as --wind is.
double readWind(py::handle wind);

/// Repaints per tick, checked as --repaints-per-tick is (named "repaints").
int readRepaints(py::handle repaints);

/// Random values to skip, checked as --skip is.
std::int64_t readSkip(py::handle skip);

/// Worker threads, checked as --jobs is; None: engine::defaultJobs().
int readJobs(py::handle jobs);

/// The conditions of a run from the keywords wind_direction (deg), wind_direction_shift
/// (sigma_deg, tau_s), wind_speed_shift (sigma, tau_s), current (x, y) (m/s), seed and
/// conditions (a condition set's file name), each checked as its option is. The set is
/// read first and the other keywords, where given (not None), override its values.
engine::ConditionSettings readConditions(py::handle windDirection, py::handle directionShift,
                                         py::handle speedShift, py::handle current, py::handle seed,
                                         py::handle conditions);

/// The sensors of a run from the keywords sensors (a profile's name, "ideal", "typical"
/// or "poor", or a file of figures; None: ideal), pilot_sees_truth (True or False) and
/// the figures' own keywords in `figures` (gps_rate, gps_noise, gps_lag, gps_glitch
/// (p, size), compass_noise, compass_bias, gyro_noise, speed_noise, vane_noise,
/// anemometer_noise, heel_noise), each checked as its option is. The profile is read
/// first and the figures given override it. A keyword of `figures` that is none of these
/// raises TypeError as Python does for `caller`.
engine::SensorSettings readSensors(py::handle sensors, py::handle pilotSeesTruth, const py::kwargs& figures,
                                   const char* caller);

/// The default of an input as Python takes it: a float, an int, (x, y) for the
/// target, None for the jobs.
py::object inputDefault(engine::Input input);

/// Defines korvalen.inputs: a read-only mapping from each keyword to its option, unit,
/// range (low, high, and the text messages give), whether it is whole, and its default.
void defineInputs(py::module_& m);

}  // namespace korvalen_python

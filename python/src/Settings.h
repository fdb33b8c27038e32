#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

#include "engine/Fleet.h"

namespace korvalen_python {

using engine::FleetSettings;

namespace py = pybind11;

/// Most boats in a fleet.
constexpr std::int64_t kMaxFleetSize = 1000000;
/// Most ticks in one step of a fleet.
constexpr std::int64_t kMaxStepTicks = 1000000000;
/// korvalen-sim's limits of --repaints-per-tick and --skip.
constexpr int kMaxRepaintsPerTick = 10000;
constexpr std::int64_t kMaxSkip = 1000000000000;  // random values

/// The wind, target, skip, jobs, duration and repaints of a fleet, checked as
/// korvalen-sim checks its options, with its messages (named without "--"). jobs
/// None: one per processor available.
FleetSettings readFleetSettings(py::handle wind, py::handle target, py::handle skip, py::handle jobs,
                                py::handle duration, py::handle repaints);

/// Ticks of a duration in seconds, checked as --duration is.
std::int64_t readDuration(py::handle duration, const char* name);

/// A target point (x, y), checked as --target is.
void readTarget(py::handle target, double& x, double& y);

/// A wind speed, checked as --wind is.
double readWind(py::handle wind);

}  // namespace korvalen_python

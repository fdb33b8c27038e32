#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "engine/RunInputs.h"

namespace korvalen_python {

namespace py = pybind11;

/// Readies the NumPy scalars; called once, when the module is imported.
void initNumbers();

/// A numpy.float32 holding `value`: how the module hands out single-precision values.
py::object float32Scalar(float value);

/// The value of a Python number (int, float, NumPy scalar) as a double. Raises
/// TypeError naming `name` for anything else.
double number(py::handle value, const char* name);

/// A finite number from `low` to `high`, with the range told as `range` ("0 to 100
/// m/s"); raises ValueError with the command line's words otherwise.
double numberIn(py::handle value, const char* name, double low, double high, const std::string& range);
/// A finite number within the range of a run's input, checked and told as every reader
/// of that input checks and tells it (RunInputs.h).
double numberIn(py::handle value, const char* name, const engine::RunInput& input);

/// A whole number from `low` to `high`; raises TypeError or ValueError with the
/// command line's words otherwise.
std::int64_t whole(py::handle value, const char* name, std::int64_t low, std::int64_t high);
/// A whole number within the range of a run's input.
std::int64_t whole(py::handle value, const char* name, const engine::RunInput& input);

/// A value as messages show it, on one line and cut short: a NumPy scalar as its number,
/// anything else as repr(), a long whole number as its first digits and their count.
std::string shown(py::handle value);

/// True or False (a bool or a NumPy bool); raises TypeError naming `name` for anything
/// else, an int included, as the boat's numbers refuse a bool.
bool flag(py::handle value, const char* name);

}  // namespace korvalen_python

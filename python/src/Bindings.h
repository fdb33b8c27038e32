#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>

#include "boat/VoilierFields.h"

namespace korvalen_python {

namespace py = pybind11;

// Each part of the module adds its classes and functions to it.
void bindBoat(py::module_& m);
void bindRandom(py::module_& m);
void bindFleet(py::module_& m);
void bindStationKeeping(py::module_& m);
void bindRun(py::module_& m);

/// Where a field lies in a Voilier (bytes from its start).
std::size_t fieldOffset(const VoilierField& field);

/// The NumPy structured type of a Voilier record: every field under its name, at its
/// width and its place, so that an array of boats is seen without a copy.
py::dtype boatDtype();

}  // namespace korvalen_python

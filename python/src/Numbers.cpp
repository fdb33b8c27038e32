#include "python/src/Numbers.h"

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/arrayscalars.h>

#include <cmath>

namespace korvalen_python {

void initNumbers() {
  // The NumPy C interface, for making float32 scalars without a call into Python.
  if (_import_array() < 0) throw py::error_already_set();
}

py::object float32Scalar(float value) {
  PyObject* scalar = PyArrayScalar_New(Float32);
  if (!scalar) throw py::error_already_set();
  PyArrayScalar_VAL(scalar, Float32) = value;
  return py::reinterpret_steal<py::object>(scalar);
}

std::string shown(py::handle value) {
  // A NumPy scalar as its number (NumPy 2 writes its type around it in repr:
  // np.int64(4)); anything else as Python writes it in code, a string quoted.
  if (PyArray_IsScalar(value.ptr(), Generic)) return py::str(value).cast<std::string>();
  return py::repr(value).cast<std::string>();
}

double number(py::handle value, const char* name) {
  // bool is an int to Python, but never a number the boat means.
  if (PyBool_Check(value.ptr()) ||
      !(PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr()) || PyArray_IsScalar(value.ptr(), Number)))
    throw py::type_error(std::string(name) + ": expected a number, got " + shown(value));
  const double result = PyFloat_AsDouble(value.ptr());
  if (result == -1 && PyErr_Occurred()) {
    // An int too large for a double.
    PyErr_Clear();
    throw py::value_error(std::string(name) + ": " + shown(value) + " is out of range");
  }
  return result;
}

double numberIn(py::handle value, const char* name, double low, double high, const std::string& range) {
  const double result = number(value, name);
  if (!std::isfinite(result))
    throw py::value_error(std::string(name) + ": " + shown(value) + " is not a finite number");
  if (result < low || result > high)
    throw py::value_error(std::string(name) + ": " + shown(value) + " is out of range (" + range + ")");
  return result;
}

std::int64_t whole(py::handle value, const char* name, std::int64_t low, std::int64_t high) {
  const std::string range = "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
  const bool integer = PyLong_Check(value.ptr()) || PyArray_IsScalar(value.ptr(), Integer);
  if (PyBool_Check(value.ptr()) || !integer)
    throw py::type_error(std::string(name) + ": " + shown(value) + " is not " + range);
  int overflow = 0;
  const long long result =
      PyLong_AsLongLongAndOverflow(py::int_(py::reinterpret_borrow<py::object>(value)).ptr(), &overflow);
  if (overflow != 0 || result < low || result > high)
    throw py::value_error(std::string(name) + ": " + shown(value) + " is out of range (" + range + ")");
  return result;
}

}  // namespace korvalen_python

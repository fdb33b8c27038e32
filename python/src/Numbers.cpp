#include "python/src/Numbers.h"

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/arrayscalars.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/RunInputs.h"

namespace korvalen_python {

namespace {

// The longest text of a value that a message repeats (characters), and the digits of a
// whole number shown in full.
constexpr std::size_t kCharactersShown = 60;
constexpr std::size_t kDigitsShownWhole = 24;
// Python converts whole numbers of at most so many digits to text.
constexpr std::size_t kDigitsPythonWrites = 4300;

// A text on one line and cut short: its line breaks as spaces (NumPy writes arrays on
// several lines); past `longest` bytes, its start (whole UTF-8 characters) and how long
// it was.
std::string cut(std::string text, std::size_t longest) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  if (text.size() <= longest) return text;
  const bool number = text.find_first_not_of("-0123456789") == std::string::npos;
  const std::size_t length = number ? text.size() - (text[0] == '-')
                                    : std::size_t(std::count_if(text.begin(), text.end(), [](char c) {
                                        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                                      }));
  std::size_t end = longest - 8;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + "... (" + std::to_string(length) + (number ? " digits)" : " characters)");
}

// A range of the module's own, outside the table of run inputs (a fleet's size, a
// boat's index): checked by the same checker, told with the same words.
engine::RunInput rangeOnly(double low, double high, bool whole) {
  return {engine::Input::kCount, "", "", "", "", "", "", low, high, whole, 0};
}

}  // namespace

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
  // A whole number too long for a line: its first digits and how many there are. Past
  // Python's limit on the digits it converts (4300), its size alone.
  if (PyLong_Check(value.ptr()) && !PyBool_Check(value.ptr())) {
    const auto bits = value.attr("bit_length")().cast<std::size_t>();
    const auto digits = std::size_t(double(bits) * std::log10(2.0)) + 1;
    if (digits > kDigitsShownWhole)
      return digits > kDigitsPythonWrites ? "a whole number of about " + std::to_string(digits) + " digits"
                                          : cut(py::repr(value).cast<std::string>(), kDigitsShownWhole);
  }
  // A NumPy scalar as its number (NumPy 2 writes its type around it in repr:
  // np.int64(4)); anything else as Python writes it in code, a string quoted.
  const std::string text = PyArray_IsScalar(value.ptr(), Generic) ? py::str(value).cast<std::string>()
                                                                  : py::repr(value).cast<std::string>();
  return cut(text, kCharactersShown);
}

bool flag(py::handle value, const char* name) {
  if (PyBool_Check(value.ptr()) || PyArray_IsScalar(value.ptr(), Bool))
    return PyObject_IsTrue(value.ptr()) == 1;
  throw py::type_error(std::string(name) + ": expected True or False, got " + shown(value));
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

double numberIn(py::handle value, const char* name, const engine::RunInput& input) {
  const double result = number(value, name);
  const engine::ValueProblem problem = engine::checkValue(input, result);
  if (problem != engine::ValueProblem::kNone)
    throw py::value_error(std::string(name) + ": " + engine::problemText(input, problem, shown(value)));
  return result;
}

double numberIn(py::handle value, const char* name, double low, double high, const std::string& range) {
  const double result = number(value, name);
  const engine::ValueProblem problem = engine::checkValue(rangeOnly(low, high, false), result);
  if (problem == engine::ValueProblem::kOutOfRange)
    throw py::value_error(std::string(name) + ": " + shown(value) + " is out of range (" + range + ")");
  if (problem != engine::ValueProblem::kNone)
    throw py::value_error(std::string(name) + ": " +
                          engine::problemText(rangeOnly(low, high, false), problem, shown(value)));
  return result;
}

std::int64_t whole(py::handle value, const char* name, const engine::RunInput& input) {
  const bool integer = PyLong_Check(value.ptr()) || PyArray_IsScalar(value.ptr(), Integer);
  if (PyBool_Check(value.ptr()) || !integer)
    throw py::type_error(std::string(name) + ": " +
                         engine::problemText(input, engine::ValueProblem::kNotNumber, shown(value)));
  int overflow = 0;
  const long long result =
      PyLong_AsLongLongAndOverflow(py::int_(py::reinterpret_borrow<py::object>(value)).ptr(), &overflow);
  const engine::ValueProblem problem =
      overflow != 0 ? engine::ValueProblem::kOutOfRange : engine::checkWhole(input, result);
  if (problem != engine::ValueProblem::kNone)
    throw py::value_error(std::string(name) + ": " + engine::problemText(input, problem, shown(value)));
  return result;
}

std::int64_t whole(py::handle value, const char* name, std::int64_t low, std::int64_t high) {
  return whole(value, name, rangeOnly(double(low), double(high), true));
}

}  // namespace korvalen_python

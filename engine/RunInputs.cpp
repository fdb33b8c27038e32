#include "engine/RunInputs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "engine/NumberText.h"

namespace engine {

const RunInput* inputOfScenarioColumn(std::string_view column) {
  for (const RunInput& input : kRunInputs) {
    if (input.scenarioColumn.empty()) continue;
    // korvalen-sim 0.2.0's results files spell the target's columns with a '-'; a
    // scenario may too.
    if (column == input.scenarioColumn || (!input.changeKey.empty() && column == input.changeKey))
      return &input;
  }
  return nullptr;
}

const RunInput* inputOfSweepName(std::string_view name) {
  std::string spelled(name);
  std::replace(spelled.begin(), spelled.end(), '-', '_');
  for (const RunInput& input : kRunInputs)
    if (!input.sweepName.empty() && spelled == input.sweepName) return &input;
  return nullptr;
}

std::string sweepNames() {
  std::string names;
  for (const RunInput& input : kRunInputs) {
    if (input.sweepName.empty()) continue;
    if (!names.empty()) names += ", ";
    names += input.sweepName;
  }
  return names;
}

namespace {

// A whole bound as its digits. The largest 64-bit whole number is 2^63 once a double:
// it is told as the largest, not converted past the end of the range.
std::string wholeText(double bound) {
  if (bound >= 0x1p63) return std::to_string(std::numeric_limits<std::int64_t>::max());
  if (bound <= -0x1p63) return std::to_string(std::numeric_limits<std::int64_t>::min());
  return std::to_string(std::int64_t(bound));
}

}  // namespace

std::string rangeText(const RunInput& input) {
  std::string text;
  if (input.whole) {
    text = "a whole number from ";
    text += wholeText(input.low);
    text += " to ";
    text += wholeText(input.high);
    return text;
  }
  // A duration has no other bound than its longest: a negative one is told apart.
  if (input.input == Input::kDuration) {
    text = "at most ";
  } else {
    text = shortest(input.low);
    text += " to ";
  }
  text += shortest(input.high);
  if (!input.unit.empty()) {
    text += ' ';
    text += input.unit;
  }
  return text;
}

ValueProblem checkValue(const RunInput& input, double value) {
  if (!std::isfinite(value)) return ValueProblem::kNotFinite;
  if (input.whole && value != std::floor(value)) return ValueProblem::kNotNumber;
  if (value < input.low || value > input.high) return ValueProblem::kOutOfRange;
  return ValueProblem::kNone;
}

ValueProblem checkWhole(const RunInput& input, std::int64_t value) {
  return double(value) < input.low || double(value) > input.high ? ValueProblem::kOutOfRange
                                                                 : ValueProblem::kNone;
}

std::string problemText(const RunInput& input, ValueProblem problem, std::string_view shownValue) {
  if (problem == ValueProblem::kNone) return {};
  std::string text(shownValue);
  if (problem == ValueProblem::kNotNumber && input.whole) {
    text += " is not ";
    text += rangeText(input);
  } else if (problem == ValueProblem::kNotNumber) {
    text += " is not a number";
  } else if (problem == ValueProblem::kNotFinite) {
    text += " is not a finite number";
  } else {
    text += " is out of range (";
    text += rangeText(input);
    text += ')';
  }
  return text;
}

ValueProblem readWhole(const RunInput& input, std::string_view text, std::int64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error == std::errc::invalid_argument || end != text.data() + text.size())
    return ValueProblem::kNotNumber;
  if (error == std::errc::result_out_of_range) return ValueProblem::kOutOfRange;
  return checkWhole(input, value);
}

ValueProblem readNumber(std::string_view text, double& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (!text.empty() && error == std::errc::result_out_of_range && end == text.data() + text.size()) {
    // Too large for a double is out of range; too close to 0 reads as the nearest
    // double, as strtod gives it (the program keeps the "C" locale).
    value = std::strtod(std::string(text).c_str(), nullptr);
    if (std::isinf(value)) return ValueProblem::kOutOfRange;
    error = std::errc();
  }
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    return ValueProblem::kNotNumber;
  if (!std::isfinite(value)) return ValueProblem::kNotFinite;
  return ValueProblem::kNone;
}

ValueProblem readNumber(const RunInput& input, std::string_view text, double& value) {
  const ValueProblem problem = readNumber(text, value);
  return problem == ValueProblem::kNone ? checkValue(input, value) : problem;
}

}  // namespace engine

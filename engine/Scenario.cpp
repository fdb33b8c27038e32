/*
 * Reads a CSV scenario file into a list of timed input changes. readScenario loads the whole file
 * under a size cap and drops a leading byte-order mark. It then walks the lines, skipping blanks
 * and lines whose first non-blank character is '#'. The first remaining line becomes the header,
 * mapped to RunInput descriptors, and the header vector being empty is what tells the header apart
 * from data. Each later line becomes one ScenarioChange, whose time is turned into a tick by
 * firstTickStartingAtOrAfter. Problems are reported through a FieldReader made for the path and
 * line.
 */
#include "engine/Scenario.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "engine/NumberText.h"
#include "engine/QuotedText.h"
#include "engine/RunInputs.h"
#include "engine/RunSettings.h"
#include "engine/TextInput.h"

namespace engine {

namespace {

// The columns and their ranges are the inputs' (RunInputs.h); a time is at most the
// longest run.
const RunInput& kTimeColumn = runInput(Input::kTime);

// "time, then any of wind, target_x, target_y, repaints": the columns a header may name.
std::string expectedColumns() {
  // Built from kRunInputs, skipping inputs without a scenario column and time itself, so the
  // message follows the table.
  std::string text = std::string(kTimeColumn.scenarioColumn) + ", then any of ";
  bool first = true;
  for (const RunInput& input : kRunInputs) {
    // kTimeColumn refers into the table, so it is compared by address.
    if (input.scenarioColumn.empty() || &input == &kTimeColumn) continue;
    if (!first) text += ", ";
    text += input.scenarioColumn;
    first = false;
  }
  return text;
}

// Spaces and tabs around a cell, as a spreadsheet may leave them.
std::string_view trimmed(std::string_view text) {
  // An all-blank cell becomes empty, which readScenario takes as "keep the value".
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // For example "  14\t" becomes "14".
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The cells of a line, each trimmed.
std::vector<std::string_view> cells(std::string_view line) {
  std::vector<std::string_view> out = splitFields(line, ",");
  for (std::string_view& cell : out) cell = trimmed(cell);
  return out;
}

using Fields = FieldReader<ScenarioError>;

}  // namespace

// The two loops correct the floating-point rounding of the first guess. At 10 ticks per second,
// time 0.25 guesses ceil(2.5)+1 = 4. tickTime(2) = 0.2 is not at or after 0.25, so there is no
// step down. tickTime(3) = 0.3 is not before it, so 4 is returned. Time 0 returns 1.
std::int64_t firstTickStartingAtOrAfter(double time) {
  // Tick n starts at tickTime(n - 1); start from the rounded guess and step to the
  // first start that is not before `time`.
  std::int64_t n = std::int64_t(std::ceil(time * kTicksPerSecond)) + 1;
  while (n > 1 && tickTime(n - 2) >= time) --n;
  while (tickTime(n - 1) < time) ++n;
  return n;
}

Scenario readScenario(const std::string& path) {
  std::string text = readWholeFileAs<ScenarioError>(path, kMaxScenarioMegabytes);
  // A byte-order mark, as some spreadsheets write it.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);

  Scenario scenario;
  scenario.path = path;
  std::vector<const RunInput*> header;
  // Starting at 0 makes a negative first time fail the ordering check below.
  double lastTime = 0;
  LineReader lines(text);
  for (std::string_view line; lines.next(line);) {
    const int lineNumber = lines.number();
    // Only a leading '#' makes a comment; a '#' later in a line stays inside its cell.
    if (trimmed(line).empty() || trimmed(line).front() == '#') continue;
    const Fields reader(path, lineNumber);
    const auto fields = cells(line);

    // The header: time, then the inputs the file changes.
    if (header.empty()) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        const RunInput* known = inputOfScenarioColumn(fields[i]);
        if (!known)
          reader.fail("header",
                      "unknown column " + quoted(fields[i]) + " (expected " + expectedColumns() + ")");
        // This fails both when the first column is not time and when time appears again later.
        if ((i == 0) != (known == &kTimeColumn))
          reader.fail("header", i == 0 ? "the first column must be 'time'" : "'time' must come first, once");
        for (const RunInput* seen : header)
          if (seen == known) reader.fail("header", "column " + quoted(fields[i]) + " appears twice");
        header.push_back(known);
      }
      // A header of time alone is refused, since its changes would set nothing.
      if (header.size() < 2) reader.fail("header", "no input after 'time'");
      continue;
    }

    // A change.
    if (fields.size() != header.size())
      reader.fail("line", std::to_string(fields.size()) + " fields where the header has " +
                              std::to_string(header.size()));
    ScenarioChange change;
    change.line = lineNumber;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const std::string_view cell = fields[i];
      const RunInput& input = *header[i];
      const std::string_view name = input.scenarioColumn;
      // The header puts time at index 0, so lastTime and the tick are set before any other cell of
      // the line.
      if (&input == &kTimeColumn) {
        // An empty time is an error, unlike an empty input cell.
        if (cell.empty()) reader.fail(name, "missing: every change needs its time");
        const double time = reader.number(name, cell, input);
        // Equal times pass, so several lines may share a tick and are applied in file order.
        if (time < lastTime)
          reader.fail(
              name, quoted(cell) + " comes before the time of the line above (" + shortest(lastTime) + " s)");
        lastTime = time;
        change.tick = firstTickStartingAtOrAfter(time);
        continue;
      }
      // An empty cell leaves its sets flag false, so the run keeps that input's current value.
      if (cell.empty()) continue;
      switch (input.input) {
        case Input::kWind:
          change.setsWind = true;
          change.wind = reader.number(name, cell, input);
          break;
        case Input::kTargetX:
          change.setsTargetX = true;
          change.targetX = reader.number(name, cell, input);
          break;
        case Input::kTargetY:
          change.setsTargetY = true;
          change.targetY = reader.number(name, cell, input);
          break;
        case Input::kWindDirection:
          change.setsWindDirection = true;
          change.windDirection = reader.number(name, cell, input);
          break;
        case Input::kCurrentX:
          change.setsCurrentX = true;
          change.currentX = reader.number(name, cell, input);
          break;
        case Input::kCurrentY:
          change.setsCurrentY = true;
          change.currentY = reader.number(name, cell, input);
          break;
        case Input::kRepaintsPerTick:
          change.setsRepaints = true;
          // Read as a whole number against the input's description, then narrowed to int.
          change.repaintsPerTick = int(reader.whole(name, cell, input));
          break;
        default:
          break;
      }
    }
    scenario.changes.push_back(change);
  }
  // A file of only blanks and comments ends here, with the number of the last line read.
  if (header.empty())
    throw ScenarioError(path + ":" + std::to_string(lines.number()) + ": header: missing (expected " +
                        expectedColumns() + ")");
  return scenario;
}

}  // namespace engine

#include "engine/Scenario.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "engine/NumberText.h"
#include "engine/QuotedText.h"
#include "engine/RunSettings.h"
#include "engine/TextInput.h"

namespace engine {

namespace {

// The ranges of the inputs are the command line's (RunSettings.h); a time is at most
// the longest run.
constexpr double kMaxTime = kMaxDuration;

enum class Column { kTime, kWind, kTargetX, kTargetY, kRepaints };

struct ColumnName {
  std::string_view name;
  Column column;
};
constexpr ColumnName kColumns[] = {{"time", Column::kTime},
                                   {"wind", Column::kWind},
                                   {"target_x", Column::kTargetX},
                                   {"target_y", Column::kTargetY},
                                   {"repaints", Column::kRepaints}};

// Spaces and tabs around a cell, as a spreadsheet may leave them.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The cells of a line, each trimmed.
std::vector<std::string_view> cells(std::string_view line) {
  std::vector<std::string_view> out = splitFields(line, ",");
  for (std::string_view& cell : out) cell = trimmed(cell);
  return out;
}

// Reads the cells of one line, and fails naming the file, the line and the field.
class FieldReader {
 public:
  FieldReader(const std::string& path, int line) : path_(path), line_(line) {}

  [[noreturn]] void fail(std::string_view field, const std::string& message) const {
    throw ScenarioError(path_ + ":" + std::to_string(line_) + ": " + std::string(field) + ": " + message);
  }

  double number(std::string_view field, std::string_view text, double low, double high,
                const std::string& range) const {
    double value = 0;
    if (!parseExact(text, value) || !std::isfinite(value)) fail(field, quoted(text) + " is not a number");
    if (value < low || value > high) fail(field, quoted(text) + " is out of range (" + range + ")");
    return value;
  }

  int whole(std::string_view field, std::string_view text, int low, int high) const {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    const std::string range = "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    if (error == std::errc::invalid_argument || end != text.data() + text.size())
      fail(field, quoted(text) + " is not " + range);
    if (error == std::errc::result_out_of_range || value < low || value > high)
      fail(field, quoted(text) + " is out of range (" + range + ")");
    return value;
  }

 private:
  const std::string& path_;
  int line_;
};

}  // namespace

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
  std::vector<Column> header;
  double lastTime = 0;
  LineReader lines(text);
  for (std::string_view line; lines.next(line);) {
    const int lineNumber = lines.number();
    if (trimmed(line).empty() || trimmed(line).front() == '#') continue;
    const FieldReader reader(path, lineNumber);
    const auto fields = cells(line);

    // The header: time, then the inputs the file changes.
    if (header.empty()) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        const ColumnName* known = nullptr;
        for (const ColumnName& c : kColumns)
          if (fields[i] == c.name) known = &c;
        if (!known)
          reader.fail("header", "unknown column " + quoted(fields[i]) +
                                    " (expected time, then any of wind, target_x, target_y, repaints)");
        if ((i == 0) != (known->column == Column::kTime))
          reader.fail("header", i == 0 ? "the first column must be 'time'" : "'time' must come first, once");
        for (const Column seen : header)
          if (seen == known->column) reader.fail("header", "column " + quoted(fields[i]) + " appears twice");
        header.push_back(known->column);
      }
      if (header.size() < 2) reader.fail("header", "no input after 'time'");
      continue;
    }

    // A change.
    if (fields.size() != header.size())
      reader.fail("line", std::to_string(fields.size()) + " fields where the header has " +
                              std::to_string(header.size()));
    ScenarioChange change;
    change.line = lineNumber;
    const std::string windRange = "0 to " + fixed(kMaxWind, 0) + " m/s";
    const std::string targetRange =
        fixed(-kMaxTargetDistance, 0) + " to " + fixed(kMaxTargetDistance, 0) + " m";
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const std::string_view cell = fields[i];
      const std::string_view name = kColumns[int(header[i])].name;
      if (header[i] == Column::kTime) {
        if (cell.empty()) reader.fail(name, "missing: every change needs its time");
        const double time = reader.number(name, cell, 0, kMaxTime, "0 to " + fixed(kMaxTime, 0) + " s");
        if (time < lastTime)
          reader.fail(
              name, quoted(cell) + " comes before the time of the line above (" + shortest(lastTime) + " s)");
        lastTime = time;
        change.tick = firstTickStartingAtOrAfter(time);
        continue;
      }
      if (cell.empty()) continue;
      switch (header[i]) {
        case Column::kWind:
          change.setsWind = true;
          change.wind = reader.number(name, cell, 0, kMaxWind, windRange);
          break;
        case Column::kTargetX:
          change.setsTargetX = true;
          change.targetX = reader.number(name, cell, -kMaxTargetDistance, kMaxTargetDistance, targetRange);
          break;
        case Column::kTargetY:
          change.setsTargetY = true;
          change.targetY = reader.number(name, cell, -kMaxTargetDistance, kMaxTargetDistance, targetRange);
          break;
        case Column::kRepaints:
          change.setsRepaints = true;
          change.repaintsPerTick = reader.whole(name, cell, 0, kMaxRepaintsPerTick);
          break;
        case Column::kTime:
          break;
      }
    }
    scenario.changes.push_back(change);
  }
  if (header.empty())
    throw ScenarioError(path + ":" + std::to_string(lines.number()) +
                        ": header: missing (expected time, then any of wind, target_x, target_y, repaints)");
  return scenario;
}

}  // namespace engine

#include "engine/SweepResults.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "engine/NumberText.h"
#include "engine/PilotLines.h"
#include "engine/PilotPlugin.h"
#include "engine/QuotedText.h"
#include "engine/RunInputs.h"
#include "engine/RunTask.h"
#include "engine/Scenario.h"
#include "engine/Sensors.h"
#include "engine/TextInput.h"

namespace engine {

namespace {

constexpr std::string_view kSweepPrefix = "# korvalen-sim sweep: ";
// The pilot's three lines (PilotLines.h), their values escaped as the paths are.
constexpr PilotLineFormat kPilotFormat{"# pilot file:", "# pilot sha256:", "# pilot arguments:", true};
constexpr std::string_view kGridPrefix = "# grid: ";
constexpr std::string_view kScenarioPrefix = "# scenario: ";
constexpr std::string_view kChangePrefix = "# scenario change: tick ";
constexpr std::string_view kTaskFilePrefix = "# task file: ";
constexpr std::string_view kTaskPrefix = "# task: ";
constexpr std::string_view kShardPrefix = "# shard ";
constexpr std::string_view kChecksumPrefix = "# CRC-32 of the rows: ";
constexpr std::string_view kWholeChecksumPrefix = "# CRC-32 of the lines above: ";
constexpr std::string_view kColumns =
    "wind,run,skip,score_20m,score_20m_from,score_15m,score_15m_from,last_half_mean,last_half_max,"
    "first_non_finite_tick";
constexpr std::size_t kFieldCount = 10;

// The shortest text that reads back to the same value (NumberText.h).
template <class T>
void appendNumber(std::string& out, T value) {
  appendRoundTrip(out, value);
}

template <class T>
std::string numberText(T value) {
  return roundTrip(value);
}

// The whole of `text` as a number of type T, and in the very text that appendNumber()
// writes for it (no leading zero, no trailing digit, no '+'); false otherwise.
template <class T>
bool parseWritten(std::string_view text, T& value) {
  return parseExact(text, value) && numberText(value) == text;
}

// Whether `value` is from `low` to `high` (false for NaN).
template <class T>
bool within(T value, T low, T high) {
  return value >= low && value <= high;
}

// "NAME VALUE is out of range (LOW to HIGH)", the value as the file has it.
template <class T>
std::string outOfRange(std::string_view name, T value, T low, T high) {
  const auto bound = [](T v) {
    if constexpr (std::is_floating_point_v<T>)
      return shortest(v);
    else
      return std::to_string(v);
  };
  return std::string(name) + " " + numberText(value) + " is out of range (" + bound(low) + " to " +
         bound(high) + ")";
}

// Whether `value` is within the input's range (RunInputs.h), the one check of every
// setting the file holds.
template <class T>
bool withinInput(Input input, T value) {
  if constexpr (std::is_floating_point_v<T>)
    return checkValue(runInput(input), value) == ValueProblem::kNone;
  else
    return checkWhole(runInput(input), std::int64_t(value)) == ValueProblem::kNone;
}

// The sensors' figures on the sweep line, in the table's order from kGpsRate on, and
// the sweep line's items with them.
constexpr double SensorSettings::*kSensorMembers[] = {
    &SensorSettings::gpsRate,         &SensorSettings::gpsNoise,     &SensorSettings::gpsLag,
    &SensorSettings::glitchChance,    &SensorSettings::glitchSize,   &SensorSettings::compassNoise,
    &SensorSettings::compassBias,     &SensorSettings::gyroNoise,    &SensorSettings::speedNoise,
    &SensorSettings::vaneNoise,       &SensorSettings::anemometerNoise, &SensorSettings::heelNoise};
constexpr std::size_t kSensorFigures = std::size(kSensorMembers);
constexpr std::size_t kSensorItems = 11 + 1 + kSensorFigures - 1;

// The input's key on the sweep line and on a change line.
constexpr std::string_view sweepKey(Input input) { return runInput(input).resultsKey; }
constexpr std::string_view changeKey(Input input) { return runInput(input).changeKey; }

std::string shardText(const Shard& shard) {
  return std::to_string(shard.index) + "/" + std::to_string(shard.count);
}

std::string sweepLine(const RunSettings& base, const WindSweep& sweep) {
  std::string line(kSweepPrefix);
  const auto item = [&](std::string_view key, auto value) {
    line += key;
    line += ' ';
    appendNumber(line, value);
  };
  const auto key = [&](Input input) { return ", " + std::string(sweepKey(input)); };
  item(sweepKey(Input::kDuration), base.ticks);
  item(key(Input::kTargetX), base.targetX);
  line += ' ';
  appendNumber(line, base.targetY);
  item(key(Input::kRepaintsPerTick), base.repaintsPerTick);
  item(key(Input::kSkip), base.skip);
  item(key(Input::kRuns), sweep.runs);
  line += key(Input::kWind);
  for (const double wind : sweep.winds) {
    line += ' ';
    appendNumber(line, wind);
  }
  // The conditions and their seed, when any is set or swept: a sweep without them has
  // the line it always had.
  const ConditionSettings& c = base.conditions;
  const SensorSettings& sensors = base.sensors;
  if (c.set() || c.seed != 0 || sensors.set() || sweep.sweepsConditions()) {
    item(key(Input::kWindDirection), c.windDirection);
    item(key(Input::kDirectionSigma), c.directionSigma);
    line += ' ';
    appendNumber(line, c.directionTau);
    item(key(Input::kSpeedSigma), c.speedSigma);
    line += ' ';
    appendNumber(line, c.speedTau);
    item(key(Input::kCurrentX), c.currentX);
    line += ' ';
    appendNumber(line, c.currentY);
    item(key(Input::kSeed), std::int64_t(c.seed));
  }
  // The sensors, their profile's name and each figure, when any is set.
  if (sensors.set()) {
    line += key(Input::kSensors) + " " + sensorProfileWord(sensors.profile);
    const std::vector<double> figures = sensors.figures();
    for (std::size_t i = 0; i < figures.size(); ++i) {
      const Input input = Input(std::size_t(Input::kGpsRate) + i);
      // The glitch's two figures are one item, as the option takes them.
      if (input == Input::kGlitchSize) {
        line += ' ';
        appendNumber(line, figures[i]);
      } else {
        item(key(input), figures[i]);
      }
    }
    if (sensors.pilotSeesTruth) line += key(Input::kPilotSeesTruth);
  }
  return line;
}

// The grid's other inputs, each by its sweep name with its values: "# grid:
// current_x 0 0.1; wind_direction 0 15". Empty for a sweep of the wind alone.
std::string gridLine(const WindSweep& sweep) {
  if (sweep.grid.empty()) return {};
  std::string line(kGridPrefix);
  for (std::size_t a = 0; a < sweep.grid.size(); ++a) {
    if (a > 0) line += "; ";
    line += runInput(sweep.grid[a].input).sweepName;
    for (const double value : sweep.grid[a].values) {
      line += ' ';
      appendNumber(line, value);
    }
  }
  return line;
}

// Reads the grid line back into sweep.grid; false when it is not one: an input that
// is not swept, the wind (the sweep line holds it), or an input named twice.
bool parseGridLine(std::string_view line, WindSweep& sweep) {
  if (line.substr(0, kGridPrefix.size()) != kGridPrefix) return false;
  sweep.grid.clear();
  for (const auto item : splitFields(line.substr(kGridPrefix.size()), "; ")) {
    const auto words = splitFields(item, " ");
    const RunInput* input = inputOfSweepName(words[0]);
    if (words.size() < 2 || !input || input->input == Input::kWind || words[0] != input->sweepName)
      return false;
    for (const SweepAxis& axis : sweep.grid)
      if (axis.input == input->input) return false;
    SweepAxis& axis = sweep.grid.emplace_back();
    axis.input = input->input;
    for (std::size_t i = 1; i < words.size(); ++i)
      if (!parseExact(words[i], axis.values.emplace_back())) return false;
  }
  return true;
}

// The pilot plug-in that steers every run: its file, its file's hash and its
// arguments. Nothing for the boat's own autopilot.
std::vector<std::string> pilotLines(const RunSettings& base) {
  if (!base.pilot) return {};
  const PilotIdentity& id = base.pilot->identity();
  return {pilotFileLine(id, kPilotFormat), pilotHashLine(id, kPilotFormat), pilotArgsLine(id, kPilotFormat)};
}

// The scenario that every run follows: its file, then one line per change with the
// inputs it sets. Nothing without a scenario.
std::vector<std::string> scenarioLines(const RunSettings& base) {
  std::vector<std::string> lines;
  if (!base.scenario) return lines;
  lines.push_back(std::string(kScenarioPrefix) + escapedOnOneLine(base.scenario->path));
  for (const ScenarioChange& change : base.scenario->changes) {
    std::string line(kChangePrefix);
    appendNumber(line, change.tick);
    const auto item = [&](bool sets, std::string_view key, auto value) {
      if (!sets) return;
      line += ", ";
      line += key;
      line += ' ';
      appendNumber(line, value);
    };
    item(change.setsWind, changeKey(Input::kWind), change.wind);
    item(change.setsTargetX, changeKey(Input::kTargetX), change.targetX);
    item(change.setsTargetY, changeKey(Input::kTargetY), change.targetY);
    item(change.setsRepaints, changeKey(Input::kRepaintsPerTick), change.repaintsPerTick);
    item(change.setsWindDirection, changeKey(Input::kWindDirection), change.windDirection);
    item(change.setsCurrentX, changeKey(Input::kCurrentX), change.currentX);
    item(change.setsCurrentY, changeKey(Input::kCurrentY), change.currentY);
    lines.push_back(line);
  }
  return lines;
}

// One change back from its line; false when the line is not one.
bool parseChangeLine(std::string_view line, ScenarioChange& change) {
  if (line.substr(0, kChangePrefix.size()) != kChangePrefix) return false;
  const auto items = splitFields(line.substr(kChangePrefix.size()), ", ");
  // A change of a scenario that the command line takes: at most at the end of the
  // longest run, each input within its range.
  if (!parseExact(items[0], change.tick) || !within(change.tick, std::int64_t(1), kMaxTicks + 1))
    return false;
  for (std::size_t i = 1; i < items.size(); ++i) {
    const auto words = splitFields(items[i], " ");
    if (words.size() != 2) return false;
    bool good = false;
    if (words[0] == changeKey(Input::kWind))
      good = (change.setsWind = parseExact(words[1], change.wind)) && withinInput(Input::kWind, change.wind);
    else if (words[0] == changeKey(Input::kTargetX))
      good = (change.setsTargetX = parseExact(words[1], change.targetX)) &&
             withinInput(Input::kTargetX, change.targetX);
    else if (words[0] == changeKey(Input::kTargetY))
      good = (change.setsTargetY = parseExact(words[1], change.targetY)) &&
             withinInput(Input::kTargetY, change.targetY);
    else if (words[0] == changeKey(Input::kRepaintsPerTick))
      good = (change.setsRepaints = parseExact(words[1], change.repaintsPerTick)) &&
             withinInput(Input::kRepaintsPerTick, change.repaintsPerTick);
    else if (words[0] == changeKey(Input::kWindDirection))
      good = (change.setsWindDirection = parseExact(words[1], change.windDirection)) &&
             withinInput(Input::kWindDirection, change.windDirection);
    else if (words[0] == changeKey(Input::kCurrentX))
      good = (change.setsCurrentX = parseExact(words[1], change.currentX)) &&
             withinInput(Input::kCurrentX, change.currentX);
    else if (words[0] == changeKey(Input::kCurrentY))
      good = (change.setsCurrentY = parseExact(words[1], change.currentY)) &&
             withinInput(Input::kCurrentY, change.currentY);
    if (!good) return false;
  }
  return true;
}

// The task's two lines: its file, and the task in JSON. Nothing without a task.
std::vector<std::string> taskLines(const RunSettings& base) {
  if (!base.task) return {};
  return {std::string(kTaskFilePrefix) + escapedOnOneLine(base.task->name),
          std::string(kTaskPrefix) + taskJson(base.task->task)};
}

// The columns: the wind, the grid's other inputs, the run's own, then the task's.
std::string columnsLine(const RunSettings& base, const WindSweep& sweep) {
  std::string line(kColumns);
  if (!sweep.grid.empty()) {
    // "wind," then the grid's names, then the run's own columns.
    std::string withGrid(kColumns.substr(0, kColumns.find(',')));
    for (const SweepAxis& axis : sweep.grid) {
      withGrid += ',';
      withGrid += runInput(axis.input).sweepName;
    }
    withGrid += kColumns.substr(kColumns.find(','));
    line = std::move(withGrid);
  }
  if (!base.task) return line;
  line += ",task_score";
  for (const ScoreColumn& column : scoreColumns(base.task->task)) line += "," + column.name;
  return line;
}

std::string shardLine(const WindSweep& sweep) {
  const std::int64_t total = sweep.totalRuns();
  const std::int64_t begin = sweep.shard.begin(total), end = sweep.shard.end(total);
  std::string line(kShardPrefix);
  line += shardText(sweep.shard) + ": " + numberText(end - begin) + " of the " + numberText(total) + " runs";
  if (end > begin) line += ", numbers " + numberText(begin) + " to " + numberText(end - 1);
  return line;
}

// A score's two fields: the mean and the time the boat came within the radius.
void appendScore(std::string& out, const ScoreResult& score) {
  if (score.reached()) {
    appendNumber(out, score.mean);
    out += ',';
    appendNumber(out, tickTime(score.entryTick));
    out += ',';
  } else {
    out += ",,";
  }
}

// The first setting of the sweep that the command line would refuse, as a message;
// empty when every one is within its range.
std::string sweepOutOfRange(const RunSettings& base, const WindSweep& sweep) {
  // "KEY VALUE is out of range (LOW to HIGH)", the key and value as the line has them.
  const auto outside = [](Input input, auto value) {
    using T = decltype(value);
    return outOfRange(sweepKey(input), value, T(runInput(input).low), T(runInput(input).high));
  };
  if (!within(base.ticks, std::int64_t(1), kMaxTicks))
    return outOfRange(sweepKey(Input::kDuration), base.ticks, std::int64_t(1), kMaxTicks);
  for (const double target : {base.targetX, base.targetY})
    if (!withinInput(Input::kTargetX, target)) return outside(Input::kTargetX, target);
  if (!withinInput(Input::kRepaintsPerTick, base.repaintsPerTick))
    return outside(Input::kRepaintsPerTick, base.repaintsPerTick);
  if (!withinInput(Input::kSkip, base.skip)) return outside(Input::kSkip, base.skip);
  if (!withinInput(Input::kRuns, sweep.runs)) return outside(Input::kRuns, sweep.runs);
  if (sweep.winds.size() > std::size_t(kMaxWindSpeeds))
    return "more than " + numberText(kMaxWindSpeeds) + " wind speeds";
  for (const double wind : sweep.winds)
    if (!withinInput(Input::kWind, wind)) return outOfRange("wind", wind, 0.0, kMaxWind);
  // The grid's inputs: each within its range, and not so many points that their
  // product overflows before the runs are counted.
  std::int64_t points = std::int64_t(sweep.winds.size());
  for (const SweepAxis& axis : sweep.grid) {
    const std::string_view name = runInput(axis.input).sweepName;
    if (axis.values.size() > std::size_t(kMaxWindSpeeds))
      return "more than " + numberText(kMaxWindSpeeds) + " values of " + std::string(name);
    for (const double value : axis.values)
      if (!withinInput(axis.input, value))
        return outOfRange(name, value, runInput(axis.input).low, runInput(axis.input).high);
    points *= std::int64_t(axis.values.size());
    if (points > kMaxSweepRuns) return "more than " + numberText(kMaxSweepRuns) + " points in the grid";
  }
  if (sweep.totalRuns() > kMaxSweepRuns)
    return numberText(sweep.totalRuns()) + " runs in all, more than " + numberText(kMaxSweepRuns);
  const ConditionSettings& c = base.conditions;
  for (const auto& [input, value] : {std::pair{Input::kWindDirection, c.windDirection},
                                     {Input::kDirectionSigma, c.directionSigma},
                                     {Input::kDirectionTau, c.directionTau},
                                     {Input::kSpeedSigma, c.speedSigma},
                                     {Input::kSpeedTau, c.speedTau},
                                     {Input::kCurrentX, c.currentX},
                                     {Input::kCurrentY, c.currentY}})
    if (!withinInput(input, value)) return outside(input, value);
  if (!withinInput(Input::kSeed, std::int64_t(c.seed))) return outside(Input::kSeed, std::int64_t(c.seed));
  for (std::size_t i = 0; i < kSensorFigures; ++i) {
    const Input input = Input(std::size_t(Input::kGpsRate) + i);
    if (!withinInput(input, base.sensors.*kSensorMembers[i])) return outside(input, base.sensors.*kSensorMembers[i]);
  }
  return {};
}

// Reads the sweep line back; false when it is not one.
bool parseSweepLine(std::string_view line, RunSettings& base, WindSweep& sweep) {
  if (line.substr(0, kSweepPrefix.size()) != kSweepPrefix) return false;
  const auto items = splitFields(line.substr(kSweepPrefix.size()), ", ");
  // Six items, five more with conditions, and with sensors twelve more (thirteen when
  // the pilot sees the truth).
  if (items.size() != 6 && items.size() != 11 && items.size() != kSensorItems &&
      items.size() != kSensorItems + 1)
    return false;
  std::vector<std::vector<std::string_view>> words;
  for (const auto item : items) words.push_back(splitFields(item, " "));
  const auto is = [&](std::size_t i, std::string_view key, std::size_t values) {
    return words[i][0] == key && (values == 0 ? words[i].size() >= 2 : words[i].size() == values + 1);
  };
  if (!is(0, sweepKey(Input::kDuration), 1) || !is(1, sweepKey(Input::kTargetX), 2) ||
      !is(2, sweepKey(Input::kRepaintsPerTick), 1) || !is(3, sweepKey(Input::kSkip), 1) ||
      !is(4, sweepKey(Input::kRuns), 1) || !is(5, sweepKey(Input::kWind), 0))
    return false;
  bool good = parseExact(words[0][1], base.ticks) && parseExact(words[1][1], base.targetX) &&
              parseExact(words[1][2], base.targetY) && parseExact(words[2][1], base.repaintsPerTick) &&
              parseExact(words[3][1], base.skip) && parseExact(words[4][1], sweep.runs);
  sweep.winds.clear();
  for (std::size_t i = 1; good && i < words[5].size(); ++i) {
    double wind = 0;
    good = parseExact(words[5][i], wind);
    sweep.winds.push_back(wind);
  }
  if (items.size() == 6 || !good) return good;
  ConditionSettings& c = base.conditions;
  std::int64_t seed = -1;
  good = is(6, sweepKey(Input::kWindDirection), 1) && is(7, sweepKey(Input::kDirectionSigma), 2) &&
         is(8, sweepKey(Input::kSpeedSigma), 2) && is(9, sweepKey(Input::kCurrentX), 2) &&
         is(10, sweepKey(Input::kSeed), 1) && parseExact(words[6][1], c.windDirection) &&
         parseExact(words[7][1], c.directionSigma) && parseExact(words[7][2], c.directionTau) &&
         parseExact(words[8][1], c.speedSigma) && parseExact(words[8][2], c.speedTau) &&
         parseExact(words[9][1], c.currentX) && parseExact(words[9][2], c.currentY) &&
         parseExact(words[10][1], seed) && seed >= 0;
  c.seed = std::uint64_t(seed);
  if (items.size() == 11 || !good) return good;
  // The sensors: the profile's name, then each figure.
  SensorSettings& sensors = base.sensors;
  good = words[11][0] == sweepKey(Input::kSensors) && words[11].size() == 2;
  if (!good) return false;
  sensors.profile = std::string(words[11][1]);
  std::size_t at = 12;
  for (std::size_t i = 0; good && i < kSensorFigures; ++i) {
    const Input input = Input(std::size_t(Input::kGpsRate) + i);
    double& figure = sensors.*kSensorMembers[i];
    if (input == Input::kGlitchSize) {
      good = parseExact(words[at - 1][2], figure);
      continue;
    }
    const std::size_t values = input == Input::kGlitchChance ? 2 : 1;
    good = is(at, sweepKey(input), values) && parseExact(words[at][1], figure);
    ++at;
  }
  if (good && items.size() == kSensorItems + 1) {
    good = words[at].size() == 1 && words[at][0] == sweepKey(Input::kPilotSeesTruth);
    sensors.pilotSeesTruth = true;
  }
  // A line that names ideal sensors is not one this program writes.
  return good && sensors.set();
}

// One score's fields back; false when they are not a score of a run of `ticks`.
bool parseScore(std::string_view meanText, std::string_view fromText, std::int64_t ticks,
                ScoreResult& score) {
  if (meanText.empty() && fromText.empty()) {
    score = {};
    return true;
  }
  double from = 0;
  // A mean distance is not negative (NaN stays: a run that went non-finite).
  if (!parseWritten(meanText, score.mean) || score.mean < 0 || !parseWritten(fromText, from)) return false;
  score.entryTick = std::llround(from * kTicksPerSecond);
  if (score.entryTick < 1 || score.entryTick > ticks || tickTime(score.entryTick) != from) return false;
  // The window is the ticks after the entry, up to its length.
  score.windowTicks = std::min(kScoreWindowTicks, ticks - score.entryTick);
  return true;
}

}  // namespace

std::string resultsHeader(const RunSettings& base, const WindSweep& sweep) {
  std::string header = sweepLine(base, sweep) + "\n";
  if (!sweep.grid.empty()) header += gridLine(sweep) + "\n";
  for (const std::string& line : pilotLines(base)) header += line + "\n";
  for (const std::string& line : scenarioLines(base)) header += line + "\n";
  for (const std::string& line : taskLines(base)) header += line + "\n";
  return header + shardLine(sweep) + "\n" + columnsLine(base, sweep) + "\n";
}

void appendResultRow(std::string& out, const SweepRunResult& r, const WindSweep& sweep, bool withTask) {
  appendNumber(out, r.wind);
  out += ',';
  if (!sweep.grid.empty()) {
    const std::int64_t point = r.number % sweep.points();
    for (std::size_t a = 0; a < sweep.grid.size(); ++a) {
      appendNumber(out, sweep.valueAt(point, a));
      out += ',';
    }
  }
  appendNumber(out, r.run);
  out += ',';
  appendNumber(out, r.skip);
  out += ',';
  appendScore(out, r.score20);
  appendScore(out, r.score15);
  appendNumber(out, r.lastHalfMean);
  out += ',';
  appendNumber(out, r.lastHalfMax);
  out += ',';
  if (r.firstNonFiniteTick != 0) appendNumber(out, r.firstNonFiniteTick);
  if (withTask) {
    out += ',';
    if (r.task.score) appendNumber(out, *r.task.score);
    for (const std::optional<double>& value : r.task.values) {
      out += ',';
      if (value) appendNumber(out, *value);
    }
  }
  out += '\n';
}

std::string checksumLine(std::uint32_t crc, ResultsChecksum coverage) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string line(coverage == ResultsChecksum::kEveryLine ? kWholeChecksumPrefix : kChecksumPrefix);
  for (int shift = 28; shift >= 0; shift -= 4) line += kDigits[(crc >> shift) & 0xF];
  return line + "\n";
}

std::string resultsText(const RunSettings& base, const WindSweep& sweep,
                        const std::vector<SweepRunResult>& results, bool pilotLinesUnchecked) {
  std::string text;
  writeResults(
      base, sweep, results, [&](const std::string& piece) { text += piece; }, pilotLinesUnchecked);
  return text;
}

std::string resultsText(const SweepResults& file) {
  return resultsText(file.base, file.sweep, file.results, file.pilotLinesUnchecked);
}

namespace {

// One results document of a file, `firstLine` lines after the file's start.
SweepResults parseSection(const std::string& text, const std::string& name, std::size_t firstLine) {
  const auto fail = [&](const std::string& what) -> MergeError {
    return MergeError(quotedWhole(name) + " " + what);
  };
  const std::string truncated = "is truncated: it ends ";
  if (text.empty()) throw fail("is empty, not a results file of korvalen-sim");

  // Every line ends with a line end; a last line without one is left out.
  std::vector<std::string_view> lines;
  bool whole = true;
  LineReader reader(text);
  for (std::string_view line; reader.next(line);) {
    if (reader.lineEnded())
      lines.push_back(line);
    else
      whole = false;
  }

  SweepResults file;
  const bool startsLikeOne = text.rfind(kSweepPrefix, 0) == 0 || kSweepPrefix.rfind(text, 0) == 0;
  if (lines.empty() && startsLikeOne) throw fail("is truncated: it ends inside its first line");
  if (lines.empty() || !parseSweepLine(lines[0], file.base, file.sweep))
    throw fail("is not a results file of a korvalen-sim sweep (its first line does not name a sweep)");
  // Settings that no sweep has are damage, refused before any arithmetic on them.
  if (const std::string range = sweepOutOfRange(file.base, file.sweep); !range.empty())
    throw fail("line " + std::to_string(firstLine + 1) + ": the sweep's settings are damaged: " + range);
  file.sweepLines.push_back(std::string(lines[0]));

  std::size_t at = 1;  // the line being read
  const auto lineName = [&](std::size_t index) {
    return "line " + std::to_string(firstLine + index + 1) + ": ";
  };

  // The grid of other inputs, if the sweep has one: checked as the first line is.
  if (at < lines.size() && lines[at].substr(0, kGridPrefix.size()) == kGridPrefix) {
    if (!parseGridLine(lines[at], file.sweep)) throw fail(lineName(at) + "the sweep's grid is damaged");
    if (const std::string range = sweepOutOfRange(file.base, file.sweep); !range.empty())
      throw fail(lineName(at) + "the sweep's grid is damaged: " + range);
    if (lines[at] != gridLine(file.sweep)) throw fail(lineName(at) + "the sweep's grid is damaged");
    file.sweepLines.push_back(std::string(lines[at]));
    ++at;
  }
  // The first line as this program writes it, for the sweep and its grid.
  if (lines[0] != sweepLine(file.base, file.sweep))
    throw fail(lineName(0) + "the sweep's settings are damaged");

  // The pilot plug-in, if one steered the runs: named, not loaded. Its three lines
  // come together, in order, or not at all.
  if (at < lines.size() && isPilotLine(lines[at], kPilotFormat)) {
    PilotIdentity id;
    for (const PilotLine which : {PilotLine::kFile, PilotLine::kHash, PilotLine::kArgs}) {
      if (at == lines.size()) throw fail(truncated + "inside the lines that name its pilot");
      if (const std::string problem = readPilotLine(lines[at], which, kPilotFormat, id); !problem.empty())
        throw fail(lineName(at) + problem);
      ++at;
    }
    file.base.pilot = PilotPlugin::named(std::move(id));
  }

  // The scenario, if the runs follow one.
  if (at < lines.size() && lines[at].substr(0, kScenarioPrefix.size()) == kScenarioPrefix) {
    auto scenario = std::make_shared<Scenario>();
    if (!unescapedFromOneLine(lines[at].substr(kScenarioPrefix.size()), scenario->path))
      throw fail(lineName(at) + "the scenario's file name is damaged");
    for (++at; at < lines.size() && lines[at].substr(0, kChangePrefix.size()) == kChangePrefix; ++at) {
      ScenarioChange change;
      if (!parseChangeLine(lines[at], change) ||
          (!scenario->changes.empty() && change.tick < scenario->changes.back().tick))
        throw fail(lineName(at) + "the scenario's change is damaged");
      scenario->changes.push_back(change);
    }
    file.base.scenario = std::move(scenario);
    const auto expected = scenarioLines(file.base);
    const std::size_t first = at - expected.size();
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (lines[first + i] != expected[i]) throw fail(lineName(first + i) + "the scenario is damaged");
      file.sweepLines.push_back(expected[i]);
    }
  }
  // The task, if the runs sailed one: its file, then the task as this program writes it.
  if (at < lines.size() && lines[at].substr(0, kTaskFilePrefix.size()) == kTaskFilePrefix) {
    auto task = std::make_shared<RunTask>();
    if (!unescapedFromOneLine(lines[at].substr(kTaskFilePrefix.size()), task->name))
      throw fail(lineName(at) + "the task's file name is damaged");
    ++at;
    if (at == lines.size()) throw fail(truncated + "inside the lines that name its task");
    try {
      if (lines[at].substr(0, kTaskPrefix.size()) != kTaskPrefix) throw TaskError("");
      task->task = parseTask(std::string(lines[at].substr(kTaskPrefix.size())), name);
    } catch (const TaskError&) {
      throw fail(lineName(at) + "the task is damaged");
    }
    if (task->task.plane || lines[at] != std::string(kTaskPrefix) + taskJson(task->task))
      throw fail(lineName(at) + "the task is damaged");
    file.base.task = std::move(task);
    ++at;
  }
  if (lines.size() < at + 2) throw fail(truncated + "inside its first lines");

  // The shard: "# shard I/N: ...".
  const std::string_view shardLineText = lines[at];
  const std::size_t slash = shardLineText.find('/'), colon = shardLineText.find(':');
  Shard& shard = file.sweep.shard;
  if (shardLineText.substr(0, kShardPrefix.size()) != kShardPrefix || slash == std::string_view::npos ||
      colon == std::string_view::npos || colon < slash ||
      !parseExact(shardLineText.substr(kShardPrefix.size(), slash - kShardPrefix.size()), shard.index) ||
      !parseExact(shardLineText.substr(slash + 1, colon - slash - 1), shard.count) ||
      !within(std::int64_t(shard.count), std::int64_t(1), kMaxSweepRuns) || shard.index < 0 ||
      shard.index >= shard.count || shardLineText != shardLine(file.sweep))
    throw fail(lineName(at) + "not the shard of the sweep");
  if (lines[at + 1] != columnsLine(file.base, file.sweep))
    throw fail(lineName(at + 1) + "not the columns of a results file" +
               (file.base.task ? " of its task" : ""));
  const std::size_t firstRow = at + 2;

  // The rows: every run of the shard, in order of number, then the rows' CRC-32.
  const std::int64_t total = file.sweep.totalRuns();
  const std::int64_t begin = shard.begin(total), count = shard.end(total) - begin;
  // The last line holds the CRC-32 of the rows alone (a file without a pilot, or one
  // that korvalen-sim 0.2.0 wrote) or of every line above it (a file with a pilot).
  const auto startsWith = [&](std::string_view prefix) {
    return lines.back().substr(0, prefix.size()) == prefix;
  };
  const bool checksummed =
      whole && lines.size() > firstRow && (startsWith(kChecksumPrefix) || startsWith(kWholeChecksumPrefix));
  const ResultsChecksum coverage =
      checksummed && startsWith(kWholeChecksumPrefix) ? ResultsChecksum::kEveryLine : ResultsChecksum::kRows;
  const auto rows = std::int64_t(lines.size() - firstRow) - (checksummed ? 1 : 0);
  if (!whole && rows < count)
    throw fail(truncated + "inside row " + std::to_string(rows + 1) + " of its " + std::to_string(count));
  if (rows < count)
    throw fail(truncated + "after row " + std::to_string(rows) + " of its " + std::to_string(count));
  if (rows > count) throw fail("has more rows than its shard's " + std::to_string(count) + " runs");
  if (!whole) throw fail(truncated + "inside its last line, the rows' CRC-32");
  if (!checksummed)
    throw fail("has no CRC-32 of its rows after them: it is cut short, or an older korvalen-sim wrote it");
  if (coverage == ResultsChecksum::kEveryLine && !file.base.pilot && !file.base.task)
    throw fail(lineName(lines.size() - 1) +
               "the CRC-32 is of a file whose runs had a pilot, but no line names one: the pilot's " +
               "lines were removed");
  if (coverage == ResultsChecksum::kRows && file.base.task)
    throw fail(lineName(lines.size() - 1) +
               "the CRC-32 is of the rows alone, and leaves the task's lines out");
  // Pilot lines outside the CRC-32 are a file of korvalen-sim 0.2.0's: read, named as such.
  file.pilotLinesUnchecked = file.base.pilot && coverage == ResultsChecksum::kRows;
  const std::int64_t points = file.sweep.points();
  // The grid's fields come after the wind's, and move the run's own along.
  const std::size_t gridFields = file.sweep.grid.size();
  const std::size_t taskFields = file.base.task ? 1 + scoreColumns(file.base.task->task).size() : 0;
  const std::size_t runFields = kFieldCount + gridFields;
  const std::size_t fieldCount = runFields + taskFields;
  std::uint32_t rowsCrc = 0;
  if (coverage == ResultsChecksum::kEveryLine)
    for (std::size_t index = 0; index < firstRow; ++index)
      rowsCrc = crc32("\n", crc32(lines[index], rowsCrc));
  for (std::int64_t k = 0; k < count; ++k) {
    const std::size_t index = firstRow + std::size_t(k);
    auto fields = splitFields(lines[index], ",");
    SweepRunResult r;
    r.number = begin + k;
    if (fields.size() != fieldCount)
      throw fail(lineName(index) + "not " + std::to_string(fieldCount) + " fields");
    // The run that this row must hold, by its place in the file: its point's wind and
    // grid values, its run and its skip.
    const std::int64_t point = r.number % points;
    bool runMatches = parseWritten(fields[0], r.wind) && r.wind == file.sweep.windAt(point);
    for (std::size_t a = 0; a < gridFields; ++a) {
      double value = 0;
      runMatches = runMatches && parseWritten(fields[1 + a], value) && value == file.sweep.valueAt(point, a);
    }
    // The run's own fields, as without a grid.
    fields.erase(fields.begin() + 1, fields.begin() + 1 + std::ptrdiff_t(gridFields));
    runMatches = runMatches && parseWritten(fields[1], r.run) && parseWritten(fields[2], r.skip) &&
                 r.run == r.number / points && r.skip == sweepRunSkip(file.base, r.run);
    if (!runMatches)
      throw fail(lineName(index) + "not run number " + std::to_string(r.number) + " of its sweep");
    // Each field as the program writes it: a distance not negative, a tick within the run.
    if (!parseScore(fields[3], fields[4], file.base.ticks, r.score20) ||
        !parseScore(fields[5], fields[6], file.base.ticks, r.score15) ||
        !parseWritten(fields[7], r.lastHalfMean) || r.lastHalfMean < 0 ||
        !parseWritten(fields[8], r.lastHalfMax) || r.lastHalfMax < 0 ||
        !(fields[9].empty() || (parseWritten(fields[9], r.firstNonFiniteTick) &&
                                within(r.firstNonFiniteTick, std::int64_t(1), file.base.ticks))))
      throw fail(lineName(index) +
                 "damaged: a field is not what the column holds, as korvalen-sim writes it");
    // The task's fields: each a number, or empty where there is none.
    for (std::size_t f = kFieldCount; f < fields.size(); ++f) {
      std::optional<double> value;
      if (!fields[f].empty() && !parseWritten(fields[f], value.emplace()))
        throw fail(lineName(index) +
                   "damaged: a field of the task's is not a number as korvalen-sim writes it");
      (f == kFieldCount ? r.task.score : r.task.values.emplace_back()) = value;
    }
    rowsCrc = crc32("\n", crc32(lines[index], rowsCrc));
    file.results.push_back(r);
  }
  if (std::string(lines.back()) + "\n" != checksumLine(rowsCrc, coverage))
    throw fail(lineName(lines.size() - 1) +
               (coverage == ResultsChecksum::kEveryLine
                    ? "the lines do not match their CRC-32: a line was changed after "
                    : "the rows do not match their CRC-32: a row was changed after ") +
               "korvalen-sim wrote it (a damaged disk, an edit)");
  return file;
}

}  // namespace

SweepResults parseResults(const std::string& text, const std::string& name) {
  return parseSection(text, name, 0);
}

std::vector<SweepResults> parseResultsSections(const std::string& text, const std::string& name) {
  // A section starts at each line that names a sweep.
  std::vector<std::size_t> starts{0};
  std::vector<std::size_t> firstLines{0};
  std::size_t line = 0;
  for (std::size_t at = text.find('\n'); at != std::string::npos && at + 1 < text.size();
       at = text.find('\n', at + 1)) {
    ++line;
    if (text.compare(at + 1, kSweepPrefix.size(), kSweepPrefix) == 0) {
      starts.push_back(at + 1);
      firstLines.push_back(line);
    }
  }
  starts.push_back(text.size());
  std::vector<SweepResults> sections;
  for (std::size_t i = 0; i + 1 < starts.size(); ++i)
    sections.push_back(parseSection(text.substr(starts[i], starts[i + 1] - starts[i]), name, firstLines[i]));
  return sections;
}

std::vector<SweepResults> readResultsSections(const std::string& path) {
  std::string text;
  try {
    text = readWholeFile(path, kMaxResultsMegabytes);
  } catch (const FileReadError& error) {
    throw MergeError(quotedWhole(path) + ": " + error.reason());
  }
  return parseResultsSections(text, path);
}

SweepResults readResults(const std::string& path) {
  std::vector<SweepResults> sections = readResultsSections(path);
  if (sections.size() > 1)
    throw MergeError(quotedWhole(path) + " holds the sweeps of " + std::to_string(sections.size()) +
                     " pilots, where one is read");
  return std::move(sections.front());
}

std::vector<SweepResults> mergeResultsSections(const std::vector<std::vector<SweepResults>>& files,
                                               const std::vector<std::string>& names) {
  if (files.empty()) throw MergeError("no results file to merge");
  for (std::size_t i = 1; i < files.size(); ++i)
    if (files[i].size() != files[0].size())
      throw MergeError(quotedWhole(names[i]) + " holds the sweeps of " + std::to_string(files[i].size()) +
                       (files[i].size() == 1 ? " pilot" : " pilots") + ", and " + quotedWhole(names[0]) +
                       " of " + std::to_string(files[0].size()));
  std::vector<SweepResults> merged;
  for (std::size_t k = 0; k < files[0].size(); ++k) {
    std::vector<SweepResults> shards;
    for (const auto& file : files) shards.push_back(file[k]);
    merged.push_back(mergeResults(shards, names));
  }
  return merged;
}

SweepResults mergeResults(const std::vector<SweepResults>& files, const std::vector<std::string>& names) {
  if (files.empty()) throw MergeError("no results file to merge");
  const SweepResults& first = files[0];

  // One task: the same task in every file, wherever its file was.
  const auto taskText = [](const RunSettings& base) {
    return base.task ? "task " + taskJson(base.task->task) : std::string("no task");
  };
  for (std::size_t i = 1; i < files.size(); ++i)
    if (taskText(files[i].base) != taskText(first.base))
      throw MergeError(quotedWhole(names[i]) + " is of another task than " + quotedWhole(names[0]) + ": " +
                       shortened(taskText(files[i].base)) + " against " + shortened(taskText(first.base)));

  // One sweep: the same settings in every file, named by the first that differs.
  for (std::size_t i = 1; i < files.size(); ++i) {
    const auto& mine = first.sweepLines;
    const auto& theirs = files[i].sweepLines;
    if (theirs == mine) continue;
    std::string difference;
    if (theirs[0] != mine[0]) {
      const auto myItems = splitFields(std::string_view(mine[0]).substr(kSweepPrefix.size()), ", ");
      const auto theirItems = splitFields(std::string_view(theirs[0]).substr(kSweepPrefix.size()), ", ");
      std::size_t k = 0;
      while (myItems[k] == theirItems[k]) ++k;
      difference = shortened(theirItems[k]) + " against " + shortened(myItems[k]);
    } else {
      std::size_t k = 1;
      while (k < mine.size() && k < theirs.size() && mine[k] == theirs[k]) ++k;
      const auto line = [](const std::vector<std::string>& lines, std::size_t k) {
        if (k >= lines.size()) return std::string("none");
        std::string text(1, '\'');
        // A change is a short line: whole, so that the difference shows.
        const std::string_view shown = std::string_view(lines[k]).substr(2);
        text += shown.substr(0, kChangePrefix.size() - 2) == kChangePrefix.substr(2) ? std::string(shown)
                                                                                     : shortened(shown);
        text += '\'';
        return text;
      };
      const auto isGrid = [&](const std::vector<std::string>& lines) {
        return k < lines.size() && lines[k].rfind(kGridPrefix, 0) == 0;
      };
      difference = (isGrid(mine) || isGrid(theirs) ? "another grid, " : "another scenario, ") +
                   line(theirs, k) + " against " + line(mine, k);
    }
    throw MergeError(quotedWhole(names[i]) + " is of another sweep than " + quotedWhole(names[0]) + ": " +
                     difference);
  }

  // One pilot: the same file's bytes and the same arguments (the file may sit elsewhere).
  const auto pilotText = [](const RunSettings& base) {
    if (!base.pilot) return std::string("the boat's own autopilot");
    const PilotIdentity& id = base.pilot->identity();
    return "pilot " + quoted(id.name()) + " (sha256 " + id.fileHash.substr(0, 16) + "...)";
  };
  for (std::size_t i = 1; i < files.size(); ++i) {
    const PilotPlugin* mine = first.base.pilot.get();
    const PilotPlugin* theirs = files[i].base.pilot.get();
    std::string difference;
    if (!mine != !theirs || (mine && mine->identity().fileHash != theirs->identity().fileHash))
      difference = pilotText(files[i].base) + " against " + pilotText(first.base);
    else if (mine && mine->identity().args != theirs->identity().args)
      difference = "the pilot's arguments " + quoted(theirs->identity().args) + " against " +
                   quoted(mine->identity().args);
    if (!difference.empty())
      throw MergeError(quotedWhole(names[i]) + " is of another pilot than " + quotedWhole(names[0]) + ": " +
                       difference);
  }

  // Each shard once.
  std::map<std::pair<int, int>, std::size_t> byShard;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Shard& s = files[i].sweep.shard;
    const auto [at, added] = byShard.emplace(std::pair{s.count, s.index}, i);
    if (!added)
      throw MergeError("shard " + shardText(s) + " is given twice: " + quotedWhole(names[at->second]) +
                       " and " + quotedWhole(names[i]));
  }

  // Shards of one partition: name the missing ones.
  const int count = first.sweep.shard.count;
  if (std::all_of(files.begin(), files.end(),
                  [&](const SweepResults& f) { return f.sweep.shard.count == count; }) &&
      int(files.size()) < count) {
    std::string missing;
    int missingCount = 0;
    for (int index = 0; index < count; ++index) {
      if (byShard.count({count, index})) continue;
      if (++missingCount <= 5)
        missing += (missing.empty() ? "" : ", ") + std::to_string(index) + "/" + std::to_string(count);
    }
    if (missingCount > 5) missing += " and " + std::to_string(missingCount - 5) + " more";
    throw MergeError(std::string(missingCount > 1 ? "shards " : "shard ") + missing +
                     (missingCount > 1 ? " are" : " is") + " missing");
  }

  // Shards of different partitions: every run exactly once.
  const std::int64_t total = first.sweep.totalRuns();
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (!files[i].results.empty()) order.push_back(i);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return files[a].results.front().number < files[b].results.front().number;
  });
  SweepResults merged;
  merged.base = first.base;
  merged.sweep = first.sweep;
  merged.sweep.shard = Shard{};
  merged.sweepLines = first.sweepLines;
  merged.pilotLinesUnchecked =
      std::any_of(files.begin(), files.end(), [](const SweepResults& f) { return f.pilotLinesUnchecked; });
  std::int64_t next = 0;  // the first run that no file seen so far holds
  std::size_t previous = 0;
  for (const std::size_t i : order) {
    const std::int64_t begin = files[i].results.front().number;
    if (begin < next)
      throw MergeError(quotedWhole(names[previous]) + " (shard " + shardText(files[previous].sweep.shard) +
                       ") and " + quotedWhole(names[i]) + " (shard " + shardText(files[i].sweep.shard) +
                       ") overlap: both hold run number " + std::to_string(begin));
    if (begin > next)
      throw MergeError("no file holds runs number " + std::to_string(next) + " to " +
                       std::to_string(begin - 1) + ": a shard is missing");
    merged.results.insert(merged.results.end(), files[i].results.begin(), files[i].results.end());
    next = files[i].results.back().number + 1;
    previous = i;
  }
  if (next < total)
    throw MergeError("no file holds runs number " + std::to_string(next) + " to " +
                     std::to_string(total - 1) + ": a shard is missing");
  return merged;
}

}  // namespace engine

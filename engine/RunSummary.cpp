/*
 * Turns the figures that RunSummary::add gathers tick by tick into the printed summary, and lists
 * the files a run read. The constructor fixes where the last half of the run begins, the q that
 * the first leg change is judged against, and whether phases are scored, all from the settings.
 * text() reads the settings and the counters; with no tick added it stops after the settings
 * lines. Phase lines follow only with a scenario, and task lines only with a task.
 */
#include "engine/RunSummary.h"

#include <limits>

#include "engine/Conditions.h"
#include "engine/Sensors.h"
#include "engine/NumberText.h"
#include "engine/PilotPlugin.h"
#include "engine/RunTask.h"
#include "engine/Scenario.h"

namespace engine {

// Integer division: 36000 ticks put the last half after tick 18000, and 7 ticks after tick 3
// (ticks 4 to 7). previousQ starts at a default boat's q, so tick 1 counts as a leg change only if
// q differs from it.
RunSummary::RunSummary(const RunSettings& runSettings)
    : settings(runSettings),
      lastHalfAfterTick(runSettings.ticks / 2),
      previousQ(Voilier{}.q),
      tracksPhases(runSettings.scenario != nullptr) {}

// In a fixed order: scenario, pilot, a task only when read from a file, then a replay's recording.
std::vector<std::pair<std::string, std::string>> RunSummary::inputFiles() const {
  std::vector<std::pair<std::string, std::string>> files;
  if (settings.scenario) files.emplace_back("scenario", settings.scenario->path);
  if (settings.pilot) files.emplace_back("pilot", settings.pilot->identity().file);
  if (settings.task && settings.task->fromFile) files.emplace_back("task", settings.task->name);
  if (!recordingPath.empty()) files.emplace_back("recording", recordingPath);
  return files;
}

// Ticks added past the boundary: 10 added after tick 5 give 5. A run that stopped before its last
// half began has none, which gives NaN rather than a division by zero.
double RunSummary::lastHalfMean() const {
  const std::int64_t count = ticks - lastHalfAfterTick;
  if (count <= 0) return std::numeric_limits<double>::quiet_NaN();
  return lastHalfSum / double(count);
}

namespace {

// A share of the run's ticks as a percentage with one decimal.
std::string percent(std::int64_t count, std::int64_t ticks) {
  // Zero ticks print 0.0 % instead of dividing by zero; 3 of 8 ticks give 37.5 %.
  return fixed(ticks > 0 ? 100.0 * double(count) / double(ticks) : 0.0, 1) + " %";
}

std::string scoreLine(const StationKeepingScore& score) {
  std::string line = "station-keeping score, " + fixed(score.radius(), 0) + " m: " + describeScore(score);
  // The time of entry is shown only once the boat has come within the radius.
  if (score.reached())
    line +=
        " (within " + fixed(score.radius(), 0) + " m at t = " + shortest(tickTime(score.entryTick())) + " s)";
  return line + "\n";
}

}  // namespace

std::string RunSummary::text() const {
  const RunSettings& s = settings;
  std::string out;
  // A heading replaces the settings line; otherwise 36000 ticks print as "3600 s (36000 ticks)".
  if (!heading.empty())
    out += heading + "\n";
  else
    out += "run: " + shortest(tickTime(s.ticks)) + " s (" + std::to_string(s.ticks) + " ticks), wind " +
           shortest(s.wind) + " m/s, target (" + shortest(s.targetX) + ", " + shortest(s.targetY) + "), " +
           std::to_string(s.repaintsPerTick) + " repaints per tick, skip " + std::to_string(s.skip) + "\n";
  if (s.pilot) out += "pilot: " + s.pilot->identity().described() + "\n";
  if (const std::string conditions = conditionsText(s.conditions); !conditions.empty())
    out += "conditions: " + conditions + "\n";
  if (const std::string sensors = sensorsText(s.sensors); !sensors.empty())
    out += "sensors: " + sensors + "; seed " + std::to_string(s.conditions.seed) + "\n";
  if (s.scenario) {
    std::size_t within = 0;
    // A change at a tick past the run's last is not counted as within it; each comparison adds 0
    // or 1.
    for (const ScenarioChange& change : s.scenario->changes) within += change.tick <= s.ticks;
    out += "scenario: " + s.scenario->path + ", " + std::to_string(s.scenario->changes.size()) +
           " changes, " + std::to_string(within) + " within the run\n";
  }
  // A recording may end before its first tick: nothing to score, and no mean of no
  // distances.
  if (ticks == 0) return out + "no ticks: the run holds no simulation tick, nothing to score\n";
  out += scoreLine(score20);
  out += scoreLine(score15);
  out += "last half (from t = " + shortest(tickTime(lastHalfAfterTick)) + " s): mean distance " +
         fixed(lastHalfMean(), 2) + " m, largest " + fixed(lastHalfMax, 2) + " m\n";
  out += "time within " + fixed(kCloseRadius, 0) + " m: " + percent(ticksWithin12, ticks) + "\n";
  out += "time within " + fixed(kScoreRadiusWide, 0) + " m: " + percent(ticksWithin20, ticks) + "\n";
  out += "leg changes: " + std::to_string(legChanges) + "\n";
  out += "time with negative speed: " + percent(ticksNegativeSpeed, ticks) + "\n";
  out += "time with the rudder at its limit: " + percent(ticksRudderAtLimit, ticks) + "\n";
  // Tick numbers start at 1, so 0 means no value was found to be non-finite.
  if (firstNonFiniteTick == 0)
    out += "every value finite: yes\n";
  else
    out += "every value finite: no, from tick " + std::to_string(firstNonFiniteTick) +
           " (t = " + shortest(tickTime(firstNonFiniteTick)) + " s)\n";
  // Where a plug-in answered the value: a fault of the pilot, not of the boat.
  if (pilotNonFinite.tick != 0)
    out += "first value not finite from the pilot: its command's " + std::string(pilotNonFinite.field) +
           ", at tick " + std::to_string(pilotNonFinite.tick) +
           " (t = " + shortest(tickTime(pilotNonFinite.tick)) + " s)\n";
  if (tracksPhases) out += phases.text();
  // The task's score is worked out afresh from the kept track at each call.
  if (s.task) out += taskLines(s.task->name, s.task->task, taskScore());
  return out;
}

std::string taskLines(const std::string& name, const Task& task, const TrackScore& score) {
  std::string out = "task: " + name + ", " + scoreMeaning(task) + "\n";
  out += "task score: " + (score.score ? fixed(*score.score, 2) : std::string("none"));
  const std::vector<ScoreColumn> columns = scoreColumns(task);
  // Columns and values pair by index, up to the shorter list; a value that is missing prints "-".
  for (std::size_t i = 0; i < columns.size() && i < score.values.size(); ++i)
    out += ", " + columns[i].name + " " +
           (score.values[i] ? fixed(*score.values[i], columns[i].decimals) : std::string("-"));
  if (!score.reason.empty()) out += "; " + score.reason;
  return out + "\n";
}

}  // namespace engine

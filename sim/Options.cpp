/*
 * Turns the command line into Options and refuses any bad or conflicting line before anything
 * runs. parseOptions first checks each argument against the table that runOptions builds and
 * records the name of every option given. It then checks the combinations: sweep against single
 * run, replay against run inputs, outputs against each other and against the files the run reads,
 * and the length limits of plots and tasks. Pilot plug-ins load only after all of that, and a
 * replay's pilot is checked last. parseMergeOptions does the same for the merge command. helpText
 * builds the usage text from the run inputs' defaults and ranges. Every refusal is an OptionError
 * whose text starts with the option that caused it.
 */
#include "sim/Options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string_view>

#include "engine/Conditions.h"
#include "engine/NumberText.h"
#include "engine/OptionParser.h"
#include "engine/PilotCheck.h"
#include "engine/PilotPlugin.h"
#include "engine/QuotedText.h"
#include "engine/Recording.h"
#include "engine/RunInputs.h"
#include "engine/RunTask.h"
#include "engine/Scenario.h"
#include "engine/Sensors.h"
#include "engine/SweepResults.h"
#include "engine/TextInput.h"
#include "sim/OutputNames.h"

namespace sim {

namespace {

// The ranges of the values are the engine's (RunInputs.h), the same for a scenario,
// a results file and Python.
using engine::Input;
using engine::kMaxRepaintsPerTick;
using engine::kMaxSweepRuns;
using engine::kMaxWind;
using engine::kMaxWindSpeeds;
using engine::runInput;
using engine::ValueProblem;
// The name of the boat's own autopilot for --pilot, as a comparison names it.
constexpr std::string_view kBuiltinPilot = "builtin";
// The plot and a task's scorer keep every point of the track: at most this many
// ticks (s / 0.1).
constexpr std::int64_t kMaxPlottedTicks = 10000000;

// The options: every input of a run that has one (RunInputs.h), then the files and
// the program's own.
std::vector<engine::OptionSpec> runOptions() {
  // Both take no value; -h is another name for --help.
  std::vector<engine::OptionSpec> options = {{"--help", false, "-h"}, {"--version", false}};
  // One option per run input. The pilot-sees-truth input is a flag with no value. An input with an
  // empty option has none. A name already in the list is not added again, so an option that two
  // inputs share appears once.
  for (const engine::RunInput& input : engine::kRunInputs)
    if (input.input == Input::kPilotSeesTruth)
      options.push_back({input.option, false});
    else if (!input.option.empty() &&
        std::none_of(options.begin(), options.end(), [&](const auto& o) { return o.name == input.option; }))
      options.push_back({input.option});
  // The file and mode options; each takes a value.
  for (const std::string_view file : {"--sweep", "--csv", "--svg", "--report", "--results", "--scenario",
                                      "--task", "--replay", "--pilot", "--check-pilot"})
    options.push_back({file});
  // --extent takes XMIN,XMAX,YMIN,YMAX; --plot-details is a flag that only counts with --svg
  // (checked after the loop).
  options.push_back({"--extent"});
  options.push_back({"--plot-details", false});
  return options;
}

// Gives "NAME: message", for example "--wind: missing value". It never returns, so the case labels
// of a switch that call it need no break.
[[noreturn]] void fail(std::string_view option, const std::string& message) {
  throw OptionError(std::string(option) + ": " + message);
}

// A number, with no other range than a double's.
double parseNumber(std::string_view option, std::string_view text) {
  // Only checks that the text is a number. An out-of-range value gets its own message, because
  // there is no input range to quote. Any other problem is worded by problemText with the wind's
  // input entry.
  double value = 0;
  const ValueProblem problem = engine::readNumber(text, value);
  if (problem == ValueProblem::kOutOfRange) fail(option, engine::quoted(text) + " is out of range");
  if (problem != ValueProblem::kNone)
    fail(option, engine::problemText(runInput(Input::kWind), problem, engine::quoted(text)));
  return value;
}

// A value of an input, within its range.
double parseInput(std::string_view option, std::string_view text, const engine::RunInput& input) {
  // readNumber with the input checks both the syntax and the input's range, so the value returned
  // always lies within that range.
  double value = 0;
  const ValueProblem problem = engine::readNumber(input, text, value);
  if (problem != ValueProblem::kNone) fail(option, engine::problemText(input, problem, engine::quoted(text)));
  return value;
}

// A whole value of an input, within `input`'s range.
std::int64_t parseWhole(std::string_view option, std::string_view text, const engine::RunInput& input) {
  // Like parseInput, but for whole numbers; a fraction or a value outside the input's range is
  // refused.
  std::int64_t value = 0;
  const ValueProblem problem = engine::readWhole(input, text, value);
  if (problem != ValueProblem::kNone) fail(option, engine::problemText(input, problem, engine::quoted(text)));
  return value;
}

// The values of FROM:TO:STEP for an input: FROM, FROM + STEP, ... up to TO
// (engine::sweepValues). `what` names them in messages ("wind speeds").
std::vector<double> parseSweepRange(std::string_view option, std::string_view text,
                                    const engine::RunInput& input, std::string_view what) {
  // Exactly three fields separated by ':'. For example "2:10:0.5" gives FROM 2, TO 10 and STEP
  // 0.5; "2:10" or "2:10:1:1" is refused.
  const auto parts = engine::splitFields(text, ":");
  if (parts.size() != 3) fail(option, "expected FROM:TO:STEP, got " + engine::quoted(text));
  // FROM and TO must each lie within the input's range. STEP has no range of its own and is only
  // checked to be greater than 0.
  const double from = parseInput(option, parts[0], input);
  const double to = parseInput(option, parts[1], input);
  const double step = parseNumber(option, parts[2]);
  if (step <= 0) fail(option, "STEP must be greater than 0, got " + engine::quoted(parts[2]));
  // TO equal to FROM passes this check; only a TO below FROM is refused.
  if (to < from) fail(option, "TO must not be below FROM, got " + engine::quoted(text));
  // sweepValues gets the input's upper bound and the cap kMaxWindSpeeds. An empty list is read as
  // more values than the cap allows, and the message says so.
  std::vector<double> values = engine::sweepValues(from, to, step, input.high, kMaxWindSpeeds);
  if (values.empty())
    fail(option, "more than " + std::to_string(kMaxWindSpeeds) + " " + std::string(what) + " in " +
                     engine::quoted(text));
  return values;
}

// A wind sweep is a range over the wind input, with its range and its message words.
std::vector<double> parseWindSweep(std::string_view option, std::string_view text) {
  return parseSweepRange(option, text, runInput(Input::kWind), "wind speeds");
}

// One input of a grid, NAME=FROM:TO:STEP.
engine::SweepAxis parseSweepAxis(std::string_view option, std::string_view text) {
  // Split at the first '='. For "wind=2:10:1" the name is "wind" and "2:10:1" goes to
  // parseSweepRange; text with no '=' is refused.
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos)
    fail(option, "expected NAME=FROM:TO:STEP, got " + engine::quoted(text));
  const std::string_view name = text.substr(0, equals);
  // A null result means the name is no input that a sweep takes; the message lists every name that
  // is.
  const engine::RunInput* input = engine::inputOfSweepName(name);
  if (!input)
    fail(option,
         engine::quoted(name) + " is not an input that a sweep takes; they are " + engine::sweepNames());
  // The axis holds the input swept and its values, in the order parseSweepRange gives them.
  engine::SweepAxis axis;
  axis.input = input->input;
  axis.values =
      parseSweepRange(option, text.substr(equals + 1), *input, "values of " + std::string(input->sweepName));
  return axis;
}

}  // namespace

// Reads every option in order; a later value of the same option replaces the earlier one, except
// for --pilot in a sweep and the sweep axes. The checks after the loop depend on the whole line.
Options parseOptions(const std::vector<std::string>& args) {
  Options options;
  options.args = args;
  // The name of every option given with a value, and --plot-details. The combination checks after
  // the loop look names up here, so an option counts as given even when its value equals the
  // default.
  std::set<std::string> given;
  bool jobsGiven = false;
  std::string pilotOption;              // --pilot or --check-pilot, once given
  std::string pilotText;                // its FILE[:ARGS]
  std::vector<std::string> morePilots;  // the FILE[:ARGS] of every --pilot after the first
  // The inputs that --sweep-wind and --sweep sweep, in the order given.
  std::vector<engine::SweepAxis> axes;

  // Built on the first call and then reused.
  static const std::vector<engine::OptionSpec> kOptions = runOptions();
  // Views into args, which outlives the loop.
  const std::vector<std::string_view> words(args.begin(), args.end());
  // splitArguments sorts each word into an option with its value, a positional word, an unknown
  // option, or an option that is missing its value or has one it does not take.
  for (const engine::Argument& argument : engine::splitArguments(words, kOptions)) {
    using Kind = engine::Argument::Kind;
    const std::string_view name = argument.name;
    switch (argument.kind) {
      case Kind::kPositional:
        // A lone "-" is reported as an unknown option rather than as a stray argument.
        if (argument.text == "-") throw OptionError("unknown option " + engine::quoted(argument.text));
        throw OptionError("unexpected argument " + engine::quoted(argument.text));
      case Kind::kUnknown:
        throw OptionError("unknown option " + engine::quoted(name));
      case Kind::kValueNotTaken:
        fail(name, "takes no value");
      case Kind::kMissingValue:
        fail(name, "missing value");
      case Kind::kOption:
        break;
    }
    // These two set their flag and are kept out of given. The early return after the loop skips
    // every other check for them.
    if (name == "--help" || name == "--version") {
      (name == "--help" ? options.help : options.version) = true;
      continue;
    }
    // A flag with no value, so it is handled before `value` is read, but still recorded in given
    // for the "only goes with --svg" check.
    if (name == "--plot-details") {
      options.outputs.plot.details = true;
      given.insert(std::string(name));
      continue;
    }
    const std::string& value = argument.value;
    // Recorded before it is handled, so even an option whose value then fails stays in the set; a
    // failure ends parsing anyway.
    given.insert(std::string(name));

    // The conditions: each option, or a set of them from a file.
    bool condition = false;
    // readConditionOption sets `condition` only when the name is one of the condition options;
    // then its non-empty problem text, if any, refuses the value. The other options fall through
    // with condition false.
    if (const std::string problem =
            engine::readConditionOption(name, value, options.run.conditions, condition);
        condition) {
      if (!problem.empty()) fail(name, problem);
      continue;
    }
    // The file is read into the same conditions that the single condition options write, in
    // command-line order.
    if (name == "--conditions") {
      if (value.empty()) fail(name, "missing file name");
      try {
        engine::readConditionSet(value, options.run.conditions);
      } catch (const engine::ConditionSetError& error) {
        fail(name, error.what());
      }
      continue;
    }

    // The sensors: a profile, each figure, and whether the pilot sees the truth.
    bool sensor = false;
    // Same pattern as the conditions: readSensorOption claims the sensor figures and reports a
    // problem through its returned text.
    if (const std::string problem = engine::readSensorOption(name, value, options.run.sensors, sensor); sensor) {
      if (!problem.empty()) fail(name, problem);
      continue;
    }
    if (name == "--sensors") {
      // An empty value is refused here with the profiles that can be named.
      if (value.empty()) fail(name, "missing profile: ideal, typical, poor or a file");
      try {
        engine::readSensorProfile(value, options.run.sensors);
      } catch (const engine::SensorProfileError& error) {
        fail(name, error.what());
      }
      continue;
    }
    // A flag: the pilot gets the truth besides the readings. This is checked with the version of
    // each plug-in once the pilots have loaded.
    if (name == "--pilot-sees-truth") {
      options.run.sensors.pilotSeesTruth = true;
      continue;
    }

    // The duration's own input range applies. A finite negative value gets a clearer message than
    // the range text, while NaN or infinity keep the general one.
    if (name == "--duration") {
      double duration = 0;
      const ValueProblem problem = engine::readNumber(runInput(Input::kDuration), value, duration);
      if (problem == ValueProblem::kOutOfRange && duration < 0 && std::isfinite(duration))
        fail(name, "must not be negative, got " + engine::quoted(value));
      if (problem != ValueProblem::kNone)
        fail(name, engine::problemText(runInput(Input::kDuration), problem, engine::quoted(value)));
      // Rounded to whole ticks, halves away from zero. At 10 ticks a second, 12.34 s gives 123
      // ticks, 0.05 s gives 1 tick, and 0.04 s rounds to 0, which is refused below.
      options.run.ticks = std::llround(duration * engine::kTicksPerSecond);
      if (options.run.ticks == 0)
        fail(name, "must be at least one tick of 0.1 s, got " + engine::quoted(value));
    } else if (name == "--wind") {
      options.run.wind = parseInput(name, value, runInput(Input::kWind));
    } else if (name == "--target") {
      // "X,Y" in two fields, each within its own target input's range.
      const auto parts = engine::splitFields(value, ",");
      if (parts.size() != 2) fail(name, "expected X,Y, got " + engine::quoted(value));
      options.run.targetX = parseInput(name, parts[0], runInput(Input::kTargetX));
      options.run.targetY = parseInput(name, parts[1], runInput(Input::kTargetY));
    } else if (name == "--repaints-per-tick") {
      // The range of the repaints input keeps the value small enough for an int.
      options.run.repaintsPerTick = int(parseWhole(name, value, runInput(Input::kRepaintsPerTick)));
    } else if (name == "--skip") {
      options.run.skip = parseWhole(name, value, runInput(Input::kSkip));
    } else if (name == "--csv" || name == "--svg") {
      // Both need a name; the standard output name is allowed here and checked against the other
      // outputs after the loop.
      if (value.empty()) fail(name, "missing file name");
      (name == "--csv" ? options.outputs.csvPath : options.outputs.svgPath) = value;
    } else if (name == "--extent") {
      // The area of the plot, in the range of a target: XMIN,XMAX,YMIN,YMAX.
      const auto parts = engine::splitFields(value, ",");
      // Four fields, each within the range of a target coordinate.
      if (parts.size() != 4) fail(name, "expected XMIN,XMAX,YMIN,YMAX (m), got " + engine::quoted(value));
      engine::PlotExtent extent;
      extent.minX = parseInput(name, parts[0], runInput(Input::kTargetX));
      extent.maxX = parseInput(name, parts[1], runInput(Input::kTargetX));
      extent.minY = parseInput(name, parts[2], runInput(Input::kTargetY));
      extent.maxY = parseInput(name, parts[3], runInput(Input::kTargetY));
      // Written as negated comparisons, so equal bounds are refused as well as reversed ones.
      if (!(extent.minX < extent.maxX) || !(extent.minY < extent.maxY))
        fail(name, "expected XMIN below XMAX and YMIN below YMAX, got " + engine::quoted(value));
      // Stored only once all four values and their order have passed.
      options.outputs.plot.extent = extent;
    } else if (name == "--report") {
      if (value.empty()) fail(name, "missing file name");
      options.reportPath = value;
    } else if (name == "--scenario") {
      if (value.empty()) fail(name, "missing file name");
      try {
        // The scenario file is read whole here; its error text becomes the option's message.
        options.run.scenario = std::make_shared<const engine::Scenario>(engine::readScenario(value));
      } catch (const engine::ScenarioError& error) {
        fail(name, error.what());
      }
    } else if (name == "--task") {
      if (value.empty()) fail(name, "missing file name");
      try {
        // The task is held with the path it came from. That name is later compared with every
        // output file, so an output cannot replace the task file.
        auto task = std::make_shared<engine::RunTask>();
        task->task = engine::readTask(value);
        task->name = value;
        // setRunTask attaches the task to the run settings; the checks after the loop read it from
        // options.run.task.
        engine::setRunTask(options.run, std::move(task));
      } catch (const engine::TaskError& error) {
        fail(name, error.what());
      }
    } else if (name == "--replay") {
      if (value.empty()) fail(name, "missing file name");
      try {
        // The recording is read whole here; its path and tick count are used after the loop.
        options.replay = std::make_shared<const engine::Recording>(engine::readRecording(value));
      } catch (const engine::RecordingError& error) {
        fail(name, error.what());
      }
    } else if (name == "--pilot" || name == "--check-pilot") {
      // Loaded once the whole line is read: a plug-in's code runs only for a good one.
      if (value.empty()) fail(name, "missing file name");
      // A sweep compares several pilots; a run, or a check, has one.
      if (pilotOption == "--pilot" && name == "--pilot") {
        if (value == pilotText || std::find(morePilots.begin(), morePilots.end(), value) != morePilots.end())
          fail(name, engine::quoted(value) + " is given twice");
        morePilots.push_back(value);
        continue;
      }
      // Any other second pilot option, such as --check-pilot after --pilot or anything after
      // --check-pilot, is refused and names the first one.
      if (!pilotOption.empty())
        fail(name, "a run has one pilot, and " + pilotOption + " " + engine::quoted(pilotText) +
                       " already names it");
      pilotOption = name;
      pilotText = value;
      // Only the first pilot option decides whether this is a check; the plug-in itself loads
      // after the loop.
      options.checkPilot = name == "--check-pilot";
    } else if (name == "--sweep-wind" || name == "--sweep") {
      engine::SweepAxis axis;
      if (name == "--sweep-wind")
        axis.values = parseWindSweep(name, value);
      else
        axis = parseSweepAxis(name, value);
      // No input may be swept twice, whichever of the two options named it.
      for (const engine::SweepAxis& other : axes)
        if (other.input == axis.input)
          fail(name, std::string(runInput(axis.input).sweepName) + " is swept twice");
      // Axes are kept in command-line order; after the loop the wind axis is taken out and the
      // rest form the grid.
      options.sweep = true;
      axes.push_back(std::move(axis));
    } else if (name == "--runs") {
      // Stored now, and used in the run-total check only if the line turns out to be a sweep;
      // otherwise --runs is refused.
      options.windSweep.runs = int(parseWhole(name, value, runInput(Input::kRuns)));
    } else if (name == "--results") {
      if (value.empty()) fail(name, "missing file name");
      options.resultsPath = value;
    } else if (name == "--shard") {
      const auto parts = engine::splitFields(value, "/");
      if (parts.size() != 2)
        fail(name, "expected I/N (shard I of N, from 0 to N - 1), got " + engine::quoted(value));
      engine::Shard& shard = options.windSweep.shard;
      shard.count = int(parseWhole(name, parts[1], runInput(Input::kShards)));
      engine::RunInput index = runInput(Input::kShards);
      index.low = 0;
      index.high = shard.count - 1;
      shard.index = int(parseWhole(name, parts[0], index));
    } else if (name == "--jobs") {
      // jobsGiven keeps an explicit --jobs from being replaced by the default after the loop.
      options.windSweep.jobs = int(parseWhole(name, value, runInput(Input::kJobs)));
      jobsGiven = true;
    }
  }
  // Help and version take no further checks and load no plug-in.
  if (options.help || options.version) return options;

  // Combinations.
  if (options.checkPilot)
    for (const char* other : {"--replay", "--task", "--sweep-wind", "--sweep", "--csv", "--svg"})
      if (given.count(other)) fail(other, "cannot be used with --check-pilot, which makes runs of its own");
  // engine::kMaxCheckedTicks bounds the duration of a check; the message gives it in whole
  // seconds.
  if (options.checkPilot && options.run.ticks > engine::kMaxCheckedTicks)
    fail("--duration", "--check-pilot checks runs of at most " +
                           engine::fixed(engine::tickTime(engine::kMaxCheckedTicks), 0) + " s");
  // A replay takes its run from the recording, so every option that sets up a run is refused.
  if (options.replay)
    for (const char* run :
         {"--duration", "--wind", "--target", "--repaints-per-tick", "--skip", "--scenario", "--task",
          "--sweep-wind", "--sweep", "--runs", "--jobs", "--wind-direction", "--wind-direction-shift",
          "--wind-speed-shift", "--current", "--seed", "--conditions"})
      if (given.count(run)) fail(run, "cannot be used with --replay: the recording holds the run");
  // Every run input from the sensors entry onwards in the Input order is refused too. This covers
  // each sensor figure without naming them one by one, and it depends on those inputs coming after
  // kSensors.
  if (options.replay)
    for (const engine::RunInput& input : engine::kRunInputs)
      if (input.input >= Input::kSensors && given.count(std::string(input.option)))
        fail(input.option, "cannot be used with --replay: the recording holds the run");
  // How the plot is drawn goes with the plot.
  for (const char* plotOnly : {"--extent", "--plot-details"})
    if (given.count(plotOnly) && options.outputs.svgPath.empty()) fail(plotOnly, "only goes with --svg");
  // A task sets the target, and moves it along a course.
  if (options.run.task && given.count("--target"))
    fail("--target", "cannot be used with --task, which sets the target");
  // A task sets the target itself, so a scenario line that sets either coordinate is refused,
  // whatever its time.
  if (options.run.task && options.run.scenario)
    for (const engine::ScenarioChange& change : options.run.scenario->changes)
      if (change.setsTargetX || change.setsTargetY)
        fail("--scenario",
             "moves the target, and --task sets it: a task goes with a scenario of the wind and "
             "the repaints only");
  // For a sweep, the wind axis, if any, gives the wind speeds; every other axis becomes a
  // dimension of the grid.
  if (options.sweep) {
    // The wind, swept or the run's one, then the grid's other inputs in the order given.
    engine::WindSweep& sweep = options.windSweep;
    // Names the sweep option in messages: --sweep-wind when it was given, otherwise --sweep.
    const std::string sweptBy = given.count("--sweep-wind") ? "--sweep-wind" : "--sweep";
    // Without a wind axis, the sweep has the one wind of the run; --wind and its default both
    // count.
    sweep.winds = {options.run.wind};
    for (engine::SweepAxis& axis : axes) {
      if (axis.input == Input::kWind) {
        // A swept wind and a fixed --wind would conflict, so the fixed one is refused.
        if (given.count("--wind")) fail("--wind", "cannot be used with " + sweptBy);
        sweep.winds = std::move(axis.values);
      } else {
        sweep.grid.push_back(std::move(axis));
      }
    }
    // A sweep logs no single run, so --csv is refused.
    if (given.count("--csv")) fail("--csv", "cannot be used with " + sweptBy);
    // The pictures of a sweep are the comparison's, of the whole sweep.
    for (const std::string* picture : {&options.outputs.svgPath, &options.reportPath}) {
      // The same checks for --svg and --report, each message naming its own option.
      const char* option = picture == &options.reportPath ? "--report" : "--svg";
      if (picture->empty()) continue;
      // A plot of part of a sweep would be misleading, so both pictures need the whole sweep.
      if (sweep.shard.count > 1)
        fail(option, "draws the whole sweep, not a shard: merge the shards, then korvalen-sim compare");
      // Standard output carries the sweep's table, so a picture may not go there, either as "-" or
      // as a name that reaches the same file.
      if (*picture == kStandardOutputName || sameOutputFile(*picture, kStandardOutputName))
        fail(option, "standard output takes the table");
    }
    // The plot and the page may not be written to one file.
    if (!options.outputs.svgPath.empty() && !options.reportPath.empty() &&
        sameOutputFile(options.outputs.svgPath, options.reportPath))
      fail("--report", engine::quoted(options.reportPath) + " is the same file as --svg");
    // A task sets the target: a sweep cannot move it.
    for (const engine::SweepAxis& axis : sweep.grid)
      if (options.run.task && (axis.input == Input::kTargetX || axis.input == Input::kTargetY))
        fail("--sweep", "cannot sweep " + std::string(runInput(axis.input).sweepName) +
                            " with --task, which sets the target");
    // Counted as they grow, so that a grid of many inputs cannot overflow.
    std::int64_t total = sweep.runs;
    // The sizes in order: the number of wind speeds, then the values of each grid axis.
    for (const std::size_t size : [&] {
           std::vector<std::size_t> sizes{sweep.winds.size()};
           for (const engine::SweepAxis& axis : sweep.grid) sizes.push_back(axis.values.size());
           return sizes;
         }()) {
      // Multiplied one factor at a time, starting from the runs per point, and the loop stops as
      // soon as the total passes kMaxSweepRuns, so it never grows past that times one size. For
      // example, 10 runs × 5 winds × 3 values gives 150.
      total *= std::int64_t(size);
      if (total > kMaxSweepRuns) break;
    }
    if (total > kMaxSweepRuns) {
      // The message names the wind speeds when there is no grid, and the points of the grid
      // otherwise.
      if (sweep.grid.empty())
        fail("--runs", std::to_string(sweep.runs) + " runs of " + std::to_string(sweep.winds.size()) +
                           " wind speeds make more than " + std::to_string(kMaxSweepRuns) + " runs");
      fail("--runs", std::to_string(sweep.runs) + " runs of each point of the grid make more than " +
                         std::to_string(kMaxSweepRuns) + " runs");
    }
  } else {
    // Several pilots only go with a sweep.
    if (!morePilots.empty())
      fail("--pilot", "a run has one pilot, and --pilot " + engine::quoted(pilotText) +
                          " already names it; several go with a sweep");
    // These options only mean something in a sweep.
    for (const char* sweepOnly : {"--runs", "--jobs", "--results", "--shard", "--report"})
      if (given.count(sweepOnly)) fail(sweepOnly, "only goes with --sweep-wind or --sweep");
  }
  // Two outputs reaching one file would leave only the last one written.
  const std::string& csv = options.outputs.csvPath;
  // Both outputs on standard output would mix two formats in one stream.
  const std::string& svg = options.outputs.svgPath;
  if (csv == kStandardOutputName && svg == kStandardOutputName)
    fail("--svg", "only one output can go to standard output, and --csv already does");
  // sameOutputFile also catches two names or links for the same file, which a plain string compare
  // would miss.
  if (!csv.empty() && !svg.empty() && sameOutputFile(csv, svg))
    fail("--svg",
         (svg == kStandardOutputName ? "standard output" : engine::quoted(svg)) + " is the same file as " +
             (csv == kStandardOutputName ? "standard output (--csv -)" : "--csv " + engine::quoted(csv)));
  // The table goes to standard output: a results file there would lose it.
  const std::string& results = options.resultsPath;
  // A results name that reaches standard output would mix with the table; only "-" itself is
  // allowed to send results there.
  if (!results.empty() && results != kStandardOutputName && sameOutputFile(results, kStandardOutputName))
    fail("--results",
         engine::quoted(results) + " is the same file as standard output, which takes the table");
  // An output never replaces a file that the run reads: a recording of the window
  // cannot be made again.
  std::vector<std::pair<const char*, std::string>> inputs;
  // Every file the run reads, with the option that named it, to be compared with each output.
  if (options.replay) inputs.emplace_back("--replay", options.replay->path);
  if (options.run.scenario) inputs.emplace_back("--scenario", options.run.scenario->path);
  if (options.run.task) inputs.emplace_back("--task", options.run.task->name);
  if (!pilotOption.empty())
    inputs.emplace_back(pilotOption.c_str(), pilotText.substr(0, pilotText.find(':')));
  for (const std::string& more : morePilots) inputs.emplace_back("--pilot", more.substr(0, more.find(':')));
  // Each of the four outputs, when given, is compared with each input, and replacesInput decides
  // whether writing the output would replace it.
  for (const auto& [output, path] :
       {std::pair{"--csv", csv}, std::pair{"--svg", svg}, std::pair{"--results", results},
        std::pair{"--report", options.reportPath}})
    for (const auto& [input, inputPath] : inputs)
      if (!path.empty() && replacesInput(path, inputPath))
        fail(output, (path == kStandardOutputName ? "standard output" : engine::quoted(path)) +
                         " is the same file as " + input + " " + engine::quoted(inputPath) + ", an input");
  // A task's scorer takes the whole track, as the plot does.
  if (options.run.task && options.run.ticks > kMaxPlottedTicks)
    fail("--task", "cannot score a run longer than " + engine::fixed(engine::tickTime(kMaxPlottedTicks), 0) +
                       " s: the task keeps every position of the track");
  // The same track limit applies to a recording that holds a task, counted in the recording's own
  // ticks.
  if (options.replay && options.replay->task && options.replay->ticks > kMaxPlottedTicks)
    fail("--replay", "cannot score a session longer than " +
                         engine::fixed(engine::tickTime(kMaxPlottedTicks), 0) +
                         " s: its task keeps every position of the track");
  // The plot keeps every point; a replay is measured by its own ticks and a run by --duration.
  if (!options.outputs.svgPath.empty() &&
      (options.replay ? options.replay->ticks : options.run.ticks) > kMaxPlottedTicks)
    fail("--svg",
         "cannot draw a run longer than " + engine::fixed(engine::tickTime(kMaxPlottedTicks), 0) + " s");
  // Applied only when --jobs was absent, so an explicit value always wins.
  if (!jobsGiven) options.windSweep.jobs = engine::defaultJobs();

  // The command line is whole and good: now the plug-in may load, and be checked
  // against the recording.
  // "builtin" names the boat's own autopilot, so that a sweep compares it with plug-ins.
  if (!pilotOption.empty()) {
    // The first pilot goes to the front, so options.pilots keeps the command-line order and
    // front() is the first one given.
    morePilots.insert(morePilots.begin(), pilotText);
    for (const std::string& text : morePilots) {
      std::shared_ptr<const engine::PilotPlugin> pilot;
      try {
        // Under --pilot, "builtin" loads nothing and leaves a null pointer for the boat's own
        // autopilot. Under --check-pilot, the same text is loaded as a file name.
        if (text != kBuiltinPilot || pilotOption != "--pilot") pilot = engine::PilotPlugin::load(text);
      } catch (const engine::PilotError& error) {
        fail(pilotOption, error.what());
      }
      // A null entry stands for the built-in autopilot, so pilots has one entry per text.
      options.pilots.push_back(std::move(pilot));
    }
    // The run steers with the first pilot; null means the built-in autopilot.
    options.run.pilot = options.pilots.front();
    // A plug-in of version 1 was written for the truth, which sensors hide from it.
    const engine::SensorSettings& sensors = options.run.sensors;
    // A version 1 plug-in is refused when a sensor profile is set and the pilot is not handed the
    // truth; a null, built-in entry is skipped.
    for (const auto& pilot : options.pilots)
      if (pilot && pilot->version() == 1 && sensors.set() && !sensors.pilotSeesTruth)
        fail(pilotOption, "pilot " + engine::quoted(pilot->identity().name()) +
                              " speaks version 1 of the pilot interface, written for the truth: it cannot "
                              "steer from the readings of --sensors " +
                              engine::quoted(sensors.profile) + " (give --pilot-sees-truth to hand it the truth)");
  }
  if (options.replay) {
    // The recording's pilot, and no other.
    try {
      // Checked with the first pilot, which may be null; the error text comes from
      // checkReplayPilot.
      engine::checkReplayPilot(*options.replay, options.run.pilot.get());
    } catch (const engine::PilotError& error) {
      // The message names --pilot when one was given, and --replay otherwise.
      fail(options.run.pilot ? "--pilot" : "--replay", error.what());
    }
    // The window refuses a plug-in of version 1 under sensors: a recording that names
    // both was edited.
    const engine::SensorSettings& sensors = options.replay->sensors;
    // The same version 1 rule as above, judged by the sensors the recording holds rather than by
    // the command line's.
    if (options.run.pilot && options.run.pilot->version() == 1 && sensors.set() && !sensors.pilotSeesTruth)
      fail("--pilot", "pilot " + engine::quoted(options.run.pilot->identity().name()) +
                          " speaks version 1 of the pilot interface, written for the truth: it cannot steer "
                          "from the readings of the recording's sensors " +
                          engine::quoted(sensors.profile));
  }
  return options;
}

// Parses the merge command's line: shard results files as positional words, and at most one
// --results, where a later one replaces an earlier one.
MergeOptions parseMergeOptions(const std::vector<std::string>& args) {
  MergeOptions options;
  // --results is the only option that takes a value here.
  static constexpr engine::OptionSpec kMergeOptions[] = {{"--help", false, "-h"}, {"--results"}};
  const std::vector<std::string_view> words(args.begin(), args.end());
  for (const engine::Argument& argument : engine::splitArguments(words, kMergeOptions, true)) {
    using Kind = engine::Argument::Kind;
    switch (argument.kind) {
      case Kind::kPositional:
        // Every positional word is a results file to merge, kept in order.
        options.inputs.push_back(argument.value);
        continue;
      case Kind::kMissingValue:
        fail(argument.name, "missing value");
      case Kind::kUnknown:
      // A value given to --help is reported as an unknown option, the same as an option the
      // command does not have.
      case Kind::kValueNotTaken:
        throw OptionError("merge: unknown option " + engine::quoted(argument.text));
      case Kind::kOption:
        break;
    }
    if (argument.name == "--help") {
      options.help = true;
      continue;
    }
    // Only --results reaches this point, and it needs a file name.
    if (argument.value.empty()) fail("--results", "missing file name");
    options.resultsPath = argument.value;
  }
  // Without --help, at least one shard file is needed.
  if (!options.help && options.inputs.empty()) throw OptionError("merge: no results file given");
  const std::string& results = options.resultsPath;
  // As for a run, the results file may reach standard output only as "-", because the table goes
  // there.
  if (!results.empty() && results != kStandardOutputName && sameOutputFile(results, kStandardOutputName))
    throw OptionError("merge: --results: " + engine::quoted(results) +
                      " is the same file as standard output, which takes the table");
  // The merged file never replaces a shard it is made of.
  if (!results.empty())
    for (const std::string& input : options.inputs)
      if (replacesInput(results, input))
        throw OptionError(
            "merge: --results: " +
            (results == kStandardOutputName ? std::string("standard output") : engine::quoted(results)) +
            " is the same file as " + engine::quoted(input) + ", a results file to merge");
  return options;
}

namespace {

// `text` cut at its spaces into lines of at most `width` characters, every line after
// the first indented by `indent` spaces.
std::string wrapped(const std::string& text, std::size_t indent, std::size_t width) {
  // Words are split at single spaces. A word goes onto a new line when the indent, the line, a
  // space and the word would pass the width; the first line is measured with the indent too, since
  // the help prints it after that many columns. For example, "aa bb" with indent 2 and width 6
  // gives 2+2+1+2 = 7 > 6, so the result is "aa", a newline, two spaces, then "bb".
  std::string out, line;
  for (const std::string_view word : engine::splitFields(text, " ")) {
    if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
      out += line + "\n" + std::string(indent, ' ');
      line.clear();
    }
    // A single word longer than the width still goes on a line of its own, unbroken.
    if (!line.empty()) line += ' ';
    line += word;
  }
  return out + line;
}

}  // namespace

// The fixed help text is joined with values taken from the run inputs' table and the engine's
// limits, so the defaults and ranges it prints are the ones the parser uses.
std::string helpText() {
  // The defaults and ranges of the run's inputs, as the table of run inputs has them.
  const auto value = [](engine::Input input) {
    // The default in its shortest text, as the range texts are.
    return engine::shortest(engine::runInput(input).defaultValue);
  };
  const auto range = [](engine::Input input) {
    return engine::shortest(engine::runInput(input).low) + " to " +
           engine::shortest(engine::runInput(input).high);
  };
  using engine::Input;
  // Raw strings keep the layout as written. Each value is spliced in between two of them, so a
  // longer value moves the rest of its line to the right.
  return R"(Usage: korvalen-sim [OPTION]...
Runs the Korvalen sailing boat without a window, faster than real time: the
same boat, autopilot and random gusts as the desktop program, tick by tick
(0.1 s).

Run:
  --duration SECONDS     simulated time, rounded to whole ticks of 0.1 s
                         (default )" +
         value(Input::kDuration) + R"()
  --wind V               wind speed in m/s, )" +
         range(Input::kWind) + R"(, as the wind slider sets
                         it (default )" +
         value(Input::kWind) + R"()
  --target X,Y           target point in metres, each )" +
         range(Input::kTargetX) + R"(
                         (default )" +
         value(Input::kTargetX) + "," + value(Input::kTargetY) + R"()
  --repaints-per-tick K  repaints of the view between two ticks (default )" +
         value(Input::kRepaintsPerTick) + R"(,
                         as the desktop program's 10 ms display tick gives):
                         each one sets the wind speed V to --wind again and
                         draws one random value. Wind and target are also set
                         once before the first tick, so with 0 the wind
                         starts at --wind and is then left to the gusts.
  --skip N               draw N random values before the first tick, to start
                         the gusts elsewhere in the sequence (default )" +
         value(Input::kSkip) + R"()

Scenario:
  --scenario FILE        change the wind, the target and the repaints during
                         the run, from a CSV file: a header line
                           time,wind,target_x,target_y,repaints
                         (time first, then any of the others), then one
                         line per change. time is simulated seconds; a change
                         applies from the first tick that starts at or after
                         it (tick n starts at (n - 1) / 10 s). An empty cell
                         leaves that input as it was; lines starting with '#'
                         are comments. The summary then scores each phase,
                         the stretch between two moves of the target: the
                         time to come within 20 m of its target and the score
                         over the five minutes after, cut short by the next
                         phase. With --sweep-wind the swept wind holds until
                         the scenario first sets the wind. The columns
                         wind_direction, current_x and current_y change the
                         conditions below (a tide).

Conditions (docs/conditions.md; with none, the wind comes from the north over
still water, as in the desktop program):
  --wind-direction DEG   where the wind comes from, degrees clockwise from
                         north, )" +
         range(Input::kWindDirection) + R"( (default )" + value(Input::kWindDirection) +
         R"(: blowing towards -y)
  --wind-direction-shift SIGMA_DEG,TAU_S
                         shifts of the direction around it: an Ornstein-
                         Uhlenbeck process of standard deviation SIGMA_DEG and
                         time constant TAU_S, drawn before each tick
  --wind-speed-shift SIGMA,TAU_S
                         shifts of the wind speed around --wind, the same kind
                         of process, in m/s: the repaints write the shifted
                         speed into V, never below 0, and the gusts act on it
  --current X,Y          a uniform current in m/s towards east and north, each
                         )" +
         range(Input::kCurrentX) + R"(, added to the boat's velocity
  --seed N               the shifts' own random numbers (default )" +
         value(Input::kSeed) + R"(), keyed by N
                         and the run of a sweep, never the gusts' sequence
  --conditions FILE      a condition set: one condition a line, an option's
                         name without "--" and its value ("current 0.15,0");
                         options after it override it
  With a condition set, --csv adds the columns wind_direction, current_x and
  current_y, and the summary, the table and the results file name them.

Sensors (docs/sensors.md; with none, the pilot sees the boat's exact state):
  --sensors PROFILE      the sensors between the boat and the pilot: ideal (the
                         default: the truth), typical (a GPS at 5 Hz within
                         1.7 m), poor (a cheap GPS at 1 Hz, a compass near
                         steel), or a file of one figure a line, an option's
                         name below without "--" and its value; the files are
                         in examples/sensors. Their noise draws from --seed,
                         in streams of their own, never the gusts' sequence
  --gps-rate HZ          fixes per second, )" +
         range(Input::kGpsRate) + R"(
                         (default )" + value(Input::kGpsRate) + R"(: every tick)
  --gps-noise M          standard deviation of each coordinate of a fix
  --gps-lag S            delay from the time a fix measures to the pilot,
                         rounded to the tick
  --gps-glitch P,SIZE    a fix jumps by SIZE m in a random direction with
                         probability P
  --compass-noise DEG, --compass-bias DEG, --gyro-noise DEG_S,
  --speed-noise M_S, --vane-noise DEG, --anemometer-noise M_S, --heel-noise DEG
                         each sensor's standard deviation (and the compass's
                         bias); the vane and the anemometer read the apparent
                         wind as the moving, heeling boat feels it
  --pilot-sees-truth     under a profile, give the pilot the boat's exact
                         state besides the readings, for analysis
  Options after --sensors override its figures. Under a profile other than
  ideal, a plug-in sees the readings and NaN in place of the motion state, the
  wind and the current; the boat's own autopilot steers its guidance from the
  GPS's fixes; a plug-in of version 1 is refused. --csv adds the columns
  gps_x, gps_y, compass, gyro, speed, vane_angle, vane_speed and heel after
  all others, and the summary, the table and the results file name the
  profile and the seed.

Task:
  --task FILE            sail and score a task, the JSON file that
                         korvalen-sim score takes, its points in metres
                         ({"x": ..., "y": ...}; one in degrees is refused): a
                         station keeping at its target, scored by its rule; a
                         course, the target moving to the next mark once the
                         boat is within its radius, scored by the time from
                         the first mark to the last; an area, the target at
                         its centre, scored by the cells visited. It sets the
                         target (no --target), and goes with a scenario that
                         does not move the target. The summary, the table and
                         the results file add the task's score; see
                         docs/tasks.md.

Pilot:
  --pilot FILE[:ARGS]    steer with a pilot plug-in, a shared library built
                         against korvalen/pilot.h, in place of the boat's own
                         autopilot: in single runs, scenarios, sweeps, shards
                         and replays. ARGS, after the first ':', go to the
                         plug-in; each run gets an instance of its own. The
                         summary, the table, the plot and the results file
                         name it, with the SHA-256 of its file. It is loaded
                         once the whole command line is read; a plug-in that
                         does not load, or refuses its ARGS, is refused before
                         anything runs. In a sweep --pilot may be given
                         again: each pilot sails the same runs, the table
                         ends with their comparison (korvalen-sim compare),
                         and the results file holds each pilot's after the
                         other; --pilot builtin is the boat's own autopilot.
                         A single run takes one --pilot. A FILE
                         without '/' or ".so" that is no file here is an
                         installed pilot:
                         )" +
         engine::installedPilotsFolder() + R"(/FILE.so
                         (--pilot hold-pilot).
  --check-pilot FILE[:ARGS]
                         instead of a run, check that the plug-in keeps all
                         its state in its instances: the same )" +
         std::to_string(engine::kCheckedRuns) + R"( runs (with
                         the other run options, and run r starting where run
                         r of a sweep would) in order on one thread, then in
                         reverse order on two threads at once, compared tick
                         by tick. Says that the pilot is deterministic (status
                         0), or names the first run and tick that differ
                         (status 1): such a pilot's sweeps, shards and
                         replays cannot be trusted. Runs up to )" +
         engine::fixed(engine::tickTime(engine::kMaxCheckedTicks), 0) + R"( s.
  The interface is /usr/include/korvalen/pilot.h; how to write, build and check
  a pilot is in /usr/share/doc/korvalen/examples/pilots/README.md.

Replay:
  --replay FILE          play a recording of the desktop program (korvalen
                         --record FILE) tick for tick: the same boat, bit for
                         bit, as the window had. Prints its summary, which
                         scores each phase (a reset of the boat or a move of
                         the target starts one, as in scenarios), or with
                         --csv the log of what the window showed after each
                         tick, and with --svg its track. A last line cut
                         short (the program stopped while writing it) is
                         left out. A recording made with --pilot needs the
                         same plug-in file and ARGS; it names them with a
                         CRC-32 (version 2), and one of korvalen 0.2.0's,
                         which has none, is replayed with a note that says so.

Output (without --csv or --svg, a summary on standard output; with either, no
summary):
  --csv FILE             one row per tick: tick, time (s) and every field of
                         the boat that a tick changes, the setpoints w1 and
                         w2 and the target xd, yd, each in its shortest form
                         that reads back exactly
  --svg FILE             the track seen from above: each leg in the colour of
                         its q, the target with its 24 x 24 m square, the
                         wind, a scale bar and the score in the title (runs
                         up to 1000000 s)
  --extent XMIN,XMAX,YMIN,YMAX
                         with --svg: the plot shows this area (m), the track
                         cut at its edges, rather than the track's own: plots
                         of one extent share one scale, and side by side they
                         compare (by default each plot fits its own track)
  --plot-details         with --svg: the run as it went: every target a
                         scenario moves it to, numbered by phase, with where
                         each phase began on the track; the wind's speeds over
                         the run in the title (the lowest to the highest, not
                         the first) and, in conditions, the direction it came
                         from, the arrow turned with it
  --csv -, --svg -       that output on standard output instead, as it is
                         made, to be piped; only one of the two can
Two outputs that reach the same file, by any name or link, are refused, and so
is an output that reaches a file the run reads (--scenario, --replay, --pilot).

Many runs:
  --sweep-wind FROM:TO:STEP
                         run every wind speed FROM, FROM+STEP, ... up to TO
                         (m/s) and print a table of the scores per wind
                         speed: how many runs were scored, their mean and the
                         worst
  --sweep NAME=FROM:TO:STEP
                         sweep any of these inputs, given again for a grid of
                         them: )" +
         wrapped(engine::sweepNames(), 25, 80) + R"(
                         (the target's and the conditions' as in a scenario;
                         '-' for '_' too). The grid is the wind speeds (--sweep
                         wind or --sweep-wind, else the one --wind), then each
                         other input in the order given, the last changing
                         fastest; the table has a row per point, the results
                         file a column per input. --sweep wind=FROM:TO:STEP
                         alone is --sweep-wind FROM:TO:STEP, byte for byte
  --runs N               runs per wind speed, or per point of a grid
                         (default )" +
         value(Input::kRuns) + R"(); run r (from 0), at every point,
                         starts the random sequence at
                         --skip + r x ticks x (K + 1), right after the values
                         that run r - 1 draws, and gives exactly what a single
                         run with that --skip gives
  --svg FILE, --report FILE.html
                         with a whole sweep: the comparison's plot of the
                         score against the wind and its HTML page, as
                         korvalen-sim compare makes them
  --jobs N               worker threads (default: one per processor
                         available); the table is the same for any N
  --results FILE         one CSV row per run: wind, run, skip, both scores
                         with the times they began, the last half's mean and
                         largest distance and the first tick with a value
                         that is not finite; numbers in their shortest form
                         that reads back exactly; comment lines above name
                         the sweep, its pilot, its scenario and the shard,
                         and one below holds the CRC-32 of the rows (with a
                         pilot, of every line above it); with
                         --results - they go to standard output, and the
                         table to standard error
  --shard I/N            run only shard I of N (I from 0 to N - 1): a fixed
                         share of the sweep's runs, the same size to within
                         one run; the table covers the shard, and
                         `korvalen-sim merge` puts the shards together

  -h, --help             this help
      --version          the program's version

Shards put together:
  korvalen-sim merge [--results FILE] SHARD-RESULTS...
                         reads the shards' results files and prints the table
                         of the whole sweep, as one machine would have, and
                         with --results writes the whole sweep's results
                         file; refuses (status 2) files of different sweeps
                         or pilots, a shard missing, given twice or
                         overlapping another, a truncated or damaged file
                         (settings out of the options' ranges, a number not
                         in the text written, rows that do not match their
                         CRC-32), and a --results FILE that is one of the
                         shards' files. A file of korvalen-sim 0.2.0 whose
                         pilot lines are outside its CRC-32 is merged with a
                         note that nothing vouches for its pilot.

Scoring tracks, comparing pilots:
  korvalen-sim score --task TASK [--results FILE] TRACK...
                         scores tracks (GPS or in metres) against a task
                         file; korvalen-sim score --help tells more
  korvalen-sim compare [--svg FILE] [--report FILE.html] RESULTS...
                         compares the pilots of several sweeps' results
                         files; korvalen-sim compare --help tells more

The summary:
  station-keeping score  mean distance from the target over the five minutes
                         (3000 ticks) after the boat first comes within 20 m,
                         and the same for 15 m; "within" is at most that
                         distance at the end of a tick; "not reached" if it
                         never does. A run that ends before the five minutes
                         are over reports the score as incomplete, with the
                         mean over the minutes it covered; a sweep counts
                         such a run as not scored.
  last half              mean and largest distance over the ticks after half
                         of the run
  time within 12, 20 m   share of the ticks that end that close to the target
  leg changes            ticks at which the circuit's leg q changed
  negative speed,        share of the ticks that end with v < 0, and with the
  rudder at its limit    rudder at its limit (36 degrees)
  every value finite     whether every field that a tick changes stayed finite

Files read: a scenario, a recording and results files may end their lines with
CRLF as well as LF. Each is read whole before any work, and refused when it is
larger than its limit: a scenario )" +
         std::to_string(engine::kMaxScenarioMegabytes) + R"( MB (a million lines of 200 bytes), a
recording )" +
         std::to_string(engine::kMaxRecordingMegabytes) + R"( MB (weeks of a session), a results file )" +
         std::to_string(engine::kMaxResultsMegabytes) +
         R"( MB (the largest
sweep's is smaller). A recording holds only what the window writes: a wind of
0 to 20 m/s, targets of -500 to 500 m, at most 1000000000 ticks.

Exit status: 0 done; 1 the work failed: a file could not be written, a pilot
failed during a run (the message names the run and the tick), or --check-pilot
found the pilot not deterministic; 2 bad options (nothing is run) or results
files that cannot be merged; 130, 143 or 129 interrupted by SIGINT, SIGTERM or
SIGHUP. Output files are written whole or not at all, and all together: a run
that fails or is interrupted leaves every requested name as it was, and leaves
no file of its own behind. A file this user may not write is not replaced; a
replaced file keeps its permissions (and its group where possible), a new one
gets 0666 less the umask. Files are synced to the disk before they are named.
An interrupted sweep still prints the table of the runs that had finished,
marked as interrupted.
)";
}

}  // namespace sim

/*
 * Turns the program's argv into a TCommandLine. engine::splitArguments sorts the arguments against
 * WindowOptions; what is not ours goes to Qt through QtArguments. Condition and sensor options go
 * to the engine's readers in the order given, into one shared ConditionSettings and
 * SensorSettings, so a later option overrides an earlier option, set or profile. Pairs of options
 * that cannot go together are refused only after the loop, so their order on the line does not
 * matter. UsageText builds the --help text and fills in ranges from the same run-input table.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "engine/OptionParser.h"
#include "engine/PilotPlugin.h"
#include "engine/RunInputs.h"
#include "engine/RunSettings.h"
#include "engine/RunTask.h"
#include "engine/Task.h"

// FILE is the text before the first ':'. find returns npos when there is no colon, and substr(0,
// npos) keeps the whole string, so "pilot.py" and "pilot.py:a,b" both give "pilot.py".
bool IsPythonPilot(std::string_view FileAndArgs) {
  const std::string_view File = FileAndArgs.substr(0, FileAndArgs.find(':'));
  // The size test needs at least one character before the suffix: ".py" alone is not a Python
  // pilot, and "a.py" is.
  return File.size() > 3 && File.ends_with(".py");
}

namespace {

// The options: the program's own and its files, then every input of a run that the
// window takes from the table of run inputs: the conditions and the sensors.
const std::vector<engine::OptionSpec>& WindowOptions() {
  using engine::Input;
  // A function-local static, so the lambda builds the list once, on the first call, and every
  // later call returns the same vector. The three entries given false are the flags.
  static const std::vector<engine::OptionSpec> Options = [] {
    std::vector<engine::OptionSpec> List = {{"--help", false}, {"--version", false}, {"--overwrite", false},
                                            {"--record"},      {"--replay"},         {"--pilot"},
                                            {"--task"}};
    for (const engine::RunInput& Entry : engine::kRunInputs) {
      // Which run inputs the window takes depends on the order of engine::Input: every input from
      // kWindDirection through kConditions, and every input from kSensors on. Inputs of the table
      // outside these ranges get no option here and are refused as unknown.
      const bool Taken = (Entry.input >= Input::kWindDirection && Entry.input <= Input::kConditions) ||
                         Entry.input >= Input::kSensors;
      // Two inputs of the table can share one option name. The linear search over the list built
      // so far keeps one entry per name, so splitArguments never sees a duplicate.
      if (!Taken ||
          std::any_of(List.begin(), List.end(), [&](const auto& O) { return O.name == Entry.option; }))
        continue;
      // Each option once (a shift's two inputs are one option); --pilot-sees-truth a flag.
      List.push_back({Entry.option, Entry.input != Input::kPilotSeesTruth});
    }
    return List;
  }();
  return Options;
}

// Whether Name is one of the sensors' options: the profile, a figure, or whether the
// pilot sees the truth.
bool IsSensorOption(std::string_view Name) {
  using engine::Input;
  // Uses the same kSensors bound as WindowOptions, so it matches exactly the sensor options that
  // were accepted there.
  for (const engine::RunInput& Entry : engine::kRunInputs)
    if (Entry.input >= Input::kSensors && Name == Entry.option) return true;
  return false;
}

}  // namespace

// Throws TCommandLineError at the first problem, whose message starts with the option's name. No
// partial result is returned.
TCommandLine ParseCommandLine(int argc, char** argv) {
  using engine::Input;
  using engine::runInput;
  TCommandLine Line;
  // Qt takes the program's name first. With argc 0 there is none, and the list holds only the
  // closing null pointer.
  if (argc > 0) Line.QtArguments.push_back(argv[0]);
  // std::min(argc, 1) skips argv[0] and still gives an empty range when argc is 0. Because of this
  // skip, an Argument's index counts from argv[1].
  const std::vector<std::string_view> Arguments(argv + std::min(argc, 1), argv + argc);
  for (const engine::Argument& Argument : engine::splitArguments(Arguments, WindowOptions())) {
    using Kind = engine::Argument::Kind;
    // A std::string copy of the name, so it can be joined with '+' into the error messages.
    const std::string Name(Argument.name);
    // What is not an option of ours ("-platform", "-display"...) is Qt's.
    if (Argument.kind == Kind::kPositional ||
        (Argument.kind == Kind::kUnknown && (Argument.text.size() < 3 || !Argument.text.starts_with("--")))) {
      // Qt gets the original argv pointer, at index + 1 because of the skip above. For "korvalen
      // -platform xcb", "-platform" (index 0) passes argv[1], and the positional "xcb" (index 1)
      // passes argv[2]. A bare "--" is shorter than 3, so it goes to Qt as well.
      Line.QtArguments.push_back(argv[Argument.index + 1]);
      continue;
    }
    // From here on every argument starts with "--": an unknown one, or a value given to an option
    // that takes none, is refused.
    if (Argument.kind == Kind::kUnknown || Argument.kind == Kind::kValueNotTaken)
      throw TCommandLineError("unknown option '" + Name + "'");
    // The conditions: each option, or a set of them from a file, read as korvalen-sim
    // reads them.
    if (Argument.kind == Kind::kOption) {
      // readConditionOption sets Condition only for a condition option. Its Problem counts only
      // then, so the problem text for any other option is ignored.
      bool Condition = false;
      const std::string Problem =
          engine::readConditionOption(Argument.name, Argument.value, Line.Conditions, Condition);
      if (Condition && !Problem.empty()) throw TCommandLineError(Name + ": " + Problem);
      // --conditions FILE also reads a whole set into the same Conditions. Options before it are
      // overwritten where the set names them, and options after it override it.
      if (Name == runInput(Input::kConditions).option && !Argument.value.empty()) {
        try {
          engine::readConditionSet(Argument.value, Line.Conditions);
        } catch (const engine::ConditionSetError& E) {
          throw TCommandLineError(Name + ": " + E.what());
        }
        // Marks --conditions as a condition option, even when readConditionOption did not, so it
        // takes the condition branch and the replay check.
        Condition = true;
      }
      if (Condition) {
        // Only the first condition option is kept, to name the option in the --replay conflict
        // message.
        if (Line.ConditionOption.empty()) Line.ConditionOption = Name;
        continue;
      }
    }
    // The sensors: a profile, each figure, and whether the pilot sees the truth, read
    // as korvalen-sim reads them; options after --sensors override its figures.
    if (IsSensorOption(Name)) {
      // A sensor option missing its value is refused here, before its reader sees an empty value.
      if (Argument.kind == Kind::kMissingValue) throw TCommandLineError(Name + ": missing value");
      bool Figure = false;
      const std::string Problem =
          engine::readSensorOption(Argument.name, Argument.value, Line.Sensors, Figure);
      if (Figure && !Problem.empty()) throw TCommandLineError(Name + ": " + Problem);
      // --sensors needs a profile name or a file. Its figures go into the same Sensors, so figure
      // options after it override them and figure options before it are overwritten.
      if (Name == runInput(Input::kSensors).option) {
        if (Argument.value.empty())
          throw TCommandLineError(Name + ": missing profile: ideal, typical, poor or a file");
        try {
          engine::readSensorProfile(Argument.value, Line.Sensors);
        } catch (const engine::SensorProfileError& E) {
          throw TCommandLineError(Name + ": " + E.what());
        }
      }
      // --pilot-sees-truth is a flag and has no value to read, so the bool is set here.
      if (Name == runInput(Input::kPilotSeesTruth).option) Line.Sensors.pilotSeesTruth = true;
      if (Line.SensorOption.empty()) Line.SensorOption = Name;
      continue;
    }
    // What remains are --task, --record, --replay, --pilot and the three flags. An empty value, as
    // in "--record=", is refused for each option except the flags.
    if (Argument.kind == Kind::kMissingValue ||
        (Argument.kind == Kind::kOption && Argument.value.empty() && Name != "--help" &&
         Name != "--version" && Name != "--overwrite"))
      throw TCommandLineError(Name + ": missing file name");
    if (Name == "--task") {
      // Read and checked as korvalen-sim reads it, with its messages.
      try {
        // The task goes into a fresh RunTask. It is stored only after setRunTask has accepted it
        // on a throwaway RunSettings, so Line.Task never holds a task that failed that check. A
        // repeated --task replaces the earlier one.
        auto Task = std::make_shared<engine::RunTask>();
        Task->task = engine::readTask(Argument.value);
        Task->name = Argument.value;
        engine::RunSettings Check;
        engine::setRunTask(Check, Task);
        Line.Task = std::move(Task);
      } catch (const engine::TaskError& E) {
        throw TCommandLineError(Name + ": " + E.what());
      }
      continue;
    }
    if (Name == "--help" || Name == "--version" || Name == "--overwrite") {
      (Name == "--help" ? Line.Help : Name == "--version" ? Line.Version : Line.Overwrite) = true;
      continue;
    }
    (Name == "--record"   ? Line.RecordPath
     : Name == "--replay" ? Line.ReplayPath
                          : Line.PilotPath) = Argument.value;
  }
  // The checks run in this order, so the first conflict found is the one reported. For example,
  // "--overwrite --record a --replay b" reports --record against --replay, not --overwrite.
  if (!Line.RecordPath.empty() && !Line.ReplayPath.empty())
    throw TCommandLineError("--record: cannot be used with --replay: a replay takes no input to the boat");
  if (Line.Overwrite && Line.RecordPath.empty())
    throw TCommandLineError("--overwrite: only goes with --record");
  if (!Line.ConditionOption.empty() && !Line.ReplayPath.empty())
    throw TCommandLineError(Line.ConditionOption +
                            ": cannot be used with --replay: a replay shows the log's rows");
  if (!Line.SensorOption.empty() && !Line.ReplayPath.empty())
    throw TCommandLineError(Line.SensorOption +
                            ": cannot be used with --replay: a replay shows the log's rows");
  if (Line.Task && !Line.ReplayPath.empty())
    throw TCommandLineError("--task: cannot be used with --replay: a replay shows the log's rows");
  if (!Line.PilotPath.empty() && !Line.ReplayPath.empty())
    throw TCommandLineError("--pilot: cannot be used with --replay: a replay shows the log's rows");
  // An empty PilotPath gives false, so without --pilot this check never fires.
  if (IsPythonPilot(Line.PilotPath) && !Line.RecordPath.empty())
    throw TCommandLineError(
        "--record: cannot be used with a pilot written in Python: korvalen-sim --replay plays only plug-ins");
  // Qt expects the list to end with a null pointer, as main's argv does.
  Line.QtArguments.push_back(nullptr);
  // QtArguments ends with its null pointer, so the count of real arguments for Qt is one less than
  // its size.
  return Line;
}

// The usage is built on each call, because the ranges and the pilots' folder are read at run time.
std::string UsageText() {
  using engine::Input;
  // Each range's text comes from the run-input table that the options come from, so the help shows
  // the same limits as that table.
  const auto Range = [](Input I) { return engine::rangeText(engine::runInput(I)); };
  // The raw string is cut open at four places to insert the installed pilots' folder and three
  // ranges. Each "R"(" after a '+' continues the text mid-sentence, with its indentation, so the
  // columns stay aligned.
  return R"(Usage: korvalen [--pilot FILE[:ARGS]] [CONDITIONS] [SENSORS] [--task FILE] [--record FILE [--overwrite] | --replay FILE.csv]
The Korvalen sailing boat, in real time, in a window.

  --record FILE      record every input that shapes the boat (each frame's wind
                     and random draw, each move of the target, each reset, each
                     simulation tick) into FILE; korvalen-sim --replay FILE
                     reproduces the session tick for tick (with --pilot, the
                     recording names the plug-in, its ARGS and the SHA-256 of
                     its file, and the replay needs the same --pilot; a pilot
                     written in Python is not recorded). FILE is created once
                     the window is up; an existing file is refused
  --overwrite        with --record: replace FILE if it exists
  --replay FILE.csv  play a korvalen-sim log (--csv) in the window in real
                     time: each simulation tick shows the next row; the wind
                     and target sliders show the logged values; Start plays it
                     again from its first row. The log is read as it plays, so
                     that a log of any length opens at once; its header and
                     first row are checked before the window opens, and a bad
                     row met later stops the replay there, the caption saying
                     which line and why. A log through a pipe plays once:
                     Start does not play it again. Lines end with LF or CRLF
  --pilot FILE[:ARGS]
                     steer the boat with a pilot in place of its own
                     autopilot: a plug-in, a shared library built against
                     korvalen/pilot.h, ARGS going to the plug-in; or, for a
                     FILE ending in .py, a pilot written in Python as
                     korvalen.run takes one, pilot(boat, time) answering
                     korvalen.Setpoints or korvalen.Rates, which the script
                     defines as `pilot`, or as `make_pilot(ARGS)` that makes
                     one (it runs in /usr/bin/python3, what it prints going to
                     standard error; the window does not wait for it: a tick
                     that comes before its last answer is lost, and an answer
                     awaited over a second is said in the caption). The
                     caption names the pilot. Start (and
                     the focus entering the speed or x read-out) resets the
                     boat with a new instance of the pilot. A pilot that fails
                     as it steers (an answer of no meaning, an exception, its
                     process ending) stops: the boat holds and the caption
                     says why, until Start. A plug-in that does not load, or
                     refuses its ARGS, and a script that fails to make its
                     first pilot, are refused before the window opens. A
                     FILE without '/' or ".so" that is no file here is an
                     installed pilot: )" +
         engine::installedPilotsFolder() + R"(/FILE.so
                     (--pilot hold-pilot).
                     The read-outs show the boat, not the pilot: cap and q
                     show what the pilot wrote into the boat, and keep the
                     new boat's values (30 and 3) when it writes none; w1 and
                     w2 show the setpoints that the last tick stepped towards.
                     The interface is /usr/include/korvalen/pilot.h; how to
                     write, build and check a pilot (korvalen-sim
                     --check-pilot) is in
                     /usr/share/doc/korvalen/examples/pilots/README.md

Conditions (docs/conditions.md; with none, the wind comes from the north over
still water). The view's wind arrow and flag turn with the wind, and a dark
blue arrow on the water at the boat shows the current (its length: how far it
carries the boat in 100 s). A recording holds them, and korvalen-sim --replay sails in them:
  --wind-direction DEG
                     where the wind comes from, degrees clockwise from north,
                     )" +
         Range(Input::kWindDirection) + R"( (default 0: blowing towards -y)
  --wind-direction-shift SIGMA_DEG,TAU_S
                     shifts of the direction around it: an Ornstein-Uhlenbeck
                     process of standard deviation SIGMA_DEG and time constant
                     TAU_S, drawn before each simulation tick
  --wind-speed-shift SIGMA,TAU_S
                     shifts of the wind speed around the V slider's, the same
                     kind of process, in m/s: the frames write the shifted
                     speed into V, never below 0, and the gusts act on it
  --current X,Y      a uniform current in m/s towards east and north, each
                     )" +
         Range(Input::kCurrentX) + R"(, added to the boat's velocity
  --seed N           the shifts' own random numbers (default 0), keyed by N,
                     never the window's sequence
  --conditions FILE  a condition set: one condition a line, an option's name
                     without "--" and its value ("current 0.15,0"); options
                     after it override it

Sensors (docs/sensors.md; with none, the pilot sees the boat's exact state). The
view marks the GPS's latest fix with a small magenta cross and pin on the water,
so that its noise and its lag show beside the boat. A recording holds the
sensors' figures, and korvalen-sim --replay reads the same readings:
  --sensors PROFILE  the sensors between the boat and the pilot: ideal (the
                     default: the truth), typical (a GPS at 5 Hz within
                     1.7 m), poor (a cheap GPS at 1 Hz, a compass near
                     steel), or a file of one figure a line, an option's name
                     below without "--" and its value. Their noise draws
                     from --seed, in streams of their own, never the window's
                     sequence
  --gps-rate HZ, --gps-noise M, --gps-lag S, --gps-glitch P,SIZE,
  --compass-noise DEG, --compass-bias DEG, --gyro-noise DEG_S,
  --speed-noise M_S, --vane-noise DEG, --anemometer-noise M_S, --heel-noise DEG
                     each figure, as korvalen-sim takes it (the GPS's rate
                     )" +
         Range(Input::kGpsRate) + R"(); options after --sensors override
                     its figures
  --pilot-sees-truth under a profile, give the pilot the boat's exact state
                     besides the readings, for analysis
  Under a profile other than ideal, the boat's own autopilot steers its
  guidance from the GPS's fixes, a plug-in or a pilot written in Python sees
  the readings and NaN in place of the motion state, the wind and the current,
  and a plug-in of version 1 is refused. The read-outs show the boat, not the
  readings

Task (docs/tasks.md):
  --task FILE        sail a task, the JSON file that korvalen-sim --task takes,
                     its points in metres: the task sets the target, which the
                     target sliders then show and no longer set. A course's
                     target moves to the next mark once the boat is within its
                     radius; Start begins the task again. The view draws the
                     marks (the next one yellow and tall, those reached grey),
                     an area's cells (those the boat has been in filled) or a
                     station keeping's circle or box. A recording holds the
                     task, and korvalen-sim --replay sails and scores it

  --help             this help
  --version          the program's version

Exit status: 0 when the window is closed; 1 no display to open it on (or no
platform plugin of Qt for it), or another program destroyed it; 2 bad options or
files (the window does not open).
)";
}

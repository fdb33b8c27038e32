#pragma once

// The program's command line. Without arguments the program is the plain window.
//
//   korvalen --record FILE      records every input that shapes the boat into FILE
//                               (--overwrite: even if FILE exists)
//   korvalen --replay FILE.csv  plays a korvalen-sim log in the window in real time
//   korvalen --pilot FILE[:ARGS]  steers the boat with a pilot plug-in, or with a
//                               pilot written in Python (FILE.py)
//   korvalen --wind-direction DEG, --wind-direction-shift SIGMA_DEG,TAU_S,
//            --wind-speed-shift SIGMA,TAU_S, --current X,Y, --seed N,
//            --conditions FILE  the conditions the boat sails in (docs/conditions.md)
//   korvalen --task FILE        sails the task of a task file (docs/tasks.md)
//   korvalen --sensors PROFILE, --gps-noise M..., --pilot-sees-truth
//                               the sensors between the boat and its pilot
//                               (docs/sensors.md); the view marks the GPS's fix
//
// Arguments that do not start with "--" are left to Qt (-platform, -display...).

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Conditions.h"
#include "engine/RunTask.h"
#include "engine/Sensors.h"

/// A command line that the program refuses; the message names the option.
class TCommandLineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TCommandLine {
  std::string RecordPath;  ///< --record FILE; empty: no recording
  bool Overwrite = false;  ///< --overwrite: --record may replace an existing file
  std::string ReplayPath;  ///< --replay FILE.csv; empty: the boat is simulated
  std::string PilotPath;   ///< --pilot FILE[:ARGS]; empty: the boat's own autopilot
  /// The conditions, from their options and condition sets in the order given; the
  /// defaults, as without arguments: the north wind over still water.
  engine::ConditionSettings Conditions;
  /// The first condition's option given, for the messages; empty: none.
  std::string ConditionOption;
  /// The sensors, from --sensors PROFILE and each figure's option in the order given,
  /// and --pilot-sees-truth; the ideal ones, as without arguments: none.
  engine::SensorSettings Sensors;
  /// The first sensors' option given, for the messages; empty: none.
  std::string SensorOption;
  /// --task FILE: the task the boat sails, read and checked as korvalen-sim reads it
  /// (in metres, its points within a target's range); null: the target sliders' target.
  std::shared_ptr<const engine::RunTask> Task;
  bool Help = false;     ///< --help: print the usage and nothing else
  bool Version = false;  ///< --version: print the version and nothing else
  /// The arguments for Qt: the program's name and every argument not ours.
  std::vector<char*> QtArguments;
};

/// Reads the arguments, GNU style ("--name value" or "--name=value"). Throws
/// TCommandLineError.
TCommandLine ParseCommandLine(int argc, char** argv);

/// Whether --pilot's FILE[:ARGS] names a pilot written in Python: FILE ends in ".py".
bool IsPythonPilot(std::string_view FileAndArgs);

/// The text of --help.
std::string UsageText();

#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/RunSettings.h"
#include "engine/WindSweep.h"
#include "sim/RunFiles.h"

namespace engine {
struct Recording;
class PilotPlugin;
}  // namespace engine

namespace sim {

/// A malformed, out-of-range or conflicting option; the message names the option.
class OptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// What the command line asks for.
struct Options {
  engine::RunSettings run;      ///< The run, or the base of every run of a sweep
  RunOutputs outputs;           ///< Files of a single run
  bool sweep = false;           ///< --sweep-wind or --sweep given: many runs and a table
  engine::WindSweep windSweep;  ///< Wind speeds, grid, runs, workers and shard of the sweep
  std::string resultsPath;      ///< --results: the sweep's results file (SweepResults.h); empty: none
  std::string reportPath;       ///< --report: a sweep's comparison page (HTML); empty: none
  /// Every --pilot in the order given, null for "builtin", the boat's own autopilot;
  /// run.pilot is the first. Empty without --pilot.
  std::vector<std::shared_ptr<const engine::PilotPlugin>> pilots;
  /// The arguments, without the program's name: the command that makes a report again.
  std::vector<std::string> args;
  bool help = false;     ///< --help given: print the help and nothing else
  bool version = false;  ///< --version given: print the version and nothing else
  /// --replay given: the desktop program's recording to play instead of a run.
  std::shared_ptr<const engine::Recording> replay;
  /// --check-pilot given: run.pilot is checked for state kept outside its instances,
  /// in place of a run.
  bool checkPilot = false;
};

/// Reads the arguments (without the program's name), GNU style: "--name value" or
/// "--name=value". Checks every value and every combination before anything runs;
/// output names are compared as files, on the file system (see sameOutputFile). The
/// pilot plug-in is loaded last, once the whole command line is known to be good.
/// Throws OptionError.
Options parseOptions(const std::vector<std::string>& args);

/// What `korvalen-sim merge` is asked for.
struct MergeOptions {
  std::vector<std::string> inputs;  ///< The shards' results files
  std::string resultsPath;          ///< --results: the combined results file; empty: none
  bool help = false;                ///< --help given
};

/// Reads the arguments after "merge": results files, and --results FILE. Throws
/// OptionError.
MergeOptions parseMergeOptions(const std::vector<std::string>& args);

/// The text of --help: every option with its default, and what the figures mean.
std::string helpText();

}  // namespace sim

#pragma once

// korvalen-sim score: GPS tracks, or any tracks, scored against a task file by the
// engine's scorers, as a table and an optional results file.

#include <string>
#include <vector>

namespace sim {

/// What `korvalen-sim score` is asked for.
struct ScoreOptions {
  std::string taskPath;             ///< --task: the task file
  std::string resultsPath;          ///< --results: the results file ("-": standard output); empty: none
  std::vector<std::string> tracks;  ///< The tracks' CSV files, in the order they are scored
  bool help = false;                ///< --help given
};

/// Reads the arguments after "score". Throws OptionError.
ScoreOptions parseScoreOptions(const std::vector<std::string>& args);

/// The text of `korvalen-sim score --help`.
std::string scoreHelpText();

/// korvalen-sim score with the arguments after "score": the exit status. A bad option,
/// task or track is one line on standard error and status 2.
int scoreCommand(const std::vector<std::string>& args);

}  // namespace sim

#pragma once

// korvalen-sim compare: the results files of several pilots' sweeps, compared as one
// table of pilots x wind speeds, with an optional plot (SVG) and page (HTML).

#include <string>
#include <vector>

#include "engine/SweepResults.h"

namespace sim {

/// What `korvalen-sim compare` is asked for.
struct CompareOptions {
  std::string svgPath;               ///< --svg: the plot; empty: none
  std::string reportPath;            ///< --report: the HTML page; empty: none
  std::vector<std::string> results;  ///< The results files, the first pilot's first
  bool help = false;                 ///< --help given
};

/// Reads the arguments after "compare". Throws OptionError.
CompareOptions parseCompareOptions(const std::vector<std::string>& args);

/// The text of `korvalen-sim compare --help`.
std::string compareHelpText();

/// The command line that makes the same page again, each argument quoted for a shell.
std::string compareCommandLine(const std::vector<std::string>& args);

/// korvalen-sim with the given arguments, each quoted for a shell.
std::string commandLine(const std::vector<std::string>& args);

/// The results files' sweeps, every pilot's of a file of several, with the file's
/// name for each. Throws engine::MergeError.
void readComparedFiles(const std::vector<std::string>& paths, std::vector<engine::SweepResults>& files,
                       std::vector<std::string>& names);

/// korvalen-sim compare with the arguments after "compare": the exit status. A bad
/// option or results file is one line on standard error and status 2.
int compareCommand(const std::vector<std::string>& args);

}  // namespace sim

// korvalen-sim: the Korvalen boat without a window, faster than real time, with a
// station-keeping summary, a log of every tick, a plot of the track and sweeps over
// the wind. `korvalen-sim --help` tells the options.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/PilotCheck.h"
#include "engine/QuotedText.h"
#include "engine/Recording.h"
#include "engine/SweepResults.h"
#include "engine/WindSweep.h"
#include "sim/Compare.h"
#include "sim/Interruption.h"
#include "sim/Options.h"
#include "sim/OutputNames.h"
#include "sim/ProgressBar.h"
#include "sim/RunFiles.h"
#include "sim/Score.h"

namespace {

// Exit statuses besides 0; SIGINT, SIGTERM and SIGHUP end the program with 128 + signal.
constexpr int kExitFailure = 1;
constexpr int kExitBadOptions = 2;

// Writes all of `text` to standard output; says so and returns false if it could not
// (a full disk, a closed pipe), so that a lost summary never looks like success.
bool print(const std::string& text) {
  if (sim::writeAll(stdout, text)) return true;
  std::fputs("korvalen-sim: cannot write to standard output\n", stderr);
  return false;
}

// Where a sweep's table goes: standard output, unless the results file goes there.
std::FILE* tableStream(const std::string& resultsPath) {
  return resultsPath == sim::kStandardOutputName ? stderr : stdout;
}

// Writes the table; false if it could not be written whole.
bool printTable(const std::string& table, const std::string& resultsPath) {
  std::FILE* const stream = tableStream(resultsPath);
  if (stream == stdout) return print(table);
  return sim::writeAll(stream, table);
}

// The results file of the runs, named once it is whole.
void writeResultsFile(engine::AtomicFile& file, const engine::RunSettings& base,
                      const engine::WindSweep& sweep, const std::vector<engine::SweepRunResult>& results,
                      bool pilotLinesUnchecked = false) {
  engine::writeResults(
      base, sweep, results, [&](const std::string& piece) { file.write(piece); }, pilotLinesUnchecked);
  engine::commitAll({&file});
}

// The name of an interruption, as the table of an interrupted sweep says it.
std::string signalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal);
  }
}

// The sweep, its results file and its table. An interruption stops the workers: the
// table of the runs that finished is printed, marked as such, no results file is
// written, and the status is 128 + signal.
int sweep(const sim::Options& options, bool terminal) {
  // Created first, so that a results file that cannot be written fails before the work.
  std::unique_ptr<engine::AtomicFile> resultsFile;
  if (!options.resultsPath.empty()) resultsFile = sim::openOutput(options.resultsPath);

  engine::SweepOutcome outcome;
  int interruption = 0;
  {
    // The workers stop at an interruption; the bar shows the runs finished.
    const sim::InterruptionsRecorded recorded;
    std::optional<sim::ProgressBar> progress;
    if (terminal)
      progress.emplace(options.windSweep.shard.end(options.windSweep.totalRuns()) -
                           options.windSweep.shard.begin(options.windSweep.totalRuns()),
                       "runs");
    engine::RunControl control;
    control.stopRequested = [] { return sim::recordedInterruption() != 0; };
    if (progress) control.onProgress = [&](const engine::Progress& p) { progress->update(p.done); };
    outcome = engine::runSweep(options.run, options.windSweep, control);
    progress.reset();
    interruption = sim::recordedInterruption();
  }
  if (interruption != 0) {
    resultsFile.reset();
    printTable(engine::sweepTable(options.run, options.windSweep, outcome.results, signalName(interruption)),
               options.resultsPath);
    return 128 + interruption;
  }
  if (resultsFile) writeResultsFile(*resultsFile, options.run, options.windSweep, outcome.results);
  return printTable(engine::sweepTable(options.run, options.windSweep, outcome.results), options.resultsPath)
             ? 0
             : kExitFailure;
}

// korvalen-sim merge: the shards' results files put together.
int merge(const sim::MergeOptions& options) {
  std::vector<engine::SweepResults> files;
  for (const std::string& path : options.inputs) files.push_back(engine::readResults(path));
  const engine::SweepResults whole = engine::mergeResults(files, options.inputs);
  // A file of korvalen-sim 0.2.0 names its pilot outside its CRC-32: merged, and said.
  for (std::size_t i = 0; i < files.size(); ++i)
    if (files[i].pilotLinesUnchecked)
      std::fprintf(stderr,
                   "korvalen-sim merge: %s: its pilot lines are outside its CRC-32 (korvalen-sim 0.2.0 wrote "
                   "it): nothing vouches for the pilot it names%s\n",
                   engine::quotedWhole(options.inputs[i]).c_str(),
                   options.resultsPath.empty() ? "" : ", nor in the merged file");
  if (!options.resultsPath.empty()) {
    const auto resultsFile = sim::openOutput(options.resultsPath);
    writeResultsFile(*resultsFile, whole.base, whole.sweep, whole.results, whole.pilotLinesUnchecked);
  }
  return printTable(engine::sweepTable(whole.base, whole.sweep, whole.results), options.resultsPath)
             ? 0
             : kExitFailure;
}

// korvalen-sim --check-pilot: whether the plug-in keeps to its instances; status 1
// when it does not.
int checkPilot(const sim::Options& options) {
  const engine::PilotCheck check = engine::checkPilot(options.run);
  if (!print(check.text(options.run))) return kExitFailure;
  return check.deterministic ? 0 : kExitFailure;
}

int run(const sim::Options& options) {
  const bool terminal = isatty(STDERR_FILENO) == 1;
  if (options.checkPilot) return checkPilot(options);
  if (options.sweep) return sweep(options, terminal);
  std::string out;
  if (options.replay) {
    if (options.replay->unfinishedLastLine)
      std::fprintf(stderr, "korvalen-sim: %s: the last line was cut short and is left out\n",
                   options.replay->path.c_str());
    if (options.replay->pilotLinesUnchecked)
      std::fprintf(stderr,
                   "korvalen-sim: %s: a recording of version 1 (korvalen 0.2.0) names its pilot without a "
                   "CRC-32: nothing vouches for the pilot it names\n",
                   engine::quotedWhole(options.replay->path).c_str());
    const auto summary = sim::replayToFiles(*options.replay, options.run.pilot, options.outputs, terminal);
    if (options.outputs.csvPath.empty() && options.outputs.svgPath.empty()) out = summary.text();
  } else {
    const auto summary = sim::runToFiles(options.run, options.outputs, terminal);
    if (options.outputs.csvPath.empty() && options.outputs.svgPath.empty()) out = summary.text();
  }
  return print(out) ? 0 : kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "score")
    return sim::scoreCommand(std::vector<std::string>(argv + 2, argv + argc));
  if (argc > 1 && std::string(argv[1]) == "compare")
    return sim::compareCommand(std::vector<std::string>(argv + 2, argv + argc));
  if (argc > 1 && std::string(argv[1]) == "merge") {
    sim::MergeOptions options;
    try {
      options = sim::parseMergeOptions(std::vector<std::string>(argv + 2, argv + argc));
    } catch (const sim::OptionError& error) {
      std::fprintf(stderr, "korvalen-sim %s; see korvalen-sim --help\n", error.what());
      return kExitBadOptions;
    }
    if (options.help) return print(sim::helpText()) ? 0 : kExitFailure;
    sim::installInterruptionHandler();
    try {
      return merge(options);
    } catch (const engine::MergeError& error) {
      std::fprintf(stderr, "korvalen-sim merge: %s\n", error.what());
      return kExitBadOptions;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "korvalen-sim merge: %s\n", error.what());
      return kExitFailure;
    }
  }

  // A pilot plug-in that crashes, as it is loaded or later, is named.
  sim::installCrashHandler();
  sim::Options options;
  try {
    options = sim::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const sim::OptionError& error) {
    std::fprintf(stderr, "korvalen-sim: %s; see korvalen-sim --help\n", error.what());
    return kExitBadOptions;
  }
  if (options.help) return print(sim::helpText()) ? 0 : kExitFailure;
  if (options.version) return print("korvalen-sim " KORVALEN_VERSION "\n") ? 0 : kExitFailure;

  sim::installInterruptionHandler();
  try {
    return run(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "korvalen-sim: %s\n", error.what());
    return kExitFailure;
  }
}

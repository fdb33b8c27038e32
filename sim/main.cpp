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

#include "engine/Comparison.h"
#include "engine/ComparisonReport.h"
#include "engine/PilotCheck.h"
#include "engine/PilotPlugin.h"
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

// The table of a sweep of several pilots: each pilot's, then for a whole sweep the
// pilots compared.
std::string pilotsTable(const std::vector<engine::SweepResults>& sweeps) {
  std::string table;
  for (const engine::SweepResults& s : sweeps) {
    if (!s.base.pilot) table += "pilot: builtin, the boat's own autopilot\n";
    table += engine::sweepTable(s.base, s.sweep, s.results) + "\n";
  }
  if (sweeps.front().sweep.shard.count == 1)
    table += engine::comparisonTable(engine::compareResults(sweeps, std::vector<std::string>(sweeps.size())));
  return table;
}

// The comparison's plot and page of a whole sweep's pilots, written into their files.
// `source` names the runs' file on the page.
void writePictures(const std::vector<engine::SweepResults>& sweeps, engine::AtomicFile* svg,
                   engine::AtomicFile* report, const std::string& command, const std::string& source) {
  if (!svg && !report) return;
  const engine::Comparison comparison =
      engine::compareResults(sweeps, std::vector<std::string>(sweeps.size(), source));
  if (svg) svg->write(engine::comparisonSvg(comparison));
  if (report) report->write(engine::comparisonReport(comparison, command));
}

// The sweep, its results file and its table, for each pilot in turn. An interruption
// stops the workers: the table of the runs that finished is printed, marked as such,
// no file is written, and the status is 128 + signal.
int sweep(const sim::Options& options, bool terminal) {
  // Created first, so that an output that cannot be written fails before the work.
  std::unique_ptr<engine::AtomicFile> resultsFile, svgFile, reportFile;
  if (!options.resultsPath.empty()) resultsFile = sim::openOutput(options.resultsPath);
  if (!options.outputs.svgPath.empty()) svgFile = sim::openOutput(options.outputs.svgPath);
  if (!options.reportPath.empty()) reportFile = sim::openOutput(options.reportPath);

  // The pilots: those given, or the boat's own autopilot.
  std::vector<std::shared_ptr<const engine::PilotPlugin>> pilots = options.pilots;
  if (pilots.empty()) pilots.push_back(options.run.pilot);
  const std::int64_t shardRuns = options.windSweep.shard.end(options.windSweep.totalRuns()) -
                                 options.windSweep.shard.begin(options.windSweep.totalRuns());

  std::vector<engine::SweepResults> sweeps;
  int interruption = 0;
  {
    // The workers stop at an interruption; the bar shows the runs finished, every pilot's.
    const sim::InterruptionsRecorded recorded;
    std::optional<sim::ProgressBar> progress;
    if (terminal) progress.emplace(shardRuns * std::int64_t(pilots.size()), "runs");
    for (std::size_t k = 0; k < pilots.size() && interruption == 0; ++k) {
      engine::SweepResults& s = sweeps.emplace_back();
      s.base = options.run;
      s.base.pilot = pilots[k];
      s.sweep = options.windSweep;
      engine::RunControl control;
      control.stopRequested = [] { return sim::recordedInterruption() != 0; };
      const std::int64_t before = shardRuns * std::int64_t(k);
      if (progress)
        control.onProgress = [&](const engine::Progress& p) { progress->update(before + p.done); };
      s.results = engine::runSweep(s.base, s.sweep, control).results;
      interruption = sim::recordedInterruption();
    }
    progress.reset();
  }
  if (interruption != 0) {
    resultsFile.reset();
    svgFile.reset();
    reportFile.reset();
    std::string table;
    for (std::size_t k = 0; k < sweeps.size(); ++k) {
      const engine::SweepResults& s = sweeps[k];
      if (pilots.size() > 1 && !s.base.pilot) table += "pilot: builtin, the boat's own autopilot\n";
      table += engine::sweepTable(s.base, s.sweep, s.results,
                                  k + 1 == sweeps.size() ? signalName(interruption) : "");
    }
    printTable(table, options.resultsPath);
    return 128 + interruption;
  }
  if (resultsFile)
    for (const engine::SweepResults& s : sweeps)
      engine::writeResults(s.base, s.sweep, s.results,
                           [&](const std::string& piece) { resultsFile->write(piece); });
  writePictures(sweeps, svgFile.get(), reportFile.get(), sim::commandLine(options.args),
                options.resultsPath.empty() ? "this sweep's runs" : options.resultsPath);
  std::vector<engine::AtomicFile*> outputs;
  for (auto* file : {resultsFile.get(), svgFile.get(), reportFile.get()})
    if (file) outputs.push_back(file);
  if (!outputs.empty()) engine::commitAll(outputs);
  const std::string table = sweeps.size() == 1
                                ? engine::sweepTable(sweeps[0].base, sweeps[0].sweep, sweeps[0].results)
                                : pilotsTable(sweeps);
  return printTable(table, options.resultsPath) ? 0 : kExitFailure;
}

// korvalen-sim merge: the shards' results files put together.
int merge(const sim::MergeOptions& options) {
  std::vector<std::vector<engine::SweepResults>> files;
  for (const std::string& path : options.inputs) files.push_back(engine::readResultsSections(path));
  const std::vector<engine::SweepResults> wholes = engine::mergeResultsSections(files, options.inputs);
  // Several pilots: every pilot's whole sweep, and its table.
  if (wholes.size() > 1) {
    if (!options.resultsPath.empty()) {
      const auto resultsFile = sim::openOutput(options.resultsPath);
      for (const engine::SweepResults& s : wholes)
        engine::writeResults(s.base, s.sweep, s.results,
                             [&](const std::string& piece) { resultsFile->write(piece); });
      engine::commitAll({resultsFile.get()});
    }
    return printTable(pilotsTable(wholes), options.resultsPath) ? 0 : kExitFailure;
  }
  const engine::SweepResults& whole = wholes.front();
  // A file of korvalen-sim 0.2.0 names its pilot outside its CRC-32: merged, and said.
  for (std::size_t i = 0; i < files.size(); ++i)
    if (files[i].front().pilotLinesUnchecked)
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

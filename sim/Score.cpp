/*
 * Runs the score command. parseScoreOptions turns the arguments into a task, tracks and an
 * optional results name, and refuses a results name that would replace an input or share standard
 * output with the table. scoreCommand then reads the task before the tracks, because tracks are
 * read in the task's plane. It has the engine score them, commits the results file, and writes the
 * aligned table last. Bad input ends with status 2, and later failures with status 1.
 */
#include "sim/Score.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/AtomicFile.h"
#include "engine/NumberText.h"
#include "engine/OptionParser.h"
#include "engine/QuotedText.h"
#include "engine/TextTable.h"
#include "engine/TrackScore.h"
#include "sim/Options.h"
#include "sim/OutputNames.h"

namespace sim {

namespace {

// Exit statuses besides 0, as korvalen-sim's own.
constexpr int kExitFailure = 1;
constexpr int kExitBadInput = 2;

// The table of scores: a heading that says what the score is, then one row per
// track, its columns aligned.
std::string scoreTable(const engine::Task& task, const std::vector<engine::Track>& tracks,
                       const std::vector<engine::TrackScore>& scores) {
  // The task decides the extra columns, and the heading and every row share them, so their counts
  // match.
  const std::vector<engine::ScoreColumn> columns = engine::scoreColumns(task);
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> heading{"track", "score"};
  for (const engine::ScoreColumn& column : columns) heading.push_back(column.name);
  heading.push_back("reason");
  rows.push_back(heading);
  // A missing value, as in a void attempt, shows as "-" rather than a number.
  const auto text = [](const std::optional<double>& value, int decimals) {
    return value ? engine::fixed(*value, decimals) : std::string("-");
  };
  // scores and their values are indexed like tracks and columns, so scoreTracks must give one
  // score per track and one value per column.
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    std::vector<std::string> row{tracks[i].name, text(scores[i].score, 2)};
    for (std::size_t c = 0; c < columns.size(); ++c)
      row.push_back(text(scores[i].values[c], columns[c].decimals));
    row.push_back(scores[i].reason);
    rows.push_back(row);
  }
  return engine::scoreMeaning(task) + "\n" + engine::alignedColumns(rows);
}

}  // namespace

ScoreOptions parseScoreOptions(const std::vector<std::string>& args) {
  ScoreOptions options;
  static constexpr engine::OptionSpec kScoreOptions[] = {{"--help", false, "-h"}, {"--task"}, {"--results"}};
  const std::vector<std::string_view> words(args.begin(), args.end());
  for (const engine::Argument& argument : engine::splitArguments(words, kScoreOptions, true)) {
    using Kind = engine::Argument::Kind;
    const std::string name(argument.name);
    switch (argument.kind) {
      case Kind::kPositional:
        // Positional words are the tracks, kept in the order given.
        options.tracks.push_back(argument.value);
        continue;
      case Kind::kMissingValue:
        throw OptionError("score: " + name + ": missing value");
      case Kind::kUnknown:
      // An option given a value it does not take is reported like an unknown one.
      case Kind::kValueNotTaken:
        throw OptionError("score: unknown option " + engine::quoted(argument.text));
      case Kind::kOption:
        break;
    }
    if (name == "--help") {
      options.help = true;
      continue;
    }
    // Only --task and --results reach this point, so any other name is --results; a repeated
    // option keeps its last value.
    if (argument.value.empty()) throw OptionError("score: " + name + ": missing file name");
    (name == "--task" ? options.taskPath : options.resultsPath) = argument.value;
  }
  // With --help the other checks are skipped, so "score --help" alone succeeds.
  if (options.help) return options;
  if (options.taskPath.empty()) throw OptionError("score: no task given (--task FILE)");
  if (options.tracks.empty()) throw OptionError("score: no track given");
  // The results never replace a file the scores are made of.
  const std::string& results = options.resultsPath;
  // "-" itself is allowed. A name is refused when it reaches the file that standard output is
  // redirected to, because the table would land in that file too.
  if (!results.empty() && results != kStandardOutputName && sameOutputFile(results, kStandardOutputName))
    throw OptionError("score: --results: " + engine::quoted(results) +
                      " is the same file as standard output, which takes the table");
  if (!results.empty()) {
    // The task file is checked as well as each track.
    std::vector<std::string> inputs = options.tracks;
    inputs.push_back(options.taskPath);
    for (const std::string& input : inputs)
      if (replacesInput(results, input))
        throw OptionError("score: --results: " + engine::quoted(results) + " is the same file as " +
                          engine::quoted(input) + ", which the scores read");
  }
  return options;
}

std::string scoreHelpText() {
  return "Usage: korvalen-sim score --task TASK [--results FILE] TRACK...\n"
         "Scores each track against the task, as the competitions score them.\n"
         "\n"
         "  --task TASK      the task: a JSON file, station keeping with its rule\n"
         "                   (wrsc2019, wrsc-95, mean-distance, sailbot-box), a course or\n"
         "                   an area to scan\n"
         "  --results FILE   also writes the scores as CSV: track,score, the task's\n"
         "                   columns, reason (\"-\": standard output, the table then goes\n"
         "                   to standard error)\n"
         "  TRACK            a CSV file: time, latitude, longitude (or x, y in metres for\n"
         "                   a task in metres), other columns ignored, a header optional;\n"
         "                   the time as YYYY-MM-DDTHH:MM:SSZ, YYYY-MM-DD HH:MM:SS (UTC)\n"
         "                   or seconds. The tracks of an area are one heat.\n"
         "\n"
         "A void attempt has no score and says why. Exit status 2 for a bad option, task\n"
         "or track.\n";
}

int scoreCommand(const std::vector<std::string>& args) {
  ScoreOptions options;
  engine::Task task;
  std::vector<engine::Track> tracks;
  try {
    options = parseScoreOptions(args);
    // A help text that cannot be written exits with status 1.
    if (options.help) return writeAll(stdout, scoreHelpText()) ? 0 : kExitFailure;
    task = engine::readTask(options.taskPath);
    for (const std::string& path : options.tracks) tracks.push_back(engine::readTrack(path, task.plane));
  } catch (const OptionError& error) {
    std::fprintf(stderr, "korvalen-sim %s; see korvalen-sim score --help\n", error.what());
    return kExitBadInput;
  } catch (const engine::TaskError& error) {
    std::fprintf(stderr, "korvalen-sim score: %s\n", error.what());
    return kExitBadInput;
  } catch (const engine::TrackError& error) {
    std::fprintf(stderr, "korvalen-sim score: %s\n", error.what());
    return kExitBadInput;
  }
  // From here on the inputs are good, so any failure, including one writing the results, is status
  // 1.
  try {
    const std::vector<engine::TrackScore> scores = engine::scoreTracks(task, tracks);
    std::FILE* tableStream = stdout;
    if (!options.resultsPath.empty()) {
      // The results are committed before the table is written; if they fail, the exception skips
      // the table.
      const std::unique_ptr<engine::AtomicFile> results = openOutput(options.resultsPath);
      results->write(engine::scoreResults(task, tracks, scores));
      engine::commitAll({results.get()});
      // With the results on standard output, the table moves to standard error so that the CSV
      // stays alone.
      if (options.resultsPath == kStandardOutputName) tableStream = stderr;
    }
    if (writeAll(tableStream, scoreTable(task, tracks, scores))) return 0;
    std::fputs("korvalen-sim score: cannot write the table\n", stderr);
    return kExitFailure;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "korvalen-sim score: %s\n", error.what());
    return kExitFailure;
  }
}

}  // namespace sim

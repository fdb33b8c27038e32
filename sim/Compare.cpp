/*
 * Runs the compare subcommand in two stages. parseCompareOptions turns the arguments into
 * CompareOptions and refuses outputs that would land on standard output, on a results file or on
 * each other. readComparedFiles loads every sweep section of each results file. compareCommand
 * then builds the comparison, writes the optional SVG and HTML page as atomic files, commits them
 * together and prints the table on standard output. Option and merge errors give status 2 and any
 * later failure status 1; commandLine and shellQuoted rebuild a shell-readable command for the
 * page.
 */
#include "sim/Compare.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/AtomicFile.h"
#include "engine/Comparison.h"
#include "engine/ComparisonReport.h"
#include "engine/OptionParser.h"
#include "engine/QuotedText.h"
#include "engine/SweepResults.h"
#include "sim/Options.h"
#include "sim/OutputNames.h"

namespace sim {

namespace {

// Exit statuses besides 0, as korvalen-sim's own.
constexpr int kExitFailure = 1;
constexpr int kExitBadInput = 2;

// The argument as a POSIX shell reads it back: bare when it holds only safe
// characters, else in single quotes.
std::string shellQuoted(const std::string& arg) {
  // The bare form needs a non-empty argument: an empty one must come out as '' or the shell would
  // drop it, and "a b" becomes 'a b'.
  const bool bare = !arg.empty() && arg.find_first_not_of(
                                        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                        "0123456789_-+=.,/:@%") == std::string::npos;
  if (bare) return arg;
  std::string out = "'";
  // A single quote cannot appear inside single quotes, so it closes them, adds an escaped quote
  // and reopens: it's becomes 'it'\''s'.
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

CompareOptions parseCompareOptions(const std::vector<std::string>& args) {
  CompareOptions options;
  static constexpr engine::OptionSpec kCompareOptions[] = {{"--help", false, "-h"}, {"--svg"}, {"--report"}};
  const std::vector<std::string_view> words(args.begin(), args.end());
  for (const engine::Argument& argument : engine::splitArguments(words, kCompareOptions, true)) {
    using Kind = engine::Argument::Kind;
    const std::string name(argument.name);
    switch (argument.kind) {
      case Kind::kPositional:
        // Results are files: standard input holds none.
        if (argument.text == "-")
          throw OptionError("compare: unknown option " + engine::quoted(argument.text));
        options.results.push_back(argument.value);
        continue;
      case Kind::kMissingValue:
        throw OptionError("compare: " + name + ": missing value");
      case Kind::kUnknown:
      case Kind::kValueNotTaken:
        throw OptionError("compare: unknown option " + engine::quoted(argument.text));
      case Kind::kOption:
        break;
    }
    if (name == "--help") {
      options.help = true;
      continue;
    }
    // An empty value such as --svg= is refused here rather than failing later at open; a repeated
    // --svg or --report keeps the last value, since each one overwrites.
    if (argument.value.empty()) throw OptionError("compare: " + name + ": missing file name");
    (name == "--svg" ? options.svgPath : options.reportPath) = argument.value;
  }
  // With --help neither the results nor the outputs are checked, so compare --help alone succeeds.
  if (options.help) return options;
  if (options.results.empty()) throw OptionError("compare: no results file given");
  // The outputs never replace a file they are made of, nor each other.
  for (const std::string* output : {&options.svgPath, &options.reportPath}) {
    if (output->empty()) continue;
    // Both the literal "-" and any name that reaches the same file as standard output are refused,
    // because the table is written there.
    if (*output == kStandardOutputName || sameOutputFile(*output, kStandardOutputName))
      throw OptionError("compare: " + engine::quoted(*output) + " is standard output, which takes the table");
    for (const std::string& input : options.results)
      if (replacesInput(*output, input))
        throw OptionError("compare: " + engine::quoted(*output) + " is the same file as " +
                          engine::quoted(input) + ", which the comparison reads");
  }
  // Checked only when both outputs are given; an empty path means no file.
  if (!options.svgPath.empty() && !options.reportPath.empty() &&
      sameOutputFile(options.svgPath, options.reportPath))
    throw OptionError("compare: --svg and --report name the same file " + engine::quoted(options.svgPath));
  return options;
}

std::string compareHelpText() {
  return "Usage: korvalen-sim compare [--svg FILE] [--report FILE.html] RESULTS...\n"
         "Compares the pilots of several sweeps' results files (korvalen-sim --sweep-wind\n"
         "or --sweep ... --results FILE, one pilot's sweep each, or several pilots' of a\n"
         "sweep with --pilot given again): one table of pilots x swept values (the wind,\n"
         "else a grid's first input) for each condition (run length, target, repaints,\n"
         "conditions, task, scenario, a grid's other inputs), each cell with the mean,\n"
         "median, best and worst score and the 95 % interval of the mean (Student's t);\n"
         "the paired difference against the first pilot where both sailed the same runs;\n"
         "and the rank-sum of the pilots over every cell. The score is the 20 m score,\n"
         "lower better, or with a task the task's own, better the way its rule says.\n"
         "\n"
         "  --svg FILE       also draws the score against the wind, one line per pilot\n"
         "                   with its 95 % band\n"
         "  --report FILE    also writes a self-contained HTML page: the pilots and their\n"
         "                   hashes, the settings, the tables, the plot and the command\n"
         "\n"
         "Exit status 2 for a bad option or results file, or a shard (merge it first).\n";
}

std::string commandLine(const std::vector<std::string>& args) {
  std::string line = "korvalen-sim";
  for (const std::string& arg : args) line.append(" ").append(shellQuoted(arg));
  return line;
}

// "compare" goes first so that the command on the page reruns this subcommand with the same
// arguments.
std::string compareCommandLine(const std::vector<std::string>& args) {
  std::vector<std::string> all{"compare"};
  all.insert(all.end(), args.begin(), args.end());
  return commandLine(all);
}

void readComparedFiles(const std::vector<std::string>& paths, std::vector<engine::SweepResults>& files,
                       std::vector<std::string>& names) {
  // files and names grow in step and are appended to, not cleared: a file holding three pilots'
  // sweeps adds three entries, each paired with the same path.
  for (const std::string& path : paths)
    for (engine::SweepResults& sweep : engine::readResultsSections(path)) {
      files.push_back(std::move(sweep));
      names.push_back(path);
    }
}

int compareCommand(const std::vector<std::string>& args) {
  // Declared outside the first try so that the output stage can still use them after the parsing
  // and reading stage.
  CompareOptions options;
  engine::Comparison comparison;
  try {
    options = parseCompareOptions(args);
    // Help goes to standard output with status 0, or status 1 if that write fails.
    if (options.help) return writeAll(stdout, compareHelpText()) ? 0 : kExitFailure;
    std::vector<engine::SweepResults> files;
    std::vector<std::string> names;
    readComparedFiles(options.results, files, names);
    comparison = engine::compareResults(files, names);
  } catch (const OptionError& error) {
    std::fprintf(stderr, "korvalen-sim %s; see korvalen-sim compare --help\n", error.what());
    return kExitBadInput;
  } catch (const engine::MergeError& error) {
    std::fprintf(stderr, "korvalen-sim compare: %s\n", error.what());
    return kExitBadInput;
  }
  try {
    std::unique_ptr<engine::AtomicFile> svg, report;
    // Both outputs are opened before the plot and page are built, so a name that cannot be written
    // fails before that work.
    if (!options.svgPath.empty()) svg = openOutput(options.svgPath);
    if (!options.reportPath.empty()) report = openOutput(options.reportPath);
    if (svg) svg->write(engine::comparisonSvg(comparison));
    if (report) report->write(engine::comparisonReport(comparison, compareCommandLine(args)));
    std::vector<engine::AtomicFile*> outputs;
    for (auto* file : {svg.get(), report.get()})
      if (file) outputs.push_back(file);
    // commitAll names both files or neither; the table is printed only after the commit succeeds,
    // so a failed commit leaves no table and status 1.
    if (!outputs.empty()) engine::commitAll(outputs);
    if (writeAll(stdout, engine::comparisonTable(comparison))) return 0;
    std::fputs("korvalen-sim compare: cannot write the table\n", stderr);
    return kExitFailure;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "korvalen-sim compare: %s\n", error.what());
    return kExitFailure;
  }
}

}  // namespace sim

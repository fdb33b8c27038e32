#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Checksum.h"
#include "engine/RunSettings.h"
#include "engine/WindSweep.h"

// The results file of a sweep, or of one shard of it: one CSV row per run, for any
// tool, and what `korvalen-sim merge` reads back to give the whole sweep's table.
//
// Comment lines come first: the sweep (every setting that the runs and the table
// depend on), the pilot plug-in that steered the runs if any (its file, its file's
// SHA-256 and its arguments, by the rule of PilotLines.h), the scenario that the runs
// follow if any (its file, then each change with the inputs it sets), and the shard.
// Then the header and one row per run in order of number, and last a comment line
// with a CRC-32 (as gzip and zlib compute it, each line with its line end), so that a
// line changed after the file was written (a bit flipped on a disk, a hand edit) is
// found. Without a pilot it is the CRC-32 of the rows:
//
//   # korvalen-sim sweep: ticks 600, target 100 100, repaints-per-tick 10, skip 0, runs 2, winds 8 10
//   # scenario: gusty.csv
//   # scenario change: tick 3001, wind 14, repaints 5
//   # shard 0/1: 4 of the 4 runs, numbers 0 to 3
//   wind,run,skip,score_20m,score_20m_from,score_15m,score_15m_from,last_half_mean,last_half_max,first_non_finite_tick
//   ...
//   # CRC-32 of the rows: 5e2f0c61
//
// With a pilot, it is the CRC-32 of every line above it, so that the lines that say
// who steered are as safe as the rows, and removing them is found too:
//
//   # korvalen-sim sweep: ticks 600, target 100 100, repaints-per-tick 10, skip 0, runs 2, winds 8 10
//   # pilot file: /shared/pilots/hold-pilot.so
//   # pilot sha256: 29ab533d20079dffa6a8de1034545c5ae64ac3e0f5df8ddca16de1036f111932
//   # pilot arguments: gain=0.2
//   # shard 0/1: 4 of the 4 runs, numbers 0 to 3
//   wind,run,skip,...
//   ...
//   # CRC-32 of the lines above: 0c6e1f2a
//
// A task (RunTask.h) adds two lines after the scenario's, its file and the task itself
// in one line of JSON in metres, and its columns after the run's own: task_score, then
// the task's columns (TrackScore.h), empty where there is none. Its lines are covered
// as the pilot's are:
//
//   # task file: course.json
//   # task: {"task":"course","marks":[{"x":100.0,"y":100.0},{"x":-50.0,"y":80.0}],"radius":5.0}
//   # shard 0/1: 4 of the 4 runs, numbers 0 to 3
//   wind,run,...,first_non_finite_tick,task_score,marks_reached,time
//
// A sweep with conditions (or a seed) names them at the end of its first line, which
// is otherwise as above:
//
//   ..., winds 8 10, wind-direction 0, wind-direction-shift 10 60, wind-speed-shift 0 0, current 0.15 0, seed
//   3
//
// A sweep of a grid (WindSweep.h) names its other inputs and their values on a line of
// their own after the first, whose winds are the grid's wind speeds (the one wind of
// its runs when the wind is not swept); each row gives its point's values after its
// wind, under the inputs' sweep names (RunInputs.h):
//
//   # korvalen-sim sweep: ticks 600, target 100 100, repaints-per-tick 10, skip 0, runs 2, winds 10
//   # grid: current_x 0 0.1 0.2; wind_direction 0 15
//   ...
//   wind,current_x,wind_direction,run,skip,score_20m,...
//
// A sweep of several pilots writes each pilot's results file after the one before, in
// the order of its pilots: every part whole, from its sweep line to its CRC-32.
//
// korvalen-sim 0.2.0 wrote the CRC-32 of the rows under pilot lines too: such a file
// is still read, its pilot named but marked as not covered (pilotLinesUnchecked).
//
// Distances in metres, times in seconds; every number in its shortest form that
// reads back to the same value ("nan" and "inf" for values that are not finite). A
// score that was never reached leaves both its fields empty; so does
// first_non_finite_tick for a run whose values all stayed finite. A reader takes only
// what this program writes: every setting within the range that the command line
// allows, every number in exactly the text written for it, and the lines that match
// their CRC-32; lines may end in "\r\n" as well as "\n".

namespace engine {

/// A results file that cannot be merged: of another sweep, a shard missing, given
/// twice or overlapping another, a truncated or damaged file. The message names the
/// files.
class MergeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// What the last line's CRC-32 covers: the rows, or every line above it.
enum class ResultsChecksum { kRows, kEveryLine };

/// The results file's text for the given runs of the sweep's shard (in order of
/// number, every run of the shard), handed over in pieces of about a megabyte. With
/// pilotLinesUnchecked, the pilot's lines stay outside the CRC-32, as in a file of
/// korvalen-sim 0.2.0 (for the merge of such files, which cannot vouch for them).
template <class Write>
void writeResults(const RunSettings& base, const WindSweep& sweep, const std::vector<SweepRunResult>& results,
                  Write&& write, bool pilotLinesUnchecked = false);

/// What one results file holds.
struct SweepResults {
  RunSettings base;                     ///< The sweep's run settings (wind aside)
  WindSweep sweep;                      ///< Its winds and runs, and the file's shard
  std::vector<SweepRunResult> results;  ///< Every run of the shard, by number
  std::vector<std::string> sweepLines;  ///< The lines that name the sweep (and its scenario)
  /// The pilot's lines are outside the file's CRC-32 (korvalen-sim 0.2.0 wrote it): the
  /// pilot is named, but nothing vouches for it.
  bool pilotLinesUnchecked = false;
};

/// The results file's text, all at once (for tests and small sweeps).
std::string resultsText(const RunSettings& base, const WindSweep& sweep,
                        const std::vector<SweepRunResult>& results, bool pilotLinesUnchecked = false);

/// The text of a results file as read (or merged), written back as it came.
std::string resultsText(const SweepResults& file);

/// Reads a results file: `text` is its content, `name` how messages name it. Throws
/// MergeError when it is not a whole results file.
SweepResults parseResults(const std::string& text, const std::string& name);

/// Reads a results file of one or more pilots: the sweeps of one grid, each pilot's
/// after the one before, in the order their --pilot options were given. Each is a
/// results document as above, its lines numbered from the file's start in messages.
/// Throws MergeError.
std::vector<SweepResults> parseResultsSections(const std::string& text, const std::string& name);

/// Largest results file read: the largest sweep's (a million runs) takes less.
constexpr std::size_t kMaxResultsMegabytes = 200;

/// Reads the file at `path` (see parseResults), of one pilot. Throws MergeError.
SweepResults readResults(const std::string& path);

/// Reads the file at `path`, of one or more pilots (see parseResultsSections). Throws
/// MergeError.
std::vector<SweepResults> readResultsSections(const std::string& path);

/// Puts the shards of one sweep of several pilots together: each file holds the same
/// pilots in the same order, and pilot k's shards are merged as mergeResults() does.
std::vector<SweepResults> mergeResultsSections(const std::vector<std::vector<SweepResults>>& files,
                                               const std::vector<std::string>& names);

/// Puts the shards of one sweep together, as the whole sweep (shard 0/1). `names`
/// name the files in messages. Throws MergeError when the files are of different
/// sweeps or of different pilots (another file's bytes or other arguments), or when a
/// shard is missing, given twice or overlaps another. The whole sweep's pilot lines
/// are unchecked when one file's are.
SweepResults mergeResults(const std::vector<SweepResults>& files, const std::vector<std::string>& names);

// The pieces of writeResults().
std::string resultsHeader(const RunSettings& base, const WindSweep& sweep);
/// A run's row: its wind, its point's values of the sweep's grid, its own fields; with
/// `withTask`, the task's score and columns after them.
void appendResultRow(std::string& out, const SweepRunResult& r, const WindSweep& sweep,
                     bool withTask = false);
std::string checksumLine(std::uint32_t crc, ResultsChecksum coverage);

template <class Write>
void writeResults(const RunSettings& base, const WindSweep& sweep, const std::vector<SweepRunResult>& results,
                  Write&& write, bool pilotLinesUnchecked) {
  constexpr std::size_t kPiece = 1 << 20;
  const ResultsChecksum coverage = (base.pilot && !pilotLinesUnchecked) || base.task
                                       ? ResultsChecksum::kEveryLine
                                       : ResultsChecksum::kRows;
  std::string out = resultsHeader(base, sweep);
  std::uint32_t crc = coverage == ResultsChecksum::kEveryLine ? crc32(out) : 0;
  for (const SweepRunResult& r : results) {
    const std::size_t start = out.size();
    appendResultRow(out, r, sweep, base.task != nullptr);
    crc = crc32(std::string_view(out).substr(start), crc);
    if (out.size() >= kPiece) {
      write(out);
      out.clear();
    }
  }
  out += checksumLine(crc, coverage);
  write(out);
}

}  // namespace engine

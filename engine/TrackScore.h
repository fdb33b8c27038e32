#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/Task.h"
#include "engine/Track.h"

namespace engine {

// Tracks scored as the competitions score them (docs/tasks.md gives each rule and its
// source). Times are the tracks' own; the columns' times count from a track's first
// sample.

/// Radius of the WRSC 2019 entry circle and of its void centroid (m).
constexpr double kWrsc2019Radius = 15;
/// Entry radius of the 95 % rule (m).
constexpr double kWrsc95EntryRadius = 20;
/// Share of the window's points the 95 % radius holds (percent).
constexpr int kWrsc95Percent = 95;
/// Length of every station-keeping window: five minutes (µs).
constexpr std::int64_t kStationWindow = 300 * kMicrosecondsPerSecond;
/// Half the side of SailBot's box, centred on the target with its sides east–west and north–south (m).
constexpr double kSailBotBoxHalfSide = 20;
/// Time after the five minutes within which SailBot's boat must have left its box (µs).
constexpr std::int64_t kSailBotExitWindow = 30 * kMicrosecondsPerSecond;

/// A column of a task's scores besides the score itself.
struct ScoreColumn {
  std::string name;  ///< Its name in the results file: "entry_time"
  int decimals;      ///< Decimals in the table: 0 for counts
};

/// One track's score.
struct TrackScore {
  std::optional<double> score;                ///< Empty when the attempt is void or unfinished
  std::vector<std::optional<double>> values;  ///< The task's columns, in scoreColumns()'s order
  std::string reason;                         ///< Why there is no score, or a remark on it
};

/// The task's own columns: entry time and distance of the centroid for station
/// keeping, marks reached for a course, cells visited for an area.
std::vector<ScoreColumn> scoreColumns(const Task& task);

/// What the score is and which way is better, for the table's heading.
std::string scoreMeaning(const Task& task);

/// The tracks' scores, in their order. The tracks of an area are one heat: each
/// boat's score depends on the others'.
std::vector<TrackScore> scoreTracks(const Task& task, const std::vector<Track>& tracks);

/// One track's score, alone in its heat.
TrackScore scoreTrack(const Task& task, const Track& track);

/// The cell of a point along one axis of an area's grid: ⌊n · (p − origin)·û / |end −
/// origin|⌋, û the unit vector from the origin towards the axis's end; nothing outside
/// the n cells.
std::optional<std::int64_t> cellAlong(const PlanePoint& p, const PlanePoint& origin, const PlanePoint& end,
                                      int n);

/// Whether a higher score is better (time in SailBot's box, cells): otherwise lower is.
bool higherIsBetter(const Task& task);

/// The results file of scored tracks, a CSV file: a header line
/// `track,score,<the task's columns>,reason`, then one line per track, its numbers
/// in their shortest exact text, an empty field where there is none (the score of a
/// void attempt), a field that holds a comma, a quote or a line end in quotes.
std::string scoreResults(const Task& task, const std::vector<Track>& tracks,
                         const std::vector<TrackScore>& scores);

}  // namespace engine

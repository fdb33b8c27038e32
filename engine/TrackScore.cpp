#include "engine/TrackScore.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/NumberText.h"
#include "engine/StationKeepingScore.h"

namespace engine {

std::optional<std::int64_t> cellAlong(const PlanePoint& p, const PlanePoint& origin, const PlanePoint& end,
                                      int n) {
  const double length = std::hypot(end.x - origin.x, end.y - origin.y);
  const double along =
      ((p.x - origin.x) * (end.x - origin.x) + (p.y - origin.y) * (end.y - origin.y)) / length;
  const double index = std::floor(double(n) * along / length);
  if (!(index >= 0 && index < double(n))) return std::nullopt;
  return std::int64_t(index);
}

namespace {

double distance(const PlanePoint& a, const PlanePoint& b) { return std::hypot(a.x - b.x, a.y - b.y); }

double seconds(std::int64_t microseconds) { return double(microseconds) / double(kMicrosecondsPerSecond); }

// Seconds from the track's first sample to `time`.
double sinceStart(const Track& track, std::int64_t time) {
  return seconds(time - track.samples.front().time);
}

// The first sample closer than `radius` to the target (at most `radius` when
// `inclusive`); the track's size when there is none.
std::size_t entry(const Track& track, const PlanePoint& target, double radius, bool inclusive) {
  for (std::size_t i = 0; i < track.samples.size(); ++i) {
    const double d = distance(track.samples[i].position, target);
    if (inclusive ? d <= radius : d < radius) return i;
  }
  return track.samples.size();
}

// The samples of the window t0 ≤ t ≤ t0 + 5 min, both ends included.
std::vector<PlanePoint> window(const Track& track, std::int64_t t0) {
  std::vector<PlanePoint> points;
  for (const TrackSample& s : track.samples)
    if (s.time >= t0 && s.time <= t0 + kStationWindow) points.push_back(s.position);
  return points;
}

PlanePoint centroid(const std::vector<PlanePoint>& points) {
  PlanePoint sum;
  for (const PlanePoint& p : points) {
    sum.x += p.x;
    sum.y += p.y;
  }
  return {sum.x / double(points.size()), sum.y / double(points.size())};
}

// Why a window is void when the track stops before its end.
std::string endsEarly(const Track& track, std::int64_t t0) {
  return "the track ends " + fixed(seconds(track.samples.back().time - t0), 1) +
         " s after the entry, before the 5 min are over";
}

// The window of a station-keeping attempt from the first sample closer than `radius`
// to the target, with the entry's time; or, in `voided`, the score of an attempt that
// never entered (`never` says so) or whose track ends before the window does.
struct StationWindow {
  std::optional<TrackScore> voided;
  double entryTime = 0;
  std::vector<PlanePoint> points;
};

StationWindow stationWindow(const Track& track, const PlanePoint& target, double radius, const char* never) {
  const std::size_t in = entry(track, target, radius, false);
  if (in == track.samples.size()) return {TrackScore{std::nullopt, {std::nullopt, std::nullopt}, never}, 0, {}};
  const std::int64_t t0 = track.samples[in].time;
  const double entryTime = sinceStart(track, t0);
  if (track.samples.back().time < t0 + kStationWindow)
    return {TrackScore{std::nullopt, {entryTime, std::nullopt}, endsEarly(track, t0)}, entryTime, {}};
  return {std::nullopt, entryTime, window(track, t0)};
}

// WRSC 2019: entry closer than 15 m; the mean distance of the window to its centroid
// Pc; void if Pc is beyond 15 m of the target or the track ends before the window.
TrackScore wrsc2019(const Track& track, const PlanePoint& target) {
  const StationWindow attempt = stationWindow(track, target, kWrsc2019Radius, "never within 15 m");
  if (attempt.voided) return *attempt.voided;
  const double entryTime = attempt.entryTime;
  const std::vector<PlanePoint>& points = attempt.points;
  const PlanePoint pc = centroid(points);
  const double pcDistance = distance(pc, target);
  if (pcDistance > kWrsc2019Radius)
    return {std::nullopt,
            {entryTime, pcDistance},
            "the centroid is " + fixed(pcDistance, 2) + " m from the target, beyond 15 m"};
  double sum = 0;
  for (const PlanePoint& p : points) sum += distance(p, pc);
  return {sum / double(points.size()), {entryTime, pcDistance}, ""};
}

// The WRSC scoring scripts' rule: entry closer than 20 m; the radius around the
// window's centroid that holds 95 % of its points (the smallest distance that at
// least 95 % of them are within); void if the track ends before the window.
TrackScore wrsc95(const Track& track, const PlanePoint& target) {
  const StationWindow attempt = stationWindow(track, target, kWrsc95EntryRadius, "never within 20 m");
  if (attempt.voided) return *attempt.voided;
  const double entryTime = attempt.entryTime;
  const std::vector<PlanePoint>& points = attempt.points;
  const PlanePoint pc = centroid(points);
  std::vector<double> distances;
  for (const PlanePoint& p : points) distances.push_back(distance(p, pc));
  std::sort(distances.begin(), distances.end());
  // The k-th smallest distance, k = ⌈95 % of n⌉, counted in integers so that 95 % of
  // 20 points is 19 exactly.
  const std::size_t k = (kWrsc95Percent * distances.size() + 99) / 100;
  return {distances[k - 1], {entryTime, distance(pc, target)}, ""};
}

// Korvalen's own score, as its summary gives it: the boat has come within 20 m at the
// first sample at most 20 m away; the window is the samples after it up to 5 min
// later (t0 < t ≤ t0 + 5 min, the ticks after the entry in a run); the score is their
// mean distance to the target. A track that ends sooner is incomplete, and says its
// partial mean in the summary's words.
TrackScore meanDistance(const Track& track, const PlanePoint& target) {
  const std::size_t in = entry(track, target, kScoreRadiusWide, true);
  if (in == track.samples.size()) return {std::nullopt, {std::nullopt}, "not reached"};
  const std::int64_t t0 = track.samples[in].time;
  double sum = 0;
  std::size_t count = 0;
  std::int64_t last = t0;
  for (const TrackSample& s : track.samples)
    if (s.time > t0 && s.time <= t0 + kStationWindow) {
      sum += distance(s.position, target);
      ++count;
      last = s.time;
    }
  const double entryTime = sinceStart(track, t0);
  if (count == 0)
    return {std::nullopt,
            {entryTime},
            track.samples.back().time >= t0 + kStationWindow
                ? "no sample in the 5 min after the entry"
                : "incomplete, the track ended as the boat came within range"};
  if (track.samples.back().time >= t0 + kStationWindow) return {sum / double(count), {entryTime}, ""};
  // Minutes of the window the track covered, rounded down to a hundredth.
  constexpr std::int64_t kMicrosecondsPerHundredthMinute = 60 * kMicrosecondsPerSecond / 100;
  const double minutes = double((last - t0) / kMicrosecondsPerHundredthMinute) / 100;
  return {std::nullopt,
          {entryTime},
          "incomplete, " + fixed(sum / double(count), 2) + " m over " + fixed(minutes, 2) + " of 5 min"};
}

// SailBot: the five minutes start at the first sample in the 40 m box; the score is
// the time in the box during them, the boat free to leave and come back, each sample
// holding until the next (s, up to 300). Then it must be out within 30 s: the first
// sample outside from the end of the five minutes on is its exit. Void if the boat is
// never in the box or the track ends before the five minutes.
TrackScore sailBotBox(const Track& track, const PlanePoint& target) {
  const auto inside = [&](const PlanePoint& p) {
    return std::fabs(p.x - target.x) <= kSailBotBoxHalfSide &&
           std::fabs(p.y - target.y) <= kSailBotBoxHalfSide;
  };
  std::size_t in = 0;
  while (in < track.samples.size() && !inside(track.samples[in].position)) ++in;
  if (in == track.samples.size()) return {std::nullopt, {std::nullopt, std::nullopt}, "never in the box"};
  const std::int64_t t0 = track.samples[in].time;
  const std::int64_t end = t0 + kStationWindow;
  const double entryTime = sinceStart(track, t0);
  if (track.samples.back().time < end) return {std::nullopt, {entryTime, std::nullopt}, endsEarly(track, t0)};
  // The time in the box: each sample of the five minutes inside holds until the next.
  std::int64_t held = 0;
  std::size_t i = in;
  for (; track.samples[i].time < end; ++i)
    if (inside(track.samples[i].position))
      held += std::min(track.samples[i + 1].time, end) - track.samples[i].time;
  // The exit: the first sample outside from the end of the five minutes on.
  while (i < track.samples.size() && inside(track.samples[i].position)) ++i;
  if (i == track.samples.size())
    return {seconds(held), {entryTime, std::nullopt}, "still in the box as the track ends"};
  const std::int64_t exitAfter = track.samples[i].time - end;
  return {seconds(held),
          {entryTime, seconds(exitAfter)},
          exitAfter <= kSailBotExitWindow ? "" : "out more than 30 s after the 5 min"};
}

TrackScore stationKeeping(const StationKeepingTask& task, const Track& track) {
  if (track.samples.empty())
    return {std::nullopt, std::vector<std::optional<double>>(scoreColumns(Task{task, {}}).size()),
            "no samples"};
  switch (task.rule) {
    case StationRule::Wrsc2019:
      return wrsc2019(track, task.target);
    case StationRule::Wrsc95:
      return wrsc95(track, task.target);
    case StationRule::MeanDistance:
      return meanDistance(track, task.target);
    case StationRule::SailBotBox:
      return sailBotBox(track, task.target);
  }
  return {};
}

// The course: the samples walked in order, each mark reached at the first sample
// closer than the radius once the marks before it are; a sample may reach several
// marks. The score is the time from the first mark to the last, when all are reached.
TrackScore course(const CourseTask& task, const Track& track) {
  std::vector<std::int64_t> reached;
  for (const TrackSample& s : track.samples)
    while (reached.size() < task.marks.size() &&
           distance(s.position, task.marks[reached.size()]) < task.radius)
      reached.push_back(s.time);
  const double count = double(reached.size());
  if (reached.empty()) return {std::nullopt, {0.0, std::nullopt}, "no mark reached"};
  const double time = seconds(reached.back() - reached.front());
  if (reached.size() < task.marks.size())
    return {std::nullopt,
            {count, time},
            std::to_string(reached.size()) + " of " + std::to_string(task.marks.size()) + " marks reached"};
  return {time, {count, time}, ""};
}

// A cell of the area's grid.
using Cell = std::pair<std::int64_t, std::int64_t>;

// Area scanning, one heat: each cell ranked by its boats' first visits (boats at the
// same time in the order their tracks are given), a boat earning 1/rank for it. With
// "first_cell": "zero", each boat earns nothing for the one of its cells that any boat
// visited first (of those, the one it visited first itself).
std::vector<TrackScore> areaScanning(const AreaScanningTask& task, const std::vector<const Track*>& tracks) {
  // Each boat's first visit of each of its cells.
  std::vector<std::map<Cell, std::int64_t>> visits(tracks.size());
  for (std::size_t b = 0; b < tracks.size(); ++b)
    for (const TrackSample& s : tracks[b]->samples) {
      const auto i = cellAlong(s.position, task.origin, task.iTo, task.cellsI);
      const auto j = cellAlong(s.position, task.origin, task.jTo, task.cellsJ);
      if (i && j) visits[b].emplace(Cell{*i, *j}, s.time);
    }
  // Each cell's visitors in the order they came: (time, boat).
  std::map<Cell, std::vector<std::pair<std::int64_t, std::size_t>>> visitors;
  for (std::size_t b = 0; b < tracks.size(); ++b)
    for (const auto& [cell, time] : visits[b]) visitors[cell].emplace_back(time, b);
  for (auto& [cell, list] : visitors) std::sort(list.begin(), list.end());

  std::vector<TrackScore> scores;
  for (std::size_t b = 0; b < tracks.size(); ++b) {
    // The boat's cell that any boat visited first, when it earns nothing.
    std::optional<Cell> unpaid;
    if (task.firstCellZero && !visits[b].empty()) {
      std::tuple<std::int64_t, std::int64_t, Cell> best{0, 0, Cell{}};
      for (const auto& [cell, time] : visits[b]) {
        const std::tuple<std::int64_t, std::int64_t, Cell> key{visitors[cell].front().first, time, cell};
        if (!unpaid || key < best) {
          best = key;
          unpaid = cell;
        }
      }
    }
    double score = 0;
    for (const auto& [cell, time] : visits[b]) {
      if (unpaid && cell == *unpaid) continue;
      const auto& list = visitors[cell];
      const auto rank = std::find(list.begin(), list.end(), std::pair{time, b}) - list.begin() + 1;
      score += 1 / double(rank);
    }
    scores.push_back({score, {double(visits[b].size())}, ""});
  }
  return scores;
}

}  // namespace

std::vector<ScoreColumn> scoreColumns(const Task& task) {
  if (const auto* station = std::get_if<StationKeepingTask>(&task.what)) {
    switch (station->rule) {
      case StationRule::Wrsc2019:
      case StationRule::Wrsc95:
        return {{"entry_time", 1}, {"pc_distance", 2}};
      case StationRule::MeanDistance:
        return {{"entry_time", 1}};
      case StationRule::SailBotBox:
        return {{"entry_time", 1}, {"exit_after", 1}};
    }
  }
  if (std::holds_alternative<CourseTask>(task.what)) return {{"marks_reached", 0}, {"time", 1}};
  return {{"cells_visited", 0}};
}

std::string scoreMeaning(const Task& task) {
  if (const auto* station = std::get_if<StationKeepingTask>(&task.what)) {
    switch (station->rule) {
      case StationRule::Wrsc2019:
        return "wrsc2019: mean distance to the window's centroid (m), lower is better";
      case StationRule::Wrsc95:
        return "wrsc-95: radius around the window's centroid holding 95 % of it (m), lower is better";
      case StationRule::MeanDistance:
        return "mean-distance: mean distance to the target over 5 min from 20 m (m), lower is better";
      case StationRule::SailBotBox:
        return "sailbot-box: time in the 40 m box during the 5 min (s), higher is better";
    }
  }
  if (std::holds_alternative<CourseTask>(task.what))
    return "course: time from the first mark to the last (s), lower is better; more marks reached rank first";
  return "area-scanning: cells visited, each shared by rank of first visit, higher is better";
}

std::vector<TrackScore> scoreTracks(const Task& task, const std::vector<Track>& tracks) {
  if (const auto* area = std::get_if<AreaScanningTask>(&task.what)) {
    std::vector<const Track*> heat;
    for (const Track& track : tracks) heat.push_back(&track);
    return areaScanning(*area, heat);
  }
  std::vector<TrackScore> scores;
  for (const Track& track : tracks) scores.push_back(scoreTrack(task, track));
  return scores;
}

TrackScore scoreTrack(const Task& task, const Track& track) {
  if (const auto* station = std::get_if<StationKeepingTask>(&task.what))
    return stationKeeping(*station, track);
  if (const auto* path = std::get_if<CourseTask>(&task.what)) return course(*path, track);
  return areaScanning(std::get<AreaScanningTask>(task.what), {&track}).front();
}

bool higherIsBetter(const Task& task) {
  if (const auto* station = std::get_if<StationKeepingTask>(&task.what))
    return station->rule == StationRule::SailBotBox;
  return std::holds_alternative<AreaScanningTask>(task.what);
}

namespace {

// A CSV field: as it is, or in quotes with its quotes doubled when it needs them.
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string csvNumber(const std::optional<double>& value) { return value ? shortest(*value) : std::string(); }

}  // namespace

std::string scoreResults(const Task& task, const std::vector<Track>& tracks,
                         const std::vector<TrackScore>& scores) {
  std::string out = "track,score";
  for (const ScoreColumn& column : scoreColumns(task)) {
    out += ',';
    out += column.name;
  }
  out += ",reason\n";
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    out += csvField(tracks[i].name);
    out += ',';
    out += csvNumber(scores[i].score);
    for (const std::optional<double>& value : scores[i].values) {
      out += ',';
      out += csvNumber(value);
    }
    out += ',';
    out += csvField(scores[i].reason);
    out += '\n';
  }
  return out;
}

}  // namespace engine

#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/LocalPlane.h"

namespace engine {

/// One position of a boat's track.
struct TrackSample {
  std::int64_t time = 0;  ///< The track's clock, kept to the microsecond so that windows compare exactly (µs)
  PlanePoint position;    ///< On the task's plane (m)
};

/// A boat's track: its samples in order of time.
struct Track {
  std::string name;  ///< The file it was read from
  std::vector<TrackSample> samples;
};

/// Microseconds in a second, the unit of TrackSample::time.
constexpr std::int64_t kMicrosecondsPerSecond = 1000000;

/// A track that cannot be read: what() is "PATH: line N: REASON" (or "PATH: REASON").
class TrackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The time of a track's field in microseconds: "YYYY-MM-DDTHH:MM:SSZ" or
/// "YYYY-MM-DD HH:MM:SS" (UTC, the seconds with a fraction if given) counted from
/// 1970-01-01, or a plain number of seconds; nothing when it is none of these.
std::optional<std::int64_t> parseTrackTime(const std::string& text);

/// Reads a track from its CSV text; `name` starts the errors' messages.
///
/// Each line is a time, then a position, then any other fields, which are ignored.
/// A first line that does not start with a time is a header: its columns time,
/// latitude (lat) and longitude (lon), or x and y, give where each field is. Without
/// a header the time is the first field and the position the next two. A task in
/// degrees (`plane` given) takes latitude and longitude, put on its plane; a task in
/// metres takes x and y. Times must not go back; empty lines are skipped.
Track parseTrack(const std::string& text, const std::string& name, const std::optional<LocalPlane>& plane);

/// Reads the track file at `path` (at most 200 MB).
Track readTrack(const std::string& path, const std::optional<LocalPlane>& plane);

}  // namespace engine

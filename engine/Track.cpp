/*
 * Reads a boat's track from CSV text into samples with microsecond times and positions on the
 * task's plane. readTrack reads the file whole within its size limit and hands the text to
 * parseTrack. parseTrack walks the lines and skips blank ones. The first remaining line either
 * names the columns through headerColumns or sets the fixed order time, first, second. Each later
 * line's time goes through parseTrackTime, a calendar time or a plain number of seconds, and its
 * position is read in degrees and projected, or read in metres as it stands.
 */
#include "engine/Track.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <string_view>

#include "engine/TextInput.h"

namespace engine {

namespace {

// Tracks of a day logged at 10 Hz with many columns stay well under this.
constexpr std::size_t kTrackFileLimitMegabytes = 200;
// Used to turn whole days since 1970-01-01 into seconds.
constexpr std::int64_t kSecondsPerDay = 86400;

// A field without the spaces around it, nor the quotes a spreadsheet may add.
std::string_view trimmed(std::string_view field) {
  while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.remove_prefix(1);
  while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.remove_suffix(1);
  // Quotes are stripped only when both ends have one after the spaces are gone: ` "12.5" ` gives
  // 12.5, while a lone `"12` stays as it is.
  if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
    field = field.substr(1, field.size() - 2);
  return field;
}

// Seconds as microseconds, when they fit with room to spare: about ±280 000 years.
std::optional<std::int64_t> toMicroseconds(double seconds) {
  // 9e12 s is 9e18 µs, just under the int64 maximum of about 9.22e18, so llround below cannot
  // overflow.
  constexpr double kLargestSeconds = 9e12;
  if (!std::isfinite(seconds) || std::fabs(seconds) > kLargestSeconds) return std::nullopt;
  return std::int64_t(std::llround(seconds * double(kMicrosecondsPerSecond)));
}

// The digits of `text` at [at, at + count) as a number; false if any is not a digit.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  value = 0;
  // Callers keep [at, at + count) within the text; no bounds are checked here.
  for (std::size_t i = at; i < at + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// "YYYY-MM-DD?HH:MM:SS[.fff]" with '?' either 'T' (and a final 'Z') or ' '.
std::optional<std::int64_t> parseCalendarTime(std::string_view text) {
  constexpr std::size_t kDateAndTimeLength = 19;  // "YYYY-MM-DDTHH:MM:SS"
  if (text.size() < kDateAndTimeLength || text[4] != '-' || text[7] != '-' || text[13] != ':' ||
      text[16] != ':')
    return std::nullopt;
  // The 'T' form must end in 'Z', which is dropped before the fields are read; the space form
  // keeps its last character, so a trailing 'Z' there fails the seconds' parseExact.
  const bool iso = text[10] == 'T';
  if (!iso && text[10] != ' ') return std::nullopt;
  if (iso) {
    if (text.back() != 'Z') return std::nullopt;
    text.remove_suffix(1);
  }
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  if (!digits(text, 0, 4, year) || !digits(text, 5, 2, month) || !digits(text, 8, 2, day) ||
      !digits(text, 11, 2, hour) || !digits(text, 14, 2, minute))
    return std::nullopt;
  // The seconds, with their fraction if any: two digits before the point.
  const std::string_view secondsText = text.substr(17);
  double seconds = 0;
  // The seconds are exactly two characters, or two, then '.', then at least one more. "12." has
  // size 3 and is refused, and a leading '-', which from_chars would accept, fails the digit test.
  // For example, "07.25" gives 7.25.
  if (secondsText.size() < 2 || secondsText.size() == 3 ||
      (secondsText.size() > 2 && secondsText[2] != '.') ||
      !std::isdigit(static_cast<unsigned char>(secondsText[0])) || !parseExact(secondsText, seconds))
    return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month)),
                                         std::chrono::day(unsigned(day))};
  // date.ok() refuses days such as the 30th of February; seconds of 60 or more, leap seconds
  // included, are refused.
  if (!date.ok() || hour > 23 || minute > 59 || !(seconds < 60)) return std::nullopt;
  // Days since 1970-01-01, negative before it: 1970-01-02 00:00:00 gives 1 day, so 86 400 s or 86
  // 400 000 000 µs.
  const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  const std::int64_t wholeSeconds = days * kSecondsPerDay + hour * 3600 + minute * 60;
  // The fraction is rounded to microseconds on its own, so the whole seconds stay exact integers.
  return wholeSeconds * kMicrosecondsPerSecond + std::llround(seconds * double(kMicrosecondsPerSecond));
}

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

// Where a line's time and position are.
struct Columns {
  std::size_t time = 0;
  std::size_t first = 1;   ///< Latitude or x
  std::size_t second = 2;  ///< Longitude or y
};

// The columns a header names; `degrees` says which position the task takes.
Columns headerColumns(const std::vector<std::string_view>& fields, bool degrees, const std::string& where) {
  std::optional<std::size_t> time, latitude, longitude, x, y;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string name = lowered(trimmed(fields[i]));
    // value_or keeps the first column with a matching name; later duplicates are ignored.
    if (name == "time" || name == "timestamp") time = time.value_or(i);
    if (name == "lat" || name == "latitude") latitude = latitude.value_or(i);
    if (name == "lon" || name == "longitude") longitude = longitude.value_or(i);
    if (name == "x") x = x.value_or(i);
    if (name == "y") y = y.value_or(i);
  }
  if (!time) throw TrackError(where + "the header has no time column (time)");
  // Only the pair the task's unit needs must be present; the other pair's columns may be missing.
  if (degrees) {
    if (!latitude || !longitude)
      throw TrackError(where +
                       "the task is in degrees and the header has no latitude and longitude columns "
                       "(latitude and longitude, or lat and lon)");
    return {*time, *latitude, *longitude};
  }
  if (!x || !y) throw TrackError(where + "the task is in metres and the header has no x and y columns");
  return {*time, *x, *y};
}

}  // namespace

std::optional<std::int64_t> parseTrackTime(const std::string& text) {
  // The calendar form is tried first; "2024" is shorter than 19 characters, so it falls through to
  // seconds.
  if (auto calendar = parseCalendarTime(text)) return calendar;
  double seconds = 0;
  if (!parseExact(std::string_view(text), seconds)) return std::nullopt;
  return toMicroseconds(seconds);
}

Track parseTrack(const std::string& text, const std::string& name, const std::optional<LocalPlane>& plane) {
  Track track{name, {}};
  const bool degrees = plane.has_value();
  const char* const firstName = degrees ? "latitude" : "x";
  const char* const secondName = degrees ? "longitude" : "y";
  std::optional<Columns> columns;
  LineReader lines(text);
  std::string_view line;
  while (lines.next(line)) {
    const std::string where = name + ": line " + std::to_string(lines.number()) + ": ";
    // Blank lines are skipped before the header decision, so leading blank lines never count as
    // the header.
    if (trimmed(line).empty()) continue;
    const std::vector<std::string_view> fields = splitFields(line, ",");
    // The first line is a header unless it starts with a time.
    if (!columns) {
      // Only field 0 decides: "time,lat,lon" is a header, while "0,1,2" starts the data with the
      // default columns 0, 1 and 2.
      if (!parseTrackTime(std::string(trimmed(fields[0])))) {
        columns = headerColumns(fields, degrees, where);
        continue;
      }
      columns = Columns{};
    }
    // With columns 0, 3 and 4 a line needs 5 fields; extra fields are ignored.
    const std::size_t needed = std::max({columns->time, columns->first, columns->second}) + 1;
    if (fields.size() < needed)
      throw TrackError(where + std::to_string(fields.size()) + " fields where " + std::to_string(needed) +
                       " are needed");
    const std::string timeText(trimmed(fields[columns->time]));
    const std::optional<std::int64_t> time = parseTrackTime(timeText);
    if (!time)
      throw TrackError(where + "the time \"" + timeText +
                       "\" is neither YYYY-MM-DDTHH:MM:SSZ, YYYY-MM-DD HH:MM:SS nor seconds");
    double first = 0, second = 0;
    if (!parseExact(trimmed(fields[columns->first]), first) || !std::isfinite(first))
      throw TrackError(where + "the " + firstName + " \"" + std::string(trimmed(fields[columns->first])) +
                       "\" is not a number");
    if (!parseExact(trimmed(fields[columns->second]), second) || !std::isfinite(second))
      throw TrackError(where + "the " + secondName + " \"" + std::string(trimmed(fields[columns->second])) +
                       "\" is not a number");
    // The range is checked on the raw degrees, before projection onto the plane.
    if (degrees && (std::fabs(first) > 90 || std::fabs(second) > 180))
      throw TrackError(where + "the latitude or the longitude is beyond ±90° or ±180°");
    // Equal times are accepted; only a time earlier than the previous sample's is refused.
    if (!track.samples.empty() && *time < track.samples.back().time)
      throw TrackError(where + "the time \"" + timeText + "\" is before the line's above");
    track.samples.push_back({*time, degrees ? plane->toPlane(first, second) : PlanePoint{first, second}});
  }
  return track;
}

Track readTrack(const std::string& path, const std::optional<LocalPlane>& plane) {
  // A read failure comes out as TrackError with the FileReadError's "PATH: REASON" message.
  return parseTrack(readWholeFileAs<TrackError>(path, kTrackFileLimitMegabytes), path, plane);
}

}  // namespace engine

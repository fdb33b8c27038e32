// Reading tracks and tasks: every time format and layout of a track in one table, the
// task files' points on WGS84's local plane, and the errors that name the file and line.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/LocalPlane.h"
#include "engine/Task.h"
#include "engine/Track.h"

namespace {

using engine::LocalPlane;

// Metres on the plane, from degrees given to nine decimals: a millimetre is plenty.
constexpr double kMetreTolerance = 1e-3;

TEST(LocalPlane, UsesWgs84sRadiiOfCurvatureAtItsOrigin) {
  // At 45°: e² = f (2 − f) = 0.00669437999014, 1 − e² sin² = 0.99665281000493;
  // M = a (1 − e²) / 0.99665281000493^1.5 = 6 367 381.8 m, N = a / √0.99665… = 6 388 838.3 m;
  // a degree north is M π/180 = 111 131.777 m, a degree east N cos 45° π/180 = 78 846.835 m.
  const LocalPlane plane(45, 7);
  // A thousandth of a degree each way from the origin, so each expected coordinate is the
  // per-degree figure above divided by 1000: 111 131.777 m / 1000 gives 111.131777 m north, and 78
  // 846.835 m / 1000 gives 78.846835 m east.
  const engine::PlanePoint p = plane.toPlane(45.001, 7.001);
  EXPECT_NEAR(p.y, 111.131777, kMetreTolerance);
  EXPECT_NEAR(p.x, 78.846835, kMetreTolerance);
  // At the equator the two radii are a (1 − e²) and a: 110 574.276 m and 111 319.491 m a degree.
  const engine::PlanePoint q = LocalPlane(0, 0).toPlane(-0.001, -0.001);
  // Points south and west of the origin come out with negative y and x, so the equator's
  // per-degree figures appear here with a minus sign.
  EXPECT_NEAR(q.y, -110.574276, kMetreTolerance);
  EXPECT_NEAR(q.x, -111.319491, kMetreTolerance);
}

// The tracks' expected times are in microseconds, so whole seconds from 1970 are multiplied by
// this.
constexpr std::int64_t kSecond = engine::kMicrosecondsPerSecond;
// 2024-06-01T12:00:00Z in seconds from 1970.
constexpr std::int64_t kJuneFirstNoon = 1717243200;

// One row of the reader's table. When `error` is set, parsing must throw a TrackError whose
// message starts with it, and `times` and `norths` stay empty. Otherwise the two vectors give one
// expected sample each, in order.
struct TrackCase {
  const char* what;
  const char* text;
  bool degrees;                     // the task is in degrees, its plane at (45°, 7°)
  std::vector<std::int64_t> times;  // expected (µs)
  std::vector<double> norths;       // expected y (m)
  const char* error;                // or the message expected
};

TEST(TrackReader, ReadsEveryLayoutAndTimeFormat) {
  const std::vector<TrackCase> cases{
      {"ISO times with a header and a column to ignore",
       "time,latitude,longitude,speed\n2024-06-01T12:00:00Z,45,7,1.5\n2024-06-01T12:00:01Z,45.001,7,1.5\n",
       true,
       {kJuneFirstNoon * kSecond, (kJuneFirstNoon + 1) * kSecond},
       {0, 111.131777},
       nullptr},
      {"UTC with a space, no header, Windows line ends, a leap day",
       "2024-02-29 23:59:59,45,7\r\n2024-03-01 00:00:00.25,45,7\r\n",
       true,
       {1709251199 * kSecond, 1709251200 * kSecond + kSecond / 4},
       {0, 0},
       nullptr},
      {"seconds, lat and lon in another order, spaces and an empty line",
       "speed, lon ,Time,LAT\n0,7, 0.5 ,45\n\n0,7,1e3,45.001\n",
       true,
       {kSecond / 2, 1000 * kSecond},
       {0, 111.131777},
       nullptr},
      {"x and y in metres for a task in metres",
       "time,lat,lon,x,y\n0,1,2,10,-3\n0.1,1,2,11,-4\n",
       false,
       {0, kSecond / 10},
       {-3, -4},
       nullptr},
      {"no header, metres", "0,10,-3\n", false, {0}, {-3}, nullptr},
      {"a time that is no time",
       "time,lat,lon\n0,45,7\n12:00:00,45,7\n",
       true,
       {},
       {},
       "t.csv: line 3: the time \"12:00:00\" is neither YYYY-MM-DDTHH:MM:SSZ, YYYY-MM-DD HH:MM:SS nor "
       "seconds"},
      {"an impossible date",
       "time,lat,lon\n2024-02-30T00:00:00Z,45,7\n",
       true,
       {},
       {},
       "t.csv: line 2: the time \"2024-02-30T00:00:00Z\" is neither"},
      {"ISO without its Z",
       "time,lat,lon\n2024-06-01T12:00:00,45,7\n",
       true,
       {},
       {},
       "t.csv: line 2: the time"},
      {"time going back",
       "5,45,7\n4,45,7\n",
       true,
       {},
       {},
       "t.csv: line 2: the time \"4\" is before the line's above"},
      {"a latitude that is no number",
       "time,lat,lon\n0,north,7\n",
       true,
       {},
       {},
       "t.csv: line 2: the latitude \"north\" is not a number"},
      {"too few fields", "0,45\n", true, {}, {}, "t.csv: line 1: 2 fields where 3 are needed"},
      {"degrees asked, metres given",
       "time,x,y\n0,1,2\n",
       true,
       {},
       {},
       "t.csv: line 1: the task is in degrees and the header has no latitude and longitude columns"},
      {"metres asked, degrees given",
       "time,lat,lon\n0,1,2\n",
       false,
       {},
       {},
       "t.csv: line 1: the task is in metres and the header has no x and y columns"},
  };
  // The plane is passed only to the cases in degrees. An empty optional tells parseTrack that the
  // task is in metres, so it then looks for x and y columns instead of latitude and longitude.
  const std::optional<LocalPlane> plane = LocalPlane(45, 7);
  for (const TrackCase& c : cases) {
    // Labels any failure inside the loop with the case's name, since every case shares the same
    // assertions.
    SCOPED_TRACE(c.what);
    try {
      const engine::Track track =
          engine::parseTrack(c.text, "t.csv", c.degrees ? plane : std::optional<LocalPlane>());
      // Reaching this line means the parse succeeded, so a case that expects an error fails here
      // and stops this test.
      ASSERT_EQ(c.error, nullptr) << "no error";
      ASSERT_EQ(track.samples.size(), c.times.size());
      for (std::size_t i = 0; i < c.times.size(); ++i) {
        EXPECT_EQ(track.samples[i].time, c.times[i]);
        EXPECT_NEAR(track.samples[i].position.y, c.norths[i], kMetreTolerance);
      }
    } catch (const engine::TrackError& error) {
      ASSERT_NE(c.error, nullptr) << error.what();
      // rfind(prefix, 0) == 0 is a prefix test: the message only has to begin with the expected
      // text. This lets the cases that are cut short, such as "the time", match whatever follows.
      EXPECT_EQ(std::string(error.what()).rfind(c.error, 0), 0u) << error.what();
    }
  }
}

// The course's first mark becomes the plane's origin, so it lands at x 0. Its second mark is
// offset as in the LocalPlane test and gives the same 111.131777 m and 78.846835 m.
TEST(TaskReader, PutsTheTasksPointsOnThePlaneAtItsFirst) {
  // A course in degrees: the plane is at its first mark.
  const engine::Task course =
      engine::parseTask(R"({"task": "course", "marks": [[45, 7], [45.001, 7.001]], "radius": 4})", "c.json");
  // std::get throws std::bad_variant_access if the task was read as another kind, which fails the
  // test.
  const auto& marks = std::get<engine::CourseTask>(course.what);
  ASSERT_TRUE(course.plane);
  EXPECT_NEAR(marks.marks[0].x, 0, kMetreTolerance);
  EXPECT_NEAR(marks.marks[1].y, 111.131777, kMetreTolerance);
  EXPECT_NEAR(marks.marks[1].x, 78.846835, kMetreTolerance);
  EXPECT_EQ(marks.radius, 4);

  // Station keeping in metres, today's rule when none is named: no plane.
  const engine::Task station =
      engine::parseTask(R"({"task": "station-keeping", "target": {"x": 100, "y": 100}})", "s.json");
  // Points given as x and y leave the task without a plane. When no rule is named, the
  // mean-distance rule is chosen.
  EXPECT_FALSE(station.plane);
  EXPECT_EQ(std::get<engine::StationKeepingTask>(station.what).rule, engine::StationRule::MeanDistance);

  // The cell counts and "first_cell": "zero" are read into cellsI and firstCellZero.
  const engine::Task area = engine::parseTask(
      R"({"task": "area-scanning", "origin": {"x": 0, "y": 0}, "i_to": {"x": 96, "y": 0},
          "j_to": {"x": 0, "y": 96}, "cells": [24, 24], "first_cell": "zero"})",
      "a.json");
  const auto& grid = std::get<engine::AreaScanningTask>(area.what);
  EXPECT_EQ(grid.cellsI, 24);
  EXPECT_TRUE(grid.firstCellZero);
}

// Unlike the track reader's table, each message here must match whole, including the file name
// that prefixes it.
TEST(TaskReader, NamesWhatIsWrong) {
  const std::vector<std::pair<const char*, const char*>> cases{
      {"[1, 2]", "t.json: not a JSON object"},
      {"{\"task\": ", "t.json: not JSON"},
      {R"({"task": "race"})", "t.json: \"task\" is \"race\": it is station-keeping, course or area-scanning"},
      {R"({"task": "station-keeping", "rule": "best", "target": [1, 2]})",
       "t.json: \"rule\" is \"best\": it is wrsc2019, wrsc-95, mean-distance or sailbot-box"},
      {R"({"task": "station-keeping", "rule": "wrsc2019", "taget": [1, 2]})",
       "t.json: \"target\" is missing"},
      {R"({"task": "station-keeping", "target": [1, 2], "radius": 3})",
       "t.json: \"radius\" is not a member of this task"},
      {R"({"task": "station-keeping", "target": [91, 2]})", "t.json: \"target\"'s latitude is beyond ±90°"},
      {R"({"task": "course", "marks": [[1, 2], {"x": 1, "y": 2}]})",
       "t.json: its points mix degrees and metres"},
      {R"({"task": "course", "marks": []})", "t.json: \"marks\" is not a list of one mark or more"},
      {R"({"task": "area-scanning", "origin": [0, 0], "i_to": [0, 1], "j_to": [1, 0], "cells": [0, 4]})",
       "t.json: \"cells\" is not [cells along i, cells along j], each 1 to 1000000"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    try {
      engine::parseTask(text, "t.json");
      // A parse that does not throw is recorded as a failure, and the loop goes on to the next
      // case.
      ADD_FAILURE() << "no error";
    } catch (const engine::TaskError& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
}

}  // namespace

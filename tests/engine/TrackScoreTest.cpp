// The scorers of tracks against tasks, each on tracks whose scores are worked out by
// hand, with the edges of its rule: the boat never enters, enters at the last moment,
// leaves and comes back, a mark reached twice, boats that tie.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/RunSettings.h"
#include "engine/StationKeepingScore.h"
#include "engine/TrackScore.h"

namespace {

using engine::PlanePoint;
using engine::Task;
using engine::Track;
using engine::TrackScore;

// The scores are means of a few distances: exact to far better than this.
constexpr double kScoreTolerance = 1e-9;

struct Sample {
  double time;  // (s)
  double x, y;  // (m)
};

Track track(std::initializer_list<Sample> samples) {
  Track t{"track.csv", {}};
  for (const Sample& s : samples)
    t.samples.push_back(
        {std::int64_t(std::llround(s.time * double(engine::kMicrosecondsPerSecond))), {s.x, s.y}});
  return t;
}

TrackScore scoreOne(const Task& task, const Track& t) { return engine::scoreTracks(task, {t}).front(); }

Task station(engine::StationRule rule) { return {engine::StationKeepingTask{rule, {0, 0}}, {}}; }

// A boat that comes in at t = 100 s from 20 m and then keeps 4 m from the target on
// the four sides, a sample every 100 s; the sample at 401 s is past the window.
Track squareAround(bool lastSampleAtWindowEnd) {
  Track t = track({{0, 20, 0}, {100, 4, 0}, {200, 0, 4}, {300, -4, 0}});
  if (lastSampleAtWindowEnd) {
    t.samples.push_back(track({{400, 0, -4}}).samples.front());
    t.samples.push_back(track({{401, 50, 0}}).samples.front());
  } else {
    t.samples.push_back(track({{399.999, 0, -4}}).samples.front());
  }
  return t;
}

TEST(Wrsc2019, ScoresTheMeanDistanceToTheWindowsCentroid) {
  const Task task = station(engine::StationRule::Wrsc2019);
  // The window is 100 s to 400 s, both ends in: the centroid is the target, each
  // sample 4 m from it; the far sample at 401 s is left out.
  const TrackScore square = scoreOne(task, squareAround(true));
  ASSERT_TRUE(square.score);
  EXPECT_NEAR(*square.score, 4, kScoreTolerance);
  EXPECT_EQ(square.values[0], 100.0);
  EXPECT_NEAR(*square.values[1], 0, kScoreTolerance);

  // The same boat stopping a millisecond short of the window's end: void.
  const TrackScore cut = scoreOne(task, squareAround(false));
  EXPECT_FALSE(cut.score);
  EXPECT_EQ(cut.reason, "the track ends 300.0 s after the entry, before the 5 min are over");

  // In at the track's last sample: no five minutes after it, void.
  const TrackScore last = scoreOne(task, track({{0, 30, 0}, {500, 14.9, 0}}));
  EXPECT_FALSE(last.score);
  EXPECT_EQ(*last.values[0], 500);
  EXPECT_EQ(last.reason, "the track ends 0.0 s after the entry, before the 5 min are over");

  // Never closer than 15 m (15 m itself is not closer): void.
  const TrackScore never = scoreOne(task, track({{0, 15, 0}, {1000, 0, 15}}));
  EXPECT_FALSE(never.score);
  EXPECT_EQ(never.reason, "never within 15 m");

  // In at 10 m, out to 40 m, back to the target: the entry stays the first one; the
  // centroid (15, 0) is 15 m away, not beyond; distances 5, 25, 15, 5.
  const TrackScore back = scoreOne(task, track({{0, 10, 0}, {100, 40, 0}, {200, 0, 0}, {300, 10, 0}}));
  ASSERT_TRUE(back.score);
  EXPECT_NEAR(*back.score, 12.5, kScoreTolerance);
  EXPECT_NEAR(*back.values[1], 15, kScoreTolerance);

  // In at 14 m then away at 30 m: the centroid (26, 0) is beyond 15 m, void.
  const TrackScore away = scoreOne(task, track({{0, 14, 0}, {100, 30, 0}, {200, 30, 0}, {300, 30, 0}}));
  EXPECT_FALSE(away.score);
  EXPECT_NEAR(*away.values[1], 26, kScoreTolerance);
}

TEST(Wrsc95, ScoresTheRadiusHoldingNinetyFivePercentAroundTheCentroid) {
  const Task task = station(engine::StationRule::Wrsc95);
  // 21 points about the target: 1 m to 10 m twice each (on both sides), then 0 m.
  // 95 % of 21 is 19.95 points: the radius holds 20 of them, the 20th smallest
  // distance, 10 m (19 points, 9 m, are only 90 %).
  Track t{"track.csv", {}};
  for (int k = 1; k <= 10; ++k) {
    t.samples.push_back({std::int64_t(2 * k - 2) * engine::kMicrosecondsPerSecond, {double(k), 0}});
    t.samples.push_back({std::int64_t(2 * k - 1) * engine::kMicrosecondsPerSecond, {-double(k), 0}});
  }
  t.samples.push_back({300 * engine::kMicrosecondsPerSecond, {0, 0}});
  const TrackScore score = scoreOne(task, t);
  ASSERT_TRUE(score.score);
  EXPECT_EQ(*score.score, 10);

  // Exactly 20 m away is not closer than 20 m: no entry.
  EXPECT_EQ(scoreOne(task, track({{0, 20, 0}, {400, 0, 20}})).reason, "never within 20 m");
}

TEST(MeanDistance, IsTheRunsOwnScoreOnATrackOfItsTicks) {
  const Task task = station(engine::StationRule::MeanDistance);
  // A boat sampled at each tick, coming in from 30 m and wandering; the run's own
  // score fed the same distances must agree, complete or not.
  for (const int ticks : {3500, 2000, 1000}) {
    engine::StationKeepingScore runScore(engine::kScoreRadiusWide);
    Track t{"track.csv", {}};
    for (int n = 1; n <= ticks; ++n) {
      const double x = n < 200 ? 30 - 0.1 * n : 10 + 5 * std::sin(n / 37.0);
      t.samples.push_back({std::int64_t(n) * engine::kMicrosecondsPerSecond / 10, {x, 3}});
      runScore.add(n, std::hypot(x, 3.0));
    }
    const TrackScore score = scoreOne(task, t);
    SCOPED_TRACE(ticks);
    EXPECT_NEAR(*score.values[0], engine::tickTime(runScore.entryTick()) - 0.1, kScoreTolerance);
    if (runScore.complete()) {
      ASSERT_TRUE(score.score);
      EXPECT_NEAR(*score.score, runScore.mean(), kScoreTolerance);
      EXPECT_EQ(score.reason, "");
    } else {
      EXPECT_FALSE(score.score);
      EXPECT_EQ(score.reason, engine::describeScore(runScore));
    }
  }
  // At 20 m exactly the boat is within 20 m, and the track ends there.
  EXPECT_EQ(scoreOne(task, track({{0, 20, 0}})).reason,
            "incomplete, the track ended as the boat came within range");
  EXPECT_EQ(scoreOne(task, track({{0, 21, 0}})).reason, "not reached");
}

TEST(SailBotBox, CountsTheTimeInTheBoxOverFiveMinutesThenTheExit) {
  const Task task = station(engine::StationRule::SailBotBox);
  // In at 10 s at a corner (on the edge is in), out at 100 s, back at 130 s: 90 s and
  // 180 s in the box by 310 s, the end of the five minutes.
  const auto run = [&](std::initializer_list<Sample> after) {
    Track t = track({{0, 30, 0}, {10, 20, 20}, {100, -21, 5}, {130, 0, 0}, {310, 0, 0}});
    for (const Sample& s : after) t.samples.push_back(track({s}).samples.front());
    return scoreOne(task, t);
  };
  const TrackScore onTime = run({{315, -25, 0}});
  ASSERT_TRUE(onTime.score);
  EXPECT_EQ(*onTime.score, 270);
  EXPECT_EQ(*onTime.values[0], 10);
  EXPECT_EQ(*onTime.values[1], 5);
  EXPECT_EQ(onTime.reason, "");

  const TrackScore late = run({{340, 0, 0}, {340.5, 0, -20.5}});
  EXPECT_EQ(*late.score, 270);
  EXPECT_EQ(*late.values[1], 30.5);
  EXPECT_EQ(late.reason, "out more than 30 s after the 5 min");

  EXPECT_EQ(run({{400, 0, 0}}).reason, "still in the box as the track ends");
  // A track that stops a second before the five minutes are over: void.
  const TrackScore cut = scoreOne(task, track({{0, 30, 0}, {10, 20, 20}, {309, 0, 0}}));
  EXPECT_FALSE(cut.score);
  EXPECT_EQ(scoreOne(task, track({{0, 30, 0}, {10, 0, 21}})).reason, "never in the box");
}

TEST(Course, TimesTheMarksReachedInOrder) {
  const std::vector<PlanePoint> abc{{0, 0}, {100, 0}, {100, 100}};
  const Task course{engine::CourseTask{abc, 5}, {}};
  // B passed first does not count; A at 10 s (4.9 m); B at 50 s; C at 90 s.
  const TrackScore whole =
      scoreOne(course, track({{5, 100, 1}, {10, 4.9, 0}, {50, 100, -3}, {70, 105, 50}, {90, 100, 104}}));
  ASSERT_TRUE(whole.score);
  EXPECT_EQ(*whole.score, 80);
  EXPECT_EQ(*whole.values[0], 3);

  // A course that comes back to A: the first visit does not serve for the second.
  const Task aba{engine::CourseTask{{abc[0], abc[1], abc[0]}, 5}, {}};
  const TrackScore twice = scoreOne(aba, track({{10, 0, 0}, {20, 1, 1}, {50, 100, 0}, {120, 0, 2}}));
  ASSERT_TRUE(twice.score);
  EXPECT_EQ(*twice.score, 110);

  // 5 m from C is not closer than 5 m: two marks of three, timed to the second.
  const TrackScore short2 = scoreOne(course, track({{10, 0, 0}, {50, 100, 0}, {90, 100, 95}}));
  EXPECT_FALSE(short2.score);
  EXPECT_EQ(*short2.values[0], 2);
  EXPECT_EQ(*short2.values[1], 40);
  EXPECT_EQ(short2.reason, "2 of 3 marks reached");
  EXPECT_EQ(scoreOne(course, track({{0, 50, 50}})).reason, "no mark reached");
}

TEST(AreaScanning, SharesEachCellByTheRankOfTheBoatsFirstVisits) {
  // Four cells of 10 m. Boat 1: cell (0,0) at 0 s, (1,0) at 10 s. Boat 2: (0,0) at 0 s,
  // (1,0) at 5 s, (1,1) at 20 s, then off the grid. Cell (0,0) is a tie at 0 s: the
  // boat given first ranks first.
  engine::AreaScanningTask area{{0, 0}, {20, 0}, {0, 20}, 2, 2, false};
  const std::vector<Track> heat{track({{0, 5, 5}, {10, 15, 5}}),
                                track({{0, 5, 5}, {5, 15, 5}, {20, 15, 15}, {30, 25, 5}})};
  const auto counts = engine::scoreTracks(Task{area, {}}, heat);
  EXPECT_NEAR(*counts[0].score, 1 + 0.5, kScoreTolerance);
  EXPECT_NEAR(*counts[1].score, 0.5 + 1 + 1, kScoreTolerance);
  EXPECT_EQ(*counts[1].values[0], 3);

  // "zero": each boat loses its cell that a boat visited first, (0,0) for both.
  area.firstCellZero = true;
  const auto zero = engine::scoreTracks(Task{area, {}}, heat);
  EXPECT_NEAR(*zero[0].score, 0.5, kScoreTolerance);
  EXPECT_NEAR(*zero[1].score, 1 + 1, kScoreTolerance);

  // Axes 45° apart, each cell index a projection on its axis: (5, 14) is cell (0, 0),
  // where oblique coordinates would put it off the grid.
  const engine::AreaScanningTask skew{{0, 0}, {20, 0}, {20, 20}, 2, 2, false};
  EXPECT_EQ(*scoreOne(Task{skew, {}}, track({{0, 5, 14}})).values[0], 1);
  EXPECT_EQ(*scoreOne(Task{skew, {}}, track({{0, -1, 14}})).values[0], 0);
}

TEST(ScoreResults, WritesOneLinePerTrackWithTheTasksColumns) {
  const Task task = station(engine::StationRule::Wrsc2019);
  std::vector<Track> tracks{squareAround(true), track({{0, 30, 0}})};
  tracks[1].name = "far, away.csv";
  EXPECT_EQ(engine::scoreResults(task, tracks, engine::scoreTracks(task, tracks)),
            "track,score,entry_time,pc_distance,reason\n"
            "track.csv,4,100,0,\n"
            "\"far, away.csv\",,,,never within 15 m\n");
}

}  // namespace

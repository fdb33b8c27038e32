// A task as a run's input: a course moves the target the pilot sees, the run's track is
// scored by the scorers of `korvalen-sim score`, and a sweep's results file keeps it.

#include "engine/RunTask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Run.h"
#include "engine/RunSettings.h"
#include "engine/RunSummary.h"
#include "engine/Simulation.h"
#include "engine/SweepResults.h"
#include "engine/Task.h"
#include "engine/Track.h"
#include "engine/TrackScore.h"
#include "engine/WindSweep.h"

namespace {

using engine::RunSettings;

std::shared_ptr<const engine::RunTask> taskOf(const std::string& json) {
  auto task = std::make_shared<engine::RunTask>();
  task->task = engine::parseTask(json, "task.json");
  task->name = "task.json";
  return task;
}

RunSettings withTask(const std::string& json, std::int64_t ticks) {
  RunSettings settings;
  settings.ticks = ticks;
  engine::setRunTask(settings, taskOf(json));
  return settings;
}

// Three marks that the boat's own autopilot reaches in order within 300 s at the
// default wind: the target it steers for moves to each next mark as it reaches one.
constexpr std::string_view kCourse =
    R"({"task": "course", "marks": [{"x": 100, "y": 100}, {"x": 40, "y": 140}, {"x": 120, "y": 30}],
        "radius": 8})";

TEST(RunTask, ACourseMovesTheTargetFromMarkToMarkAndScoresTheTime) {
  const RunSettings settings = withTask(std::string(kCourse), 3000);
  const std::vector<engine::PlanePoint> marks = {{100, 100}, {40, 140}, {120, 30}};
  EXPECT_EQ(settings.targetX, 100);
  EXPECT_EQ(settings.targetY, 100);

  // The ticks at which the boat came within 8 m of the mark it steered for.
  std::vector<std::int64_t> reached;
  engine::RunSummary summary(settings);
  double xd = settings.targetX, yd = settings.targetY;
  engine::simulate(
      settings,
      [&](std::int64_t n, const Voilier& etat, float w1, float w2) {
        summary.add(n, etat, w1, w2);
        const engine::PlanePoint& mark = marks[reached.size() < 3 ? reached.size() : 2];
        const bool within = std::hypot(double(etat.x) - mark.x, double(etat.y) - mark.y) < 8;
        if (reached.size() < 3 && within) {
          reached.push_back(n);
          if (reached.size() < 3) {
            xd = marks[reached.size()].x;
            yd = marks[reached.size()].y;
          }
        }
        // The target after the tick is the next mark still to reach (the last one stays).
        ASSERT_EQ(etat.xd, xd) << "tick " << n;
        ASSERT_EQ(etat.yd, yd) << "tick " << n;
      },
      [](std::int64_t) {});
  ASSERT_EQ(reached.size(), 3u) << "the boat should sail the whole course in 300 s";
  EXPECT_LT(reached[0], reached[1]);

  const engine::TrackScore score = summary.taskScore();
  ASSERT_TRUE(score.score) << score.reason;
  EXPECT_DOUBLE_EQ(*score.score, double(reached[2] - reached[0]) / 10);
  EXPECT_EQ(score.values[0], 3);

  // A course cut short: the marks reached, and no time.
  engine::RunSummary cut(withTask(std::string(kCourse), reached[1]));
  engine::simulate(
      cut.settings,
      [&](std::int64_t n, const Voilier& etat, float w1, float w2) { cut.add(n, etat, w1, w2); },
      [](std::int64_t) {});
  EXPECT_FALSE(cut.taskScore().score);
  EXPECT_EQ(cut.taskScore().values[0], 2);
  EXPECT_EQ(cut.taskScore().reason, "2 of 3 marks reached");
}

// One tick may reach several marks in a row (the boat starts at (0, 1), and is within
// 5 m of the first two at the end of tick 1): the target moves past them all, and
// stays at the last mark once every one is reached.
TEST(RunTask, OneTickReachesSeveralMarks) {
  struct Case {
    const char* marks;
    double xd, yd;
  };
  for (const Case& c : {Case{R"([{"x": 0, "y": 0}, {"x": 0, "y": 2}, {"x": 50, "y": 50}])", 50, 50},
                        Case{R"([{"x": 0, "y": 0}, {"x": 1, "y": 2}])", 1, 2}}) {
    SCOPED_TRACE(c.marks);
    engine::Simulation run(
        withTask(std::string(R"({"task": "course", "radius": 5, "marks": )") + c.marks + "}", 10));
    EXPECT_EQ(run.boat().xd, 0);
    run.step();
    EXPECT_EQ(run.boat().xd, c.xd);
    EXPECT_EQ(run.boat().yd, c.yd);
  }
}

// A copy of a run on a course keeps the mark it steers for: restored, the run goes on
// as it went on from there.
TEST(RunTask, ACopyOfARunKeepsWhereItStandsOnTheCourse) {
  engine::Simulation run(withTask(std::string(kCourse), 3000));
  while (run.boat().xd == 100) run.step();  // the first mark reached
  const engine::Simulation snapshot = run;
  for (int i = 0; i < 1500; ++i) run.step();
  const Voilier ahead = run.boat();
  run = snapshot;
  EXPECT_EQ(run.boat().xd, 40);
  for (int i = 0; i < 1500; ++i) run.step();
  EXPECT_EQ(run.boat().x, ahead.x);
  EXPECT_EQ(run.boat().y, ahead.y);
  EXPECT_EQ(run.boat().xd, ahead.xd);
  EXPECT_EQ(run.boat().yd, 30) << "the run should have gone on to the last mark";
}

// An area's run notes the cells the boat has been in, the cells its score counts; a
// restart begins the task again, the target back at its start.
TEST(RunTask, AnAreasRunNotesTheCellsItsScoreCounts) {
  const RunSettings settings = withTask(
      R"({"task": "area-scanning", "origin": {"x": -20, "y": -20}, "i_to": {"x": 60, "y": -20},
          "j_to": {"x": -20, "y": 60}, "cells": [16, 16]})",
      1200);
  engine::Simulation run(settings);
  engine::RunSummary summary(settings);
  run.run(
      settings.ticks,
      [&](std::int64_t n, const Voilier& etat, float w1, float w2) { summary.add(n, etat, w1, w2); },
      [](std::int64_t) {});
  const engine::TrackScore score = summary.taskScore();
  ASSERT_TRUE(score.score) << score.reason;
  EXPECT_GT(run.task().visitedCells().size(), 5u);
  EXPECT_EQ(double(run.task().visitedCells().size()), *score.score);
  run.boat().xd = 7;
  run.restart();
  EXPECT_TRUE(run.task().visitedCells().empty());
  EXPECT_EQ(run.boat().xd, 20);
  EXPECT_EQ(run.boat().yd, 20);
  // A course starts again from its first mark.
  engine::Simulation course(withTask(std::string(kCourse), 3000));
  while (course.task().marksReached() == 0) course.step();
  course.restart();
  EXPECT_EQ(course.task().marksReached(), 0u);
  EXPECT_EQ(course.boat().xd, 100);
}

// A station keeping's score of a run is the score `korvalen-sim score` gives the run's
// CSV log, read back as a track in metres: the same scorer on the same positions, as
// far as the log's shortest float text gives them back as doubles (8 digits).
TEST(RunTask, StationKeepingScoresTheRunAsTheScoreCommandScoresItsLog) {
  for (const char* rule : {"mean-distance", "wrsc2019", "wrsc-95", "sailbot-box"}) {
    SCOPED_TRACE(rule);
    const RunSettings settings = withTask(std::string(R"({"task": "station-keeping", "rule": ")") + rule +
                                              R"(", "target": {"x": 60, "y": 80}})",
                                          6000);
    std::string log;
    engine::RunSinks sinks;
    sinks.csv = [&](std::string_view bytes) { log += bytes; };
    const engine::RunSummary summary = engine::runSingle(settings, sinks);
    const engine::TrackScore run = summary.taskScore();
    const engine::TrackScore scored =
        engine::scoreTrack(settings.task->task, engine::parseTrack(log, "log", {}));
    ASSERT_TRUE(run.score) << run.reason;
    ASSERT_TRUE(scored.score) << scored.reason;
    EXPECT_NEAR(*run.score, *scored.score, 1e-5);
    ASSERT_EQ(run.values.size(), scored.values.size());
    EXPECT_EQ(run.values[0], scored.values[0]);  // the entry's time, the same sample
    if (run.values.size() > 1) {
      EXPECT_NEAR(run.values[1].value_or(-1), scored.values[1].value_or(-1), 1e-5);
    }
    EXPECT_EQ(run.reason, scored.reason);
  }
  // Today's score is the summary's, within 20 m.
  const engine::RunSummary summary =
      engine::runSingle(withTask(R"({"task": "station-keeping", "target": {"x": 100, "y": 100}})", 6000));
  EXPECT_DOUBLE_EQ(*summary.taskScore().score, summary.score20.mean());
}

TEST(RunTask, ARunTakesATaskInMetresWithinATargetsRange) {
  struct Case {
    const char* json;
    const char* message;  // empty: taken
  };
  const Case cases[] = {
      {R"({"task": "course", "marks": [[60.1, 19.9], [60.2, 19.9]]})",
       "task.json: its points are in degrees"},
      {R"({"task": "course", "marks": [{"x": 0, "y": 0}, {"x": 200000, "y": 0}]})",
       "task.json: the point (200000, 0) is beyond the range of a target"},
      {R"({"task": "area-scanning", "origin": {"x": 0, "y": 0}, "i_to": {"x": 100, "y": 0},
           "j_to": {"x": 0, "y": 40}, "cells": [10, 4]})",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    RunSettings settings;
    if (*c.message == '\0') {
      engine::setRunTask(settings, taskOf(c.json));
      // An area's target is the centre of its grid.
      EXPECT_EQ(settings.targetX, 50);
      EXPECT_EQ(settings.targetY, 20);
      continue;
    }
    try {
      engine::setRunTask(settings, taskOf(c.json));
      ADD_FAILURE() << "taken";
    } catch (const engine::TaskError& error) {
      EXPECT_EQ(std::string(error.what()).substr(0, std::string(c.message).size()), c.message);
    }
  }
}

// A sweep's results file keeps the task and its scores, and reads back to the same
// bytes; shards of different tasks, or one with none, are not merged.
TEST(RunTask, AResultsFileKeepsTheTaskAndMergeRefusesAnother) {
  const auto results = [](const RunSettings& base, int shard) {
    engine::WindSweep sweep;
    sweep.winds = {8, 12};
    sweep.runs = 2;
    sweep.jobs = 2;
    sweep.shard = {shard, 2};
    const std::string text = engine::resultsText(base, sweep, engine::runSweep(base, sweep).results);
    return engine::parseResults(text, "shard" + std::to_string(shard) + ".csv");
  };
  const RunSettings course = withTask(std::string(kCourse), 1500);
  const engine::SweepResults first = results(course, 0);
  const std::string text = engine::resultsText(first);
  EXPECT_NE(text.find("\n# task: {\"task\":\"course\",\"marks\":[{\"x\":100.0,\"y\":100.0},"),
            std::string::npos);
  EXPECT_NE(text.find(",first_non_finite_tick,task_score,marks_reached,time\n"), std::string::npos);
  EXPECT_EQ(first.results[0].task.values.size(), 2u);
  EXPECT_GE(first.results[0].task.values[0].value_or(0), 1);
  EXPECT_EQ(engine::resultsText(engine::parseResults(text, "again.csv")), text);

  // The same task merges, whatever its file was called.
  auto renamed = std::make_shared<engine::RunTask>(*course.task);
  renamed->name = "elsewhere/course.json";
  RunSettings same = course;
  same.task = renamed;
  EXPECT_EQ(engine::mergeResults({first, results(same, 1)}, {"a", "b"}).results.size(), 4u);

  RunSettings none;
  none.ticks = 1500;
  const RunSettings other = withTask(R"({"task": "station-keeping", "target": {"x": 100, "y": 100}})", 1500);
  for (const RunSettings& base : {none, other}) {
    try {
      engine::mergeResults({first, results(base, 1)}, {"a", "b"});
      ADD_FAILURE() << "merged";
    } catch (const engine::MergeError& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with("'b' is of another task than 'a': ")) << error.what();
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    }
  }

  // A task line changed by hand is found.
  std::string edited = text;
  edited.replace(edited.find("\"radius\":8.0"), 12, "\"radius\":9.0");
  EXPECT_THROW(engine::parseResults(edited, "edited.csv"), engine::MergeError);
}

}  // namespace

// korvalen-sim --task run as a user runs it: a course sailed in a single run and a
// sweep, the task refused where it cannot go, and merge refusing shards of another task.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimTestSupport.h"

namespace {

using simtest::readFile;
using simtest::runSim;
using simtest::TempDir;
using simtest::writeFile;

// A course task with three marks and a radius. All three tests write it into their own temp
// directory, so the runs never share a file.
constexpr const char* kCourse =
    R"({"task": "course", "marks": [{"x": 100, "y": 100}, {"x": 40, "y": 140}, {"x": 120, "y": 30}],
        "radius": 8})";

TEST(TaskOption, ARunAndASweepSailTheCourseAndScoreIt) {
  const TempDir dir;
  writeFile(dir.file("course.json"), kCourse);
  writeFile(dir.file("station.json"), R"({"task": "station-keeping", "target": {"x": 100, "y": 100}})");
  // Today's station keeping as a task: today's summary, the task's lines after it.
  const auto plain = runSim({"--duration", "300"});
  // The station-keeping run must print exactly what the plain run prints, followed by two task
  // lines. The task therefore changes nothing else in the summary. The plain run's status is
  // checked only through this comparison.
  const auto station = runSim({"--task", dir.file("station.json"), "--duration", "300"});
  ASSERT_EQ(station.status, 0) << station.err;
  EXPECT_EQ(station.out,
            plain.out + "task: " + dir.file("station.json") +
                ", mean-distance: mean distance to the target over 5 min from 20 m (m), lower is "
                "better\ntask score: none, entry_time 42.6; incomplete, 27.21 m over 4.28 of 5 min\n");

  // The course: the boat's own autopilot follows the target from mark to mark.
  const auto single = runSim({"--task", dir.file("course.json"), "--duration", "300"});
  ASSERT_EQ(single.status, 0) << single.err;
  // Only the end of the course run's output is compared, because the task score is the last line
  // printed.
  const std::string last = "task score: 96.60, marks_reached 3, time 96.6\n";
  EXPECT_EQ(single.out.substr(single.out.size() - last.size()), last) << single.out;

  // A wind sweep run on one job whose results go to a CSV file. The "1/1" row expected below shows
  // that this sweep has a single case.
  const auto sweep = runSim({"--task", dir.file("course.json"), "--duration", "300", "--sweep-wind",
                             "10:10:1", "--jobs", "1", "--results", dir.file("results.csv")});
  ASSERT_EQ(sweep.status, 0) << sweep.err;
  EXPECT_NE(sweep.out.find("worst 15 m  finite scored task  mean task  worst task\n"), std::string::npos)
      << sweep.out;
  // The sweep's finite, mean and worst task scores equal the single run's 96.60.
  EXPECT_NE(sweep.out.find("     1/1      96.60       96.60\n"), std::string::npos) << sweep.out;
  const std::string results = readFile(dir.file("results.csv"));
  // The results file repeats the task file's path and then the task itself, written back
  // compactly. `"task": "course"` in kCourse comes out as `"task":"course"`.
  EXPECT_NE(results.find("\n# task file: " + dir.file("course.json") + "\n# task: {\"task\":\"course\","),
            std::string::npos);
  // The last data row ends with the same score, marks reached and time as the single run, just
  // before the checksum line.
  EXPECT_NE(results.find(",,96.6,3,96.6\n# CRC-32 of the lines above: "), std::string::npos) << results;
}

// Every refusal here exits with status 2. Those in the table must also print nothing on stdout and
// exactly one stderr message ending with the help pointer.
TEST(TaskOption, RefusedWhereItCannotGo) {
  const TempDir dir;
  writeFile(dir.file("course.json"), kCourse);
  writeFile(dir.file("degrees.json"), R"({"task": "station-keeping", "target": [60.1, 19.9]})");
  writeFile(dir.file("moves.csv"), "time,target_x\n60,0\n");
  const std::string course = dir.file("course.json");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The duration case sits 0.1 s above the limit, so the bound is checked right at its edge.
  const Case cases[] = {
      {{"--task", dir.file("degrees.json")},
       "--task: " + dir.file("degrees.json") +
           ": its points are in degrees, and a simulated run sails in metres: give them as {\"x\": …, \"y\": "
           "…}"},
      {{"--task", course, "--target", "5,5"}, "--target: cannot be used with --task, which sets the target"},
      {{"--task", course, "--duration", "1000000.1"},
       "--task: cannot score a run longer than 1000000 s: the task keeps every position of the track"},
      {{"--task", course, "--scenario", dir.file("moves.csv")},
       "--scenario: moves the target, and --task sets it: a task goes with a scenario of the wind and the "
       "repaints only"},
  };
  // An output never replaces the task file.
  const auto replaced = runSim({"--task", course, "--csv", course});
  // The same-file refusal stays outside the table, because only part of its message is matched.
  EXPECT_EQ(replaced.status, 2);
  EXPECT_NE(replaced.err.find("is the same file as --task"), std::string::npos) << replaced.err;
  for (const Case& c : cases) {
    // Labels any failure below with the message of the case being run.
    SCOPED_TRACE(c.message);
    const auto result = runSim(c.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "korvalen-sim: " + c.message + "; see korvalen-sim --help\n");
  }
}

TEST(TaskOption, MergeRefusesShardsOfAnotherTask) {
  const TempDir dir;
  writeFile(dir.file("course.json"), kCourse);
  writeFile(dir.file("station.json"), R"({"task": "station-keeping", "target": {"x": 100, "y": 100}})");
  // Runs one of two shards of a 60 s wind sweep. "none" leaves out --task, which gives a shard
  // with no task at all. Returns the shard's results path, named after the task and the index.
  const auto shard = [&](const std::string& task, int index) {
    std::vector<std::string> args = {"--duration",   "60",
                                     "--sweep-wind", "8:10:2",
                                     "--shard",      std::to_string(index) + "/2",
                                     "--results",    dir.file(task + std::to_string(index) + ".csv")};
    if (task != "none") args.insert(args.end(), {"--task", dir.file(task + ".json")});
    EXPECT_EQ(runSim(args).status, 0);
    return dir.file(task + std::to_string(index) + ".csv");
  };
  const std::string first = shard("course", 0);
  // Two shards of the same course do merge, which shows the refusals below come from the task
  // alone.
  EXPECT_EQ(runSim({"merge", first, shard("course", 1)}).status, 0);
  // Shard 1 of station keeping, and of a run without a task, must each be refused against course
  // shard 0.
  for (const std::string other : {"station", "none"}) {
    const auto result = runSim({"merge", first, shard(other, 1)});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    // rfind from position 0 checks that the message starts with this prefix. The reason after it
    // is left unchecked.
    EXPECT_EQ(result.err.rfind("korvalen-sim merge: '" + dir.file(other + "1.csv") +
                                   "' is of another task than '" + first + "': ",
                               0),
              0u)
        << result.err;
    // The only newline is the final character, so the refusal takes one line.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line";
  }
}

}  // namespace

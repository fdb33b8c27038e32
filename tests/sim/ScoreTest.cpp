// korvalen-sim score run as a user runs it: a task file and two GPS tracks made by
// hand, scored to a table and a results file; a broken track is one line and status 2.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "SimTestSupport.h"
#include "engine/NumberText.h"
#include "engine/TextInput.h"

namespace {

using simtest::readFile;
using simtest::runSim;
using simtest::TempDir;
using simtest::writeFile;

TEST(ScoreCommand, ScoresGpsTracksAgainstATaskFile) {
  const TempDir dir;
  writeFile(dir.file("task.json"), R"({"task": "course", "marks": [[45, 7], [45.001, 7]], "radius": 5})");
  // The second mark is 111.13 m north of the first. Boat A reaches the first at
  // 12:00:10 (1.11 m off) and the second at 12:01:40 (3.33 m short): 90 s. Boat B
  // stops 5.56 m short of the second mark, outside its 5 m.
  writeFile(dir.file("a.csv"),
            "time,latitude,longitude,heading\n"
            "2024-06-01T12:00:00Z,44.9999,7,0\n"
            "2024-06-01T12:00:10Z,45.00001,7,0\n"
            "2024-06-01T12:01:40Z,45.00097,7,0\n");
  writeFile(dir.file("b.csv"),
            "2024-06-01 12:00:00,45,7\n"
            "2024-06-01 12:03:00,45.00095,7\n");
  const auto result = runSim({"score", "--task", dir.file("task.json"), "--results", dir.file("scores.csv"),
                              dir.file("a.csv"), dir.file("b.csv")});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(readFile(dir.file("scores.csv")), "track,score,marks_reached,time,reason\n" + dir.file("a.csv") +
                                                  ",90,2,90,\n" + dir.file("b.csv") +
                                                  ",,1,0,1 of 2 marks reached\n");
  const std::string a = dir.file("a.csv"), b = dir.file("b.csv");
  const std::string pad(b.size() - std::string("track").size(), ' ');
  EXPECT_EQ(
      result.out,
      "course: time from the first mark to the last (s), lower is better; more marks reached rank first\n"
      "track" +
          pad + "  score  marks_reached  time  reason\n" + a + "  90.00  2              90.0\n" + b +
          "  -      1              0.0   1 of 2 marks reached\n");

  // A broken line of a track: nothing scored, one line naming the file and the line.
  writeFile(dir.file("c.csv"), "2024-06-01T12:00:00Z,45,7\n2024-06-01T12:00:01Z,45,east\n");
  const auto broken =
      runSim({"score", "--task", dir.file("task.json"), dir.file("a.csv"), dir.file("c.csv")});
  EXPECT_EQ(broken.status, 2);
  EXPECT_EQ(broken.out, "");
  EXPECT_EQ(broken.err, "korvalen-sim score: " + dir.file("c.csv") +
                            ": line 2: the longitude \"east\" is not a number\n");

  const auto noTask = runSim({"score", dir.file("a.csv")});
  EXPECT_EQ(noTask.status, 2);
  EXPECT_EQ(noTask.err, "korvalen-sim score: no task given (--task FILE); see korvalen-sim score --help\n");
}

// A simulated run's log is a track in metres: its mean-distance score is the run's own
// summary score, to the last digit the summary shows.
TEST(ScoreCommand, ScoresASimulatedRunsLogAsItsSummaryDoes) {
  const TempDir dir;
  ASSERT_EQ(runSim({"--duration", "600", "--csv", dir.file("run.csv")}).status, 0);
  const auto summary = runSim({"--duration", "600"});
  writeFile(dir.file("task.json"), R"({"task": "station-keeping", "target": {"x": 100, "y": 100}})");
  const auto scored =
      runSim({"score", "--task", dir.file("task.json"), "--results", "-", dir.file("run.csv")});
  ASSERT_EQ(scored.status, 0) << scored.err;
  // The results: the header, then "<track>,<score>,<entry time>,".
  const std::string row = scored.out.substr(scored.out.find('\n') + 1);
  const std::string fields = row.substr(dir.file("run.csv").size() + 1);
  double score = 0;
  ASSERT_TRUE(engine::parseExact(std::string_view(fields).substr(0, fields.find(',')), score)) << fields;
  EXPECT_NE(summary.out.find("station-keeping score, 20 m: " + engine::fixed(score, 2) + " m (within 20 m"),
            std::string::npos)
      << summary.out << scored.out;
}

}  // namespace

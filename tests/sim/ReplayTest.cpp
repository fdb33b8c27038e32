#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "SimTestSupport.h"
#include "boat/Voilier.h"
#include "engine/Tick.h"
#include "platform/Random.h"

namespace {

using simtest::Csv;
using simtest::parseExact;
using simtest::readCsv;
using simtest::runSim;
using simtest::TempDir;
using simtest::writeFile;

// A recording written by hand, played by korvalen-sim: its log is the boat driven
// here by the same events, in the same order, frame by frame and tick by tick. The
// last line lacks its line end, as after a crash: it is left out, with a note.
TEST(Replay, LogIsTheBoatDrivenByTheRecordedEvents) {
  const TempDir dir;
  writeFile(dir.file("r.txt"),
            "korvalen-recording 1\n"
            "# comment\n"
            "x 100 100\n"
            "t 1\n"
            "f 10 10\n"
            "t 1\n"
            "f 4 10\n"
            "f 6 12\n"
            "x -40 100\n"
            "t 3\n"
            "r ButtonStart\n"
            "f 9 12\n"
            "t 1\n"
            "x -40 100\n"
            "f 11 12\n"
            "t 2\n"
            "f 3 1");
  const auto result = runSim({"--replay", dir.file("r.txt"), "--csv", dir.file("log.csv")});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err,
            "korvalen-sim: " + dir.file("r.txt") + ": the last line was cut short and is left out\n");
  const Csv csv = readCsv(dir.file("log.csv"));
  ASSERT_EQ(csv.rows.size(), 8u);

  platform::resetRandom();
  Voilier etat;
  std::vector<Voilier> boats;
  auto frames = [&](int count, double V) {
    for (int i = 0; i < count; ++i) {
      etat.V = V;
      platform::nextRandom();
    }
  };
  auto ticks = [&](int count) {
    for (int i = 0; i < count; ++i) {
      engine::tick(etat, 0.1f, platform::programRandom());
      boats.push_back(etat);
    }
  };
  etat.xd = etat.yd = 100;
  ticks(1);
  frames(10, 10);
  ticks(1);
  frames(4, 10);
  frames(6, 12);
  etat.xd = -40;
  ticks(3);
  etat = Voilier();
  frames(9, 12);
  ticks(1);  // steers for the new boat's own target
  etat.xd = -40;
  etat.yd = 100;
  frames(11, 12);
  ticks(2);
  for (std::size_t n = 0; n < boats.size(); ++n) {
    const auto& row = csv.rows[n];
    EXPECT_EQ(parseExact<float>(row[csv.column("x")]), boats[n].x) << "tick " << n + 1;
    EXPECT_EQ(parseExact<float>(row[csv.column("theta")]), boats[n].theta) << "tick " << n + 1;
    EXPECT_EQ(parseExact<double>(row[csv.column("V")]), boats[n].V) << "tick " << n + 1;
    EXPECT_EQ(parseExact<double>(row[csv.column("u2")]), boats[n].u2) << "tick " << n + 1;
    EXPECT_EQ(parseExact<double>(row[csv.column("xd")]), boats[n].xd) << "tick " << n + 1;
    EXPECT_EQ(parseExact<double>(row[csv.column("yd")]), boats[n].yd) << "tick " << n + 1;
  }

  // Without --csv, the summary names the recording and counts its events.
  const auto summary = runSim({"--replay", dir.file("r.txt")});
  ASSERT_EQ(summary.status, 0) << summary.err;
  EXPECT_EQ(
      summary.out.rfind(
          "replay: " + dir.file("r.txt") + ", 8 ticks (0.8 s), 40 frames, 3 target moves, 1 resets\n", 0),
      0u)
      << summary.out;

  // The same recording with CRLF line ends, as after an edit on another system, gives
  // the same log.
  std::string crlf;
  for (const char c : simtest::readFile(dir.file("r.txt")))
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  writeFile(dir.file("crlf.txt"), crlf);
  const auto again = runSim({"--replay", dir.file("crlf.txt"), "--csv", dir.file("again.csv")});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(simtest::readFile(dir.file("again.csv")), simtest::readFile(dir.file("log.csv")));
}

// A session of the window in conditions sails in them again: the summary names them,
// and the log gains their columns, the direction shifting tick by tick.
TEST(Replay, SailsInTheRecordedConditions) {
  const TempDir dir;
  writeFile(
      dir.file("r.txt"),
      "korvalen-recording 1\n"
      "conditions wind-direction 30 wind-direction-shift 10 60 wind-speed-shift 0 0 current 0.15 0 seed 3\n"
      "f 10 10\n"
      "t 1\n"
      "f 10 10\n"
      "t 1\n");
  const auto result = runSim({"--replay", dir.file("r.txt"), "--csv", dir.file("log.csv")});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto summary = runSim({"--replay", dir.file("r.txt")});
  EXPECT_NE(summary.out.find(
                "\nconditions: wind from 30 deg, direction shifts 10 deg over 60 s, current 0.15,0 m/s, "
                "seed 3\n"),
            std::string::npos)
      << summary.out;
  const Csv csv = readCsv(dir.file("log.csv"));
  ASSERT_EQ(csv.rows.size(), 2u);
  EXPECT_EQ(csv.rows[0][csv.column("current_x")], "0.15");
  const double first = parseExact<double>(csv.rows[0][csv.column("wind_direction")]);
  const double second = parseExact<double>(csv.rows[1][csv.column("wind_direction")]);
  EXPECT_NE(first, 30.0);
  EXPECT_NE(first, second);
}

// A session of the window under sensors reads the boat with them again, keyed by its
// seed: the log gains the readings' columns after every other, and the summary names the
// profile with the seed. The same recording gives the same readings; another seed, others.
TEST(Replay, ReadsWithTheRecordedSensors) {
  const TempDir dir;
  const std::string sensors =
      "sensors typical gps-rate 5 gps-noise 1.7 gps-lag 0.1 gps-glitch 0 0 compass-noise 1 compass-bias 2 "
      "gyro-noise 0.05 speed-noise 0.1 vane-noise 3 anemometer-noise 0.3 heel-noise 0.5\n";
  const auto recording = [&](int seed) {
    return "korvalen-recording 1\nconditions wind-direction 0 wind-direction-shift 0 0 wind-speed-shift 0 0 "
           "current 0 0 seed " +
           std::to_string(seed) + "\n" + sensors + "f 10 10\nt 5\n";
  };
  writeFile(dir.file("r.txt"), recording(3));
  writeFile(dir.file("other.txt"), recording(4));
  for (const char* name : {"r", "other"}) {
    const auto result = runSim(
        {"--replay", dir.file(std::string(name) + ".txt"), "--csv", dir.file(std::string(name) + ".csv")});
    ASSERT_EQ(result.status, 0) << result.err;
  }
  const auto summary = runSim({"--replay", dir.file("r.txt")});
  EXPECT_NE(summary.out.find("\nsensors: typical: GPS 5 Hz, noise 1.7 m, lag 0.1 s; "), std::string::npos)
      << summary.out;
  EXPECT_NE(summary.out.find("; seed 3\n"), std::string::npos) << summary.out;
  const Csv csv = readCsv(dir.file("r.csv"));
  ASSERT_EQ(csv.rows.size(), 5u);
  // The readings' columns come last, without the conditions' (none is set).
  EXPECT_EQ(csv.header.back(), "heel");
  EXPECT_EQ(csv.header[csv.header.size() - 8], "gps_x");
  EXPECT_THROW(csv.column("wind_direction"), std::exception);
  // The first fix, taken as the first tick starts, arrives 0.1 s later: at tick 1.
  EXPECT_NE(csv.rows[0][csv.column("gps_x")], "nan");
  const Csv other = readCsv(dir.file("other.csv"));
  EXPECT_NE(other.rows[4][other.column("compass")], csv.rows[4][csv.column("compass")]);
}

// A session of the window on a task sails it again: the target starts at the task's
// start, moves along the course as the run's does, starts again at each reset, and the
// summary scores the session's track by the task.
TEST(Replay, SailsAndScoresTheRecordedTask) {
  const TempDir dir;
  const std::string course =
      R"({"task":"course","marks":[{"x":0,"y":0},{"x":30,"y":14},{"x":50,"y":30}],"radius":6})";
  writeFile(dir.file("course.json"), course);
  writeFile(dir.file("r.txt"), "korvalen-recording 1\ntask-file course.json\ntask " + course +
                                   "\nf 1 10\nt 80\nr ButtonStart\nf 1 10\nt 3\n");
  const auto result = runSim({"--replay", dir.file("r.txt"), "--csv", dir.file("log.csv")});
  ASSERT_EQ(result.status, 0) << result.err;
  const Csv csv = readCsv(dir.file("log.csv"));
  ASSERT_EQ(csv.rows.size(), 83u);
  // The targets of the next ticks, as korvalen-sim --task logs them.
  const auto target = [&](std::size_t row) {
    return csv.rows[row][csv.column("xd")] + "," + csv.rows[row][csv.column("yd")];
  };
  // The same run in korvalen-sim: the frame's one draw skipped, the wind written once.
  const auto run = runSim({"--task", dir.file("course.json"), "--duration", "8", "--wind", "10",
                           "--repaints-per-tick", "0", "--skip", "1", "--csv", dir.file("run.csv")});
  ASSERT_EQ(run.status, 0) << run.err;
  const Csv sim = readCsv(dir.file("run.csv"));
  for (std::size_t row = 0; row < 80; ++row) EXPECT_EQ(csv.rows[row], sim.rows[row]) << "tick " << row + 1;
  EXPECT_EQ(target(79), "50,30");
  // After the reset, the course from its first mark, reached at once.
  EXPECT_EQ(target(80), "30,14");
  const auto summary = runSim({"--replay", dir.file("r.txt")});
  ASSERT_EQ(summary.status, 0) << summary.err;
  EXPECT_NE(summary.out.find("\ntask: course.json, course: "), std::string::npos) << summary.out;
  EXPECT_NE(summary.out.find("\ntask score: none, marks_reached 2"), std::string::npos) << summary.out;
}

// A session of the window is scored as a scenario is, phase by phase: a move of the
// target starts a phase, and so does a reset, even to the same target. --svg draws
// its track, each boat's apart.
TEST(Replay, ScoresEachPhaseAndDrawsItsTrack) {
  const TempDir dir;
  writeFile(dir.file("r.txt"),
            "korvalen-recording 1\n"
            "x 100 100\n"
            "t 300\n"  // phase 1: ticks 1 to 300, target (100, 100)
            "x -40 100\n"
            "t 200\n"  // phase 2: ticks 301 to 500, target (-40, 100)
            "r ButtonStart\n"
            "x -40 100\n"
            "t 100\n");  // phase 3: a new boat, ticks 501 to 600, the same target
  const auto result = runSim({"--replay", dir.file("r.txt")});
  ASSERT_EQ(result.status, 0) << result.err;
  for (const char* phase :
       {"\nphase 1, from t = 0 s, target (100, 100): ", "\nphase 2, from t = 30 s, target (-40, 100): ",
        "\nphase 3, from t = 50 s, target (-40, 100): "})
    EXPECT_NE(result.out.find(phase), std::string::npos) << phase << "\n" << result.out;
  EXPECT_EQ(result.out.find("\nphase 4"), std::string::npos) << result.out;

  const auto plot = runSim({"--replay", dir.file("r.txt"), "--svg", dir.file("track.svg")});
  ASSERT_EQ(plot.status, 0) << plot.err;
  EXPECT_EQ(plot.out, "");
  const std::string svg = simtest::readFile(dir.file("track.svg"));
  EXPECT_NE(svg.find("<title>korvalen-sim replay: " + dir.file("r.txt") + ", 600 ticks"), std::string::npos)
      << svg.substr(0, 400);
  EXPECT_EQ(svg.find("nan"), std::string::npos);
}

// A session closed before its first tick: the summary says there is nothing to score,
// rather than a mean of no distances.
TEST(Replay, OfNoTickSaysSo) {
  const TempDir dir;
  writeFile(dir.file("r.txt"), "korvalen-recording 1\nf 3 10\n");
  const auto result = runSim({"--replay", dir.file("r.txt")});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "replay: " + dir.file("r.txt") +
                            ", 0 ticks (0 s), 3 frames, 0 target moves, 0 resets\n"
                            "no ticks: the run holds no simulation tick, nothing to score\n");
}

// A bad recording, or options that a recording replaces, are refused before any work.
struct BadReplayCase {
  std::string text;                // the recording
  std::vector<std::string> extra;  // more options
  std::string named;               // what the one-line message must hold
};

void PrintTo(const BadReplayCase& c, std::ostream* os) {
  *os << simtest::oneLine(c.text) << " " << simtest::joined(c.extra);
}

class BadReplay : public ::testing::TestWithParam<BadReplayCase> {};

TEST_P(BadReplay, RefusedBeforeAnyWork) {
  const TempDir dir;
  writeFile(dir.file("r.txt"), GetParam().text);
  std::vector<std::string> args = {"--replay", dir.file("r.txt"), "--csv", dir.file("log.csv")};
  args.insert(args.end(), GetParam().extra.begin(), GetParam().extra.end());
  const auto result = runSim(args);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  const std::string named =
      GetParam().named[0] == ':' ? dir.file("r.txt") + GetParam().named : GetParam().named;
  EXPECT_NE(result.err.find(named), std::string::npos) << result.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("log.csv")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadReplay,
    ::testing::Values(
        BadReplayCase{"", {}, ":1: header"}, BadReplayCase{"time,x,y\n1,2,3\n", {}, ":1: header"},
        BadReplayCase{"korvalen-recording 3\n", {}, ":1: version"},
        // The pilot's lines: right after the first line, all three in order, no
        // control character, and in version 2 their CRC-32 after them.
        BadReplayCase{"korvalen-recording 2\nt 1\n", {}, ":2: pilot: expected the pilot's file"},
        BadReplayCase{
            "korvalen-recording 1\npilot-file p.so\npilot-sha256 " + std::string(64, 'a') + "\nt 1\n",
            {},
            ":4: pilot: expected the pilot's arguments"},
        BadReplayCase{"korvalen-recording 1\npilot-file p.so\npilot-sha256 " + std::string(64, 'a') +
                          "\npilot-arguments 1.2\tx\nt 1\n",
                      {},
                      ":4: pilot: the pilot's arguments '1.2\\tx' holds a control character"},
        BadReplayCase{
            "korvalen-recording 1\nt 1\npilot-file p.so\n", {}, ":3: pilot: names the pilot elsewhere"},
        BadReplayCase{"korvalen-recording 2\npilot-file p.so\npilot-sha256 " + std::string(64, 'a') +
                          "\npilot-arguments\npilot-crc32 00000000\nt 1\n",
                      {},
                      ":5: pilot-crc32: the lines above do not match their CRC-32"},
        BadReplayCase{"korvalen-recording 2\npilot-file p.so\npilot-sha256 " + std::string(64, 'a') +
                          "\npilot-arguments\nt 1\n",
                      {},
                      ":5: pilot: expected the CRC-32 of the lines above"},
        BadReplayCase{"korvalen-recording 1\nt 1\nq 2\n", {}, ":3: event"},
        BadReplayCase{"korvalen-recording 1\nt 0\n", {}, ":2: COUNT"},
        BadReplayCase{"korvalen-recording 1\nf 3\n", {}, ":2: f"},
        BadReplayCase{"korvalen-recording 1\nf 3 nan\n", {}, ":2: V"},
        BadReplayCase{"korvalen-recording 1\nx 1 2 3\n", {}, ":2: x"},
        BadReplayCase{"korvalen-recording 1\nx 1 north\n", {}, ":2: YD"},
        // Only what the window writes: its sliders' wind and targets,
        // ticks and frames within the longest run.
        BadReplayCase{"korvalen-recording 1\nf 1 1e308\n", {}, ":2: V: '1e308' is out of range (0 to 20 m/s"},
        BadReplayCase{"korvalen-recording 1\nf 1 -50\n", {}, ":2: V: '-50' is out of range"},
        BadReplayCase{
            "korvalen-recording 1\nx 1e300 -1e300\n", {}, ":2: XD: '1e300' is out of range (-500 to 500 m"},
        BadReplayCase{"korvalen-recording 1\nx 0 -500.5\n", {}, ":2: YD"},
        BadReplayCase{"korvalen-recording 1\nt 999999999\nt 2\n",
                      {},
                      ":3: COUNT: the recording holds more than 1000000000 ticks"},
        BadReplayCase{"korvalen-recording 1\nf 10000000000001 1\n",
                      {},
                      ":2: COUNT: '10000000000001' is not a whole number"},
        // A value is shown with its control bytes escaped.
        BadReplayCase{std::string("korvalen-recording 1\nf 3 1\0\x1b[2J\n", 32),
                      {},
                      ":2: V: '1\\0\\x1b[2J' is not a finite number"},
        // The conditions: once, before the events, every value in its input's range.
        BadReplayCase{
            "korvalen-recording 1\nconditions wind-direction 0\nt 1\n", {}, ":2: conditions: expected"},
        BadReplayCase{"korvalen-recording 1\nconditions wind-direction 400 wind-direction-shift 0 0 "
                      "wind-speed-shift 0 0 current 0 0 seed 0\n",
                      {},
                      ":2: wind-direction: '400' is out of range (-360 to 360 deg)"},
        BadReplayCase{"korvalen-recording 1\nconditions wind-direction 0 wind-direction-shift 0 0 "
                      "wind-speed-shift 0 0 current 0 0 seed 1.5\n",
                      {},
                      ":2: seed: '1.5' is not a whole number"},
        BadReplayCase{"korvalen-recording 1\nt 1\nconditions wind-direction 0 wind-direction-shift 0 0 "
                      "wind-speed-shift 0 0 current 0 0 seed 0\n",
                      {},
                      ":3: conditions: names the conditions elsewhere"},
        // The sensors: once, before the events, their keys in order, every figure in
        // its input's range.
        BadReplayCase{"korvalen-recording 1\nsensors typical gps-rate 5\n", {}, ":2: sensors: expected"},
        BadReplayCase{"korvalen-recording 1\nsensors poor gps-rate 20 gps-noise 0 gps-lag 0 gps-glitch 0 0 "
                      "compass-noise 0 compass-bias 0 gyro-noise 0 speed-noise 0 vane-noise 0 "
                      "anemometer-noise 0 heel-noise 0\n",
                      {},
                      ":2: gps-rate: '20' is out of range (0.1 to 10 Hz)"},
        BadReplayCase{"korvalen-recording 1\nsensors poor gps-rate 1 gps-lag 0 gps-noise 0 gps-glitch 0 0 "
                      "compass-noise 0 compass-bias 0 gyro-noise 0 speed-noise 0 vane-noise 0 "
                      "anemometer-noise 0 heel-noise 0\n",
                      {},
                      ":2: sensors: expected 'gps-noise', got 'gps-lag'"},
        BadReplayCase{
            "korvalen-recording 1\nt 1\nsensors poor gps-rate 1 gps-noise 0 gps-lag 0 gps-glitch 0 0 "
            "compass-noise 0 compass-bias 0 gyro-noise 0 speed-noise 0 vane-noise 0 "
            "anemometer-noise 0 heel-noise 0\n",
            {},
            ":3: sensors: names the sensors elsewhere"},
        BadReplayCase{"korvalen-recording 1\nt 1\n", {"--sensors", "poor"}, "--sensors"},
        // The task: its file's name, then the task, once, before the events; in metres,
        // and the target never moved by the sliders then.
        BadReplayCase{"korvalen-recording 1\ntask {\"task\":\"course\",\"marks\":[{\"x\":0,\"y\":0}]}\n",
                      {},
                      ":2: task: gives the task elsewhere than once, right after 'task-file FILE'"},
        BadReplayCase{"korvalen-recording 1\ntask-file c.json\nt 1\n",
                      {},
                      ":3: task: expected the task after 'task-file FILE'"},
        BadReplayCase{"korvalen-recording 1\ntask-file c.json\n", {}, ":2: task: the recording ends before"},
        BadReplayCase{"korvalen-recording 1\ntask-file c.json\ntask {\"task\":\"station-keeping\","
                      "\"target\":[60.1,19.9]}\n",
                      {},
                      ":3: task: c.json: its points are in degrees"},
        BadReplayCase{
            "korvalen-recording 1\ntask-file c.json\ntask {\"task\":\"course\"}\n", {}, ":3: task: c.json"},
        BadReplayCase{"korvalen-recording 1\ntask-file c.json\ntask {\"task\":\"course\",\"marks\":"
                      "[{\"x\":0,\"y\":0}]}\nx 1 2\n",
                      {},
                      ":4: x: moves the target, which the session's task sets"},
        BadReplayCase{"korvalen-recording 1\nt 1\n", {"--task", "c.json"}, "--task"},
        BadReplayCase{"korvalen-recording 1\nt 1\n", {"--current", "1,0"}, "--current"},
        BadReplayCase{"korvalen-recording 1\nt 1\n", {"--wind", "5"}, "--wind"},
        BadReplayCase{"korvalen-recording 1\nt 1\n", {"--duration", "5"}, "--duration"},
        BadReplayCase{"korvalen-recording 1\nt 1\n", {"--sweep-wind", "1:2:1"}, "--sweep-wind"}));

}  // namespace

// korvalen-sim --sensors: the readings in the log, the profile in the summary and the
// results file, and what is refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "SimTestSupport.h"

namespace {

using simtest::readFile;
using simtest::runSim;
using simtest::TempDir;

const std::string kSource = KORVALEN_SOURCE_DIR;
const std::string kVersion1Pilot = KORVALEN_V1_PILOT_PATH;
const std::string kHoldPilot = KORVALEN_HOLD_PILOT_PATH;

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The summary from its scores on: what the run did, without the lines naming its inputs.
std::string scoreLines(const std::string& summary) {
  return summary.substr(summary.find("station-keeping score"));
}

// The ideal profile, named or as its file, is no sensors: the log is the one without
// the option, byte for byte. A profile adds the readings' columns after all others,
// after the conditions' when those are present, and the summary names it and the seed.
TEST(SensorsOption, ReadingsFollowEveryOtherColumnAndIdealChangesNothing) {
  const auto plain = runSim({"--duration", "30", "--csv", "-"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  for (const std::string& ideal : {std::string("ideal"), kSource + "/examples/sensors/ideal"}) {
    const auto same = runSim({"--duration", "30", "--sensors", ideal, "--csv", "-"});
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_TRUE(same.out == plain.out) << ideal;
  }
  const std::string readings = ",gps_x,gps_y,compass,gyro,speed,vane_angle,vane_speed,heel";
  const auto sensed = runSim({"--duration", "30", "--sensors", "typical", "--csv", "-"});
  ASSERT_EQ(sensed.status, 0) << sensed.err;
  EXPECT_EQ(firstLine(sensed.out), firstLine(plain.out) + readings);
  const auto both = runSim({"--duration", "30", "--sensors", "poor", "--current", "0.1,0", "--csv", "-"});
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(firstLine(both.out), firstLine(plain.out) + ",wind_direction,current_x,current_y" + readings);

  const auto summary = runSim({"--duration", "30", "--sensors", "typical", "--seed", "4"});
  ASSERT_EQ(summary.status, 0) << summary.err;
  EXPECT_NE(summary.out.find("\nsensors: typical: GPS 5 Hz, noise 1.7 m, lag 0.1 s; compass noise 1 deg, "
                             "bias 2 deg; gyro 0.05 deg/s; speed 0.1 m/s; vane 3 deg, anemometer 0.3 m/s; "
                             "heel 0.5 deg; seed 4\n"),
            std::string::npos)
      << summary.out;
}

// What is refused, each in one line with status 2 and nothing run: a profile that is
// no file, a bad figure, the sensors with a replay, and a plug-in of version 1 under a
// profile (which --pilot-sees-truth lets steer with the truth).
TEST(SensorsOption, RefusalsAreOneLine) {
  const TempDir dir;
  const struct {
    std::vector<std::string> args;
    const char* start;
  } cases[] = {
      {{"--sensors", dir.file("none")}, "korvalen-sim: --sensors: "},
      {{"--gps-rate", "20"}, "korvalen-sim: --gps-rate: '20' is out of range (0.1 to 10 Hz)"},
      {{"--gps-glitch", "2,1"}, "korvalen-sim: --gps-glitch: '2' is out of range (0 to 1)"},
      {{"--sensors", "poor", "--pilot", kVersion1Pilot},
       "korvalen-sim: --pilot: pilot 'v1-pilot' speaks version 1 of the pilot interface"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--csv", dir.file("log.csv")});
    const auto result = runSim(args);
    EXPECT_EQ(result.status, 2) << args[0];
    EXPECT_EQ(result.err.rfind(c.start, 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(dir.entries().empty());
  }
  const auto truth = runSim({"--duration", "10", "--sensors", "poor", "--pilot-sees-truth", "--pilot", kVersion1Pilot});
  EXPECT_EQ(truth.status, 0) << truth.err;
}

// The results file carries the profile: shards of one profile merge, and merge refuses
// a shard of another in one line.
TEST(SensorsOption, MergeRefusesAnotherProfile) {
  const TempDir dir;
  const auto shard = [&](const std::string& profile, const std::string& index) {
    const std::string file = dir.file(profile + index + ".csv");
    const auto result = runSim({"--duration", "60", "--sweep-wind", "8:10:2", "--runs", "2", "--sensors", profile,
                                "--seed", "3", "--shard", index + "/2", "--results", file});
    EXPECT_EQ(result.status, 0) << result.err;
    return file;
  };
  const std::string a = shard("poor", "0"), b = shard("poor", "1"), other = shard("typical", "1");
  const auto whole = runSim({"--duration", "60", "--sweep-wind", "8:10:2", "--runs", "2", "--sensors", "poor",
                             "--seed", "3", "--jobs", "3", "--results", dir.file("whole.csv")});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const auto merged = runSim({"merge", "--results", dir.file("merged.csv"), b, a});
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.out, whole.out);
  EXPECT_EQ(readFile(dir.file("merged.csv")), readFile(dir.file("whole.csv")));
  const auto refused = runSim({"merge", a, other});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("sensors typical"), std::string::npos) << refused.err;
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
}

// hold-pilot steers from the readings alone and keeps station under WRSC's 15 m rule,
// at a few metres; given the truth besides them, it steers by the truth, as without
// sensors, whose readings never move the boat.
TEST(SensorsOption, HoldPilotKeepsStationFromTheReadings) {
  const std::string steady = kSource + "/examples/conditions/steady";
  const std::string task = kSource + "/examples/tasks/station-keeping.json";
  const auto summary = [&](const std::vector<std::string>& sensors) {
    std::vector<std::string> args = {"--duration", "900", "--wind", "8", "--pilot", kHoldPilot,
                                     "--conditions", steady, "--task", task};
    args.insert(args.end(), sensors.begin(), sensors.end());
    const auto result = runSim(args);
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
  };
  const struct {
    const char* profile;
    double most;  // m: the goal under typical; poor's GPS is 4 m a coordinate, at 1 Hz
  } cases[] = {{"typical", 3}, {"poor", 5}};
  for (const auto& c : cases) {
    const std::string out = summary({"--sensors", c.profile});
    const std::string line = "\ntask score: ";
    const std::size_t at = out.find(line);
    ASSERT_NE(at, std::string::npos) << out;
    const char* value = out.c_str() + at + line.size();
    char* end = nullptr;
    const double score = std::strtod(value, &end);
    EXPECT_NE(end, value) << c.profile << ": no score\n" << out;
    EXPECT_LE(score, c.most) << c.profile << "\n" << out;
  }
  EXPECT_EQ(scoreLines(summary({"--sensors", "typical", "--pilot-sees-truth"})), scoreLines(summary({})));
}

}  // namespace

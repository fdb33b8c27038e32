#include "engine/Sensors.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "boat/Voilier.h"
#include "korvalen/pilot.h"
#include "engine/PilotPlugin.h"
#include "engine/Run.h"
#include "engine/RunSettings.h"
#include "engine/Simulation.h"
#include "engine/SweepResults.h"
#include "engine/WindSweep.h"
#include "tests/engine/RunState.h"

namespace {

constexpr double kDegree = std::numbers::pi / 180;
constexpr int kReadings = 100000;

// A boat under way, heeled, turning, in a wind of 8 m/s.
Voilier BoatUnderWay() {
  Voilier boat;
  boat.x = 12.5f;
  boat.y = -40.25f;
  boat.theta = 1.1f;
  boat.v = 2.5f;
  boat.omega = 0.03f;
  boat.phi = 0.2f;
  boat.V = 8;
  return boat;
}

// Each sensor's noise over 10^5 readings of one boat: its standard deviation within
// 5 % of sigma, and its mean the truth (the compass's, the truth plus its bias).
TEST(Sensors, EachSensorsNoiseHasItsSpreadAndNoBias) {
  engine::SensorSettings settings;
  settings.gpsNoise = 2;
  settings.compassNoise = 3;
  settings.compassBias = 4;
  settings.gyroNoise = 0.5;
  settings.speedNoise = 0.2;
  settings.vaneNoise = 6;
  settings.anemometerNoise = 0.7;
  settings.heelNoise = 1.5;
  const Voilier boat = BoatUnderWay();
  const engine::ApparentWind wind = engine::apparentWind(boat, nullptr);
  struct Case {
    const char* name;
    engine::Reading engine::SensorReadings::*reading;
    double truth, sigma;
  };
  const Case cases[] = {
      {"gps_x", &engine::SensorReadings::gpsX, double(boat.x), 2},
      {"gps_y", &engine::SensorReadings::gpsY, double(boat.y), 2},
      {"compass", &engine::SensorReadings::compass, double(boat.theta) + 4 * kDegree, 3 * kDegree},
      {"gyro", &engine::SensorReadings::gyro, double(boat.omega), 0.5 * kDegree},
      {"speed", &engine::SensorReadings::speed, double(boat.v), 0.2},
      {"vane_angle", &engine::SensorReadings::vaneAngle, wind.angle, 6 * kDegree},
      {"vane_speed", &engine::SensorReadings::vaneSpeed, wind.speed, 0.7},
      {"heel", &engine::SensorReadings::heel, double(boat.phi), 1.5 * kDegree},
  };
  engine::Sensors sensors(settings, 11, 0);
  ASSERT_TRUE(sensors.active());
  std::vector<double> sum(std::size(cases)), squares(std::size(cases));
  for (int n = 0; n < kReadings; ++n) {
    sensors.read(boat, nullptr, n);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const engine::Reading& r = sensors.readings().*cases[i].reading;
      ASSERT_TRUE(r.fresh);
      const double error = r.value - cases[i].truth;
      sum[i] += error;
      squares[i] += error * error;
    }
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const double mean = sum[i] / kReadings;
    const double sd = std::sqrt(squares[i] / kReadings - mean * mean);
    EXPECT_NEAR(sd, cases[i].sigma, 0.05 * cases[i].sigma) << cases[i].name;
    // The mean of 10^5 draws lies within 4 standard errors of the truth.
    EXPECT_NEAR(mean, 0, 4 * cases[i].sigma / std::sqrt(double(kReadings))) << cases[i].name;
  }
}

// The GPS gives a fix at its rate, each reaching the readings its lag after the time
// of the boat it measured: over 10^5 ticks of a boat that moves 1 m a tick, the fixes
// come rate x time apart on average, their value is the boat at their time, and they
// are new exactly on the ticks they arrive.
TEST(Sensors, TheGpsKeepsItsRateAndItsLag) {
  struct Case {
    double rate, lag;
  };
  for (const Case c : {Case{5, 0.2}, Case{1, 0.5}, Case{3, 0}, Case{10, 0.3}, Case{0.5, 2}}) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate << " Hz, lag " << c.lag << " s");
    engine::SensorSettings settings;
    settings.gpsRate = c.rate;
    settings.gpsLag = c.lag;
    settings.heelNoise = 1;  // sensors set, the GPS without noise
    engine::Sensors sensors(settings, 3, 0);
    Voilier boat;
    int fixes = 0;
    double first = -1, last = -1;
    for (int n = 0; n < kReadings; ++n) {
      boat.x = float(n);
      sensors.read(boat, nullptr, n);
      const engine::Reading& fix = sensors.readings().gpsX;
      if (n < std::lround(c.lag * 10)) {
        EXPECT_TRUE(std::isnan(fix.value));
      }
      if (!fix.fresh) continue;
      ++fixes;
      EXPECT_NEAR(engine::tickTime(n) - fix.time, c.lag, 1e-9);
      ASSERT_EQ(fix.value, std::round(fix.time * 10));
      if (first < 0) first = fix.time;
      last = fix.time;
    }
    const double span = engine::tickTime(kReadings - 1) - c.lag;
    EXPECT_NEAR(fixes, span * c.rate, 1.5);
    EXPECT_NEAR((last - first) / (fixes - 1), 1 / c.rate, 1e-3);
  }
}

// A new boat in the run's place (the window's Start) is read afresh: its GPS reports no
// fix of the old boat, even one its lag still held, and its first fix is of the new boat.
TEST(Sensors, ANewBoatIsReadAfreshWithNoFixOfTheOldOne) {
  engine::RunSettings settings;
  settings.sensors.gpsRate = 10;
  settings.sensors.gpsLag = 1;  // ten ticks
  settings.sensors.heelNoise = 1;  // sensors set, the GPS without noise
  engine::Simulation run(settings);
  for (int n = 0; n < 300; ++n) run.step();
  ASSERT_GT(std::hypot(run.boat().x, run.boat().y - 1), 100);  // far from where a new boat starts
  run.restart();
  for (int n = 1; n <= 12; ++n) {
    run.step();
    const engine::Reading& fix = run.sensors().readings().gpsX;
    if (n < 10) {
      EXPECT_TRUE(std::isnan(fix.value)) << "tick " << n << " after Start";
    } else {
      ASSERT_TRUE(fix.fresh) << "tick " << n << " after Start";
      EXPECT_LT(std::hypot(fix.value, run.sensors().readings().gpsY.value - 1), 10) << "tick " << n;
    }
  }
  // A saved and restored run goes on with the same readings.
  engine::Simulation copy(settings);
  copy.restart();
  copy.sensors().setState(run.sensors().state());
  EXPECT_EQ(copy.sensors().readings().gpsX.value, run.sensors().readings().gpsX.value);
  EXPECT_THROW(copy.sensors().setState("short"), std::invalid_argument);
}

// A glitch jumps a fix by its size, with its probability per fix: of 10^5 fixes of a
// GPS without noise, each is off by 0 or by the size, and the share off is the
// probability within 4 standard errors.
TEST(Sensors, GlitchesJumpFixesAtTheirRate) {
  engine::SensorSettings settings;
  settings.glitchChance = 0.05;
  settings.glitchSize = 20;
  engine::Sensors sensors(settings, 5, 2);
  const Voilier boat = BoatUnderWay();
  int jumps = 0;
  for (int n = 0; n < kReadings; ++n) {
    sensors.read(boat, nullptr, n);
    const double off = std::hypot(sensors.readings().gpsX.value - double(boat.x),
                                  sensors.readings().gpsY.value - double(boat.y));
    if (off > 1) {
      EXPECT_NEAR(off, 20, 1e-9);
      ++jumps;
    } else {
      EXPECT_EQ(off, 0);
    }
  }
  EXPECT_NEAR(double(jumps) / kReadings, 0.05, 4 * std::sqrt(0.05 * 0.95 / kReadings));
}

// The apparent wind from the bow, positive to port, as the heeled vane feels it.
TEST(Sensors, ApparentWindIsTheTrueWindLessTheBoatsVelocity) {
  struct Case {
    const char* name;
    double theta, v, phi, windFrom;
    double angle, speed;
  };
  const double pi = std::numbers::pi;
  const Case cases[] = {
      {"head to wind, at rest", pi / 2, 0, 0, 0, 0, 10},
      {"head to wind, making 5 m/s", pi / 2, 5, 0, 0, 0, 15},
      {"heading east, the north wind on the port beam", 0, 0, 0, 0, pi / 2, 10},
      {"heeled by 60 degrees, the beam wind halved", 0, 0, pi / 3, 0, pi / 2, 5},
      {"running at the wind's speed", -pi / 2, 10, 0, 0, 0, 0},
      {"heading north, an east wind on the starboard beam", pi / 2, 0, 0, pi / 2, -pi / 2, 10},
  };
  for (const Case& c : cases) {
    Voilier boat;
    boat.theta = float(c.theta);
    boat.v = float(c.v);
    boat.phi = float(c.phi);
    boat.derive = 0;
    boat.V = 10;
    const Flow flow{c.windFrom, 0, 0};
    const engine::ApparentWind wind = engine::apparentWind(boat, &flow);
    EXPECT_NEAR(wind.speed, c.speed, 1e-5) << c.name;
    if (c.speed > 0) {
      EXPECT_NEAR(wind.angle, c.angle, 1e-6) << c.name;
    }
  }
}

// With the pilot given the truth, the sensors change nothing of the run: they draw
// from streams of their own, never from the run's random sequence.
TEST(Sensors, TheyLeaveTheGustsAndTheRunUntouched) {
  engine::RunSettings plain;
  plain.ticks = 2000;
  engine::RunSettings sensed = plain;
  engine::namedSensorProfile("poor", sensed.sensors);
  sensed.sensors.pilotSeesTruth = true;
  for (const bool plugged : {false, true}) {
    SCOPED_TRACE(plugged ? "a plug-in" : "the built-in autopilot");
    if (plugged) plain.pilot = sensed.pilot = engine::PilotPlugin::load(KORVALEN_CIRCUIT_PILOT_PATH);
    engine::Simulation a(plain), b(sensed);
    for (int n = 0; n < 2000; ++n) {
      a.step();
      b.step();
    }
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.boat().x), std::bit_cast<std::uint32_t>(b.boat().x));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.boat().theta), std::bit_cast<std::uint32_t>(b.boat().theta));
    EXPECT_EQ(a.boat().V, b.boat().V);
    EXPECT_EQ(a.random().next(), b.random().next());
  }
  plain.pilot = sensed.pilot = nullptr;
  engine::Simulation a(plain);
  for (int n = 0; n < 2000; ++n) a.step();
  // Hidden from the built-in autopilot, the truth gives way to the readings.
  sensed.sensors.pilotSeesTruth = false;
  engine::Simulation c(sensed);
  for (int n = 0; n < 2000; ++n) c.step();
  EXPECT_NE(c.boat().x, a.boat().x);
}

// A plug-in under a profile sees the readings, and NaN in place of the boat's motion,
// the wind and the forces, its own boat's parameters, actuators and target kept; given
// the truth, it sees both; without sensors, its readings are the truth.
TEST(Sensors, APilotSeesTheReadingsAndNotTheTruth) {
  Voilier boat = BoatUnderWay();
  boat.deltag = 0.1f;
  boat.fv = 1200;
  engine::SensorReadings readings;
  readings.gpsX = {3.5, 1.2, true};
  readings.compass = {0.7, 1.3, false};
  korvalen_pilot_state state;
  engine::PilotInstance::toState(boat, 0.1f, state);
  engine::PilotInstance::toReadings(boat, {&readings, true, nullptr, 1.3}, state);
  EXPECT_EQ(state.sensors, 1u);
  EXPECT_EQ(state.truth, 0u);
  for (const float hidden : {state.x, state.y, state.theta, state.v, state.omega, state.phi, state.dphi})
    EXPECT_TRUE(std::isnan(hidden));
  for (const double hidden : {state.V, state.fg, state.fv}) EXPECT_TRUE(std::isnan(hidden));
  EXPECT_EQ(state.deltag, boat.deltag);
  EXPECT_EQ(state.Jz, boat.Jz);
  EXPECT_EQ(state.xd, boat.xd);
  EXPECT_EQ(state.gps_x.value, 3.5);
  EXPECT_EQ(state.gps_x.time, 1.2);
  EXPECT_EQ(state.gps_x.fresh, 1u);
  EXPECT_EQ(state.compass.fresh, 0u);
  EXPECT_TRUE(std::isnan(state.gps_y.value));

  engine::PilotInstance::toState(boat, 0.1f, state);
  engine::PilotInstance::toReadings(boat, {&readings, false, nullptr, 1.3}, state);
  EXPECT_EQ(state.truth, 1u);
  EXPECT_EQ(state.x, boat.x);
  EXPECT_EQ(state.V, boat.V);

  const Flow flow{0.5, 0.1, 0};
  engine::PilotInstance::toState(boat, 0.1f, state);
  engine::PilotInstance::toReadings(boat, {nullptr, false, &flow, 2.5}, state);
  EXPECT_EQ(state.sensors, 0u);
  EXPECT_EQ(state.gps_y.value, double(boat.y));
  EXPECT_EQ(state.compass.value, double(boat.theta));
  EXPECT_EQ(state.vane_angle.value, engine::apparentWind(boat, &flow).angle);
  EXPECT_EQ(state.heel.time, 2.5);
  EXPECT_EQ(state.heel.fresh, 1u);
}

// A sweep with sensors gives the same results on one worker and on three, and in two
// shards; its results file reads back to the same sensors.
TEST(Sensors, ASweepIsTheSameOnAnyWorkersAndInShardsAndReadsBack) {
  engine::RunSettings base;
  base.ticks = 3000;
  engine::namedSensorProfile("typical", base.sensors);
  base.conditions.seed = 9;
  const engine_test::SweptEverywhere swept = engine_test::sweepEverywhere(base);
  const auto& [sweep, one, three, shards] = swept;
  ASSERT_EQ(one.size(), 6u);
  ASSERT_EQ(three.size(), 6u);
  ASSERT_EQ(shards.size(), 6u);
  for (std::size_t i = 0; i < one.size(); ++i)
    for (const engine::SweepRunResult* other : std::array<const engine::SweepRunResult*, 2>{&three[i], &shards[i]}) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(other->lastHalfMean), std::bit_cast<std::uint64_t>(one[i].lastHalfMean));
      EXPECT_EQ(other->lastHalfMax, one[i].lastHalfMax);
    }
  // Each run reads with noise of its own.
  EXPECT_NE(one[0].lastHalfMean, one[1].lastHalfMean);

  const std::string text = engine::resultsText(base, sweep, one);
  EXPECT_NE(text.find(", sensors typical, gps-rate 5,"), std::string::npos) << text;
  const engine::SweepResults back = engine::parseResults(text, "results.csv");
  EXPECT_EQ(back.base.sensors.profile, "typical");
  EXPECT_EQ(back.base.sensors.figures(), base.sensors.figures());
  EXPECT_EQ(engine::resultsText(back.base, back.sweep, back.results), text);
}

// The shipped profiles' files hold the figures of the profiles of the same names, and
// the ideal figures are no sensors at all.
TEST(Sensors, ShippedProfilesAreTheNamedOnes) {
  for (const char* name : {"ideal", "typical", "poor"}) {
    engine::SensorSettings named, file;
    ASSERT_TRUE(engine::namedSensorProfile(name, named));
    engine::readSensorProfile(std::string(KORVALEN_SENSOR_PROFILES_DIR) + "/" + name, file);
    EXPECT_EQ(file.figures(), named.figures()) << name;
    EXPECT_EQ(named.set(), std::string(name) != "ideal") << name;
  }
}

// A profile file's bad lines are refused with their line and what is wrong.
TEST(Sensors, BadProfileLinesAreRefusedWithTheirLine) {
  const std::string path = "/tmp/korvalen-sensors-" + std::to_string(getpid());
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"gps-rate 5\nlidar-noise 1\n", ":2: unknown sensor figure 'lidar-noise' (expected gps-rate,"},
      {"# poor\ngps-rate 0\n", ":2: gps-rate: '0' is out of range (0.1 to 10 Hz)"},
      {"gps-glitch 0.5\n", ":1: gps-glitch: expected P,SIZE, got '0.5'"},
      {"compass-bias\n", ":1: expected a sensor figure and its value, got 'compass-bias'"},
  };
  for (const Case& c : cases) {
    std::ofstream(path) << c.text;
    engine::SensorSettings settings;
    try {
      engine::readSensorProfile(path, settings);
      ADD_FAILURE() << c.text;
    } catch (const engine::SensorProfileError& error) {
      EXPECT_NE(std::string(error.what()).find(path + c.message), std::string::npos) << error.what();
    }
  }
  std::remove(path.c_str());
}

}  // namespace

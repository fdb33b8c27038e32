#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "boat/Voilier.h"
#include "boat/VoilierFields.h"
#include "engine/FileHash.h"
#include "engine/PilotPlugin.h"
#include "engine/Run.h"
#include "engine/Tick.h"
#include "engine/WindSweep.h"
#include "platform/Random.h"
#include "tests/boat/BoatTestSupport.h"

namespace {

const std::string kPilots = KORVALEN_TEST_PILOTS_DIR;
const std::string kCircuitPilot = KORVALEN_CIRCUIT_PILOT_PATH;
const std::string kHoldPilot = KORVALEN_HOLD_PILOT_PATH;

// The message of the PilotError that loading `fileAndArgs` throws; "" if it loads.
std::string refusal(const std::string& fileAndArgs) {
  try {
    engine::PilotPlugin::load(fileAndArgs);
  } catch (const engine::PilotError& error) {
    return error.what();
  }
  return "";
}

struct RefusalCase {
  const char* name;
  std::string fileAndArgs;
  std::string says;  // a part of the message
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class PilotRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PilotRefused, WithOneLineThatSaysWhy) {
  const RefusalCase& c = GetParam();
  const std::string message = refusal(c.fileAndArgs);
  EXPECT_NE(message.find(c.says), std::string::npos) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PilotRefused,
    ::testing::Values(
        RefusalCase{"MissingFile", kPilots + "/no-such-pilot.so",
                    "cannot read it: No such file or directory"},
        RefusalCase{"NoFileName", ":fast", "no file named"},
        RefusalCase{"NotALibrary", std::string(KORVALEN_TEST_SOURCE_FILE), "cannot load it: "},
        RefusalCase{"MissingFunction", kPilots + "/test-pilot-without-step.so",
                    "has no function korvalen_pilot_step"},
        RefusalCase{"OtherVersion", kPilots + "/test-pilot-version-2.so",
                    "is built for version 2 of the pilot interface; this program takes version 1"},
        RefusalCase{"OtherSizes", kPilots + "/test-pilot-other-sizes.so",
                    "has a state of " + std::to_string(sizeof(korvalen_pilot_state) + 8) + " bytes"},
        RefusalCase{"ArgumentsRefused", kPilots + "/test-pilot.so:refuse",
                    "refuses the arguments 'refuse': told to refuse on two lines"},
        RefusalCase{"CircuitPilotTakesNoArguments", kCircuitPilot + ":fast",
                    "refuses the arguments 'fast': circuit-pilot takes no arguments"},
        // Names and arguments go into summaries, results files and recordings, a line each.
        RefusalCase{"ArgumentsOnTwoLines", kCircuitPilot + ":a\nb", "must be one line of text"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PilotPlugin, NamesItsFileItsArgumentsAndItsHash) {
  const auto plugin = engine::PilotPlugin::load(kPilots + "/test-pilot.so:rates=1,2:3");
  const engine::PilotIdentity& id = plugin->identity();
  EXPECT_EQ(id.file, kPilots + "/test-pilot.so");
  EXPECT_EQ(id.args, "rates=1,2:3");  // the first ':' ends the file name
  EXPECT_EQ(id.name(), "test-pilot");
  EXPECT_EQ(id.shown(), "test-pilot:rates=1,2:3");
  std::ifstream in(id.file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(id.fileHash, engine::sha256Hex(bytes));
  EXPECT_NE(id.fileHash, engine::PilotPlugin::load(kCircuitPilot)->identity().fileHash);
  // One that a results file names runs nothing.
  const auto named = engine::PilotPlugin::named(id);
  EXPECT_FALSE(named->loaded());
  EXPECT_THROW(named->create(), engine::PilotError);
}

TEST(PilotPlugin, AFileWithoutAFolderIsTakenFromTheCurrentFolder) {
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(kPilots);
  EXPECT_EQ(refusal("test-pilot.so"), "");
  std::filesystem::current_path(here);
  // The library path is not searched: a system library by its bare name is no file here.
  EXPECT_NE(refusal("libc.so.6").find("No such file"), std::string::npos);
}

TEST(FileHash, IsSha256) {
  EXPECT_EQ(engine::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(engine::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the length no longer fits the last block, a second one follows.
  EXPECT_EQ(engine::sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(engine::sha256Hex(std::string(1000, 'a')),
            "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

// Every field of two boats, bit for bit.
::testing::AssertionResult SameBits(const Voilier& a, const Voilier& b) {
  for (const VoilierField& field : kVoilierFields) {
    const bool same =
        field.single
            ? std::bit_cast<std::uint32_t>(a.*field.single) == std::bit_cast<std::uint32_t>(b.*field.single)
            : std::bit_cast<std::uint64_t>(a.*field.wide) == std::bit_cast<std::uint64_t>(b.*field.wide);
    if (!same) return ::testing::AssertionFailure() << field.name << " differs";
  }
  return ::testing::AssertionSuccess();
}

TEST(PilotState, IsTheBoatFieldByFieldInItsOrderAndWidths) {
  // Each field a value of its own: the state holds each at the boat's own offset.
  Voilier b;
  int k = 1;
  for (const VoilierField& field : kVoilierFields) {
    if (field.single)
      b.*field.single = 0.25f * float(k++);
    else
      b.*field.wide = 0.125 * k++;
  }
  korvalen_pilot_state state;
  engine::PilotInstance::toState(b, 0.1f, state);
  const auto* boatBytes = reinterpret_cast<const char*>(&b);
  const auto* stateBytes = reinterpret_cast<const char*>(&state);
  for (const VoilierField& field : kVoilierFields) {
    const std::ptrdiff_t at = field.single ? reinterpret_cast<const char*>(&(b.*field.single)) - boatBytes
                                           : reinterpret_cast<const char*>(&(b.*field.wide)) - boatBytes;
    const std::size_t width = field.single ? sizeof(float) : sizeof(double);
    EXPECT_EQ(std::memcmp(stateBytes + at, boatBytes + at, width), 0) << field.name;
  }
  EXPECT_EQ(state.dT, 0.1f);
}

TEST(CircuitPilot, SailsTickForTickAsTheBuiltInAutopilot) {
  // Half an hour around a target that moves twice, legs and all: after every tick the
  // boat and both setpoints are the built-in autopilot's, bit for bit.
  engine::PluggedPilot pilot(engine::PilotPlugin::load(kCircuitPilot));
  Voilier builtIn, plugged;
  engine::Setpoints last;
  std::uint64_t draws = 0;
  int legChanges = 0;
  for (int n = 1; n <= 18000; ++n) {
    const double target = n < 6000 ? 100 : n < 12000 ? -40 : 300;
    const double q = builtIn.q;
    for (Voilier* b : {&builtIn, &plugged}) {
      b->V = 10;
      b->xd = target;
      b->yd = target / 2;
    }
    platform::resetRandom();
    platform::skipRandom(draws);
    const engine::Setpoints own = engine::tick(builtIn, 0.1f);
    platform::resetRandom();
    platform::skipRandom(draws);
    last = pilot.tick(plugged, 0.1f, last);
    ++draws;
    ASSERT_TRUE(SameBits(plugged, builtIn)) << "tick " << n;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(last.w1), std::bit_cast<std::uint32_t>(own.w1)) << "tick " << n;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(last.w2), std::bit_cast<std::uint32_t>(own.w2)) << "tick " << n;
    legChanges += builtIn.q != q;
  }
  EXPECT_GT(legChanges, 20);  // the run went round the circuit, many times
}

TEST(PluggedPilot, TheRateLevelDrivesTheActuatorsAndTheSetpointsAreShown) {
  // The rates take the laws' place; w1 and w2 are what the pilot shows (here the sail
  // angle and the heading it found); the autopilot fields it leaves alone stay as they were.
  engine::PluggedPilot pilot(engine::PilotPlugin::load(kPilots + "/test-pilot.so:rates=0.5,-1"));
  SkipToParity(1);
  Voilier b;
  b.V = 10;
  b.cap = 0.25;
  const engine::Setpoints s = pilot.tick(b, 0.1f, {});
  EXPECT_EQ(b.u1, 0.5);
  EXPECT_EQ(b.u2, -1);
  EXPECT_EQ(b.deltav, float(0.1 * 0.5));
  EXPECT_EQ(b.deltag, float(-0.1));
  EXPECT_EQ(s.w1, 0);
  EXPECT_EQ(s.w2, Voilier().theta);
  EXPECT_EQ(b.cap, 0.25);
  EXPECT_EQ(b.q, 3);
}

TEST(PluggedPilot, ALevelOutsideTheInterfaceIsRefusedAndLeavesTheBoat) {
  engine::PluggedPilot pilot(engine::PilotPlugin::load(kPilots + "/test-pilot.so:level=7"));
  Voilier b;
  try {
    pilot.tick(b, 0.1f, {});
    FAIL() << "no error";
  } catch (const engine::PilotError& error) {
    EXPECT_STREQ(error.what(),
                 "pilot 'test-pilot' answered level 7; a command's level is 1 (setpoints) or 2 (rates)");
  }
  EXPECT_TRUE(SameBits(b, Voilier()));
}

TEST(PluggedPilot, ANonFiniteSetpointFlowsThroughTheStep) {
  // A heading setpoint that is not a number: the rudder law gives NaN, the rudder goes
  // to its lower stop, as the model does with any NaN.
  engine::PluggedPilot pilot(engine::PilotPlugin::load(kPilots + "/test-pilot.so:notanumber"));
  SkipToParity(1);
  Voilier b;
  b.V = 10;
  const engine::Setpoints s = pilot.tick(b, 0.1f, {});
  EXPECT_TRUE(std::isnan(s.w2));
  EXPECT_TRUE(std::isnan(b.u2));
  EXPECT_EQ(b.deltag, -Voilier::kRudderLimit);
}

TEST(PilotSweep, EveryRunHasItsOwnInstanceOnAnyNumberOfWorkers) {
  // hold-pilot keeps the tack it is on: runs that shared an instance, or ran in
  // another order, would differ. One worker, two, and each run alone agree.
  engine::RunSettings base;
  base.ticks = 3000;
  base.pilot = engine::PilotPlugin::load(kHoldPilot);
  engine::WindSweep sweep;
  sweep.winds = {6, 12};
  sweep.runs = 2;
  sweep.jobs = 1;
  const auto one = engine::runSweep(base, sweep);
  sweep.jobs = 2;
  const auto two = engine::runSweep(base, sweep);
  ASSERT_EQ(one.results.size(), 4u);
  ASSERT_EQ(two.results.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    engine::RunSettings alone = base;
    alone.wind = one.results[i].wind;
    alone.skip = one.results[i].skip;
    const double mean = engine::runSingle(alone).score20.mean();
    EXPECT_EQ(one.results[i].score20.mean, mean) << "run " << i;
    EXPECT_EQ(two.results[i].score20.mean, mean) << "run " << i;
    EXPECT_LT(mean, 5) << "run " << i;
  }
}

TEST(PilotSweep, APilotThatFailsEndsTheSweepWithItsError) {
  engine::RunSettings base;
  base.ticks = 100;
  base.pilot = engine::PilotPlugin::load(kPilots + "/test-pilot.so:level=7");
  engine::WindSweep sweep;
  sweep.winds = {6, 8, 10};
  sweep.runs = 4;
  sweep.jobs = 2;
  EXPECT_THROW(engine::runSweep(base, sweep), engine::PilotError);
}

}  // namespace

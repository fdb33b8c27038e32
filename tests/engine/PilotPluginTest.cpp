#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "boat/Voilier.h"
#include "engine/FileHash.h"
#include "engine/PilotPlugin.h"
#include "platform/Random.h"
#include "tests/boat/BoatTestSupport.h"

namespace {

const std::string kPilots = KORVALEN_TEST_PILOTS_DIR;
const std::string kCircuitPilot = KORVALEN_CIRCUIT_PILOT_PATH;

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
                    "refuses the arguments 'fast': circuit-pilot takes no arguments"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PilotPlugin, NamesItsFileItsArgumentsAndItsHash) {
  const auto plugin = engine::PilotPlugin::load(kPilots + "/test-pilot.so:rates=1,2:3");
  EXPECT_EQ(plugin->file(), kPilots + "/test-pilot.so");
  EXPECT_EQ(plugin->args(), "rates=1,2:3");  // the first ':' ends the file name
  EXPECT_EQ(plugin->name(), "test-pilot");
  std::ifstream in(plugin->file(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(plugin->fileHash(), engine::sha256Hex(bytes));
  EXPECT_NE(plugin->fileHash(), engine::PilotPlugin::load(kCircuitPilot)->fileHash());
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

// The built-in autopilot's tick, as the simulation clock takes it.
void builtInTick(Voilier& etat, float& w1, float& w2) {
  w2 = float(etat.guidage(0.1f));
  w1 = etat.consigneVoile();
  etat.evolution(0.1f, w1, w2);
}

TEST(CircuitPilot, SailsTickForTickAsTheBuiltInAutopilot) {
  // Half an hour around a target that moves twice, legs and all: after every tick the
  // boat and both setpoints are the built-in autopilot's, bit for bit.
  const auto plugin = engine::PilotPlugin::load(kCircuitPilot);
  engine::Pilot pilot = plugin->create();
  Voilier builtIn, plugged;
  float w1 = 0, w2 = 0, pw1 = 0, pw2 = 0;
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
    builtInTick(builtIn, w1, w2);
    platform::resetRandom();
    platform::skipRandom(draws);
    pilot.tick(plugged, 0.1f, double(n - 1) / 10, pw1, pw2);
    ++draws;
    ExpectSameBoat(plugged, builtIn);
    EXPECT_EQ(pw1, w1);
    EXPECT_EQ(pw2, w2);
    if (::testing::Test::HasFailure()) FAIL() << "tick " << n;
    legChanges += builtIn.q != q;
  }
  EXPECT_GT(legChanges, 20);  // the run went round the circuit, many times
}

TEST(Pilot, TheRateLevelDrivesTheActuatorsAndTheSetpointsAreShown) {
  // The rates take the laws' place; w1 and w2 are what the pilot shows; the autopilot
  // fields it leaves alone stay as they were.
  engine::Pilot pilot = engine::PilotPlugin::load(kPilots + "/test-pilot.so:rates=0.5,-1")->create();
  SkipToParity(1);
  Voilier b;
  b.V = 10;
  b.cap = 0.25;
  float w1 = 0, w2 = 0;
  pilot.tick(b, 0.1f, 0, w1, w2);
  EXPECT_EQ(b.u1, 0.5);
  EXPECT_EQ(b.u2, -1);
  EXPECT_EQ(b.deltav, float(0.1 * 0.5));
  EXPECT_EQ(b.deltag, float(-0.1));
  EXPECT_EQ(w1, 0);
  EXPECT_EQ(w2, Voilier().theta);
  EXPECT_EQ(b.cap, 0.25);
  EXPECT_EQ(b.q, 3);
}

TEST(Pilot, ALevelOutsideTheInterfaceStopsTheRun) {
  engine::Pilot pilot = engine::PilotPlugin::load(kPilots + "/test-pilot.so:level=7")->create();
  Voilier b;
  float w1 = 0, w2 = 0;
  try {
    pilot.tick(b, 0.1f, 2.5, w1, w2);
    FAIL() << "no error";
  } catch (const engine::PilotError& error) {
    EXPECT_STREQ(
        error.what(),
        "pilot 'test-pilot' answered level 7 at t = 2.5 s; a command's level is 1 (setpoints) or 2 (rates)");
  }
}

TEST(Pilot, ANonFiniteSetpointFlowsThroughTheStep) {
  // A heading setpoint that is not a number: the rudder law gives NaN, the rudder goes
  // to its lower stop, as the model does with any NaN.
  engine::Pilot pilot = engine::PilotPlugin::load(kPilots + "/test-pilot.so:notanumber")->create();
  SkipToParity(1);
  Voilier b;
  b.V = 10;
  float w1 = 0, w2 = 0;
  pilot.tick(b, 0.1f, 0, w1, w2);
  EXPECT_TRUE(std::isnan(w2));
  EXPECT_TRUE(std::isnan(b.u2));
  EXPECT_EQ(b.deltag, -Voilier::kRudderLimit);
}

}  // namespace

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "boat/Voilier.h"
#include "boat/VoilierFields.h"
#include "engine/FileHash.h"
#include "engine/PilotPlugin.h"
#include "engine/Run.h"
#include "engine/RunSummary.h"
#include "engine/Tick.h"
#include "engine/WindSweep.h"
#include "platform/Random.h"
#include "tests/boat/BoatTestSupport.h"

namespace {

const std::string kPilots = KORVALEN_TEST_PILOTS_DIR;
const std::string kCircuitPilot = KORVALEN_CIRCUIT_PILOT_PATH;
const std::string kHoldPilot = KORVALEN_HOLD_PILOT_PATH;
const std::string kFirstPilot = KORVALEN_FIRST_PILOT_PATH;
// field-pilot, built for version 1 (a binary kept as it was built) and for today's version.
const std::string kVersion1Pilot = KORVALEN_V1_PILOT_PATH;
const std::string kFieldPilot = KORVALEN_FIELD_PILOT_PATH;

// The message of the PilotError that loading `fileAndArgs` throws; "" if it loads.
std::string refusal(const std::string& fileAndArgs,
                    const std::string& installed = engine::installedPilotsFolder()) {
  try {
    engine::PilotPlugin::load(fileAndArgs, installed);
  } catch (const engine::PilotError& error) {
    return error.what();
  }
  return "";
}

// A file's bytes.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A fresh folder, removed with what it holds at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvalen-pilot-test.XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The current folder changed for a scope.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(before_); }

 private:
  std::filesystem::path before_;
};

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
  // One line, without a control character, that names the user's file, never the
  // private copy the library was loaded from.
  EXPECT_TRUE(std::none_of(message.begin(), message.end(), [](char ch) {
    return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f;
  })) << message;
  EXPECT_EQ(message.find("/proc/"), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PilotRefused,
    ::testing::Values(
        RefusalCase{"MissingFile", kPilots + "/no-such-pilot.so",
                    "cannot read it: No such file or directory"},
        RefusalCase{"NoFileName", ":fast", "no file named"},
        RefusalCase{"NotALibrary", std::string(KORVALEN_TEST_SOURCE_FILE), "cannot load it: "},
        RefusalCase{"MissingFunction", kPilots + "/test-pilot-without-step.so",
                    "gives no step function in its descriptor"},
        // The function that the macro writes: the message tells how to write it.
        RefusalCase{"MissingDescribe", kPilots + "/test-pilot-without-describe.so",
                    "has no function korvalen_pilot_describe; write the line KORVALEN_PILOT_DESCRIBE"},
        // Built for a newer interface than the program's: both sides' versions, on one line.
        RefusalCase{"NewerVersion", kPilots + "/test-pilot-version-3.so",
                    "/test-pilot-version-3.so' speaks versions 3 to 4 of the pilot interface; this program "
                    "speaks versions 1 to 2: use a newer korvalen, or a build of the "
                    "pilot for this one"},
        // The name goes into summaries and tables, a line each.
        RefusalCase{"NameOnTwoLines", kPilots + "/test-pilot-name-on-two-lines.so",
                    "gives the name 'test\\npilot'; a pilot's name is one line of 1 to 64 bytes, without ':' or '/'"},
        // Version 1's exports, saying another version or other sizes than version 1's.
        RefusalCase{"OldInterfaceOtherVersion", kPilots + "/test-pilot-old-interface-2.so",
                    "says through korvalen_pilot_interface that it is built for version 2"},
        RefusalCase{"OldInterfaceOtherSizes", kPilots + "/test-pilot-other-sizes.so",
                    "has a state of 248 bytes and a command of 64; version 1's are 240 and 64"},
        RefusalCase{"ArgumentsRefused", kPilots + "/test-pilot.so:refuse",
                    "refuses the arguments 'refuse': told to refuse\\non two lines"},
        // What a plug-in says reaches the terminal escaped, never as a sequence it acts on.
        RefusalCase{"ReasonWithControlCharacters", kPilots + "/test-pilot.so:refuse-in-colour",
                    ": \\x1b[31mred\\x1b[0m and a bell\\x07"},
        RefusalCase{"CircuitPilotTakesNoArguments", kCircuitPilot + ":fast",
                    "refuses the arguments 'fast': circuit-pilot takes no arguments"},
        // Names and arguments go into summaries, results files and recordings, a line each.
        RefusalCase{"ArgumentsOnTwoLines", kCircuitPilot + ":a\nb", "must be one line of text"}),
    [](const auto& info) { return std::string(info.param.name); });

// The name comes from the descriptor, whatever the file is called; a plug-in of
// version 1 gives none and keeps its file's name, as it always had.
TEST(PilotPlugin, TakesItsNameFromItsDescriptor) {
  const TempFolder here;
  std::filesystem::copy_file(kPilots + "/test-pilot.so", here.file("renamed.so"));
  std::filesystem::copy_file(kVersion1Pilot, here.file("old-pilot.so"));
  const auto renamed = engine::PilotPlugin::load(here.file("renamed.so") + ":rates=1,2");
  EXPECT_EQ(renamed->version(), 2u);
  EXPECT_EQ(renamed->identity().shown(), "test-pilot:rates=1,2");
  EXPECT_TRUE(
      renamed->identity().described().starts_with("test-pilot:rates=1,2 (file " + here.file("renamed.so")));
  const auto old = engine::PilotPlugin::load(here.file("old-pilot.so"));
  EXPECT_EQ(old->version(), 1u);
  EXPECT_EQ(old->identity().shown(), "old-pilot");
  // A results file or a recording keeps the file, not the name: a plug-in named from
  // one goes by its file's name.
  EXPECT_EQ(engine::PilotPlugin::named(renamed->identity())->identity().name(), "test-pilot");
  engine::PilotIdentity recorded = renamed->identity();
  recorded.given.clear();
  EXPECT_EQ(recorded.name(), "renamed");
}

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

// A name alone is an installed pilot, unless a file of that name is in the current
// folder; the identity names the file that was loaded.
TEST(PilotPlugin, ANameAloneIsAnInstalledPilot) {
  const std::string installed = std::filesystem::path(kHoldPilot).parent_path().string();
  const TempFolder here;
  const InFolder inside(here.path());
  const auto plugin = engine::PilotPlugin::load("hold-pilot:gain=0.2", installed);
  EXPECT_EQ(plugin->identity().file, installed + "/hold-pilot.so");
  EXPECT_EQ(plugin->identity().fileHash, engine::sha256Hex(readAll(kHoldPilot)));
  EXPECT_EQ(plugin->identity().shown(), "hold-pilot:gain=0.2");

  EXPECT_EQ(refusal("no-such-pilot", installed),
            "pilot 'no-such-pilot': no such file here, nor an installed pilot '" + installed +
                "/no-such-pilot.so'");
  // A file of that name here is the one taken.
  std::ofstream(here.file("hold-pilot")) << "not a library\n";
  EXPECT_NE(refusal("hold-pilot", installed).find("pilot 'hold-pilot': cannot load it: "), std::string::npos);
  // The package's folder, as the build installs it (the tests run before it is).
  EXPECT_TRUE(engine::installedPilotsFolder().starts_with("/"));
  EXPECT_TRUE(engine::installedPilotsFolder().ends_with("/korvalen/pilots"));
}

// The bytes hashed are the bytes that run: a file replaced or rewritten after it was
// loaded changes nothing of the plug-in loaded, and the file loaded again is the new
// code, while the first one is still in use.
TEST(PilotPlugin, RunsTheBytesItHashed) {
  const TempFolder here;
  const std::string file = here.file("p.so");
  const std::string testPilot = readAll(kPilots + "/test-pilot.so");
  const std::string circuitPilot = readAll(kCircuitPilot);
  std::filesystem::copy_file(kPilots + "/test-pilot.so", file);
  const auto first = engine::PilotPlugin::load(file);
  EXPECT_EQ(first->identity().fileHash, engine::sha256Hex(testPilot));

  // Another library moved over the name: loaded again, it is the new one, which
  // refuses arguments with circuit-pilot's words, not the test pilot's.
  std::filesystem::copy_file(kCircuitPilot, here.file("new.so"));
  std::filesystem::rename(here.file("new.so"), file);
  EXPECT_EQ(engine::PilotPlugin::load(file)->identity().fileHash, engine::sha256Hex(circuitPilot));
  EXPECT_NE(refusal(file + ":refuse").find("circuit-pilot takes no arguments"), std::string::npos)
      << refusal(file + ":refuse");

  // A file rewritten in place, cut short: the plug-in loaded from it still runs the
  // test pilot's code (it holds the heading where circuit-pilot would steer).
  const std::string rewritten = here.file("q.so");
  std::filesystem::copy_file(kPilots + "/test-pilot.so", rewritten);
  const auto loaded = engine::PilotPlugin::load(rewritten);
  std::ofstream(rewritten, std::ios::binary | std::ios::trunc) << circuitPilot.substr(0, 100);
  engine::PluggedPilot pilot(loaded);
  Voilier b;
  b.V = 10;
  SkipToParity(1);
  EXPECT_EQ(pilot.tick(b, 0.1f, {}, platform::programRandom()).w2, Voilier().theta);
  EXPECT_EQ(loaded->identity().fileHash, engine::sha256Hex(testPilot));
  EXPECT_NO_THROW(first->create());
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

// Each version's state holds every field of the boat in its order and width: version
// 1's at the boat's own offsets, later ones after their size, which moves the nine
// leading floats by 4 bytes into what was version 1's padding.
template <typename State>
void ExpectTheBoatFieldByField(std::ptrdiff_t leadingFloatsMoveBy) {
  Voilier b;
  int k = 1;
  for (const VoilierField& field : kVoilierFields) {
    if (field.single)
      b.*field.single = 0.25f * float(k++);
    else
      b.*field.wide = 0.125 * k++;
  }
  State state;
  engine::PilotInstance::toState(b, 0.1f, state);
  const auto* boatBytes = reinterpret_cast<const char*>(&b);
  const auto* stateBytes = reinterpret_cast<const char*>(&state);
  for (const VoilierField& field : kVoilierFields) {
    std::ptrdiff_t at = field.single ? reinterpret_cast<const char*>(&(b.*field.single)) - boatBytes
                                     : reinterpret_cast<const char*>(&(b.*field.wide)) - boatBytes;
    const std::size_t width = field.single ? sizeof(float) : sizeof(double);
    const std::ptrdiff_t inState =
        at + (field.single && at < std::ptrdiff_t(offsetof(State, derive)) ? leadingFloatsMoveBy : 0);
    EXPECT_EQ(std::memcmp(stateBytes + inState, boatBytes + at, width), 0) << field.name;
  }
  EXPECT_EQ(state.dT, 0.1f);
}

TEST(PilotState, IsTheBoatFieldByFieldInItsOrderAndWidths) {
  ExpectTheBoatFieldByField<engine::pilotv1::State>(0);
  ExpectTheBoatFieldByField<korvalen_pilot_state>(4);
  korvalen_pilot_state state;
  engine::PilotInstance::toState(Voilier(), 0.1f, state);
  EXPECT_EQ(state.size, sizeof(korvalen_pilot_state));
  EXPECT_EQ(offsetof(korvalen_pilot_state, derive), offsetof(engine::pilotv1::State, derive));
}

TEST(PilotState, CarriesTheTicksWindDirectionAndCurrent) {
  korvalen_pilot_state state;
  const Flow flow{-2.5, 0.15, -0.3};
  engine::PilotInstance::toState(Voilier(), 0.1f, state, &flow);
  EXPECT_EQ(state.wind_direction, -2.5);
  EXPECT_EQ(state.current_x, 0.15);
  EXPECT_EQ(state.current_y, -0.3);
  EXPECT_TRUE(KORVALEN_PILOT_HAS(&state, current_y));
  // Without a flow: the north wind over still water.
  engine::PilotInstance::toState(Voilier(), 0.1f, state);
  EXPECT_EQ(state.wind_direction, 0);
  EXPECT_EQ(state.current_x, 0);
  EXPECT_EQ(state.current_y, 0);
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
    const engine::Setpoints own = engine::tick(builtIn, 0.1f, platform::programRandom());
    platform::resetRandom();
    platform::skipRandom(draws);
    last = pilot.tick(plugged, 0.1f, last, platform::programRandom());
    ++draws;
    ASSERT_TRUE(SameBits(plugged, builtIn)) << "tick " << n;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(last.w1), std::bit_cast<std::uint32_t>(own.w1)) << "tick " << n;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(last.w2), std::bit_cast<std::uint32_t>(own.w2)) << "tick " << n;
    legChanges += builtIn.q != q;
  }
  EXPECT_GT(legChanges, 20);  // the run went round the circuit, many times
}

// A plug-in built for version 1, loaded as it was built, steers the boat to the very
// bits that the same pilot built for today's version does, at both levels, its
// autopilot fields and all, around a target that moves. field-pilot reads no field
// past dT, so under a wind from the east over a current the two steer alike too: the
// old one as blind to the conditions as it was written, and still running.
TEST(VersionOnePilot, SailsTickForTickAsTheSamePilotBuiltForToday) {
  const auto old = engine::PilotPlugin::load(kVersion1Pilot);
  const auto today = engine::PilotPlugin::load(kFieldPilot);
  ASSERT_EQ(old->version(), 1u);
  ASSERT_EQ(today->version(), std::uint32_t(KORVALEN_PILOT_VERSION));
  EXPECT_EQ(today->identity().name(), "field-pilot");
  const Flow fromTheEast{std::acos(-1.0) / 2, 0.15, -0.1};
  for (const Flow* flow : {static_cast<const Flow*>(nullptr), &fromTheEast}) {
    SCOPED_TRACE(flow ? "wind from the east, over a current" : "no conditions");
    engine::PluggedPilot oldPilot(old), todayPilot(today);
    Voilier a, b;
    engine::Setpoints lastA, lastB;
    platform::RandomSequence randomA, randomB;
    for (int n = 1; n <= 6000; ++n) {
      const double target = n < 2000 ? 100 : n < 4000 ? -40 : 300;
      for (Voilier* boat : {&a, &b}) {
        boat->V = 10;
        boat->xd = target;
        boat->yd = target / 2;
      }
      lastA = oldPilot.tick(a, 0.1f, lastA, randomA, flow);
      lastB = todayPilot.tick(b, 0.1f, lastB, randomB, flow);
      ASSERT_TRUE(SameBits(a, b)) << "tick " << n;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(lastA.w1), std::bit_cast<std::uint32_t>(lastB.w1)) << "tick " << n;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(lastA.w2), std::bit_cast<std::uint32_t>(lastB.w2)) << "tick " << n;
    }
  }
}

// An instance copied in the middle of a run answers from then on what the one it was
// copied from answers: the pilot's own state (field-pilot's tick count and tack,
// hold-pilot's tack) goes with it, and the two go on each on its own.
TEST(PilotCopy, GoesOnAsTheInstanceItWasCopiedFrom) {
  for (const std::string& file : {kFieldPilot, kHoldPilot + ":gain=0.2"}) {
    const auto plugin = engine::PilotPlugin::load(file);
    ASSERT_TRUE(plugin->copyable()) << file;
    engine::PilotInstance original = plugin->create();
    // The boat as the pilot sees it: below and west of the target until the copy,
    // then straight below it, where hold-pilot beats on the tack it was on.
    auto boatAt = [](int n) {
      Voilier b;
      b.x = float((n <= 350 ? 50 : 100) + 2 * std::sin(n * 0.01));
      b.y = float(40 + 2 * std::cos(n * 0.013));
      b.theta = float(n * 0.01);
      b.v = float(2 + std::sin(n * 0.02));
      b.V = 10;
      b.xd = 100;
      b.yd = 100;
      return b;
    };
    for (int n = 1; n <= 350; ++n) original.command(boatAt(n), 0.1f, n, 0.1 * (n - 1), 0, 0);
    engine::PilotInstance copy = original.copy();
    engine::PilotInstance fresh = plugin->create();
    int differsFromFresh = 0;
    for (int n = 351; n <= 1200; ++n) {
      const Voilier b = boatAt(n);
      const korvalen_pilot_command x = original.command(b, 0.1f, n, 0.1 * (n - 1), 0, 0);
      const korvalen_pilot_command y = copy.command(b, 0.1f, n, 0.1 * (n - 1), 0, 0);
      const korvalen_pilot_command z = fresh.command(b, 0.1f, n, 0.1 * (n - 1), 0, 0);
      ASSERT_EQ(std::memcmp(&x, &y, sizeof x), 0) << file << ", tick " << n;
      differsFromFresh += std::memcmp(&x, &z, sizeof x) != 0;
    }
    EXPECT_GT(differsFromFresh, 0) << file << ": the path never showed the pilot's own state";
  }
}

// A plug-in without a copy function: version 1's, or one whose descriptor gives none.
TEST(PilotCopy, IsAPilotErrorWithoutACopyFunction) {
  for (const auto& [file, says] :
       {std::pair{kVersion1Pilot,
                  "pilot 'v1-pilot' cannot be copied: a plug-in of version 1 of the pilot "
                  "interface has no copy function"},
        std::pair{kFirstPilot,
                  "pilot 'first-pilot' cannot be copied: its descriptor gives no copy function"}}) {
    const auto plugin = engine::PilotPlugin::load(file);
    EXPECT_FALSE(plugin->copyable());
    const engine::PilotInstance instance = plugin->create();
    try {
      (void)instance.copy();
      ADD_FAILURE() << file << " was copied";
    } catch (const engine::PilotError& error) {
      EXPECT_EQ(std::string(error.what()), says);
    }
  }
}

TEST(PluggedPilot, TheRateLevelDrivesTheActuatorsAndTheSetpointsAreShown) {
  // The rates take the laws' place; w1 and w2 are what the pilot shows (here the sail
  // angle and the heading it found); the autopilot fields it leaves alone stay as they were.
  engine::PluggedPilot pilot(engine::PilotPlugin::load(kPilots + "/test-pilot.so:rates=0.5,-1"));
  SkipToParity(1);
  Voilier b;
  b.V = 10;
  b.cap = 0.25;
  const engine::Setpoints s = pilot.tick(b, 0.1f, {}, platform::programRandom());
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
  // Two good ticks, then level 7 at the third: the message names that tick and the
  // field to set.
  engine::PluggedPilot pilot(engine::PilotPlugin::load(kPilots + "/test-pilot.so:from=3 level=7"));
  Voilier b;
  pilot.tick(b, 0.1f, {}, platform::programRandom());
  pilot.tick(b, 0.1f, {}, platform::programRandom());
  const Voilier before = b;
  try {
    pilot.tick(b, 0.1f, {}, platform::programRandom());
    FAIL() << "no error";
  } catch (const engine::PilotError& error) {
    EXPECT_STREQ(
        error.what(),
        "pilot 'test-pilot' answered level 7 at tick 3; set the command's field level to "
        "KORVALEN_PILOT_SETPOINTS (1, to steer by w1 and w2) or KORVALEN_PILOT_RATES (2, to steer by "
        "u1 and u2)");
  }
  EXPECT_TRUE(SameBits(b, before));
}

// A value that is not finite in the pilot's answer: the summary says which field of
// the command, and from which tick, beside the first tick with a value not finite.
struct NonFiniteAnswerCase {
  const char* args;
  const char* says;  // the summary's line; empty: no such line
};

TEST(PluggedPilot, ANonFiniteAnswerIsNamedInTheSummary) {
  const NonFiniteAnswerCase cases[] = {
      {"notanumber", "first value not finite from the pilot: its command's w2, at tick 1 (t = 0.1 s)\n"},
      {"from=25 notanumber",
       "first value not finite from the pilot: its command's w2, at tick 25 (t = 2.5 s)\n"},
      // Finite as a double, infinite once rounded to the boat's float.
      {"from=7 huge", "first value not finite from the pilot: its command's w1, at tick 7 (t = 0.7 s)\n"},
      {"rates=inf,0", "first value not finite from the pilot: its command's u1, at tick 1 (t = 0.1 s)\n"},
      {"", ""},
  };
  for (const NonFiniteAnswerCase& c : cases) {
    engine::RunSettings settings;
    settings.ticks = 50;
    settings.pilot = engine::PilotPlugin::load(kPilots + "/test-pilot.so:" + c.args);
    const std::string text = engine::runSingle(settings).text();
    if (*c.says) {
      EXPECT_NE(text.find(c.says), std::string::npos) << c.args << "\n" << text;
    } else {
      EXPECT_EQ(text.find("from the pilot"), std::string::npos) << text;
    }
  }
}

TEST(PluggedPilot, ANonFiniteSetpointFlowsThroughTheStep) {
  // A heading setpoint that is not a number: the rudder law gives NaN, the rudder goes
  // to its lower stop, as the model does with any NaN.
  engine::PluggedPilot pilot(engine::PilotPlugin::load(kPilots + "/test-pilot.so:notanumber"));
  SkipToParity(1);
  Voilier b;
  b.V = 10;
  const engine::Setpoints s = pilot.tick(b, 0.1f, {}, platform::programRandom());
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

// hold-pilot reads the wind's direction and the current from its state and keeps
// station under them: sailing in a north wind's geometry, it would point into the
// no-go zone of a wind from the east or the west, and drift off with the current.
TEST(HoldPilot, KeepsStationUnderTheConditionsItReads) {
  struct Case {
    const char* name;
    double direction, sigma, tau, currentX, currentY;
  };
  const Case cases[] = {
      {"from the east", 90, 0, 0, 0, 0},
      {"from the south-west, over a current", -135, 0, 0, -0.2, 0.1},
      {"shifting around the north, over a current", 0, 10, 60, 0.15, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::RunSettings settings;
    settings.ticks = 6000;
    settings.wind = 8;
    settings.pilot = engine::PilotPlugin::load(kHoldPilot);
    settings.conditions.windDirection = c.direction;
    settings.conditions.directionSigma = c.sigma;
    settings.conditions.directionTau = c.tau;
    settings.conditions.currentX = c.currentX;
    settings.conditions.currentY = c.currentY;
    const auto score = engine::runSingle(settings).score20;
    EXPECT_LT(score.mean(), 5);  // blind to them, it scores 7.9 m to thousands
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

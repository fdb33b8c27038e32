// korvalen-sim --pilot, run as a user would: circuit-pilot, the boat's own autopilot as
// a plug-in, gives the built-in outputs byte for byte; plug-ins that cannot steer are
// refused before any work; a recording names its pilot and replays only with it.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SimTestSupport.h"
#include "engine/FileHash.h"
#include "engine/Recording.h"

namespace {

using simtest::readFile;
using simtest::runSim;
using simtest::TempDir;
using simtest::without;
using simtest::writeFile;

const std::string kCircuitPilot = KORVALEN_CIRCUIT_PILOT_PATH;
const std::string kTestPilot = KORVALEN_TEST_PILOT_PATH;
const std::string kVersion1Pilot = KORVALEN_V1_PILOT_PATH;

// A plug-in built for version 1 of the pilot interface, kept as it was built, runs as
// it ran: its one-hour logs are byte for byte those that korvalen-sim wrote with it
// before version 2 (their SHA-256), and the summary names it by its file.
TEST(VersionOnePilot, WritesTheLogsItWroteBeforeVersion2) {
  const struct {
    std::vector<std::string> args;
    const char* logSha256;
  } cases[] = {
      {{}, "dfc58655e381848b260d701dd3ab26fb063e136399b99a7c995972c83afacced"},
      {{"--wind", "14", "--target", "-50,200", "--skip", "7"},
       "f49e475adc251d4ac8724f705eaf25163e5889888325e7392b5f8f67f5f68db8"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--pilot", kVersion1Pilot, "--csv", "-"});
    const auto result = runSim(args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(engine::sha256Hex(result.out), c.logSha256) << args[0];
  }
  const auto summary = runSim({"--duration", "60", "--pilot", kVersion1Pilot});
  EXPECT_NE(summary.out.find("pilot: v1-pilot (file " + kVersion1Pilot +
                             ", sha256 1db3b5a4ba4aaa04e115a654a9b24064f7cb428bf92ac974be245a3482af57da)\n"),
            std::string::npos)
      << summary.out;
}

struct SameOutputCase {
  const char* name;
  std::vector<std::string> args;  // the run; FILE stands for the output file
  const char* pilotLines;         // the lines that name the pilot, left out of the comparison
  const char* checksumLine = "";  // the line whose checksum covers them, left out of both
};

void PrintTo(const SameOutputCase& c, std::ostream* os) { *os << c.name; }

class CircuitPilotOutput : public ::testing::TestWithParam<SameOutputCase> {};

// The same run with the built-in autopilot and with circuit-pilot: the same bytes,
// but for the lines that name the pilot.
TEST_P(CircuitPilotOutput, IsTheBuiltInAutopilotsByteForByte) {
  const TempDir dir;
  writeFile(dir.file("scenario.csv"), "time,wind,target_x,target_y,repaints\n120,14,,,3\n300,,-60,40,\n");
  std::string outputs[2];
  for (int plugged = 0; plugged < 2; ++plugged) {
    std::vector<std::string> args;
    for (const auto& a : GetParam().args)
      args.push_back(a == "FILE"       ? dir.file("out" + std::to_string(plugged))
                     : a == "SCENARIO" ? dir.file("scenario.csv")
                                       : a);
    if (plugged) args.insert(args.end(), {"--pilot", kCircuitPilot});
    const auto result = runSim(args);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string file = readFile(dir.file("out" + std::to_string(plugged)));
    outputs[plugged] = file.empty() ? result.out : file;
  }
  ASSERT_GT(outputs[0].size(), 300u);
  if (*GetParam().pilotLines) {
    EXPECT_NE(outputs[1], outputs[0]);  // the pilot is named
    outputs[1] = without(outputs[1], GetParam().pilotLines);
  }
  if (*GetParam().checksumLine)
    for (std::string& output : outputs) output = without(output, GetParam().checksumLine);
  EXPECT_EQ(outputs[1], outputs[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CircuitPilotOutput,
    ::testing::Values(
        SameOutputCase{"SingleRunCsv", {"--duration", "900", "--target", "-30,80", "--csv", "FILE"}, ""},
        SameOutputCase{
            "ScenarioRunCsv", {"--duration", "600", "--scenario", "SCENARIO", "--csv", "FILE"}, ""},
        SameOutputCase{"SingleRunSummary", {"--duration", "900"}, "pilot: "},
        SameOutputCase{"SweepResults",
                       {"--duration", "400", "--sweep-wind", "6:12:3", "--runs", "2", "--results", "FILE"},
                       "# pilot ",
                       "# CRC-32 "},
        SameOutputCase{
            "SweepTable", {"--duration", "400", "--sweep-wind", "6:12:3", "--runs", "2"}, "pilot: "}),
    [](const auto& info) { return std::string(info.param.name); });

// A plug-in that cannot steer: one line that names --pilot, status 2, nothing run.
TEST(PilotOption, RefusedBeforeAnyWork) {
  const TempDir dir;
  for (const std::string& pilot : {dir.file("missing.so"), kCircuitPilot + ":fast", kTestPilot + ":a\tb"}) {
    const auto result = runSim({"--pilot", pilot, "--csv", dir.file("log.csv")});
    EXPECT_EQ(result.status, 2) << pilot;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("korvalen-sim: --pilot: pilot", 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(dir.entries().empty());
  }
}

// One pilot per command line: a second --pilot (or --check-pilot) is refused in one
// line, before either is loaded. The first here would refuse its arguments when
// loaded; the message is about the repeat, so it never was.
TEST(PilotOption, GivenTwiceIsRefusedBeforeEitherLoads) {
  for (const std::string second : {"--pilot", "--check-pilot"}) {
    const auto result = runSim({"--pilot", kTestPilot + ":refuse", second, kCircuitPilot});
    EXPECT_EQ(result.status, 2) << second;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("korvalen-sim: " + second + ": a run has one pilot, and --pilot '", 0), 0u)
        << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

// --check-pilot: a plug-in that keeps its state in its instances is said to be
// deterministic (status 0); one that keeps a counter for the whole library differs
// between the two passes, and the first run and tick that differ are named (status 1).
TEST(CheckPilot, FindsStateKeptOutsideTheInstances) {
  const auto good = runSim({"--check-pilot", kCircuitPilot, "--duration", "60"});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(
      good.out,
      "pilot 'circuit-pilot' is deterministic: 4 runs of 600 ticks gave the same boat, tick for tick, run "
      "in order on one thread and in reverse order on two threads at once\n");
  const auto bad = runSim({"--check-pilot", KORVALEN_GLOBAL_STATE_PILOT_PATH, "--duration", "60"});
  EXPECT_EQ(bad.status, 1) << bad.err;
  // Run 0 comes first in order, and after run 2 (and beside run 3) in reverse: its
  // first tick already leans by another count.
  EXPECT_EQ(bad.out.rfind("pilot 'global-state-pilot' is not deterministic: run 0 of the check (skip 0) "
                          "differs from tick 1 (t = 0.1 s) on",
                          0),
            0u)
      << bad.out;

  // It makes runs of its own: no outputs, no sweep, no replay.
  const auto refused = runSim({"--check-pilot", kCircuitPilot, "--csv", "-"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--csv: cannot be used with --check-pilot"), std::string::npos) << refused.err;
}

// A pilot that fails stops the work, and the message names the tick it failed in,
// and in a sweep the run (status 1).
TEST(PilotOption, AFailureNamesTheRunAndTheTick) {
  const std::vector<std::string> single = {"--pilot", kTestPilot + ":level=7", "--duration", "60"};
  struct Failure {
    std::vector<std::string> args;
    std::string message;
  };
  for (const Failure& f :
       {Failure{single, "korvalen-sim: tick 1 (t = 0.1 s): pilot 'test-pilot' answered level 7"},
        Failure{
            {"--pilot", kTestPilot + ":level=7", "--duration", "60", "--sweep-wind", "8:9:1", "--skip", "5",
             "--jobs", "1"},
            "korvalen-sim: run number 0 of the sweep (wind 8 m/s, run 0, skip 5), tick 1 (t = 0.1 s): pilot "
            "'test-pilot' answered level 7"}}) {
    const auto result = runSim(f.args);
    EXPECT_EQ(result.status, 1) << simtest::joined(f.args);
    EXPECT_EQ(result.err.rfind(f.message, 0), 0u) << result.err;
  }
}

// A pilot that answers a setpoint that is not a number: the run goes on as the model
// lets it, and the summary tells the first tick with a value that is not finite.
TEST(PilotOption, NonFiniteCommandsAreReportedAsAnyRunsAre) {
  const auto result = runSim({"--pilot", kTestPilot + ":notanumber", "--duration", "10"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("every value finite: no, from tick 1 (t = 0.1 s)\n"), std::string::npos)
      << result.out;
}

// A pilot that crashes, in its step or as it is created, on one thread or in a sweep's
// worker: one line that names it, the function and the tick, and the signal's own
// status; no file left of an output.
struct CrashCase {
  const char* name;
  std::vector<std::string> args;  // FILE stands for the log's file
  int signal;
  const char* says;
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }

class PilotCrash : public ::testing::TestWithParam<CrashCase> {};

TEST_P(PilotCrash, IsNamedWithItsTickAndEndsWithItsSignal) {
  // No core file from the crashes the test asks for.
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  const TempDir dir;
  std::vector<std::string> args = {"--duration", "60"};
  for (const auto& a : GetParam().args) args.push_back(a == "FILE" ? dir.file("log.csv") : a);
  const auto result = runSim(args);
  EXPECT_EQ(result.status, 128 + GetParam().signal) << result.err;
  EXPECT_EQ(result.err, std::string("korvalen-sim: ") + GetParam().says + "\n");
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(dir.entries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Signals, PilotCrash,
    ::testing::Values(CrashCase{"Segv",
                                {"--pilot", kTestPilot + ":from=12 crash=segv", "--csv", "FILE"},
                                SIGSEGV,
                                "pilot 'test-pilot' crashed (SIGSEGV) in its step function at tick 12"},
                      CrashCase{"Bus",
                                {"--pilot", kTestPilot + ":crash=bus"},
                                SIGBUS,
                                "pilot 'test-pilot' crashed (SIGBUS) in its step function at tick 1"},
                      CrashCase{"Fpe",
                                {"--pilot", kTestPilot + ":from=100 crash=fpe"},
                                SIGFPE,
                                "pilot 'test-pilot' crashed (SIGFPE) in its step function at tick 100"},
                      CrashCase{"Ill",
                                {"--pilot", kTestPilot + ":from=2 crash=ill"},
                                SIGILL,
                                "pilot 'test-pilot' crashed (SIGILL) in its step function at tick 2"},
                      CrashCase{"AbortOnCreate",
                                {"--pilot", kTestPilot + ":crash-on-create=abort", "--csv", "FILE"},
                                SIGABRT,
                                "pilot 'test-pilot' crashed (SIGABRT) in its create function"},
                      CrashCase{"AbortInASweepsWorker",
                                // Only the run at 9 m/s crashes, on whichever thread runs it.
                                {"--pilot", kTestPilot + ":from=300 wind=8.6 crash=abort", "--sweep-wind",
                                 "6:9:1", "--jobs", "2"},
                                SIGABRT,
                                "pilot 'test-pilot' crashed (SIGABRT) in its step function at tick 300"}),
    [](const auto& info) { return std::string(info.param.name); });

// The summary names the field of the pilot's command that was not finite first.
TEST(PilotOption, ANonFiniteAnswerIsNamed) {
  const auto result = runSim({"--pilot", kTestPilot + ":from=5 notanumber", "--duration", "10"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(
      result.out.find("every value finite: no, from tick 5 (t = 0.5 s)\n"
                      "first value not finite from the pilot: its command's w2, at tick 5 (t = 0.5 s)\n"),
      std::string::npos)
      << result.out;
}

// An installed pilot by its name alone: refused with a line that says where it was
// looked for (the tests run before the package is installed).
TEST(PilotOption, ANameAloneIsLookedForAmongTheInstalledPilots) {
  const TempDir dir;
  const auto result = runSim({"--pilot", "no-such-pilot", "--duration", "10"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("--pilot: pilot 'no-such-pilot': no such file here, nor an installed pilot '/"),
            std::string::npos)
      << result.err;
}

// A hand-made recording of the window, with and without the lines that name
// circuit-pilot: replayed with that pilot, and with the boat's own autopilot, the
// logs are the same bytes, resets and all. Another pilot, other arguments, or none
// are refused.
TEST(PilotReplay, TakesTheRecordedPilotAndNoOther) {
  const TempDir dir;
  const std::string events =
      "x 100 100\n"
      "f 10 10\n"
      "t 40\n"
      "f 5 12\n"
      "x -40 100\n"
      "t 300\n"
      "r ButtonStart\n"
      "f 9 12\n"
      "t 200\n";
  const std::string hash = engine::sha256Hex(readFile(kCircuitPilot));
  writeFile(dir.file("own.txt"), "korvalen-recording 1\n" + events);
  // As the window writes it (version 2, the pilot's lines under their CRC-32), and as
  // korvalen 0.2.0 wrote it (version 1, no CRC-32).
  const engine::PilotIdentity circuit{kCircuitPilot, "", hash};
  const std::string header = engine::RecordingWriter(&circuit).take();
  ASSERT_EQ(header.rfind("korvalen-recording 2\npilot-file " + kCircuitPilot + "\npilot-sha256 " + hash +
                             "\npilot-arguments\npilot-crc32 ",
                         0),
            0u)
      << header;
  writeFile(dir.file("plugged.txt"), header + events);
  const std::string old =
      "korvalen-recording 1\npilot-file " + kCircuitPilot + "\npilot-sha256 " + hash + "\npilot-arguments\n";
  writeFile(dir.file("old.txt"), old + events);
  ASSERT_EQ(runSim({"--replay", dir.file("own.txt"), "--csv", dir.file("own.csv")}).status, 0);
  for (const char* name : {"plugged", "old"}) {
    const auto plugged = runSim({"--replay", dir.file(name + std::string(".txt")), "--pilot", kCircuitPilot,
                                 "--csv", dir.file(name + std::string(".csv"))});
    ASSERT_EQ(plugged.status, 0) << plugged.err;
    EXPECT_EQ(readFile(dir.file(name + std::string(".csv"))), readFile(dir.file("own.csv")));
    // The old one's pilot is taken at its word, and the note says so.
    EXPECT_EQ(plugged.err, name == std::string("old")
                               ? "korvalen-sim: '" + dir.file("old.txt") +
                                     "': a recording of version 1 (korvalen 0.2.0) "
                                     "names its pilot without a CRC-32: nothing vouches "
                                     "for the pilot it names\n"
                               : "");
  }

  // The hash and the arguments edited to hold-pilot's: the recording would replay
  // with another pilot than the one that made it.
  std::string edited = header + events;
  edited.replace(edited.find(hash), hash.size(), engine::sha256Hex(readFile(KORVALEN_HOLD_PILOT_PATH)));
  edited.replace(edited.find("pilot-arguments\n"), 16, "pilot-arguments gain=0.2\n");
  writeFile(dir.file("edited.txt"), edited);
  const auto summary = runSim({"--replay", dir.file("plugged.txt"), "--pilot", kCircuitPilot});
  EXPECT_NE(summary.out.find("\npilot: circuit-pilot (file " + kCircuitPilot + ", sha256 " + hash + ")\n"),
            std::string::npos)
      << summary.out;

  struct Refusal {
    std::vector<std::string> args;
    std::string says;
  };
  for (const Refusal& r :
       {Refusal{{"--replay", dir.file("plugged.txt")},
                "was recorded with pilot 'circuit-pilot'; replay it with --pilot"},
        Refusal{{"--replay", dir.file("plugged.txt"), "--pilot", kTestPilot}, "is not the pilot"},
        Refusal{{"--replay", dir.file("own.txt"), "--pilot", kCircuitPilot}, "replay it without --pilot"},
        Refusal{{"--replay", dir.file("edited.txt"), "--pilot",
                 std::string(KORVALEN_HOLD_PILOT_PATH) + ":gain=0.2"},
                ":5: pilot-crc32: the lines above do not match their CRC-32"}}) {
    const auto result = runSim(r.args);
    EXPECT_EQ(result.status, 2) << simtest::joined(r.args);
    EXPECT_NE(result.err.find(r.says), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

// A backslash in the pilot's file or arguments: written escaped as results files write
// it, read back as it was; in a recording of korvalen 0.2.0, which wrote it bare, read
// as it stands. A plain name's line is the same bytes in both.
TEST(PilotReplay, NamesWithABackslashReadBackAsWritten) {
  const TempDir dir;
  const std::string hash(64, 'a');
  const engine::PilotIdentity odd{"pilots\\a\\\\b.so", "gain=\\0.2", hash};
  const std::string header = engine::RecordingWriter(&odd).take();
  EXPECT_NE(header.find("\npilot-file pilots\\\\a\\\\\\\\b.so\n"), std::string::npos) << header;
  EXPECT_NE(header.find("\npilot-arguments gain=\\\\0.2\n"), std::string::npos) << header;
  writeFile(dir.file("new.txt"), header + "t 1\n");
  const engine::Recording written = engine::readRecording(dir.file("new.txt"));
  ASSERT_TRUE(written.pilot);
  EXPECT_EQ(written.pilot->file, odd.file);
  EXPECT_EQ(written.pilot->args, odd.args);

  writeFile(dir.file("old.txt"), "korvalen-recording 1\npilot-file pilots\\a\\\\b.so\npilot-sha256 " + hash +
                                     "\npilot-arguments gain=\\0.2\nt 1\n");
  const engine::Recording old = engine::readRecording(dir.file("old.txt"));
  ASSERT_TRUE(old.pilot);
  EXPECT_EQ(old.pilot->file, "pilots\\a\\\\b.so");
  EXPECT_EQ(old.pilot->args, "gain=\\0.2");

  const engine::PilotIdentity plain{"pilots/circuit-pilot.so", "gain=0.2", hash};
  EXPECT_NE(
      engine::RecordingWriter(&plain).take().find("\npilot-file pilots/circuit-pilot.so\npilot-sha256 " +
                                                  hash + "\npilot-arguments gain=0.2\n"),
      std::string::npos);
}

}  // namespace

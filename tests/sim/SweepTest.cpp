#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "SimTestSupport.h"
#include "engine/Run.h"
#include "engine/Scenario.h"
#include "engine/Simulation.h"
#include "engine/SweepResults.h"
#include "engine/WindSweep.h"

namespace {

using simtest::readFile;
using simtest::runSim;
using simtest::SimProcess;
using simtest::TempDir;

std::vector<std::string> lines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows;
}

std::vector<std::string> words(const std::string& row) {
  std::istringstream in(row);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// Sweep settings small enough for a test.
const std::vector<std::string> kSweep = {"--duration", "400", "--sweep-wind", "6:12:3",
                                         "--runs",     "4",   "--skip",       "17"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The table and the results file are the same for any number of workers, and the
// shards merged give them again byte for byte, whatever the order of the files.
TEST(Sweep, ShardsMergedGiveTheOneMachineSweep) {
  const TempDir dir;
  std::ofstream(dir.file("scenario.csv")) << "time,wind,repaints\n100,9,3\n";
  std::ofstream(dir.file("tide.csv")) << "time,current_x,wind_direction\n100,-0.2,15\n";
  const auto shifty =
      with(kSweep, {"--wind-direction-shift", "10,60", "--wind-speed-shift", "1,30", "--current", "0.15,0",
                    "--seed", "3", "--scenario", dir.file("tide.csv")});
  // Without a scenario, with one that the results file must carry, and with
  // conditions, their seed and a tide.
  for (const auto& sweep : {kSweep, with(kSweep, {"--scenario", dir.file("scenario.csv")}), shifty}) {
    SCOPED_TRACE(simtest::joined(sweep));
    const auto whole = runSim(with(sweep, {"--jobs", "1", "--results", dir.file("whole.csv")}));
    ASSERT_EQ(whole.status, 0) << whole.err;
    for (const char* jobs : {"2", "5"}) {
      const auto again = runSim(with(sweep, {"--jobs", jobs, "--results", dir.file("again.csv")}));
      EXPECT_EQ(again.out, whole.out) << jobs << " workers";
      EXPECT_EQ(readFile(dir.file("again.csv")), readFile(dir.file("whole.csv"))) << jobs << " workers";
    }
    // The comment lines, the header, twelve rows and their CRC-32.
    EXPECT_EQ(lines(readFile(dir.file("whole.csv"))).size(), (sweep == kSweep ? 3u : 5u) + 12u + 1u);

    // Five shards of twelve runs: 2 or 3 runs each.
    std::vector<std::string> shards;
    for (int i = 0; i < 5; ++i) {
      shards.push_back(dir.file("shard" + std::to_string(i) + ".csv"));
      const auto shard =
          runSim(with(sweep, {"--shard", std::to_string(i) + "/5", "--results", shards.back()}));
      ASSERT_EQ(shard.status, 0) << shard.err;
      EXPECT_NE(shard.out.find("shard " + std::to_string(i) + "/5: "), std::string::npos) << shard.out;
    }
    const auto merged = runSim({"merge", "--results", dir.file("merged.csv"), shards[3], shards[0], shards[4],
                                shards[1], shards[2]});
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, whole.out);
    EXPECT_EQ(readFile(dir.file("merged.csv")), readFile(dir.file("whole.csv")));
    if (sweep == shifty) {
      EXPECT_NE(
          lines(readFile(dir.file("whole.csv")))[0].find(", wind-direction 0, wind-direction-shift 10 60, "
                                                         "wind-speed-shift 1 30, current 0.15 0, seed 3"),
          std::string::npos);
      // A shard of another seed is of another sweep.
      const auto other =
          runSim(with(sweep, {"--seed", "4", "--shard", "0/5", "--results", dir.file("other.csv")}));
      ASSERT_EQ(other.status, 0) << other.err;
      const auto refused =
          runSim({"merge", dir.file("other.csv"), shards[1], shards[2], shards[3], shards[4]});
      EXPECT_EQ(refused.status, 2);
      EXPECT_NE(refused.err.find("seed 3 against seed 4"), std::string::npos) << refused.err;
    }

    // A shard whose lines end in CRLF, as after an edit on another system, is the same.
    std::string crlf;
    for (const char c : readFile(shards[2])) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    simtest::writeFile(shards[2], crlf);
    const auto again = runSim(
        {"merge", "--results", dir.file("again.csv"), shards[0], shards[1], shards[2], shards[3], shards[4]});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(readFile(dir.file("again.csv")), readFile(dir.file("whole.csv")));
  }
}

// --sweep wind=... is --sweep-wind's sweep, table and file byte for byte. A grid of
// other inputs runs the same on any number of workers, and its shards merged give it
// again; a shard of another grid is of another sweep.
TEST(Sweep, GridOfAnyInputsShardsAndMerges) {
  const TempDir dir;
  const auto windOnly = runSim(
      {"--duration", "300", "--sweep-wind", "6:12:3", "--runs", "2", "--results", dir.file("wind.csv")});
  ASSERT_EQ(windOnly.status, 0) << windOnly.err;
  const auto named = runSim(
      {"--duration", "300", "--sweep", "wind=6:12:3", "--runs", "2", "--results", dir.file("named.csv")});
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, windOnly.out);
  EXPECT_EQ(readFile(dir.file("named.csv")), readFile(dir.file("wind.csv")));

  const std::vector<std::string> grid = {"--duration",
                                         "300",
                                         "--sweep",
                                         "current_x=-0.2:0.2:0.2",
                                         "--sweep",
                                         "wind=6:9:3",
                                         "--wind-direction-shift",
                                         "10,60",
                                         "--seed",
                                         "4",
                                         "--runs",
                                         "2"};
  const auto whole = runSim(with(grid, {"--jobs", "1", "--results", dir.file("whole.csv")}));
  ASSERT_EQ(whole.status, 0) << whole.err;
  const auto table = lines(whole.out);
  EXPECT_NE(whole.out.find("grid of 6 points: wind 6 9; current_x -0.2 0 0.2\n"), std::string::npos)
      << whole.out;
  EXPECT_NE(whole.out.find("conditions: direction shifts 10 deg over 60 s, seed 4, run r keyed by r"),
            std::string::npos);
  // Wind, current_x, then the scores: one row per point, the wind changing slowest.
  EXPECT_EQ(words(table[table.size() - 3])[0], "9");
  EXPECT_EQ(words(table[table.size() - 3])[1], "-0.2");
  const auto again = runSim(with(grid, {"--jobs", "3", "--results", dir.file("again.csv")}));
  EXPECT_EQ(again.out, whole.out);
  EXPECT_EQ(readFile(dir.file("again.csv")), readFile(dir.file("whole.csv")));

  std::vector<std::string> shards;
  for (int i = 0; i < 4; ++i) {
    shards.push_back(dir.file("shard" + std::to_string(i) + ".csv"));
    const auto shard = runSim(with(grid, {"--shard", std::to_string(i) + "/4", "--results", shards.back()}));
    ASSERT_EQ(shard.status, 0) << shard.err;
  }
  const auto merged =
      runSim({"merge", "--results", dir.file("merged.csv"), shards[2], shards[0], shards[3], shards[1]});
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.out, whole.out);
  EXPECT_EQ(readFile(dir.file("merged.csv")), readFile(dir.file("whole.csv")));

  auto other = grid;
  other[3] = "current_x=-0.2:0.2:0.1";
  ASSERT_EQ(runSim(with(other, {"--shard", "0/4", "--results", dir.file("other.csv")})).status, 0);
  const auto refused = runSim({"merge", dir.file("other.csv"), shards[1], shards[2], shards[3]});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("is of another sweep than"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find(
                "another grid, 'grid: current_x -0.2 0 0.2' against 'grid: current_x -0.2 -0.1 0 0.1 0.2'"),
            std::string::npos)
      << refused.err;
}

// "--results -" puts the results on standard output, to be piped, and the table on
// standard error; a results file that is standard output itself is refused.
TEST(Sweep, ResultsOnStandardOutput) {
  const TempDir dir;
  const auto toFile = runSim(with(kSweep, {"--results", dir.file("results.csv")}));
  ASSERT_EQ(toFile.status, 0) << toFile.err;
  const auto piped = runSim(with(kSweep, {"--results", "-"}));
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, readFile(dir.file("results.csv")));
  EXPECT_EQ(piped.err, toFile.out);
  const auto merged = runSim({"merge", "--results", "-", dir.file("results.csv")});
  EXPECT_EQ(merged.status, 0);
  EXPECT_EQ(merged.out, piped.out);
  EXPECT_EQ(merged.err, toFile.out);

  for (const auto& args :
       {with(kSweep, {"--results", dir.file("out.txt")}),
        std::vector<std::string>{"merge", "--results", dir.file("out.txt"), dir.file("results.csv")}}) {
    const auto refused = runSim(args, dir.file("out.txt"));
    EXPECT_EQ(refused.status, 2) << simtest::joined(args);
    EXPECT_NE(refused.err.find("is the same file as standard output"), std::string::npos) << refused.err;
  }
}

// Files that do not make one whole sweep: refused with a message that says why, status
// 2, nothing on standard output and no combined file.
struct MergeRefusal {
  const char* name;
  std::vector<std::string> files;  // names from the fixture below
  const char* message;
};

void PrintTo(const MergeRefusal& c, std::ostream* os) { *os << c.name; }

class MergeRefused : public ::testing::TestWithParam<MergeRefusal> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const auto make = [](const std::vector<std::string>& args, const std::string& name) {
      ASSERT_EQ(runSim(with(args, {"--results", dir_->file(name)})).status, 0) << name;
    };
    for (int i = 0; i < 3; ++i)
      make(with(kSweep, {"--shard", std::to_string(i) + "/3"}), std::to_string(i) + "of3");
    make(with(kSweep, {"--shard", "0/2"}), "0of2");
    auto otherSkip = kSweep;
    otherSkip.back() = "18";
    make(with(otherSkip, {"--shard", "1/3"}), "1of3-skip18");
    const std::string hold = KORVALEN_HOLD_PILOT_PATH;
    for (int i = 0; i < 3; ++i)
      make(with(kSweep, {"--pilot", hold, "--shard", std::to_string(i) + "/3"}),
           std::to_string(i) + "of3-hold");
    make(with(kSweep, {"--pilot", hold + ":gain=0.2", "--shard", "1/3"}), "1of3-hold-gain");
    std::ofstream(dir_->file("scenario.csv")) << "time,target_x\n200,-40\n";
    make(with(kSweep, {"--scenario", dir_->file("scenario.csv"), "--shard", "1/3"}), "1of3-scenario");
    const std::string shard = readFile(dir_->file("1of3"));
    const auto write = [](const std::string& text, const std::string& name) {
      std::ofstream(dir_->file(name), std::ios::binary) << text;
    };
    // The rows end where the line of their CRC-32 starts; the last row starts after
    // the line end before.
    const std::size_t crcLine = shard.rfind("# CRC-32");
    const std::size_t lastRow = shard.rfind('\n', crcLine - 2) + 1;
    write(shard.substr(0, crcLine - 5), "1of3-cut-in-a-row");
    write(shard.substr(0, lastRow), "1of3-cut-after-a-row");
    write(shard.substr(0, crcLine), "1of3-no-crc");
    write(shard.substr(0, 20), "1of3-cut-in-the-first-line");
    const auto changed = [&](std::size_t at, std::size_t size, const std::string& by,
                             const std::string& name) {
      std::string text = shard;
      write(text.replace(at, size, by), name);
    };
    changed(lastRow, 1, "8", "1of3-damaged");  // wind 8 for 9
    // The last half's largest distance, a digit changed: a number the program could
    // have written, which only the CRC-32 tells apart.
    const std::size_t lastDigit = shard.rfind(',', crcLine - 2) - 1;
    changed(lastDigit, 1, shard[lastDigit] == '1' ? "2" : "1", "1of3-edited");
    // The same number in a text the program never writes.
    const std::size_t maxField = shard.rfind(',', lastDigit) + 1;
    changed(maxField, 0, "0", "1of3-leading-zero");
    changed(shard.find("ticks 4000"), 10, "ticks 9223372036854775807", "1of3-overflowing-ticks");
    std::string crlf;
    for (const char c : shard) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    write(crlf, "1of3-crlf");
    std::filesystem::create_directory(dir_->file("a-folder"));

    // A whole sweep steered by circuit-pilot, whose rows are the boat's own autopilot's,
    // with its pilot's lines edited: each edit would credit the rows to another pilot.
    make(with(kSweep, {"--pilot", KORVALEN_CIRCUIT_PILOT_PATH}), "whole-circuit");
    make(kSweep, "whole");
    const std::string circuit = readFile(dir_->file("whole-circuit"));
    const auto edited = [&](const std::string& from, const std::string& to, const std::string& name) {
      std::string text = circuit;
      write(text.replace(text.find(from), from.size(), to), name);
    };
    edited("# pilot arguments:\n", "# pilot arguments: gain=0.2\n", "circuit-args-edited");
    const std::size_t hash = circuit.find("# pilot sha256: ") + 16;
    edited(circuit.substr(hash, 64), std::string(64, 'a'), "circuit-hash-edited");
    edited("# pilot file: ", "# pilot file: /elsewhere", "circuit-file-edited");
    const std::size_t pilotLines = circuit.find("# pilot file: ");
    edited(circuit.substr(pilotLines, circuit.find("# shard") - pilotLines), "", "circuit-pilot-removed");
    edited("# pilot arguments:\n", "", "circuit-args-removed");
    // As korvalen-sim 0.2.0 wrote it: the CRC-32 of the rows alone, here with a control
    // sequence in the arguments, which no pilot takes.
    std::string old = circuit.substr(0, circuit.rfind("# CRC-32"));
    const std::string whole = readFile(dir_->file("whole"));
    old += whole.substr(whole.rfind("# CRC-32"));
    write(old, "circuit-0.2.0");
    write(std::string(old).replace(old.find("# pilot arguments:\n"), 19, "# pilot arguments: \x1b[2Jx\n"),
          "circuit-0.2.0-escape");
  }
  static void TearDownTestSuite() { delete dir_; }
  static TempDir* dir_;
};
TempDir* MergeRefused::dir_ = nullptr;

TEST_P(MergeRefused, WithAMessageAndStatusTwo) {
  std::vector<std::string> args = {"merge", "--results", dir_->file("merged.csv")};
  for (const auto& f : GetParam().files) args.push_back(dir_->file(f));
  const auto result = runSim(args);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_FALSE(std::filesystem::exists(dir_->file("merged.csv")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, MergeRefused,
    ::testing::Values(
        MergeRefusal{"different sweeps", {"0of3", "1of3-skip18", "2of3"}, "is of another sweep than"},
        MergeRefusal{
            "a scenario in one shard only", {"0of3", "1of3-scenario", "2of3"}, "is of another sweep than"},
        MergeRefusal{"a pilot in one shard only", {"0of3", "1of3-hold", "2of3"}, "is of another pilot than"},
        MergeRefusal{"the pilot's arguments differ",
                     {"0of3-hold", "1of3-hold-gain", "2of3-hold"},
                     "the pilot's arguments 'gain=0.2' against ''"},
        MergeRefusal{"missing shard", {"0of3", "2of3"}, "shard 1/3 is missing"},
        MergeRefusal{"duplicated shard", {"0of3", "1of3", "1of3", "2of3"}, "shard 1/3 is given twice"},
        MergeRefusal{"overlapping shards", {"0of2", "1of3", "2of3"}, "overlap: both hold run number"},
        MergeRefusal{"partitions that leave a gap", {"0of3", "2of3", "0of2"}, "overlap"},
        MergeRefusal{"truncated in a row",
                     {"0of3", "1of3-cut-in-a-row", "2of3"},
                     "is truncated: it ends inside row 4 of its 4"},
        MergeRefusal{"truncated after a row",
                     {"0of3", "1of3-cut-after-a-row", "2of3"},
                     "is truncated: it ends after row 3 of its 4"},
        MergeRefusal{"truncated before the rows' CRC-32",
                     {"0of3", "1of3-no-crc", "2of3"},
                     "has no CRC-32 of its rows"},
        MergeRefusal{
            "truncated in the first line", {"0of3", "1of3-cut-in-the-first-line", "2of3"}, "is truncated"},
        MergeRefusal{
            "damaged row", {"0of3", "1of3-damaged", "2of3"}, "line 7: not run number 7 of its sweep"},
        MergeRefusal{"edited row",
                     {"0of3", "1of3-edited", "2of3"},
                     "-edited' line 8: the rows do not match their CRC-32"},
        MergeRefusal{"number not as written",
                     {"0of3", "1of3-leading-zero", "2of3"},
                     "-leading-zero' line 7: damaged: a field is not what the column holds"},
        MergeRefusal{
            "settings out of range",
            {"0of3", "1of3-overflowing-ticks", "2of3"},
            "line 1: the sweep's settings are damaged: ticks 9223372036854775807 is out of range (1 to "
            "1000000000)"},
        MergeRefusal{
            "no such file", {"0of3", "nothing-here", "2of3"}, "nothing-here': cannot read: No such file"},
        MergeRefusal{"a folder", {"0of3", "a-folder", "2of3"}, "a-folder': is a directory"},
        MergeRefusal{"no file", {}, "no results file given"},
        MergeRefusal{"the pilot's arguments edited",
                     {"circuit-args-edited"},
                     "-edited' line 19: the lines do not match their CRC-32"},
        MergeRefusal{"the pilot's hash edited",
                     {"circuit-hash-edited"},
                     "-edited' line 19: the lines do not match their CRC-32"},
        MergeRefusal{"the pilot's file edited",
                     {"circuit-file-edited"},
                     "-edited' line 19: the lines do not match their CRC-32"},
        MergeRefusal{"the pilot's lines removed",
                     {"circuit-pilot-removed"},
                     "line 16: the CRC-32 is of a file whose runs had a pilot, but no line names one"},
        MergeRefusal{"the pilot's arguments removed",
                     {"circuit-args-removed"},
                     "line 4: expected the pilot's arguments ('# pilot arguments: ...')"},
        MergeRefusal{"a control sequence in the pilot's arguments",
                     {"circuit-0.2.0-escape"},
                     "line 4: the pilot's arguments '\\x1b[2Jx' holds a control character"}));

// A results file of korvalen-sim 0.2.0, its pilot lines outside its CRC-32: merged as
// before, with a note that nothing vouches for its pilot, and the merged file keeps
// them outside its own CRC-32, byte for byte as it came.
TEST_F(MergeRefused, AnOldFilesPilotIsMergedWithANote) {
  const auto result =
      runSim({"merge", "--results", dir_->file("merged-old.csv"), dir_->file("circuit-0.2.0")});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("\npilot: circuit-pilot (file "), std::string::npos) << result.out;
  EXPECT_EQ(result.err,
            "korvalen-sim merge: '" + dir_->file("circuit-0.2.0") +
                "': its pilot lines are outside its CRC-32 (korvalen-sim 0.2.0 wrote it): nothing "
                "vouches for the pilot it names, nor in the merged file\n");
  EXPECT_EQ(readFile(dir_->file("merged-old.csv")), readFile(dir_->file("circuit-0.2.0")));
}

// korvalen-sim with standard error on a terminal of its own (a pseudo-terminal), so
// that it shows its progress bar; standard output goes to a file.
class OnTerminal {
 public:
  explicit OnTerminal(const std::vector<std::string>& args) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
      throw std::runtime_error("no terminal");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, dir_.file("stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, ptsname(master_), O_RDWR | O_NOCTTY, 0);
    std::vector<char*> argv{const_cast<char*>(simtest::kSimPath)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, simtest::kSimPath, &actions, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("cannot start korvalen-sim");
    posix_spawn_file_actions_destroy(&actions);
  }
  ~OnTerminal() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
  }
  OnTerminal(const OnTerminal&) = delete;
  OnTerminal& operator=(const OnTerminal&) = delete;

  // What the terminal received until now, waiting up to `ms` for more.
  std::string read(int ms) {
    pollfd p{master_, POLLIN, 0};
    char buffer[4096];
    while (poll(&p, 1, ms) > 0) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      received_.append(buffer, std::size_t(n));
    }
    return received_;
  }
  pid_t pid() const { return pid_; }
  void signal(int s) const { kill(pid_, s); }
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string out() const { return readFile(dir_.file("stdout")); }

 private:
  TempDir dir_;
  int master_ = -1;
  pid_t pid_ = -1;
  std::string received_;
};

// The runs finished, as the progress bar last showed them ("... (12 of 121 runs)");
// -1 before the bar shows.
int finishedShown(const std::string& terminal) {
  const auto at = terminal.rfind('(');
  int finished = -1;
  if (at == std::string::npos || std::sscanf(terminal.c_str() + at, "(%d of", &finished) != 1) return -1;
  return finished;
}

// Interrupted once the progress bar shows, a single run erases the bar's line as it
// ends (a sweep does too: below).
TEST(ProgressBarLine, IsErasedWhenARunIsInterrupted) {
  OnTerminal sim({"--duration", "100000000"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (sim.read(100).find(" %") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
  }
  ASSERT_NE(sim.read(0).find(" %"), std::string::npos) << "no progress bar";
  sim.signal(SIGINT);
  EXPECT_EQ(sim.wait(), 130);
  const std::string shown = sim.read(200);
  EXPECT_TRUE(shown.ends_with("\r\033[K"))
      << shown.substr(shown.size() - std::min<std::size_t>(shown.size(), 20));
}

// The workers are threads of the sweep's process: whatever ends the process ends
// them, SIGKILL included, and no process of the sweep outlives it. An interruption
// stops them and still prints the table of the runs that finished, marked as
// interrupted, with the progress bar's line erased.
struct EndCase {
  int signal;
  int status;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << "signal " << c.signal; }

class SweepEnded : public ::testing::TestWithParam<EndCase> {};

// Threads of a process, and the processes it started, as the kernel lists them.
std::vector<std::string> threadsOf(pid_t pid) {
  std::vector<std::string> ids;
  std::error_code error;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
    ids.push_back(e.path().filename().string());
  return ids;
}

std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> children;
  for (const auto& thread : threadsOf(pid)) {
    std::istringstream list(readFile("/proc/" + std::to_string(pid) + "/task/" + thread + "/children"));
    for (pid_t child; list >> child;) children.push_back(child);
  }
  return children;
}

TEST_P(SweepEnded, TakesItsWorkersAlong) {
  const TempDir dir;
  // 121 runs of a million ticks: several seconds on two workers of any machine.
  OnTerminal sim({"--duration", "100000", "--sweep-wind", "5:15:1", "--runs", "11", "--jobs", "2",
                  "--results", dir.file("results.csv")});
  // Until the bar shows a finished run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (finishedShown(sim.read(100)) < 1 && std::chrono::steady_clock::now() < deadline) {
  }
  ASSERT_GE(finishedShown(sim.read(0)), 1) << "no run finished";
  const pid_t pid = sim.pid();
  // The sweep and its two workers (a sanitizer may add a thread of its own).
  ASSERT_GE(threadsOf(pid).size(), 3u) << "the sweep and its two workers";
  const auto children = childrenOf(pid);

  sim.signal(GetParam().signal);
  EXPECT_EQ(sim.wait(), GetParam().status);
  EXPECT_TRUE(threadsOf(pid).empty());
  for (const pid_t child : children)
    EXPECT_NE(kill(child, 0), 0) << "process " << child << " outlived the sweep";
  if (GetParam().signal == SIGKILL) return;

  // No results file for a sweep that did not finish.
  EXPECT_TRUE(dir.entries().empty()) << dir.entries().front();
  EXPECT_TRUE(sim.read(200).ends_with("\r\033[K"));
  // The table of the runs that finished: some, not all, counted in the table's rows.
  const auto out = sim.out();
  const auto rows = lines(out);
  ASSERT_EQ(rows.size(), 3u + 1u + 11u) << out;
  int finished = 0;
  EXPECT_EQ(std::sscanf(rows[2].c_str(), "interrupted by SIGTERM: %d of 121 runs finished", &finished), 1)
      << rows[2];
  EXPECT_GT(finished, 0);
  EXPECT_LT(finished, 121);
  int counted = 0;
  for (std::size_t i = 4; i < rows.size(); ++i) {
    const auto fields = words(rows[i]);
    counted += std::stoi(fields.back().substr(fields.back().find('/') + 1));
  }
  EXPECT_EQ(counted, finished);
}

INSTANTIATE_TEST_SUITE_P(Table, SweepEnded, ::testing::Values(EndCase{SIGTERM, 143}, EndCase{SIGKILL, 137}));

// A pilot that takes long over every tick: the sweep's progress bar shows the runs
// that have not finished, and an interruption still stops the sweep after the tick
// each worker is on, with the table of the runs that finished (none here).
TEST(SlowPilot, ASweepStillStopsAtAnInterruption) {
  const TempDir dir;
  // 50 ms a tick for a million ticks a run: the runs would take weeks.
  OnTerminal sim({"--pilot", std::string(KORVALEN_TEST_PILOT_PATH) + ":sleep=50", "--duration", "100000",
                  "--sweep-wind", "5:8:1", "--jobs", "2"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (finishedShown(sim.read(100)) < 0 && std::chrono::steady_clock::now() < deadline) {
  }
  ASSERT_EQ(finishedShown(sim.read(0)), 0) << "the bar shows no run finished";
  sim.signal(SIGINT);
  EXPECT_EQ(sim.wait(), 130);
  const auto rows = lines(sim.out());
  ASSERT_GE(rows.size(), 4u) << sim.out();
  EXPECT_EQ(rows[3], "interrupted by SIGINT: 0 of 4 runs finished, and the table covers only those");
}

}  // namespace

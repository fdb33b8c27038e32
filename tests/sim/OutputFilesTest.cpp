#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "SimTestSupport.h"

namespace {

using simtest::readFile;
using simtest::runSim;
using simtest::SimProcess;
using simtest::TempDir;

// The same inputs give the same bytes: the summary, the log, the plot and a sweep,
// whatever the number of workers.
TEST(SameInputs, GiveByteIdenticalOutputs) {
  const TempDir dir;
  const std::vector<std::string> run = {"--duration", "400", "--wind", "9", "--skip", "3"};
  auto withFiles = [&](const std::string& tag) {
    auto args = run;
    args.insert(args.end(), {"--csv", dir.file(tag + ".csv"), "--svg", dir.file(tag + ".svg")});
    return args;
  };
  ASSERT_EQ(runSim(withFiles("first")).status, 0);
  ASSERT_EQ(runSim(withFiles("second")).status, 0);
  EXPECT_EQ(readFile(dir.file("first.csv")), readFile(dir.file("second.csv")));
  EXPECT_EQ(readFile(dir.file("first.svg")), readFile(dir.file("second.svg")));
  EXPECT_FALSE(readFile(dir.file("first.svg")).empty());

  const auto summary = runSim(run);
  ASSERT_EQ(summary.status, 0);
  EXPECT_EQ(summary.out, runSim(run).out);

  const std::vector<std::string> sweep = {"--duration", "400", "--sweep-wind", "6:12:3", "--runs", "3"};
  auto withJobs = [&](const char* jobs) {
    auto args = sweep;
    args.insert(args.end(), {"--jobs", jobs});
    return runSim(args);
  };
  const auto oneWorker = withJobs("1");
  ASSERT_EQ(oneWorker.status, 0) << oneWorker.err;
  EXPECT_EQ(oneWorker.out, withJobs("1").out);
  EXPECT_EQ(oneWorker.out, withJobs("2").out);
  EXPECT_EQ(oneWorker.out, withJobs("5").out);
}

// A run that cannot write one of its files fails with status 1 and a message that
// names the file, leaves no file of its own behind, and leaves an older file of the
// requested name as it was.
struct FailingCase {
  const char* name;
  std::vector<std::string> outputs;  // "{dir}" stands for the test's folder
  const char* named;                 // the file the message must name
};

void PrintTo(const FailingCase& c, std::ostream* os) { *os << c.name; }

class FailingRun : public ::testing::TestWithParam<FailingCase> {};

TEST_P(FailingRun, LeavesNothingBehind) {
  const TempDir dir;
  mkdir(dir.file("folder").c_str(), 0755);
  const std::string older = "older contents\n";
  { std::ofstream(dir.file("old.csv")) << older; }
  std::filesystem::create_symlink(dir.file("old.csv"), dir.file("link.csv"));
  const auto before = dir.entries();

  std::vector<std::string> args = {"--duration", "60"};
  for (std::string a : GetParam().outputs) {
    if (const auto at = a.find("{dir}"); at != std::string::npos) a.replace(at, 5, dir.path());
    args.push_back(a);
  }
  const auto result = runSim(args);

  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find(std::string("cannot write '") + dir.path() + "/" + GetParam().named + "'"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(dir.entries(), before);
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("folder")));
  EXPECT_EQ(readFile(dir.file("old.csv")), older);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.csv")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailingRun,
    ::testing::Values(FailingCase{"folder missing", {"--csv", "{dir}/missing/log.csv"}, "missing/log.csv"},
                      FailingCase{"name of a folder", {"--svg", "{dir}/folder"}, "folder"},
                      FailingCase{"name ending in a slash", {"--csv", "{dir}/folder/"}, "folder/"},
                      // Renaming over a link or a device would put a plain file in its place.
                      FailingCase{"symbolic link", {"--csv", "{dir}/link.csv"}, "link.csv"},
                      // The log could be written; the plot cannot, so neither is.
                      FailingCase{"second file fails",
                                  {"--csv", "{dir}/old.csv", "--svg", "{dir}/missing/plot.svg"},
                                  "missing/plot.svg"},
                      FailingCase{"first file fails",
                                  {"--csv", "{dir}/missing/log.csv", "--svg", "{dir}/folder/plot.svg"},
                                  "missing/log.csv"}));

// What a folder holds, through its subfolders (links not followed): each entry's
// bytes (a link's target), type and permissions, owner and group.
struct Entry {
  std::string contents;
  mode_t mode;
  uid_t owner;
  gid_t group;
  bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& e, std::ostream* os) {
  *os << std::oct << e.mode << std::dec << " " << e.owner << ":" << e.group << " " << e.contents.size()
      << " bytes";
}

std::map<std::string, Entry> snapshot(const std::string& folder) {
  std::map<std::string, Entry> entries;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    struct stat st {};
    lstat(e.path().c_str(), &st);
    const std::string contents = S_ISLNK(st.st_mode)   ? std::filesystem::read_symlink(e.path()).string()
                                 : S_ISREG(st.st_mode) ? readFile(e.path())
                                                       : "";
    entries[std::filesystem::relative(e.path(), folder).string()] = {contents, st.st_mode, st.st_uid,
                                                                     st.st_gid};
  }
  return entries;
}

// The user that the tests switch to, as root, to run korvalen-sim as an ordinary user.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
const std::string kLongNew(250, 'n');  // a new file's name of 250 bytes
const std::string kLongOld(250, 'o');  // an existing file's

// Output names against the files in a folder: aliases of one file, which are refused
// before any work; files the user may not write; permissions that must survive a
// replacement; the longest names. Every entry of the folder but `written` must end as
// it was, bytes, permissions and owner; `written` holds the new log.
struct OutputPathCase {
  const char* name;
  std::vector<std::string> outputs;  // "{dir}" stands for the folder
  bool ordinaryUser;                 // run as an ordinary user (nobody when the tests run as root)
  int status;
  std::string message;  // in the error output ("{dir}" as above); empty: no message
  std::string written;  // the entry that takes the log; empty: none
};

void PrintTo(const OutputPathCase& c, std::ostream* os) { *os << c.name; }

class OutputPath : public ::testing::TestWithParam<OutputPathCase> {};

TEST_P(OutputPath, KeepsEveryOtherFileAsItWas) {
  const OutputPathCase& c = GetParam();
  const bool root = geteuid() == 0;
  const bool needsAnotherOwner = c.name == std::string("another user's file in a sticky folder");
  if (needsAnotherOwner && !root) GTEST_SKIP() << "only root can give a file to another user for this case";
  // As root, the ordinary user is nobody, through setpriv.
  std::vector<std::string> launcher;
  if (c.ordinaryUser && root) {
    launcher = {"/usr/bin/setpriv", "--reuid=" + std::to_string(kNobody),
                "--regid=" + std::to_string(kNoGroup), "--clear-groups"};
    if (access(launcher[0].c_str(), X_OK) != 0 || runSim({"--help"}, "", launcher).status != 0)
      GTEST_SKIP() << "cannot run korvalen-sim as nobody (no setpriv, or nobody cannot reach the program)";
  }

  const TempDir dir;
  auto put = [&](const std::string& name, mode_t mode) {
    { std::ofstream(dir.file(name)) << "older contents of " << name << "\n"; }
    chmod(dir.file(name).c_str(), mode);
  };
  put("old.csv", 0644);
  put("readonly.csv", 0444);
  put("private.csv", 0600);
  put(kLongOld, 0640);
  ASSERT_EQ(link(dir.file("old.csv").c_str(), dir.file("hard.csv").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("old.csv").c_str(), dir.file("link.csv").c_str()), 0);
  mkdir(dir.file("d").c_str(), 0755);
  ASSERT_EQ(symlink(dir.file("d").c_str(), dir.file("dl").c_str()), 0);
  if (root) {
    // A group the file keeps when replaced.
    ASSERT_EQ(chown(dir.file("private.csv").c_str(), 0, kNoGroup), 0);
    if (!launcher.empty()) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
        ASSERT_EQ(lchown(e.path().c_str(), kNobody, kNoGroup), 0);
      }
    }
    ASSERT_EQ(chown(dir.path().c_str(), kNobody, kNoGroup), 0);
  }
  if (needsAnotherOwner) {
    // A sticky folder open to all, the user's own log and root's plot, which the
    // user may write but, by the sticky rule, not replace.
    mkdir(dir.file("sticky").c_str(), 0755);
    chmod(dir.file("sticky").c_str(), 01777);
    put("sticky/mine.csv", 0644);
    ASSERT_EQ(chown(dir.file("sticky/mine.csv").c_str(), kNobody, kNoGroup), 0);
    put("sticky/owned.svg", 0666);
  }
  const auto before = snapshot(dir.path());
  mode_t umaskNow = umask(0);
  umask(umaskNow);

  auto withFolder = [&](std::string text) {
    if (const auto at = text.find("{dir}"); at != std::string::npos) text.replace(at, 5, dir.path());
    return text;
  };
  std::vector<std::string> args = {"--duration", "10"};
  for (const auto& output : c.outputs) args.push_back(withFolder(output));
  const auto result = runSim(args, "", launcher);

  EXPECT_EQ(result.status, c.status) << result.err;
  EXPECT_EQ(result.out, "");
  if (c.message.empty())
    EXPECT_EQ(result.err, "");
  else
    EXPECT_NE(result.err.find(withFolder(c.message)), std::string::npos) << result.err;
  auto after = snapshot(dir.path());
  if (!c.written.empty()) {
    ASSERT_EQ(after.count(c.written), 1u);
    const Entry log = after[c.written];
    EXPECT_EQ(log.contents.rfind("tick,time,", 0), 0u);
    if (const auto older = before.find(c.written); older != before.end()) {
      // Replaced: the same permissions, owner and group.
      EXPECT_EQ(log.mode, older->second.mode);
      EXPECT_EQ(log.owner, older->second.owner);
      EXPECT_EQ(log.group, older->second.group);
    } else {
      EXPECT_EQ(log.mode, S_IFREG | (0666 & ~umaskNow));
    }
    after.erase(c.written);
    auto expected = before;
    expected.erase(c.written);
    EXPECT_EQ(after, expected);
  } else {
    EXPECT_EQ(after, before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutputPath,
    ::testing::Values(
        // Two names of one file: refused before any work.
        OutputPathCase{
            "dot", {"--csv", "{dir}/old.csv", "--svg", "{dir}/./old.csv"}, false, 2, "same file", ""},
        OutputPathCase{"dot dot, new file",
                       {"--csv", "{dir}/new.csv", "--svg", "{dir}/d/../new.csv"},
                       false,
                       2,
                       "same file",
                       ""},
        OutputPathCase{"symbolic link to the file",
                       {"--csv", "{dir}/old.csv", "--svg", "{dir}/link.csv"},
                       false,
                       2,
                       "same file",
                       ""},
        OutputPathCase{"symbolic link to its folder",
                       {"--csv", "{dir}/d/new.csv", "--svg", "{dir}/dl/new.csv"},
                       false,
                       2,
                       "same file",
                       ""},
        OutputPathCase{
            "hard link", {"--svg", "{dir}/old.csv", "--csv", "{dir}/hard.csv"}, false, 2, "same file", ""},
        // The owner's rights.
        OutputPathCase{"read-only file",
                       {"--csv", "{dir}/readonly.csv"},
                       true,
                       1,
                       "cannot write '{dir}/readonly.csv': Permission denied",
                       ""},
        OutputPathCase{
            "private file stays private", {"--csv", "{dir}/private.csv"}, false, 0, "", "private.csv"},
        OutputPathCase{"another user's file in a sticky folder",
                       {"--csv", "{dir}/sticky/mine.csv", "--svg", "{dir}/sticky/owned.svg"},
                       true,
                       1,
                       "cannot write '{dir}/sticky/owned.svg': Operation not permitted",
                       ""},
        // The longest names: the temporary name must fit the folder's limit too.
        OutputPathCase{"250-byte new name", {"--csv", "{dir}/" + kLongNew}, false, 0, "", kLongNew},
        OutputPathCase{"250-byte name replaced", {"--csv", "{dir}/" + kLongOld}, false, 0, "", kLongOld}));

// The names are given together: when the second output cannot take its name at the
// end of the run, the first, named already, gets its older file back.
TEST(Commit, ASecondNameThatFailsLeavesTheFirstAsItWas) {
  const TempDir dir;
  { std::ofstream(dir.file("old.csv")) << "older contents\n"; }
  chmod(dir.file("old.csv").c_str(), 0640);
  const auto before = snapshot(dir.path());

  // A slow run (many random draws per tick), so that the plot's name can be taken
  // while it runs, after the checks made before the first tick.
  SimProcess process({"--duration", "10000", "--repaints-per-tick", "10000", "--csv", dir.file("old.csv"),
                      "--svg", dir.file("plot.svg")});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (simtest::openFilesIn(process.pid(), dir.path()) < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(simtest::openFilesIn(process.pid(), dir.path()), 2) << "the run did not start its files";

  // The plot's name becomes a folder: the log takes its name first, then the plot fails.
  mkdir(dir.file("plot.svg").c_str(), 0755);
  { std::ofstream(dir.file("plot.svg/other")) << "other\n"; }
  EXPECT_EQ(process.wait(), 1);
  EXPECT_NE(process.err().find("cannot write '" + dir.file("plot.svg") + "': it is a folder"),
            std::string::npos)
      << process.err();
  auto after = snapshot(dir.path());
  after.erase("plot.svg");
  after.erase("plot.svg/other");
  EXPECT_EQ(after, before);
}

// An older file goes in the rename that puts the new one in its place: the folder
// never sees a file removed, so no kill at any moment can leave the older file beside
// the output under a name of its own. A new name is linked directly.
TEST(Commit, TheOlderFileNeverHoldsANameOfItsOwn) {
  const TempDir dir;
  { std::ofstream(dir.file("old.csv")) << "older contents\n"; }
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO),
            0);

  const auto result =
      runSim({"--duration", "60", "--csv", dir.file("old.csv"), "--svg", dir.file("plot.svg")});
  ASSERT_EQ(result.status, 0) << result.err;

  // What happened in the folder, one line per event.
  std::vector<std::string> events;
  alignas(inotify_event) char buffer[1 << 16];
  for (ssize_t size; (size = read(watch, buffer, sizeof buffer)) > 0;)
    for (char* at = buffer; at < buffer + size;
         at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len) {
      const auto* event = reinterpret_cast<inotify_event*>(at);
      const std::string name = event->name;
      const bool hidden = name.rfind(".old.csv.", 0) == 0;
      const std::string kind = event->mask & IN_CREATE       ? "create "
                               : event->mask & IN_DELETE     ? "delete "
                               : event->mask & IN_MOVED_FROM ? "move from "
                                                             : "move to ";
      events.push_back(kind + (hidden ? ".old.csv.XXXXXX" : name));
    }
  close(watch);
  EXPECT_EQ(events, (std::vector<std::string>{"create plot.svg", "create .old.csv.XXXXXX",
                                              "move from .old.csv.XXXXXX", "move to old.csv"}));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"old.csv", "plot.svg"}));
}

// "-" sends one output to standard output, the same bytes as its file, and no summary.
TEST(StandardOutput, TakesOneOutputInsteadOfAFile) {
  const TempDir dir;
  auto run = [&](const std::vector<std::string>& outputs) {
    std::vector<std::string> args = {"--duration", "400", "--wind", "9"};
    args.insert(args.end(), outputs.begin(), outputs.end());
    return runSim(args);
  };
  ASSERT_EQ(run({"--csv", dir.file("log.csv"), "--svg", dir.file("plot.svg")}).status, 0);

  const auto log = run({"--csv", "-", "--svg", dir.file("again.svg")});
  EXPECT_EQ(log.status, 0);
  EXPECT_EQ(log.err, "");
  EXPECT_EQ(log.out, readFile(dir.file("log.csv")));
  EXPECT_EQ(readFile(dir.file("again.svg")), readFile(dir.file("plot.svg")));

  const auto plot = run({"--svg", "-"});
  EXPECT_EQ(plot.status, 0);
  EXPECT_EQ(plot.out, readFile(dir.file("plot.svg")));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"again.svg", "log.csv", "plot.svg"}));

  // Standard output sent to the other output's file is one file for two outputs.
  const auto same =
      runSim({"--duration", "10", "--csv", "-", "--svg", dir.file("plot.svg")}, dir.file("plot.svg"));
  EXPECT_EQ(same.status, 2);
  EXPECT_NE(same.err.find("is the same file as standard output"), std::string::npos) << same.err;
}

// Standard output that cannot take the text (a full disk) is a failure, not a success.
TEST(FullStandardOutput, FailsWithStatusOne) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--duration", "10"},
                                               {"--duration", "10", "--sweep-wind", "5:6:1"},
                                               {"--help"}}) {
    const auto result = runSim(args, "/dev/full");
    EXPECT_EQ(result.status, 1) << simtest::joined(args);
    EXPECT_EQ(result.err, "korvalen-sim: cannot write to standard output\n") << simtest::joined(args);
  }
}

// An interrupted run ends with 128 + the signal and takes its temporary files with it:
// the requested names keep what they held before.
struct InterruptCase {
  int signal;
  int status;
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << "signal " << c.signal; }

class Interrupted : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(Interrupted, LeavesNothingHalfWritten) {
  const TempDir dir;
  const std::string older = "older contents\n";
  { std::ofstream(dir.file("log.csv")) << older; }

  // Long enough to be still running when the signal comes.
  SimProcess process({"--duration", "1000000", "--csv", dir.file("log.csv"), "--svg", dir.file("plot.svg")});
  // Wait until the run has started to write: its temporary files are open.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (simtest::openFilesIn(process.pid(), dir.path()) < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(simtest::openFilesIn(process.pid(), dir.path()), 2) << "the run did not start its files";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  kill(process.pid(), GetParam().signal);
  EXPECT_EQ(process.wait(), GetParam().status);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"log.csv"});
  EXPECT_EQ(readFile(dir.file("log.csv")), older);
}

// SIGKILL cannot be handled: the temporary files are unnamed, so nothing stays behind.
INSTANTIATE_TEST_SUITE_P(Table, Interrupted,
                         ::testing::Values(InterruptCase{SIGINT, 130}, InterruptCase{SIGTERM, 143},
                                           InterruptCase{SIGHUP, 129}, InterruptCase{SIGKILL, 137}));

}  // namespace

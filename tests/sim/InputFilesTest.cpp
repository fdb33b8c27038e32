// The files that korvalen-sim reads. No output replaces one: every pair of an input
// (a recording, a scenario, a pilot plug-in, a shard to merge) and an output that may reach it, under
// every name that reaches one file, is refused before any work with status 2 and one
// line, and the input keeps its bytes. And each is read whole or refused, naming it.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "SimTestSupport.h"

namespace {

using simtest::readFile;
using simtest::runSim;
using simtest::TempDir;

// An input and an output that can reach it. "{in}" stands for the name of the input
// given to the output option, "{dir}" for the test's folder.
struct InputOutputPair {
  const char* name;
  std::vector<std::string> args;
  const char* input;  // the input's file in the folder
};

// A name that reaches the input's file: "{dir}" and "{file}" are replaced.
struct NameForm {
  const char* name;
  const char* pattern;
};

void PrintTo(const InputOutputPair& pair, std::ostream* os) { *os << pair.name; }
void PrintTo(const NameForm& form, std::ostream* os) { *os << form.name; }

const InputOutputPair kPairs[] = {
    {"replay to csv", {"--replay", "{dir}/session.txt", "--csv", "{in}"}, "session.txt"},
    {"scenario to csv",
     {"--duration", "60", "--scenario", "{dir}/changes.csv", "--csv", "{in}"},
     "changes.csv"},
    {"scenario to svg",
     {"--duration", "60", "--scenario", "{dir}/changes.csv", "--svg", "{in}"},
     "changes.csv"},
    {"scenario to results",
     {"--duration", "60", "--sweep-wind", "5:6:1", "--scenario", "{dir}/changes.csv", "--results", "{in}"},
     "changes.csv"},
    {"pilot to csv", {"--duration", "10", "--pilot", "{dir}/pilot.so", "--csv", "{in}"}, "pilot.so"},
    {"shard to merged results", {"merge", "--results", "{in}", "{dir}/h0.csv", "{dir}/h1.csv"}, "h0.csv"},
};

const NameForm kForms[] = {
    {"same name", "{dir}/{file}"},
    {"dot", "{dir}/./{file}"},
    {"dot dot", "{dir}/sub/../{file}"},
    {"symbolic link to the file", "{dir}/link-{file}"},
    {"symbolic link to its folder", "{dir}/folder-link/{file}"},
    {"hard link", "{dir}/hard-{file}"},
};

std::string replaced(std::string text, const std::string& key, const std::string& value) {
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

// The inputs of every pair, and every other name of them.
class InputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::writeFile(dir_.file("session.txt"), "korvalen-recording 1\nf 3 10\nt 20\n");
    simtest::writeFile(dir_.file("changes.csv"), "time,wind\n0,5\n");
    for (const char* shard : {"0", "1"}) {
      const auto made =
          runSim({"--duration", "10", "--sweep-wind", "5:6:1", "--shard", std::string(shard) + "/2",
                  "--results", dir_.file(std::string("h") + shard + ".csv")});
      ASSERT_EQ(made.status, 0) << made.err;
    }
    std::filesystem::copy_file(KORVALEN_CIRCUIT_PILOT_PATH, dir_.file("pilot.so"));
    mkdir(dir_.file("sub").c_str(), 0755);
    std::filesystem::create_directory_symlink(dir_.path(), dir_.file("folder-link"));
    for (const char* file : {"session.txt", "changes.csv", "h0.csv", "pilot.so"}) {
      std::filesystem::create_symlink(dir_.file(file), dir_.file(std::string("link-") + file));
      std::filesystem::create_hard_link(dir_.file(file), dir_.file(std::string("hard-") + file));
    }
  }

  TempDir dir_;
};

class ProtectedInputs : public InputFiles,
                        public ::testing::WithParamInterface<std::tuple<InputOutputPair, NameForm>> {
 protected:
  std::vector<std::string> arguments(const std::string& outputName) const {
    std::vector<std::string> args;
    for (const std::string& a : std::get<0>(GetParam()).args)
      args.push_back(replaced(replaced(a, "{in}", outputName), "{dir}", dir_.path()));
    return args;
  }
};

TEST_P(ProtectedInputs, AreNeverReplaced) {
  const auto& [pair, form] = GetParam();
  const std::string input = dir_.file(pair.input);
  const std::string before = readFile(input);
  const auto entries = dir_.entries();

  const auto result =
      runSim(arguments(replaced(replaced(form.pattern, "{dir}", dir_.path()), "{file}", pair.input)));

  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_NE(result.err.find("is the same file as"), std::string::npos) << result.err;
  EXPECT_EQ(readFile(input), before);
  EXPECT_EQ(dir_.entries(), entries);
}

INSTANTIATE_TEST_SUITE_P(Table, ProtectedInputs,
                         ::testing::Combine(::testing::ValuesIn(kPairs), ::testing::ValuesIn(kForms)),
                         [](const auto& info) {
                           std::string name = std::string(std::get<0>(info.param).name) + " by " +
                                              std::get<1>(info.param).name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// Standard output, as an output, is the file the shell opened for it: appended to
// an input, it is refused like a name of that input.
TEST_F(InputFiles, StandardOutputAppendedToAnInput) {
  for (const auto& [args, input] : std::vector<std::pair<std::string, std::string>>{
           {"--replay {dir}/session.txt --csv -", "session.txt"},
           {"--duration 60 --scenario {dir}/changes.csv --svg -", "changes.csv"},
           {"--duration 60 --sweep-wind 5:6:1 --scenario {dir}/changes.csv --results -", "changes.csv"},
           {"merge --results - {dir}/h0.csv {dir}/h1.csv", "h0.csv"}}) {
    const std::string before = readFile(dir_.file(input));
    const std::string command = std::string(simtest::kSimPath) + " " + replaced(args, "{dir}", dir_.path()) +
                                " >>" + dir_.file(input) + " 2>" + dir_.file("err");
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args;
    EXPECT_NE(readFile(dir_.file("err")).find("standard output is the same file as"), std::string::npos)
        << readFile(dir_.file("err"));
    EXPECT_EQ(readFile(dir_.file(input)), before) << args;
  }
}

// A file that is not an input is written as usual, and a scenario named "-" is a file,
// not standard output.
TEST_F(InputFiles, OtherFilesAreWritten) {
  std::filesystem::copy_file(dir_.file("changes.csv"), dir_.file("-"));
  const std::string copy = dir_.file("copy.csv");
  std::filesystem::copy_file(dir_.file("changes.csv"), copy);
  EXPECT_EQ(runSim({"--duration", "60", "--scenario", dir_.file("changes.csv"), "--csv", copy}).status, 0);
  EXPECT_NE(readFile(copy), readFile(dir_.file("changes.csv")));
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  const auto dash = runSim({"--duration", "60", "--scenario", "-", "--svg", "-"});
  std::filesystem::current_path(here);
  EXPECT_EQ(dash.status, 0) << dash.err;
  EXPECT_EQ(dash.out.rfind("<?xml", 0), 0u);
}

// An input that cannot be read whole is refused before any work, with one line that
// names it and says why: a folder, a file that is not there, a stream without end.
struct UnreadableCase {
  const char* name;
  std::vector<std::string> args;  // "{in}" stands for the input
};

void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

class UnreadableInput : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableInput, IsRefusedNamingIt) {
  const TempDir dir;
  for (const auto& [input, says] : std::vector<std::pair<std::string, std::string>>{
           {dir.path(), "is a directory"},
           {dir.file("missing"), "cannot read: No such file or directory"},
           {"/dev/zero", "larger than 200 MB"}}) {
    std::vector<std::string> args;
    for (const std::string& a : GetParam().args) args.push_back(replaced(a, "{in}", input));
    const auto result = runSim(args);
    EXPECT_EQ(result.status, 2) << input;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(result.err.find(input + ": " + says) != std::string::npos ||
                result.err.find(input + "': " + says) != std::string::npos)
        << result.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, UnreadableInput,
                         ::testing::Values(UnreadableCase{"scenario",
                                                          {"--duration", "10", "--scenario", "{in}"}},
                                           UnreadableCase{"recording", {"--replay", "{in}"}},
                                           UnreadableCase{"results", {"merge", "{in}"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

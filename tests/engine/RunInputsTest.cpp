/*
 * These tests cover the run-input helpers, the scenario reader and the command-line splitter. Each
 * input in the run-input table states its range in text, and that range is checked at its bounds,
 * at one past them and with NaN. The readers of whole numbers and decimals turn overflow and
 * infinity into problems of their own. A scenario CSV is written to a temporary file and read back
 * under both spellings of its target columns. The argument splitter is driven by a small option
 * table, and each token's kind is compared with the kind the table expects.
 */
#include "engine/RunInputs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/OptionParser.h"
#include "engine/Scenario.h"

namespace {

using engine::Input;
using engine::runInput;
using engine::ValueProblem;

// Each input's range as messages tell it, and the checker at and just past its bounds.
TEST(RunInputs, RangesAreToldAndCheckedAtTheirBounds) {
  // The duration has only an upper bound, so its text reads "at most". The skip input is phrased
  // as a whole number.
  EXPECT_EQ(engine::rangeText(runInput(Input::kWind)), "0 to 100 m/s");
  EXPECT_EQ(engine::rangeText(runInput(Input::kTargetX)), "-100000 to 100000 m");
  EXPECT_EQ(engine::rangeText(runInput(Input::kDuration)), "at most 100000000 s");
  EXPECT_EQ(engine::rangeText(runInput(Input::kSkip)), "a whole number from 0 to 1000000000000");
  EXPECT_EQ(engine::rangeText(runInput(Input::kTime)), "0 to 100000000 s");
  // Every entry accepts its own low and high values, rejects one step past either bound as out of
  // range, and reports NaN as not finite rather than out of range.
  for (const engine::RunInput& input : engine::kRunInputs) {
    EXPECT_EQ(engine::checkValue(input, input.low), ValueProblem::kNone) << input.option;
    EXPECT_EQ(engine::checkValue(input, input.high), ValueProblem::kNone) << input.option;
    EXPECT_EQ(engine::checkValue(input, input.high + 1), ValueProblem::kOutOfRange) << input.option;
    EXPECT_EQ(engine::checkValue(input, input.low - 1), ValueProblem::kOutOfRange) << input.option;
    EXPECT_EQ(engine::checkValue(input, std::nan("")), ValueProblem::kNotFinite) << input.option;
  }
  // A fraction given for a whole-number input counts as not a number, not as out of range.
  EXPECT_EQ(engine::checkValue(runInput(Input::kSkip), 1.5), ValueProblem::kNotNumber);
  std::int64_t whole = 0;
  // Twenty digits overflow a 64-bit integer, and the read reports this as out of range rather than
  // as unreadable text.
  EXPECT_EQ(engine::readWhole(runInput(Input::kRepaintsPerTick), "99999999999999999999", whole),
            ValueProblem::kOutOfRange);
  EXPECT_EQ(engine::problemText(runInput(Input::kRepaintsPerTick), ValueProblem::kNotNumber, "'x'"),
            "'x' is not a whole number from 0 to 10000");
  double number = 0;
  // 1e999 overflows a double and is out of range, while "inf" parses but is not finite. 1e-999
  // underflows toward zero and is still accepted.
  EXPECT_EQ(engine::readNumber("1e999", number), ValueProblem::kOutOfRange);
  EXPECT_EQ(engine::readNumber("inf", number), ValueProblem::kNotFinite);
  EXPECT_EQ(engine::readNumber("1e-999", number), ValueProblem::kNone);
}

// A scenario's target columns read under the results file's spelling too, as the same
// columns.
TEST(RunInputs, ScenarioReadsBothSpellingsOfTheTarget) {
  // The process id in the name keeps test processes that run at the same time from sharing one
  // file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("korvalen-inputs-" + std::to_string(getpid()) + ".csv"))
          .string();
  const auto read = [&](const std::string& text) {
    // Each call overwrites the same file before reading it. Binary mode keeps the newlines byte
    // for byte.
    std::ofstream(path, std::ios::binary) << text;
    return engine::readScenario(path);
  };
  const engine::Scenario today = read("time,target_x,target_y\n60,-50,80\n");
  const engine::Scenario spelled = read("time,target-x,target-y\n60,-50,80\n");
  ASSERT_EQ(spelled.changes.size(), 1u);
  EXPECT_TRUE(spelled.changes[0].setsTargetX && spelled.changes[0].setsTargetY);
  EXPECT_EQ(spelled.changes[0].targetX, today.changes[0].targetX);
  EXPECT_EQ(spelled.changes[0].targetY, today.changes[0].targetY);
  // A header that names the target's x column under both spellings is rejected.
  EXPECT_THROW(read("time,target_x,target-x\n"), engine::ScenarioError);
  std::filesystem::remove(path);
}

// The one splitter of command lines, by the table it is given.
TEST(RunInputs, CommandLinesSplitByTheTable) {
  using Kind = engine::Argument::Kind;
  constexpr engine::OptionSpec options[] = {{"--help", false, "-h"}, {"--wind"}};
  struct Case {
    std::vector<std::string_view> args;
    bool dashDash;
    std::vector<std::pair<Kind, std::string>> expected;  // kind, name or value
  };
  // A token after --wind is taken as its value even when it looks like an option. A lone "--"
  // counts as unknown unless dashDash is set; when it is set, the "--" is consumed and the tokens
  // after it are positional.
  const Case cases[] = {
      {{"--wind", "7"}, false, {{Kind::kOption, "7"}}},
      {{"--wind=-3"}, false, {{Kind::kOption, "-3"}}},
      {{"--wind", "--help"}, false, {{Kind::kOption, "--help"}}},
      {{"-h"}, false, {{Kind::kOption, ""}}},
      {{"--help=1"}, false, {{Kind::kValueNotTaken, ""}}},
      {{"--wind"}, false, {{Kind::kMissingValue, ""}}},
      {{"--gust=3"}, false, {{Kind::kUnknown, ""}}},
      {{"a", "-", ""}, false, {{Kind::kPositional, "a"}, {Kind::kPositional, "-"}, {Kind::kPositional, ""}}},
      {{"--"}, false, {{Kind::kUnknown, ""}}},
      {{"--", "--wind"}, true, {{Kind::kPositional, "--wind"}}},
  };
  for (const Case& c : cases) {
    const auto split = engine::splitArguments(c.args, options, c.dashDash);
    ASSERT_EQ(split.size(), c.expected.size()) << c.args[0];
    for (std::size_t i = 0; i < split.size(); ++i) {
      EXPECT_EQ(split[i].kind, c.expected[i].first) << c.args[0];
      // Only options and positionals carry a value worth comparing.
      if (c.expected[i].first == Kind::kOption || c.expected[i].first == Kind::kPositional) {
        EXPECT_EQ(split[i].value, c.expected[i].second) << c.args[0];
      }
    }
  }
  // A short alias reports its long name. An unknown option's name is the text before "=".
  EXPECT_EQ(engine::splitArguments(std::vector<std::string_view>{"-h"}, options)[0].name, "--help");
  EXPECT_EQ(engine::splitArguments(std::vector<std::string_view>{"--gust=3"}, options)[0].name, "--gust");
}

}  // namespace

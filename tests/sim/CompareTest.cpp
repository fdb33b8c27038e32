// korvalen-sim compare run as a user runs it: two pilots' sweeps made by korvalen-sim
// itself, compared to a table, a plot and a page, the same bytes every time; inputs
// that cannot be compared are one line and status 2.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimTestSupport.h"

namespace {

using simtest::readFile;
using simtest::runSim;
using simtest::TempDir;
using simtest::writeFile;

// Counts the times `part` occurs in `text`.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class CompareCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const std::vector<std::string> sweep{"--sweep-wind", "6:10:2", "--runs", "3",
                                         "--duration",   "600",    "--jobs", "2"};
    std::vector<std::string> builtin = sweep, hold = sweep;
    builtin.insert(builtin.end(), {"--results", dir_->file("builtin.csv")});
    hold.insert(hold.end(), {"--pilot", KORVALEN_HOLD_PILOT_PATH, "--results", dir_->file("hold.csv")});
    ASSERT_EQ(runSim(builtin).status, 0);
    ASSERT_EQ(runSim(hold).status, 0);
  }
  static void TearDownTestSuite() { delete dir_; }
  static TempDir* dir_;
};
TempDir* CompareCommand::dir_ = nullptr;

TEST_F(CompareCommand, TablePlotAndPageOfTwoPilots) {
  const std::string page = dir_->file("report.html"), plot = dir_->file("plot.svg");
  const std::vector<std::string> args{
      "compare", "--svg", plot, "--report", page, dir_->file("builtin.csv"), dir_->file("hold.csv")};
  const auto result = runSim(args);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // One row per wind and pilot, the hold pilot paired with the built-in one on the same runs.
  EXPECT_EQ(count(result.out, "  builtin     3/3"), 3u) << result.out;
  EXPECT_EQ(count(result.out, "  hold-pilot  3/3"), 3u) << result.out;
  EXPECT_NE(result.out.find("rank-sum over 3 cells"), std::string::npos);

  const std::string html = readFile(page), svg = readFile(plot);
  EXPECT_EQ(count(svg, "class=\"pilot-line\""), 2u);
  EXPECT_EQ(count(svg, "class=\"band\""), 2u);
  EXPECT_EQ(count(html, "<tr class=\"first\">"), 3u);
  EXPECT_NE(html.find("hold-pilot"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("http://"), html.find("http://www.w3.org/2000/svg"));  // nothing fetched

  // The same files give the same bytes.
  const auto again = runSim(args);
  EXPECT_EQ(again.out, result.out);
  EXPECT_EQ(readFile(page), html);
  EXPECT_EQ(readFile(plot), svg);
}

// A sweep of several pilots is each pilot's sweep: its results file is theirs one after
// the other, byte for byte, its table ends with their comparison, and its plot is
// compare's. Its shards merged give it again, and compare reads it as the two files.
TEST_F(CompareCommand, ASweepOfSeveralPilotsIsTheirSweepsCompared) {
  const std::vector<std::string> sweep{
      "--sweep-wind", "6:10:2",  "--runs",  "3",       "--duration",
      "600",          "--pilot", "builtin", "--pilot", KORVALEN_HOLD_PILOT_PATH};
  auto whole = sweep;
  whole.insert(whole.end(), {"--results", dir_->file("both.csv"), "--svg", dir_->file("both.svg"), "--report",
                             dir_->file("both.html")});
  const auto result = runSim(whole);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string both = readFile(dir_->file("both.csv"));
  EXPECT_EQ(both, readFile(dir_->file("builtin.csv")) + readFile(dir_->file("hold.csv")));

  const auto compared = runSim(
      {"compare", "--svg", dir_->file("compared.svg"), dir_->file("builtin.csv"), dir_->file("hold.csv")});
  ASSERT_EQ(compared.status, 0) << compared.err;
  EXPECT_TRUE(result.out.ends_with(compared.out)) << result.out;
  EXPECT_EQ(count(result.out, "pilot: builtin, the boat's own autopilot\n"), 1u);
  EXPECT_EQ(readFile(dir_->file("both.svg")), readFile(dir_->file("compared.svg")));
  const std::string html = readFile(dir_->file("both.html"));
  EXPECT_EQ(count(html, "<tr class=\"first\">"), 3u);
  EXPECT_NE(html.find("korvalen-sim --sweep-wind 6:10:2 --runs 3 --duration 600 --pilot builtin"),
            std::string::npos);

  // The same table from compare reading the file of both pilots.
  EXPECT_EQ(runSim({"compare", dir_->file("both.csv")}).out, compared.out);

  std::vector<std::string> shards;
  for (const char* shard : {"0/2", "1/2"}) {
    auto part = sweep;
    shards.push_back(dir_->file(std::string("both-") + shard[0] + ".csv"));
    part.insert(part.end(), {"--shard", shard, "--results", shards.back()});
    ASSERT_EQ(runSim(part).status, 0);
  }
  const auto merged = runSim({"merge", "--results", dir_->file("merged.csv"), shards[1], shards[0]});
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(readFile(dir_->file("merged.csv")), both);
  EXPECT_EQ(merged.out, result.out);
  // A file of one pilot is not a shard of a sweep of two.
  const auto refused = runSim({"merge", shards[0], dir_->file("hold.csv")});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("holds the sweeps of 1 pilot, and"), std::string::npos) << refused.err;
}

TEST_F(CompareCommand, InputsThatCannotBeComparedAreOneLineAndStatusTwo) {
  writeFile(dir_->file("broken.csv"), "# korvalen-sim sweep: nothing more\n");
  ASSERT_EQ(runSim({"--sweep-wind", "6:10:2", "--runs", "2", "--duration", "60", "--shard", "0/2",
                    "--results", dir_->file("shard.csv")})
                .status,
            0);
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"compare"}, "no results file given"},
      {{"compare", "--colour", dir_->file("builtin.csv")}, "unknown option"},
      {{"compare", dir_->file("missing.csv")}, "missing.csv"},
      {{"compare", dir_->file("broken.csv")}, "broken.csv"},
      {{"compare", dir_->file("shard.csv")}, "merge the shards first"},
      {{"compare", dir_->file("builtin.csv"), dir_->file("builtin.csv")}, "under the same condition"},
      {{"compare", "--report", dir_->file("hold.csv"), dir_->file("hold.csv")}, "which the comparison reads"},
  };
  for (const auto& c : cases) {
    const auto result = runSim(c.args);
    EXPECT_EQ(result.status, 2) << c.says;
    EXPECT_EQ(result.out, "") << c.says;
    EXPECT_EQ(count(result.err, "\n"), 1u) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
  }
}

}  // namespace

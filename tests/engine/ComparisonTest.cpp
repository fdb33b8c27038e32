// The comparison of pilots: Student's t against its published quantiles, a cell's
// statistics and the paired differences computed by hand, the ranks with ties and
// missing cells, the files refused, and the page's escaping of what files say.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/Comparison.h"
#include "engine/ComparisonReport.h"
#include "engine/PilotPlugin.h"
#include "engine/RunTask.h"
#include "engine/Task.h"

namespace {

using engine::Comparison;
using engine::SweepResults;

constexpr double kNotScored = std::numeric_limits<double>::quiet_NaN();

std::shared_ptr<const engine::PilotPlugin> pilot(const std::string& file, const std::string& hashDigit) {
  return engine::PilotPlugin::named({file, "", std::string(64, hashDigit[0])});
}

// A sweep's results: scores[run][wind] (kNotScored: the boat never came within 20 m);
// run r starts at skip firstSkip + 1000 r.
SweepResults sweepOf(std::shared_ptr<const engine::PilotPlugin> steering, const std::vector<double>& winds,
                     const std::vector<std::vector<double>>& scores, std::int64_t firstSkip = 0) {
  SweepResults file;
  file.base.ticks = 6000;
  file.base.pilot = std::move(steering);
  file.sweep.winds = winds;
  file.sweep.runs = int(scores.size());
  file.sweepLines = {"# korvalen-sim sweep: (as the test makes it)"};
  for (std::size_t r = 0; r < scores.size(); ++r)
    for (std::size_t w = 0; w < winds.size(); ++w) {
      engine::SweepRunResult result;
      result.number = std::int64_t(r * winds.size() + w);
      result.wind = winds[w];
      result.run = int(r);
      result.skip = firstSkip + 1000 * std::int64_t(r);
      if (!std::isnan(scores[r][w])) result.score20 = {10, engine::kScoreWindowTicks, scores[r][w]};
      file.results.push_back(result);
    }
  return file;
}

TEST(Comparison, StudentQuantilesAreThePublishedOnes) {
  // t(0.975, df), from the tables (to 7 digits).
  const struct {
    int df;
    double t;
  } cases[] = {{1, 12.7062047}, {2, 4.3026527},  {4, 2.7764451},
               {10, 2.2281389}, {19, 2.0930241}, {100, 1.9839715}};
  for (const auto& c : cases) EXPECT_NEAR(engine::studentQuantile(0.975, c.df), c.t, 5e-7) << "df " << c.df;
}

TEST(Comparison, CellStatisticsByHand) {
  // 1 2 3 6: mean 3, median 2.5, s = sqrt(14 / 3), half-width t(0.975, 3) s / 2 = 3.4374349.
  const engine::CellStats cell = engine::cellStats({3, 1, 2, 6}, 5);
  EXPECT_EQ(cell.runs, 5);
  EXPECT_EQ(cell.scored, 4);
  EXPECT_DOUBLE_EQ(cell.mean, 3);
  EXPECT_DOUBLE_EQ(cell.median, 2.5);
  EXPECT_DOUBLE_EQ(cell.best, 1);
  EXPECT_DOUBLE_EQ(cell.worst, 6);
  EXPECT_NEAR(cell.low, 3 - 3.4374349, 1e-6);
  EXPECT_NEAR(cell.high, 3 + 3.4374349, 1e-6);
  // One run scored has no interval; none has nothing.
  const engine::CellStats one = engine::cellStats({7}, 1);
  EXPECT_DOUBLE_EQ(one.median, 7);
  EXPECT_TRUE(std::isnan(one.low) && std::isnan(one.high));
  EXPECT_TRUE(std::isnan(engine::cellStats({}, 3).mean));
}

TEST(Comparison, PairsTheSameRunsAndRanksEveryCell) {
  const auto b = pilot("/pilots/b.so", "b"), c = pilot("/pilots/c.so", "c");
  // Wind 8: builtin 2 4 6, b 1 3 8; wind 10: builtin 5 - 7, b 5 6 7; c sailed other
  // runs (other skips), and only wind 10: 5 6 7.
  const std::vector<SweepResults> files{
      sweepOf(nullptr, {8, 10}, {{2, 5}, {4, kNotScored}, {6, 7}}),
      sweepOf(b, {8, 10}, {{1, 5}, {3, 6}, {8, 7}}),
      sweepOf(c, {10}, {{5}, {6}, {7}}, 1),
  };
  const Comparison comparison = engine::compareResults(files, {"builtin.csv", "b.csv", "c.csv"});
  ASSERT_EQ(comparison.pilots.size(), 3u);
  EXPECT_EQ(comparison.pilots[0].name, "builtin");
  EXPECT_EQ(comparison.pilots[1].name, "b");
  EXPECT_EQ(comparison.pilots[1].sha256, std::string(64, 'b'));
  ASSERT_EQ(comparison.conditions.size(), 1u);
  const engine::ComparedCondition& condition = comparison.conditions[0];
  EXPECT_EQ(condition.winds, (std::vector<double>{8, 10}));

  // Wind 8, b against builtin: differences -1 -1 2, mean 0, s = sqrt(3), half-width t(0.975, 2).
  ASSERT_TRUE(condition.paired[1][0]);
  EXPECT_EQ(condition.paired[1][0]->pairs, 3);
  EXPECT_NEAR(condition.paired[1][0]->mean, 0, 1e-15);
  EXPECT_NEAR(condition.paired[1][0]->high, 4.3026527, 1e-6);
  // Wind 10: only the runs both scored (0 and 2) are paired; builtin scored 2 of 3.
  EXPECT_EQ(condition.cells[0][1]->scored, 2);
  EXPECT_EQ(condition.cells[0][1]->runs, 3);
  EXPECT_EQ(condition.paired[1][1]->pairs, 2);
  // Nothing pairs the first pilot with itself, nor c, whose runs are others.
  EXPECT_FALSE(condition.paired[0][0]);
  EXPECT_FALSE(condition.paired[2][1]);
  EXPECT_FALSE(condition.cells[2][0]);

  // Wind 8: builtin and b tie at 4 (1.5 each), c has no such sweep (3); wind 10: all tie at 6.
  EXPECT_EQ(condition.ranks[0], (std::vector<double>{1.5, 2}));
  EXPECT_EQ(condition.ranks[2], (std::vector<double>{3, 2}));
  EXPECT_EQ(comparison.rankSum, (std::vector<double>{3.5, 3.5, 5}));
  EXPECT_EQ(comparison.cellsRanked, 2u);

  // The table says it (b at wind 8: 1 3 8, s = sqrt(13), half-width 8.96), and says
  // it the same every time.
  const std::string table = engine::comparisonTable(comparison);
  EXPECT_NE(table.find("\n8           b        3/3      4.00  3.00    1.00  8.00   [-4.96, 12.96]  0.00  "
                       "[-4.30, 4.30]       1.5\n"),
            std::string::npos)
      << table;
  EXPECT_EQ(table, engine::comparisonTable(engine::compareResults(files, {"builtin.csv", "b.csv", "c.csv"})));
}

TEST(Comparison, ConditionsAreApartAndFilesThatCannotBeComparedAreRefused) {
  SweepResults elsewhere = sweepOf(nullptr, {8}, {{3}});
  elsewhere.base.targetX = 50;
  const Comparison two =
      engine::compareResults({sweepOf(nullptr, {8}, {{3}}), elsewhere}, {"here.csv", "elsewhere.csv"});
  EXPECT_EQ(two.pilots.size(), 1u);
  EXPECT_EQ(two.conditions.size(), 2u);
  EXPECT_EQ(two.cellsRanked, 2u);

  SweepResults shard = sweepOf(nullptr, {8}, {{3}});
  shard.sweep.shard = {1, 2};
  EXPECT_THROW(engine::compareResults({shard}, {"shard.csv"}), engine::MergeError);
  EXPECT_THROW(engine::compareResults({sweepOf(nullptr, {8}, {{3}}), sweepOf(nullptr, {10}, {{3}})},
                                      {"a.csv", "b.csv"}),
               engine::MergeError);
}

// With a task the cells hold the task's score, better the way its rule says: an area's
// cells visited rank the most first. A grid is compared along its first input when the
// wind is not swept, each value of its other inputs a condition of its own.
TEST(Comparison, ATaskRanksByItsRuleAndAGridAlongItsSweptInput) {
  auto area = std::make_shared<engine::RunTask>();
  area->task =
      engine::parseTask(R"({"task": "area-scanning", "origin": {"x": 0, "y": 0}, "i_to": {"x": 40, "y": 0},
                                    "j_to": {"x": 0, "y": 40}, "cells": [10, 10]})",
                        "area.json");
  area->name = "area.json";
  std::vector<SweepResults> files;
  // Two pilots, three runs of one wind: cells visited 10, 20, 30 against 5, 6, 7; run 2
  // of the second has no score.
  for (const auto& cells : {std::vector<double>{10, 20, 30}, std::vector<double>{5, 6, kNotScored}}) {
    SweepResults file = sweepOf(files.empty() ? nullptr : pilot("b.so", "b"), {8}, {{1}, {1}, {1}});
    file.base.task = area;
    for (std::size_t r = 0; r < 3; ++r)
      if (!std::isnan(cells[r])) file.results[r].task.score = cells[r];
    files.push_back(file);
  }
  const Comparison byTask = engine::compareResults(files, {"a.csv", "b.csv"});
  ASSERT_EQ(byTask.conditions.size(), 1u);
  const auto& condition = byTask.conditions[0];
  EXPECT_TRUE(condition.higherBetter);
  const auto& first = *condition.cells[0][0];
  EXPECT_EQ(first.mean, 20);
  EXPECT_EQ(first.best, 30);
  EXPECT_EQ(first.worst, 10);
  EXPECT_EQ(condition.cells[1][0]->scored, 2);
  EXPECT_EQ(condition.ranks[0][0], 1);
  EXPECT_EQ(condition.ranks[1][0], 2);
  EXPECT_EQ(condition.paired[1][0]->mean, -9.5);
  const std::string table = engine::comparisonTable(byTask);
  EXPECT_NE(table.find("score: the score of task area.json, "), std::string::npos) << table;
  EXPECT_NE(table.find(", higher is better\n"), std::string::npos) << table;
  EXPECT_EQ(table.find("is better, "), std::string::npos) << table;  // said once
  // The page says the task's score, not the 20 m one, and the plot's title, too long for
  // one line with the task, takes two lines of the panel's width.
  const std::string page = engine::comparisonReport(byTask, "korvalen-sim compare a.csv b.csv");
  EXPECT_NE(page.find("<p>Score: each condition's"), std::string::npos);
  const std::string svg = engine::comparisonSvg(byTask);
  const auto titles = svg.find("font-size=\"12.0\" font-weight=\"bold\">Condition 1: ");
  ASSERT_NE(titles, std::string::npos) << svg;
  const auto second = svg.find("font-size=\"12.0\" font-weight=\"bold\">", titles + 1);
  ASSERT_NE(second, std::string::npos) << svg;
  for (const auto start : {titles, second}) {
    const auto open = svg.find('>', start) + 1;
    EXPECT_LE(svg.find("</text>", open) - open, 100u) << svg.substr(open, 200);
  }

  // A grid of one wind: the current along the axis, each direction a condition.
  SweepResults grid = sweepOf(nullptr, {8}, {{1}});
  grid.sweep.grid = {{engine::Input::kCurrentX, {0, 0.1}}, {engine::Input::kWindDirection, {0, 10}}};
  grid.results.resize(4, grid.results[0]);
  for (std::size_t point = 0; point < 4; ++point) {
    grid.results[point].number = std::int64_t(point);
    grid.results[point].score20.mean = double(point + 1);
  }
  const Comparison alongCurrent = engine::compareResults({grid}, {"grid.csv"});
  ASSERT_EQ(alongCurrent.conditions.size(), 2u);
  for (std::size_t c = 0; c < 2; ++c) {
    EXPECT_EQ(alongCurrent.conditions[c].xLabel, "current_x (m/s)");
    EXPECT_EQ(alongCurrent.conditions[c].winds, (std::vector<double>{0, 0.1}));
    EXPECT_NE(alongCurrent.conditions[c].text.find("wind 8 m/s"), std::string::npos);
  }
  EXPECT_NE(alongCurrent.conditions[1].text.find("wind from 10 deg"), std::string::npos);
  // Point 1 (current 0, direction 10) and point 3 (current 0.1, direction 10).
  EXPECT_EQ(alongCurrent.conditions[1].cells[0][0]->mean, 2);
  EXPECT_EQ(alongCurrent.conditions[1].cells[0][1]->mean, 4);
  EXPECT_NE(engine::comparisonSvg(alongCurrent).find(">current_x (m/s)</text>"), std::string::npos);
}

TEST(ComparisonReport, EscapesWhatTheFilesSay) {
  EXPECT_EQ(engine::markupEscaped("<a href=\"x\">&'\x1b"), "&lt;a href=&quot;x&quot;&gt;&amp;&#39;\\x1b");
  const auto odd = engine::PilotPlugin::named({"/p/<b>&x.so", "", std::string(64, 'e')});
  const Comparison comparison = engine::compareResults({sweepOf(odd, {8, 10}, {{3, 4}, {5, 6}})}, {"&.csv"});
  for (const std::string& page : {engine::comparisonReport(comparison, "korvalen-sim compare '&.csv'"),
                                  engine::comparisonSvg(comparison)}) {
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_NE(page.find("&lt;b&gt;&amp;x"), std::string::npos);
  }
  const std::string page = engine::comparisonReport(comparison, "korvalen-sim compare '&.csv'");
  EXPECT_NE(page.find("<code>&amp;.csv</code>"), std::string::npos);
  EXPECT_NE(page.find("korvalen-sim compare &#39;&amp;.csv&#39;"), std::string::npos);
}

}  // namespace

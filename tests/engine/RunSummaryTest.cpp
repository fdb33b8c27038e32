#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "boat/Voilier.h"
#include "boat/VoilierFields.h"
#include "engine/RunSummary.h"
#include "engine/StationKeepingScore.h"

namespace {

// The score of a made-up series of distances, one per tick.
struct ScoreCase {
  const char* name;
  std::function<double(std::int64_t)> distance;  // at the end of tick n
  std::int64_t ticks;
  std::int64_t entryTick;    // 0: never within 20 m
  std::int64_t windowTicks;  // ticks of the window covered
  double mean;               // m
  const char* text;          // as the summary shows it
};

void PrintTo(const ScoreCase& c, std::ostream* os) { *os << c.name; }

class Score : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(Score, CoversTheFiveMinutesAfterTheFirstTickWithinTheRadius) {
  const ScoreCase& c = GetParam();
  engine::StationKeepingScore score(engine::kScoreRadiusWide);
  for (std::int64_t n = 1; n <= c.ticks; ++n) score.add(n, c.distance(n));
  EXPECT_EQ(score.entryTick(), c.entryTick);
  EXPECT_EQ(score.windowTicks(), c.windowTicks);
  if (c.windowTicks > 0) {
    EXPECT_DOUBLE_EQ(score.mean(), c.mean);
  }
  EXPECT_EQ(engine::describeScore(score), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Score,
    ::testing::Values(
        // Exactly 20 m is within; the window is the 3000 ticks after, whatever follows.
        ScoreCase{"exactly at the radius",
                  [](std::int64_t n) { return n < 10      ? 50.0
                                              : n == 10   ? 20.0
                                              : n <= 3010 ? 4.0
                                                          : 99.0; },
                  5000, 10, 3000, 4.0, "4.00 m"},
        // Leaving the radius again changes nothing: the window counts every distance.
        ScoreCase{"leaves again", [](std::int64_t n) { return n == 1  ? 10.0
                                                              : n % 2 ? 30.0
                                                                      : 10.0; }, 3001, 1,
                  3000, 20.0, "20.00 m"},
        ScoreCase{"never within", [](std::int64_t) { return 20.001; }, 5000, 0, 0, 0, "not reached"},
        ScoreCase{"NaN is never within",
                  [](std::int64_t) { return std::numeric_limits<double>::quiet_NaN(); }, 10, 0, 0, 0,
                  "not reached"},
        // The run ends inside the window: 2999 of 3000 ticks are 4.99 minutes, not 5.
        ScoreCase{"one tick short", [](std::int64_t) { return 6.0; }, 3000, 1, 2999, 6.0,
                  "incomplete, 6.00 m over 4.99 of 5 min"},
        ScoreCase{"within at the last tick", [](std::int64_t n) { return n < 50 ? 30.0 : 1.0; }, 50, 50, 0, 0,
                  "incomplete, the run ended as the boat came within range"}));

// Every field that a tick changes, and each setpoint, is watched: a value that is not
// finite in any one of them marks the run from that tick on, whichever value it is.
struct NonFiniteCase {
  std::string column;  // a state field of the boat, or w1, w2
  double value;        // stored at the column's width
};

void PrintTo(const NonFiniteCase& c, std::ostream* os) { *os << c.column << " = " << c.value; }

class NotFinite : public ::testing::TestWithParam<NonFiniteCase> {};

TEST_P(NotFinite, IsReportedWithItsTick) {
  engine::RunSettings settings;
  settings.ticks = 6;
  engine::RunSummary summary(settings);
  for (std::int64_t n = 1; n <= settings.ticks; ++n) {
    Voilier etat;
    float w1 = 0.5f, w2 = 0.5f;
    if (n == 4) {
      const NonFiniteCase& c = GetParam();
      if (c.column == "w1" || c.column == "w2")
        (c.column == "w1" ? w1 : w2) = float(c.value);
      else
        findVoilierField(c.column)->set(etat, c.value);
    }
    summary.add(n, etat, w1, w2);
  }
  EXPECT_EQ(summary.firstNonFiniteTick, 4);
  EXPECT_NE(summary.text().find("every value finite: no, from tick 4 (t = 0.4 s)\n"), std::string::npos)
      << summary.text();
}

// Each state field and each setpoint, with NaN and both infinities.
std::vector<NonFiniteCase> nonFiniteCases() {
  std::vector<std::string> columns;
  for (const VoilierField& field : kVoilierFields)
    if (field.group == VoilierFieldGroup::kState) columns.push_back(field.name);
  columns.push_back("w1");
  columns.push_back("w2");
  std::vector<NonFiniteCase> cases;
  for (const std::string& column : columns)
    for (const double value :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()})
      cases.push_back({column, value});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, NotFinite, ::testing::ValuesIn(nonFiniteCases()));

TEST(NotFinite, AFiniteRunSaysSo) {
  engine::RunSettings settings;
  settings.ticks = 3;
  engine::RunSummary summary(settings);
  for (std::int64_t n = 1; n <= settings.ticks; ++n) summary.add(n, Voilier{}, 0, 0);
  EXPECT_NE(summary.text().find("every value finite: yes\n"), std::string::npos);
}

}  // namespace

#include "engine/CsvLog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "boat/VoilierFields.h"
#include "engine/Run.h"
#include "engine/TextInput.h"

namespace {

// The shortest text of a double that reads back to it, as the log must hold it.
std::string shortestText(double value) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// A log written to a string.
std::string logOf(const std::vector<std::int64_t>& ticks, const Voilier& etat) {
  std::string text;
  engine::CsvWriter csv([&](std::string_view bytes) { text.append(bytes); });
  for (const std::int64_t n : ticks) csv.add(n, etat, 0, 0);
  csv.finish();
  return text;
}

// The time column is formed from the tick's digits up to 10^5 s and by the general
// conversion beyond: both give the shortest text, the exponent form where it is
// shorter ("1e+05").
TEST(CsvLog, TimeIsTheShortestTextOnBothSidesOfTenToTheFiveSeconds) {
  const std::vector<std::int64_t> ticks = {1,      9,       10,      11,      99999,   100000,   999990,
                                           999999, 1000000, 1000001, 1000010, 2000000, 12345670, 123456789};
  const std::string text = logOf(ticks, Voilier{});
  std::vector<std::string_view> lines = engine::splitFields(text, "\n");
  ASSERT_EQ(lines.back(), "");  // every row ends with its line end
  lines.pop_back();
  ASSERT_EQ(lines.size(), ticks.size() + 1);
  for (std::size_t i = 0; i < ticks.size(); ++i)
    EXPECT_EQ(engine::splitFields(lines[i + 1], ",")[1], shortestText(double(ticks[i]) / 10))
        << "tick " << ticks[i];
  EXPECT_EQ(engine::splitFields(lines[9], ",")[1], "1e+05");
}

// What the writer writes the reader reads back, every field of the state and the
// target and both setpoints bit for bit: a run's ticks, and a boat whose values are
// not finite or are negative zeros.
TEST(CsvLog, ReadsBackWhatItWrote) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("korvalen-csvlog-test-" + std::to_string(getpid()) + ".csv");
  engine::RunSettings settings;
  settings.ticks = 2500;
  settings.targetX = -70;
  std::vector<engine::CsvLogRow> written;
  {
    std::ofstream file(path, std::ios::binary);
    engine::RunSinks sinks;
    sinks.csv = engine::streamSink(file);
    sinks.onTick = [&](std::int64_t, const Voilier& etat, float w1, float w2) {
      written.push_back({etat, w1, w2});
    };
    engine::runSingle(settings, sinks);
  }
  Voilier odd;
  odd.x = -0.0f;
  odd.cap = std::numeric_limits<double>::quiet_NaN();
  odd.fg = -std::numeric_limits<double>::infinity();
  odd.yd = -0.0;
  {
    std::ofstream file(path, std::ios::binary | std::ios::app);
    file << engine::splitFields(logOf({2501}, odd), "\n")[1] << "\n";
  }
  written.push_back({odd, 0, 0});

  std::vector<engine::CsvLogRow> read = engine::readCsvLog(path.string());
  // With CRLF line ends, as after an edit on another system, the log reads the same.
  std::string crlf;
  {
    std::ifstream file(path, std::ios::binary);
    for (char c; file.get(c);) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  std::ofstream(path, std::ios::binary) << crlf;
  const std::vector<engine::CsvLogRow> readCrlf = engine::readCsvLog(path.string());
  std::filesystem::remove(path);
  ASSERT_EQ(readCrlf.size(), read.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    for (const VoilierField& field : kVoilierFields) {
      if (field.group == VoilierFieldGroup::kParameter) continue;
      EXPECT_EQ(field.single ? std::bit_cast<std::uint32_t>(readCrlf[i].etat.*field.single)
                             : std::bit_cast<std::uint64_t>(readCrlf[i].etat.*field.wide),
                field.single ? std::bit_cast<std::uint32_t>(read[i].etat.*field.single)
                             : std::bit_cast<std::uint64_t>(read[i].etat.*field.wide))
          << field.name << " of row " << i + 1 << " with CRLF";
    }
    EXPECT_EQ(std::bit_cast<std::uint32_t>(readCrlf[i].w1), std::bit_cast<std::uint32_t>(read[i].w1));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(readCrlf[i].w2), std::bit_cast<std::uint32_t>(read[i].w2));
  }
  ASSERT_EQ(read.size(), written.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    for (const VoilierField& field : kVoilierFields) {
      if (field.group == VoilierFieldGroup::kParameter) continue;
      const bool same = field.single ? std::bit_cast<std::uint32_t>(read[i].etat.*field.single) ==
                                           std::bit_cast<std::uint32_t>(written[i].etat.*field.single)
                                     : std::bit_cast<std::uint64_t>(read[i].etat.*field.wide) ==
                                               std::bit_cast<std::uint64_t>(written[i].etat.*field.wide) ||
                                           (std::isnan(read[i].etat.*field.wide) &&
                                            std::isnan(written[i].etat.*field.wide));
      EXPECT_TRUE(same) << field.name << " of row " << i + 1;
    }
    EXPECT_EQ(std::bit_cast<std::uint32_t>(read[i].w1), std::bit_cast<std::uint32_t>(written[i].w1));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(read[i].w2), std::bit_cast<std::uint32_t>(written[i].w2));
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace

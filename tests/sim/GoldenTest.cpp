#include <gtest/gtest.h>

#include <filesystem>

#include "SimTestSupport.h"
#include "engine/FileHash.h"

namespace {

using simtest::readFile;
using simtest::runSim;
using simtest::without;
using simtest::TempDir;

// The files that the runs read and the outputs compared as text, kept in the source tree.
const std::filesystem::path kGoldenDir = KORVALEN_GOLDEN_DIR;

// One run of korvalen-sim and one of its outputs, as version 0.2.0 wrote it.
struct GoldenCase {
  const char* name;
  std::vector<std::string> args;  // CIRCUIT and HOLD, before any ':', stand for the example pilots' files
  const char* output;             // the file the run writes, named as in args; "-": standard output
  const char* golden;             // 64 hex digits: the output's SHA-256 (as sha256sum prints it);
                                  // otherwise the file in golden/ that holds the output as text
  const char* newSince020 = "";   // lines that start so are new since 0.2.0, left out (see below)
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name << ": " << simtest::joined(c.args); }

// A golden value that is a digest rather than the name of a file.
bool isDigest(const std::string& golden) {
  return golden.size() == 64 && golden.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The argument with a pilot's stand-in replaced by the plug-in file built in this tree.
std::string withPilotFile(const std::string& arg) {
  for (const auto& [standIn, file] :
       {std::pair<std::string, std::string>{"CIRCUIT", KORVALEN_CIRCUIT_PILOT_PATH},
        std::pair<std::string, std::string>{"HOLD", KORVALEN_HOLD_PILOT_PATH}})
    if (arg.rfind(standIn, 0) == 0) return file + arg.substr(standIn.size());
  return arg;
}

// The text with the pilot's file and the SHA-256 of its bytes left out, which differ
// from one build to the next: "pilot: NAME (file F, sha256 H)" keeps "pilot: NAME",
// "# pilot file: F" and "# pilot sha256: H" keep their labels.
std::string withoutPilotFile(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(start, end - start);
    for (const std::string label : {"# pilot file:", "# pilot sha256:"})
      if (line.rfind(label, 0) == 0) line = label + "\n";
    if (const std::size_t file = line.find(" (file ");
        line.rfind("pilot: ", 0) == 0 && file != std::string::npos)
      line = line.substr(0, file) + "\n";
    out += line;
    start = end;
  }
  return out;
}

// What changed on purpose since 0.2.0, in the outputs with a pilot and in replays:
//
// - a results file with a pilot ends with the CRC-32 of every line above, its pilot's
//   lines included, where 0.2.0 wrote the CRC-32 of the rows alone: it covers the
//   pilot's file and SHA-256 too, and so differs from one build to the next, and is
//   compared by its label, as they are;
// - a replay's summary ends with the scores of its phases ("phase ...").
//
// A results file with a pilot, its last line "LABEL: CRC" reduced to today's label for
// it: 0.2.0's CRC-32 of the rows (in the golden file), or today's of every line (in
// the output).
std::string withTheChecksumsLabel(std::string text, const std::string& label) {
  const std::size_t at = text.rfind("\n" + label);
  if (text.find("\n# pilot file:") == std::string::npos || at == std::string::npos ||
      text.find('\n', at + 1) != text.size() - 1)
    return text;
  return text.substr(0, at + 1) + "# CRC-32 of the lines above:\n";
}

// Runs in a folder of their own that holds a copy of golden/, named from there, so
// that the outputs that name an input hold the same relative name on every machine.
class GoldenOutput : public ::testing::TestWithParam<GoldenCase> {
 protected:
  void SetUp() override {
    std::filesystem::copy(kGoldenDir, folder_.path());
    std::filesystem::current_path(folder_.path());
  }
  void TearDown() override { std::filesystem::current_path(startFolder_); }

  const std::filesystem::path startFolder_ = std::filesystem::current_path();
  const TempDir folder_;
};

// Each output is what 0.2.0 wrote, byte for byte.
TEST_P(GoldenOutput, IsVersion020sByteForByte) {
  const GoldenCase& c = GetParam();
  std::vector<std::string> args;
  for (const auto& a : c.args) args.push_back(withPilotFile(a));
  const auto result = runSim(args);
  ASSERT_EQ(result.status, 0) << result.err;
  std::string output = std::string(c.output) == "-" ? result.out : readFile(folder_.file(c.output));
  if (*c.newSince020) {
    EXPECT_NE(output.find(c.newSince020), std::string::npos) << "no line '" << c.newSince020 << "' in\n"
                                                             << output.substr(0, 300);
    output = without(output, c.newSince020);
  }
  if (isDigest(c.golden))
    EXPECT_EQ(engine::sha256Hex(output), c.golden) << output.size() << " bytes";
  else
    EXPECT_EQ(withTheChecksumsLabel(withoutPilotFile(output), "# CRC-32 of the lines above: "),
              withTheChecksumsLabel(readFile((kGoldenDir / c.golden).string()), "# CRC-32 of the rows: "));
}

// Defaults, then the wind, the target, the skip and the repaints of their own, none
// and one repaint among them; a scenario; a sweep, its two shards and the shards as
// 0.2.0 wrote them merged back into the whole sweep; the plot; the example pilots,
// circuit-pilot's log being the built-in autopilot's; and a recording played back.
INSTANTIATE_TEST_SUITE_P(
    Runs, GoldenOutput,
    ::testing::Values(
        GoldenCase{"DefaultLog",
                   {"--csv", "log.csv"},
                   "log.csv",
                   "25fbb53cf956fbd6bf736fd328b2be18949967c3d5532a7bc7077c89213a7592"},
        GoldenCase{"DefaultLogPiped",
                   {"--csv", "-"},
                   "-",
                   "25fbb53cf956fbd6bf736fd328b2be18949967c3d5532a7bc7077c89213a7592"},
        GoldenCase{"DefaultSummary", {}, "-", "DefaultSummary.txt"},
        GoldenCase{"WindTargetSkipLog",
                   {"--wind", "14", "--target", "-40,60", "--skip", "7", "--csv", "log.csv"},
                   "log.csv",
                   "5e6069129f96d183dd5f9766d011e54f07b4216950f476c2069796309973f063"},
        GoldenCase{"WindTargetSkipSummary",
                   {"--wind", "14", "--target", "-40,60", "--skip", "7"},
                   "-",
                   "WindTargetSkipSummary.txt"},
        GoldenCase{"NoRepaintsLog",
                   {"--wind", "6", "--target", "250,-120", "--repaints-per-tick", "0", "--skip", "1234",
                    "--csv", "log.csv"},
                   "log.csv",
                   "6054e0f7972536ae582c3638f4094ec7589ad8d981dce0e878a175ac595d6547"},
        GoldenCase{"NoRepaintsSummary",
                   {"--wind", "6", "--target", "250,-120", "--repaints-per-tick", "0", "--skip", "1234"},
                   "-",
                   "NoRepaintsSummary.txt"},
        GoldenCase{"OneRepaintLog",
                   {"--duration", "1234.56", "--wind", "20", "--target", "0,-5.5", "--repaints-per-tick", "1",
                    "--skip", "99", "--csv", "log.csv"},
                   "log.csv",
                   "47db41d6fde5ec90f4f759bf335610d0d44b81c514e58f19239c424681f141c8"},
        GoldenCase{"OneRepaintSummary",
                   {"--duration", "1234.56", "--wind", "20", "--target", "0,-5.5", "--repaints-per-tick", "1",
                    "--skip", "99"},
                   "-",
                   "OneRepaintSummary.txt"},
        GoldenCase{"ScenarioLog",
                   {"--duration", "2400", "--scenario", "scenario.csv", "--csv", "log.csv"},
                   "log.csv",
                   "f3497cb6f065f5feb3c2c0766134f8be40c5f9684cabf9307bcf5d659880293b"},
        GoldenCase{"ScenarioSummary",
                   {"--duration", "2400", "--scenario", "scenario.csv"},
                   "-",
                   "ScenarioSummary.txt"},
        GoldenCase{"SweepTable",
                   {"--duration", "600", "--sweep-wind", "4:16:4", "--runs", "3", "--results", "results.csv"},
                   "-",
                   "SweepTable.txt"},
        GoldenCase{"SweepResults",
                   {"--duration", "600", "--sweep-wind", "4:16:4", "--runs", "3", "--results", "results.csv"},
                   "results.csv",
                   "SweepResults.csv"},
        GoldenCase{"Shard0Table",
                   {"--duration", "600", "--sweep-wind", "4:16:4", "--runs", "3", "--shard", "0/2",
                    "--results", "shard.csv"},
                   "-",
                   "Shard0Table.txt"},
        GoldenCase{"Shard0Results",
                   {"--duration", "600", "--sweep-wind", "4:16:4", "--runs", "3", "--shard", "0/2",
                    "--results", "shard.csv"},
                   "shard.csv",
                   "Shard0Results.csv"},
        GoldenCase{"Shard1Results",
                   {"--duration", "600", "--sweep-wind", "4:16:4", "--runs", "3", "--shard", "1/2",
                    "--results", "shard.csv"},
                   "shard.csv",
                   "Shard1Results.csv"},
        GoldenCase{"MergeTable",
                   {"merge", "--results", "merged.csv", "Shard1Results.csv", "Shard0Results.csv"},
                   "-",
                   "SweepTable.txt"},
        GoldenCase{"MergeResults",
                   {"merge", "--results", "merged.csv", "Shard1Results.csv", "Shard0Results.csv"},
                   "merged.csv",
                   "SweepResults.csv"},
        GoldenCase{"PilotScenarioSweepResults",
                   {"--duration", "600", "--sweep-wind", "6:10:4", "--runs", "2", "--skip", "5", "--scenario",
                    "scenario.csv", "--pilot", "HOLD:gain=0.2", "--results", "-"},
                   "-",
                   "PilotScenarioSweepResults.csv"},
        GoldenCase{"DefaultTrack",
                   {"--svg", "track.svg"},
                   "track.svg",
                   "c78ff83ec779e7a4f0c12f1c3a23f90797480df4137a6461169a4a7463e35977"},
        GoldenCase{
            "ScenarioTrack",
            {"--duration", "2400", "--wind", "8", "--skip", "3", "--scenario", "scenario.csv", "--svg", "-"},
            "-",
            "ae7e27db66000bc58b26121aa0ece4e183e412b28989617a93430c0d96921a4f"},
        GoldenCase{"CircuitPilotLog",
                   {"--pilot", "CIRCUIT", "--csv", "log.csv"},
                   "log.csv",
                   "25fbb53cf956fbd6bf736fd328b2be18949967c3d5532a7bc7077c89213a7592"},
        GoldenCase{"CircuitPilotSummary", {"--pilot", "CIRCUIT"}, "-", "CircuitPilotSummary.txt"},
        GoldenCase{"HoldPilotLog",
                   {"--wind", "12", "--target", "-30,80", "--pilot", "HOLD", "--csv", "log.csv"},
                   "log.csv",
                   "13a7b642783e3b0ccc61ec843a8b3ab4db1cbf95aa7b0184f305ae3e05a77279"},
        GoldenCase{"HoldPilotSummary",
                   {"--wind", "12", "--target", "-30,80", "--pilot", "HOLD"},
                   "-",
                   "HoldPilotSummary.txt"},
        GoldenCase{"ReplayLog",
                   {"--replay", "recording.txt", "--csv", "-"},
                   "-",
                   "d7d6043122742e33bfdf7a2c48dd321708ad3cb77bbfc946487149a99cbe3686"},
        GoldenCase{"ReplaySummary", {"--replay", "recording.txt"}, "-", "ReplaySummary.txt", "phase "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The results reader on any bytes in the place of a pilot's lines: the bytes go between
// the sweep's line and the shard's of a small whole file, which then ends with the
// CRC-32 that its lines need, of every line above (first byte even) or of the rows
// (odd, as korvalen-sim 0.2.0 wrote it), so that the input is judged by the pilot's
// rule and not refused by the CRC-32 alone. It reads or throws MergeError; anything
// else is a finding. A file that reads names its pilot (or none) with no control
// character, and is the text the program writes for it, byte for byte.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzFile.h"
#include "engine/Checksum.h"
#include "engine/PilotPlugin.h"
#include "engine/SweepResults.h"
#include "engine/TextInput.h"

namespace {

// A whole sweep of four runs, its pilot's lines left out.
constexpr std::string_view kSweepLine =
    "# korvalen-sim sweep: ticks 100, target 100 100, repaints-per-tick 10, skip 0, runs 2, winds 5 6\n";
constexpr std::string_view kShardAndRows =
    "# shard 0/1: 4 of the 4 runs, numbers 0 to 3\n"
    "wind,run,skip,score_20m,score_20m_from,score_15m,score_15m_from,last_half_mean,last_half_max,"
    "first_non_finite_tick\n"
    "5,0,0,,,,,120.39297705893097,126.78119160678719,\n"
    "6,0,0,,,,,118.75683292368991,126.0300522959657,\n"
    "5,1,1100,,,,,120.41282448193446,126.75155270012083,\n"
    "6,1,1100,,,,,118.77643233397208,126.00047386561437,\n";
// Lines of kShardAndRows before its rows.
constexpr int kLinesBeforeRows = 2;

// The CRC-32 of the text's lines, each as the reader sees it (without "\r") with "\n";
// of the rows only, unless `everyLine`.
std::uint32_t crcOfLines(std::string_view text, bool everyLine, std::size_t rowsFrom) {
  std::uint32_t crc = 0;
  engine::LineReader lines(text);
  for (std::string_view line; lines.next(line);)
    if (everyLine || std::size_t(lines.number()) > rowsFrom)
      crc = engine::crc32("\n", engine::crc32(line, crc));
  return crc;
}

// The number of lines of the text as the reader counts them.
std::size_t lineCount(std::string_view text) {
  engine::LineReader lines(text);
  std::string_view line;
  while (lines.next(line)) {
  }
  return std::size_t(lines.number());
}

// Whether the text holds a C0 control character or DEL.
bool holdsControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::FuzzFile file;
  if (size == 0) return 0;
  const bool everyLine = data[0] % 2 == 0;
  const std::string_view pilotLines = fuzz::bytesOf(data + 1, size - 1);

  // The file with the bytes in the pilot's place, and the CRC-32 it needs.
  std::string text = std::string(kSweepLine) + std::string(pilotLines);
  const std::size_t rowsFrom = lineCount(text) + kLinesBeforeRows;
  text += kShardAndRows;
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::uint32_t crc = crcOfLines(text, everyLine, rowsFrom);
  text += everyLine ? "# CRC-32 of the lines above: " : "# CRC-32 of the rows: ";
  for (int shift = 28; shift >= 0; shift -= 4) text += kDigits[(crc >> shift) & 0xF];
  text += '\n';

  try {
    const engine::SweepResults read = engine::readResults(file.hold(text));
    if (read.base.pilot) {
      const engine::PilotIdentity& pilot = read.base.pilot->identity();
      if (holdsControl(pilot.file) || holdsControl(pilot.args) || pilot.file.empty()) std::abort();
      if (read.pilotLinesUnchecked == everyLine) std::abort();
    }
    // Line ends aside ("\r\n" reads as "\n"), what reads is what the program writes.
    std::string written;
    for (std::size_t i = 0; i < text.size(); ++i)
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) written += text[i];
    if (engine::resultsText(read) != written) std::abort();
  } catch (const engine::MergeError&) {
  }
  return 0;
}

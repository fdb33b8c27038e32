// The results reader and merge (korvalen-sim merge) on any bytes: the input is one or
// two results files, split at the first NUL byte. Each reads or throws MergeError, and
// so does their merge; anything else is a finding. A file that reads is the text the
// program writes for it, byte for byte (its line ends aside: "\r\n" reads as "\n"): a
// reader that accepts other text trusts damage. So is the merged file, read back.

#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzFile.h"
#include "engine/SweepResults.h"

namespace {

// The text with the line ends that a reader takes for "\n" made "\n": a '\r' that
// ends a line.
std::string withoutCarriageReturns(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && (i + 1 == text.size() || text[i + 1] == '\n'))) out += text[i];
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::FuzzFile first, second;
  const std::string_view bytes = fuzz::bytesOf(data, size);
  const std::size_t split = bytes.find('\0');
  std::vector<std::string_view> texts = {bytes.substr(0, split)};
  if (split != std::string_view::npos) texts.push_back(bytes.substr(split + 1));

  std::vector<engine::SweepResults> files;
  std::vector<std::string> names;
  try {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::string& path = (i == 0 ? first : second).hold(texts[i]);
      files.push_back(engine::readResults(path));
      names.push_back(path);
      const engine::SweepResults& read = files.back();
      if (engine::resultsText(read) != withoutCarriageReturns(texts[i])) std::abort();
    }
    const engine::SweepResults merged = engine::mergeResults(files, names);
    const std::string text = engine::resultsText(merged);
    const engine::SweepResults again = engine::parseResults(text, "merged");
    if (engine::resultsText(again) != text) std::abort();
  } catch (const engine::MergeError&) {
  }
  return 0;
}

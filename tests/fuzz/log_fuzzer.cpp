// The log reader of the window (korvalen --replay FILE.csv) on any bytes: it reads the
// rows of a log or throws CsvLogError; anything else (a crash, a sanitizer report,
// another exception) is a finding.

#include "FuzzFile.h"
#include "engine/CsvLog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::FuzzFile file;
  try {
    engine::readCsvLog(file.hold(fuzz::bytesOf(data, size)));
  } catch (const engine::CsvLogError&) {
  }
  return 0;
}

// The scenario reader (korvalen-sim --scenario FILE) on any bytes: it reads a scenario
// or throws ScenarioError; anything else (a crash, a sanitizer report, another
// exception) is a finding. What it reads holds what the reader promises.

#include <cstdlib>

#include "FuzzFile.h"
#include "engine/Scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::FuzzFile file;
  try {
    const engine::Scenario scenario = engine::readScenario(file.hold(fuzz::bytesOf(data, size)));
    // Changes in file order, their ticks never going back.
    for (std::size_t i = 1; i < scenario.changes.size(); ++i)
      if (scenario.changes[i].tick < scenario.changes[i - 1].tick) std::abort();
  } catch (const engine::ScenarioError&) {
  }
  return 0;
}

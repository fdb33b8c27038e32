// The recording reader (korvalen-sim --replay FILE) on any bytes: it reads a
// recording or throws RecordingError; anything else is a finding. A short recording
// that reads is also replayed, so that the values it lets through reach the boat.

#include <cstdlib>

#include "FuzzFile.h"
#include "sim/Recording.h"

namespace {

// Longest replay per input: enough for every kind of event to follow every other.
constexpr std::int64_t kMaxReplayedTicks = 2000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::FuzzFile file;
  try {
    const sim::Recording recording = sim::readRecording(file.hold(fuzz::bytesOf(data, size)));
    if (recording.ticks <= kMaxReplayedTicks) {
      std::int64_t ticks = 0;
      sim::replayRecording(recording, [&](std::int64_t n, const Voilier&, float, float) {
        if (n != ++ticks) std::abort();
      });
      if (ticks != recording.ticks) std::abort();
    }
  } catch (const sim::RecordingError&) {
  }
  return 0;
}

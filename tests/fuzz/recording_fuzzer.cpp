// The recording reader (korvalen-sim --replay FILE) on any bytes: it reads a
// recording or throws RecordingError; anything else is a finding. A short recording
// that reads is also replayed, so that the values it lets through reach the boat.

#include <cstdlib>

#include "FuzzFile.h"
#include "engine/Recording.h"

namespace {

// Longest replay per input: enough for every kind of event to follow every other.
constexpr std::int64_t kMaxReplayedTicks = 2000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::FuzzFile file;
  try {
    const engine::Recording recording = engine::readRecording(file.hold(fuzz::bytesOf(data, size)));
    if (recording.ticks <= kMaxReplayedTicks) {
      std::int64_t ticks = 0;
      engine::replayRecording(recording, nullptr, [&](std::int64_t n, const Voilier&, float, float) {
        if (n != ++ticks) std::abort();
      });
      if (ticks != recording.ticks) std::abort();
    }
  } catch (const engine::RecordingError&) {
  }
  return 0;
}

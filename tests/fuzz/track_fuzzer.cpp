// The track reader (korvalen-sim score TRACK) on any bytes after the first, whose
// parity says whether the task is in degrees (a plane at 45° N, 7° E) or in metres:
// it reads a track or throws TrackError; anything else (a crash, a sanitizer report,
// another exception) is a finding. A track it reads keeps its times in order and
// scores under every station-keeping rule and a course.

#include <cstdlib>
#include <optional>

#include "FuzzFile.h"
#include "engine/Track.h"
#include "engine/TrackScore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::FuzzFile file;
  if (size == 0) return 0;
  const std::optional<engine::LocalPlane> plane =
      data[0] % 2 == 0 ? std::optional<engine::LocalPlane>(engine::LocalPlane(45, 7)) : std::nullopt;
  try {
    const engine::Track track = engine::readTrack(file.hold(fuzz::bytesOf(data + 1, size - 1)), plane);
    for (std::size_t i = 1; i < track.samples.size(); ++i)
      if (track.samples[i].time < track.samples[i - 1].time) std::abort();
    for (engine::StationRule rule : {engine::StationRule::Wrsc2019, engine::StationRule::Wrsc95,
                                     engine::StationRule::MeanDistance, engine::StationRule::SailBotBox})
      engine::scoreTracks({engine::StationKeepingTask{rule, {0, 0}}, plane}, {track});
    engine::scoreTracks({engine::CourseTask{{{0, 0}, {50, 0}}, 5}, plane}, {track, track});
  } catch (const engine::TrackError&) {
  }
  return 0;
}

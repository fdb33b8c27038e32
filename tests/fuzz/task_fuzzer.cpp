// The task reader (korvalen-sim score --task FILE) on any bytes: it reads a task or
// throws TaskError; anything else (a crash, a sanitizer report, another exception) is
// a finding. A task it reads has finite points and scores a small track.

#include <cmath>
#include <cstdlib>

#include "FuzzFile.h"
#include "engine/Task.h"
#include "engine/TrackScore.h"

namespace {

void checkFinite(const engine::PlanePoint& p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::FuzzFile file;
  try {
    const engine::Task task = engine::readTask(file.hold(fuzz::bytesOf(data, size)));
    if (const auto* station = std::get_if<engine::StationKeepingTask>(&task.what))
      checkFinite(station->target);
    if (const auto* course = std::get_if<engine::CourseTask>(&task.what))
      for (const engine::PlanePoint& mark : course->marks) checkFinite(mark);
    if (const auto* area = std::get_if<engine::AreaScanningTask>(&task.what)) {
      checkFinite(area->origin);
      checkFinite(area->iTo);
      checkFinite(area->jTo);
    }
    // Two boats over the task's first point and around it, a sample a minute.
    std::vector<engine::Track> tracks(2);
    for (int n = 0; n < 8; ++n) {
      const double x = 10 * std::cos(n), y = 10 * std::sin(n);
      tracks[0].samples.push_back({n * 60 * engine::kMicrosecondsPerSecond, {x, y}});
      tracks[1].samples.push_back({n * 60 * engine::kMicrosecondsPerSecond, {-x, y}});
    }
    if (engine::scoreTracks(task, tracks).size() != tracks.size()) std::abort();
  } catch (const engine::TaskError&) {
  }
  return 0;
}

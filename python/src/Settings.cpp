#include "python/src/Settings.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "python/src/Numbers.h"

namespace korvalen_python {

namespace {

// korvalen-sim's limits. Together they keep every count of ticks and of random values
// within 64 bits.
constexpr double kMaxDuration = 1e8;        // s: about three years
constexpr double kMaxWind = 100;            // m/s: far beyond any sailing
constexpr double kMaxTargetDistance = 1e5;  // m: |x| and |y| of the target
constexpr int kMaxJobs = 256;
constexpr double kTicksPerSecond = 10;

// Processors this process may run on.
int availableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return 1;
}

}  // namespace

std::int64_t readDuration(py::handle duration, const char* name) {
  const std::string range = "at most 100000000 s";
  const double seconds = number(duration, name);
  const std::string prefix = std::string(name) + ": ";
  if (std::isnan(seconds)) throw py::value_error(prefix + shown(duration) + " is not a finite number");
  if (seconds < 0) throw py::value_error(prefix + "must not be negative, got " + shown(duration));
  if (seconds > kMaxDuration)
    throw py::value_error(prefix + shown(duration) + " is out of range (" + range + ")");
  const std::int64_t ticks = std::llround(seconds * kTicksPerSecond);
  if (ticks == 0)
    throw py::value_error(prefix + "must be at least one tick of 0.1 s, got " + shown(duration));
  return ticks;
}

double readWind(py::handle wind) { return numberIn(wind, "wind", 0, kMaxWind, "0 to 100 m/s"); }

void readTarget(py::handle target, double& x, double& y) {
  py::sequence pair;
  if (!PySequence_Check(target.ptr()) || py::len(target) != 2)
    throw py::value_error("target: expected (x, y), got " + shown(target));
  pair = py::reinterpret_borrow<py::sequence>(target);
  const std::string range = "-100000 to 100000 m";
  x = numberIn(pair[0], "target", -kMaxTargetDistance, kMaxTargetDistance, range);
  y = numberIn(pair[1], "target", -kMaxTargetDistance, kMaxTargetDistance, range);
}

FleetSettings readFleetSettings(py::handle wind, py::handle target, py::handle skip, py::handle jobs,
                                py::handle duration, py::handle repaints) {
  FleetSettings settings;
  settings.wind = readWind(wind);
  readTarget(target, settings.targetX, settings.targetY);
  settings.skip = std::uint64_t(whole(skip, "skip", 0, kMaxSkip));
  settings.jobs =
      jobs.is_none() ? std::min(availableProcessors(), kMaxJobs) : int(whole(jobs, "jobs", 1, kMaxJobs));
  settings.ticksPerRun = readDuration(duration, "duration");
  settings.repaintsPerTick = int(whole(repaints, "repaints", 0, kMaxRepaintsPerTick));
  return settings;
}

}  // namespace korvalen_python

#pragma once

#include <cstdint>
#include <memory>

#include "engine/Conditions.h"
#include "engine/RunInputs.h"
#include "engine/Sensors.h"

namespace engine {

struct Scenario;
class PilotPlugin;
struct RunTask;

/// The simulation step, as the desktop program's simulation clock uses it (s).
constexpr float dT = 0.1f;

/// Simulation ticks per second of simulated time: tick n ends at n / 10 s.
constexpr double kTicksPerSecond = 10;

/// The ranges of a run's settings, wherever they are read: the command line, a
/// scenario, a results file, Python (RunInputs.h).
constexpr double kMaxDuration = runInput(Input::kDuration).high;  ///< Simulated time of a run (s)
constexpr std::int64_t kMaxTicks =
    std::int64_t(kMaxDuration * kTicksPerSecond);                      ///< Ticks of the longest run
constexpr double kMaxWind = runInput(Input::kWind).high;               ///< Wind speed (m/s)
constexpr double kMaxTargetDistance = runInput(Input::kTargetX).high;  ///< |X| and |Y| of the target (m)
constexpr int kMaxRepaintsPerTick =
    int(runInput(Input::kRepaintsPerTick).high);  ///< Repaints between two ticks
constexpr std::int64_t kMaxSkip =
    std::int64_t(runInput(Input::kSkip).high);  ///< Values drawn before the first tick
static_assert(kMaxTicks == 1000000000 && -runInput(Input::kTargetX).low == kMaxTargetDistance &&
              runInput(Input::kTargetY).high == kMaxTargetDistance);

/// The inputs of one run: what the desktop program's sliders would hold, how many
/// repaints fall between two simulation ticks, and where the random sequence starts.
struct RunSettings {
  double wind = runInput(Input::kWind).defaultValue;  ///< Wind speed written into V by every repaint (m/s)
  double targetX = runInput(Input::kTargetX).defaultValue;  ///< Target point x written into xd (m)
  double targetY = runInput(Input::kTargetY).defaultValue;  ///< Target point y written into yd (m)
  /// Number of simulation ticks of dT (36000: one hour)
  std::int64_t ticks = std::int64_t(runInput(Input::kDuration).defaultValue * kTicksPerSecond);
  /// Repaints before each tick; each one draws a random value
  int repaintsPerTick = int(runInput(Input::kRepaintsPerTick).defaultValue);
  /// Values drawn from the random sequence before the first tick
  std::int64_t skip = std::int64_t(runInput(Input::kSkip).defaultValue);
  /// The wind's direction and shifts and the current (all default: none).
  ConditionSettings conditions = {};
  /// The sensors between the boat and its pilot (default: the ideal ones, none).
  SensorSettings sensors = {};
  /// Changes of the wind, the target and the repaints during the run; null: none.
  std::shared_ptr<const Scenario> scenario = nullptr;
  /// The pilot plug-in that steers in place of the boat's own autopilot, a new
  /// instance for every run; null: the boat's own autopilot.
  std::shared_ptr<const PilotPlugin> pilot = nullptr;
  /// The task the runs sail and are scored by besides the summary's own scores
  /// (setRunTask() sets it with its target); null: station keeping at the target.
  std::shared_ptr<const RunTask> task = nullptr;
};

/// Simulated time at the end of tick n (s), the decimal n / 10 rounded once.
inline double tickTime(std::int64_t n) { return double(n) / kTicksPerSecond; }

}  // namespace engine

#pragma once

#include <cstdint>
#include <memory>

namespace engine {

struct Scenario;
class PilotPlugin;

/// The simulation step, as the desktop program's simulation clock uses it (s).
constexpr float dT = 0.1f;

/// Simulation ticks per second of simulated time: tick n ends at n / 10 s.
constexpr double kTicksPerSecond = 10;

/// The ranges of a run's settings, wherever they are read: the command line, a
/// scenario, a results file. Together they keep every count of ticks and of random
/// values within 64 bits: 1e9 ticks x 10001 values x 1e5 runs + 1e12 < 2^63.
constexpr double kMaxDuration = 1e8;              ///< Simulated time of a run (s): about three years
constexpr std::int64_t kMaxTicks = 1000000000;    ///< Ticks of the longest run (kMaxDuration / 0.1 s)
constexpr double kMaxWind = 100;                  ///< Wind speed (m/s): far beyond any sailing
constexpr double kMaxTargetDistance = 1e5;        ///< |X| and |Y| of the target (m)
constexpr int kMaxRepaintsPerTick = 10000;        ///< Repaints between two ticks
constexpr std::int64_t kMaxSkip = 1000000000000;  ///< Random values drawn before the first tick

/// The inputs of one run: what the desktop program's sliders would hold, how many
/// repaints fall between two simulation ticks, and where the random sequence starts.
struct RunSettings {
  double wind = 10;            ///< Wind speed written into V by every repaint (m/s)
  double targetX = 100;        ///< Target point x written into xd (m)
  double targetY = 100;        ///< Target point y written into yd (m)
  std::int64_t ticks = 36000;  ///< Number of simulation ticks of dT (36000: one hour)
  int repaintsPerTick = 10;    ///< Repaints before each tick; each one draws a random value
  std::int64_t skip = 0;       ///< Values drawn from the random sequence before the first tick
  /// Changes of the wind, the target and the repaints during the run; null: none.
  std::shared_ptr<const Scenario> scenario = nullptr;
  /// The pilot plug-in that steers in place of the boat's own autopilot, a new
  /// instance for every run; null: the boat's own autopilot.
  std::shared_ptr<const PilotPlugin> pilot = nullptr;
};

/// Simulated time at the end of tick n (s), the decimal n / 10 rounded once.
inline double tickTime(std::int64_t n) { return double(n) / kTicksPerSecond; }

}  // namespace engine

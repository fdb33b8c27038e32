#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine {

/// A scenario file that cannot be read or does not parse; the message names the
/// file, the line and the field.
class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One line of a scenario: the inputs it sets, from the tick that starts at or after
/// its time on. An input it leaves empty keeps its value.
struct ScenarioChange {
  std::int64_t tick = 1;  ///< First tick it applies to (ticks count from 1)
  int line = 0;           ///< Its line in the file, for messages
  bool setsWind = false, setsTargetX = false, setsTargetY = false, setsRepaints = false;
  double wind = 0;     ///< (m/s)
  double targetX = 0;  ///< (m)
  double targetY = 0;  ///< (m)
  int repaintsPerTick = 0;
  bool setsWindDirection = false, setsCurrentX = false, setsCurrentY = false;
  double windDirection = 0;  ///< Mean direction the wind comes from, clockwise from north (deg)
  double currentX = 0;       ///< Current towards east (m/s)
  double currentY = 0;       ///< Current towards north (m/s)
};

/// Changes of a run's inputs at given simulated times, read from a CSV file:
///
///     # comment lines start with '#'
///     time,wind,target_x,target_y,repaints
///     600,14,,,
///     1200,,-50,80,
///
/// A scenario may also change the conditions: `wind_direction` (deg, where the wind
/// comes from, clockwise from north) and the current `current_x`, `current_y` (m/s), a
/// tide for one.
///
/// The header names `time` first, then any of the other columns, each at most
/// once, in any order (the columns of RunInputs.h; `target-x` and `target-y`, as a
/// results file spells them, are read too). `time` is simulated seconds; a change applies from the first
/// tick that starts at or after it (tick n starts at (n - 1) / 10 s). Times never go
/// back; lines with the same tick apply in file order.
struct Scenario {
  std::string path;                     ///< The file, as given
  std::vector<ScenarioChange> changes;  ///< In file order, ticks not decreasing

  /// Whether a change sets the wind's direction or the current.
  bool changesConditions() const {
    for (const ScenarioChange& change : changes)
      if (change.setsWindDirection || change.setsCurrentX || change.setsCurrentY) return true;
    return false;
  }

  /// Tick of the first change, or the largest tick when there is none.
  std::int64_t firstTick() const {
    return changes.empty() ? std::numeric_limits<std::int64_t>::max() : changes.front().tick;
  }
};

/// Largest scenario file read: a million lines of 200 bytes.
constexpr std::size_t kMaxScenarioMegabytes = 200;

/// Reads and checks a whole scenario file. Throws ScenarioError, with a message
/// "FILE:LINE: FIELD: what is wrong".
Scenario readScenario(const std::string& path);

/// The first tick that starts at or after `time` (s): n with (n - 2) / 10 < time <=
/// (n - 1) / 10, both sides as the decimals rounded once to double.
std::int64_t firstTickStartingAtOrAfter(double time);

}  // namespace engine

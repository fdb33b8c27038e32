#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "engine/LocalPlane.h"

namespace engine {

/// The station-keeping rules a track can be scored by (docs/tasks.md tells each with
/// its source).
enum class StationRule {
  Wrsc2019,      ///< "wrsc2019": mean distance to the window's centroid, entry within 15 m
  Wrsc95,        ///< "wrsc-95": radius around the centroid holding 95 % of the window, entry within 20 m
  MeanDistance,  ///< "mean-distance": Korvalen's own score, the mean distance to the target, 20 m
  SailBotBox,    ///< "sailbot-box": five minutes in a 40 m box, then out within 30 s
};

/// The rule's name as task files and tables write it.
const char* ruleName(StationRule rule);

/// Keeping station at a target.
struct StationKeepingTask {
  StationRule rule = StationRule::MeanDistance;
  PlanePoint target;  ///< (m)
};

/// Marks sailed in order, each reached when the boat comes closer than the radius.
struct CourseTask {
  std::vector<PlanePoint> marks;  ///< (m)
  double radius = 5;              ///< (m)
};

/// A grid of cells over an area, its axes from the origin towards two corners.
struct AreaScanningTask {
  PlanePoint origin;           ///< Corner of cell (0, 0) (m)
  PlanePoint iTo;              ///< End of the i axis: the far side of cell cellsI − 1 (m)
  PlanePoint jTo;              ///< End of the j axis (m)
  int cellsI = 1;              ///< Cells along the i axis
  int cellsJ = 1;              ///< Cells along the j axis
  bool firstCellZero = false;  ///< Each boat earns nothing for its cell that any boat visited first
};

/// A task as a task file gives it, its points on the local plane. When the file gives
/// degrees, `plane` is the plane at its first point, on which tracks in degrees are
/// put too; when it gives metres, there is no plane and tracks give metres as well.
struct Task {
  std::variant<StationKeepingTask, CourseTask, AreaScanningTask> what;
  std::optional<LocalPlane> plane;
};

/// A task file that cannot be used: what() is "PATH: REASON".
class TaskError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Reads a task from its JSON text; `name` starts the errors' messages. Points are
/// [latitude, longitude] in degrees or {"x": …, "y": …} in metres, one kind in a file.
Task parseTask(const std::string& text, const std::string& name);

/// Reads the task file at `path` (at most 1 MB).
Task readTask(const std::string& path);

}  // namespace engine

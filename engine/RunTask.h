#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "boat/Voilier.h"
#include "engine/Task.h"

// A task as the input of a simulated run: where its target is, how a course moves it,
// and its text in a results file.

namespace engine {

struct RunSettings;

/// A task that a run sails: the task, and where it came from.
struct RunTask {
  Task task;
  std::string name;      ///< The file it was read from, or how else it was given
  bool fromFile = true;  ///< `name` is a file, which no output of the run may replace
};

/// The task's kind as task files name it, with the rule of a station keeping:
/// "station-keeping mean-distance", "course", "area-scanning".
std::string taskKind(const Task& task);

/// The point a run's target starts at: a station keeping's target, a course's first
/// mark, the centre of an area's grid (m).
PlanePoint startTarget(const Task& task);

/// Makes `task` the task of the runs that `settings` describe: its start target becomes
/// theirs. A simulated run sails in metres on its own plane: a task in degrees is
/// refused, and so is a point beyond the target's range. Throws TaskError naming the
/// task.
void setRunTask(RunSettings& settings, std::shared_ptr<const RunTask> task);

/// The task in one line of JSON, its points in metres: what a results file keeps of it,
/// and reads back with parseTask().
std::string taskJson(const Task& task);

/// Where a run stands in its task. For a course, the mark the pilot steers for: at the
/// end of a tick that brings the boat closer than the radius to it, the target moves to
/// the next mark (several when the boat is within reach of them all), as the course's
/// score counts them; after the last mark the target stays there. For an area, the
/// cells the boat has been in at the end of a tick, for a front-end that shows them.
/// Any other task leaves the target as it was set. A copy keeps where the run stood.
class TaskProgress {
 public:
  /// A cell of an area's grid: (i, j).
  using Cell = std::pair<std::int64_t, std::int64_t>;

  TaskProgress() = default;
  explicit TaskProgress(const std::shared_ptr<const RunTask>& task);

  /// After a tick: moves the target on if the boat has reached the mark it steered for,
  /// or notes the area's cell the boat is in.
  void afterTick(Voilier& etat) {
    if (course_ != nullptr && next_ < course_->marks.size()) [[unlikely]]
      reachMarks(etat);
    else if (area_ != nullptr) [[unlikely]]
      visitCell(etat);
  }

  /// The task from its start, a new boat on it: no mark reached, no cell visited, and
  /// the boat's target at the task's start target. Nothing without a task.
  void restart(Voilier& etat);

  /// The task the run sails; null without one.
  const std::shared_ptr<const RunTask>& task() const { return task_; }
  /// Marks of the course reached so far: the index of the mark steered for.
  std::size_t marksReached() const { return next_; }
  /// The area's cells the boat has been in, in (i, j) order (none but for an area).
  const std::set<Cell>& visitedCells() const { return visited_; }

  /// Puts the run back where it stood with `marks` reached, the target left as it is
  /// (a front-end restoring a saved run, whose boat holds its target).
  void setMarksReached(std::size_t marks) { next_ = course_ != nullptr ? std::min(marks, course_->marks.size()) : 0; }

 private:
  void reachMarks(Voilier& etat);
  void visitCell(const Voilier& etat);

  std::shared_ptr<const RunTask> task_;     // keeps course_ and area_ alive
  const CourseTask* course_ = nullptr;      // null: not a course
  const AreaScanningTask* area_ = nullptr;  // null: not an area
  std::size_t next_ = 0;                    // the mark steered for
  std::set<Cell> visited_;                  // an area's cells visited
  std::optional<Cell> lastCell_;            // the cell of the last tick, if in the grid
};

}  // namespace engine

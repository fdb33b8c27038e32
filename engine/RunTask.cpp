/*
 * Turns a parsed task into the input of a simulated run and follows a run's progress through it.
 * taskKind, startTarget and taskJson each branch over the three alternatives of the task's
 * variant: station keeping, course and area scanning. setRunTask checks every point the target may
 * take before it copies the start target into the settings and takes ownership of the task.
 * TaskProgress keeps pointers to the course or area alternative, which its shared pointer holds
 * alive. After each tick it either moves the boat's target past the marks reached, or records the
 * grid cell the boat is in.
 */
#include "engine/RunTask.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/NumberText.h"
#include "engine/RunSettings.h"
#include "engine/TrackScore.h"

namespace engine {

// Anything that is neither a station keeping nor a course is reported as area scanning.
std::string taskKind(const Task& task) {
  if (const auto* station = std::get_if<StationKeepingTask>(&task.what))
    return std::string("station-keeping ") + ruleName(station->rule);
  if (std::holds_alternative<CourseTask>(task.what)) return "course";
  return "area-scanning";
}

PlanePoint startTarget(const Task& task) {
  if (const auto* station = std::get_if<StationKeepingTask>(&task.what)) return station->target;
  // Requires at least one mark, since front() on an empty marks vector is undefined.
  if (const auto* course = std::get_if<CourseTask>(&task.what)) return course->marks.front();
  // The centre of the grid: half of each axis from the origin.
  const auto& area = std::get<AreaScanningTask>(task.what);
  // The two half-axes are added separately, so a skewed grid gets the centre of its parallelogram:
  // origin (0,0), iTo (100,0) and jTo (0,40) give (50,20).
  return {area.origin.x + (area.iTo.x - area.origin.x) / 2 + (area.jTo.x - area.origin.x) / 2,
          area.origin.y + (area.iTo.y - area.origin.y) / 2 + (area.jTo.y - area.origin.y) / 2};
}

void setRunTask(RunSettings& settings, std::shared_ptr<const RunTask> task) {
  // A task with its plane flag set is refused before any of its points is checked.
  if (task->task.plane)
    throw TaskError(task->name +
                    ": its points are in degrees, and a simulated run sails in metres: give them as "
                    "{\"x\": …, \"y\": …}");
  const PlanePoint target = startTarget(task->task);
  // Every point the target may move to, within the range of a target.
  std::vector<PlanePoint> points{target};
  // A course checks every mark, because reachMarks later moves the target to each of them; the
  // other kinds check only the start target.
  if (const auto* course = std::get_if<CourseTask>(&task->task.what)) points = course->marks;
  for (const PlanePoint& p : points)
    if (checkValue(runInput(Input::kTargetX), p.x) != ValueProblem::kNone ||
        checkValue(runInput(Input::kTargetY), p.y) != ValueProblem::kNone)
      throw TaskError(task->name + ": the point (" + shortest(p.x) + ", " + shortest(p.y) +
                      ") is beyond the range of a target (" + rangeText(runInput(Input::kTargetX)) + ")");
  // The settings change only after every check has passed, so a thrown TaskError leaves them as
  // they were.
  settings.targetX = target.x;
  settings.targetY = target.y;
  // Moved last, because task is still read above.
  settings.task = std::move(task);
}

namespace {

using Json = nlohmann::ordered_json;

Json pointJson(const PlanePoint& p) { return Json{{"x", p.x}, {"y", p.y}}; }

}  // namespace

// ordered_json keeps insertion order, so "task" is always the first key of the line.
std::string taskJson(const Task& task) {
  Json json;
  if (const auto* station = std::get_if<StationKeepingTask>(&task.what)) {
    json["task"] = "station-keeping";
    json["rule"] = ruleName(station->rule);
    json["target"] = pointJson(station->target);
  } else if (const auto* course = std::get_if<CourseTask>(&task.what)) {
    json["task"] = "course";
    json["marks"] = Json::array();
    for (const PlanePoint& mark : course->marks) json["marks"].push_back(pointJson(mark));
    json["radius"] = course->radius;
  } else {
    const auto& area = std::get<AreaScanningTask>(task.what);
    json["task"] = "area-scanning";
    json["origin"] = pointJson(area.origin);
    json["i_to"] = pointJson(area.iTo);
    json["j_to"] = pointJson(area.jTo);
    json["cells"] = Json::array({area.cellsI, area.cellsJ});
    json["first_cell"] = area.firstCellZero ? "zero" : "counts";
  }
  return json.dump();
}

TaskProgress::TaskProgress(const std::shared_ptr<const RunTask>& task) : task_(task) {
  // A null task leaves both pointers null, so afterTick does nothing.
  if (!task_) return;
  course_ = std::get_if<CourseTask>(&task_->task.what);
  area_ = std::get_if<AreaScanningTask>(&task_->task.what);
}

void TaskProgress::restart(Voilier& etat) {
  if (!task_) return;
  next_ = 0;
  visited_.clear();
  lastCell_.reset();
  const PlanePoint target = startTarget(task_->task);
  etat.xd = target.x;
  etat.yd = target.y;
}

// Reached only through afterTick when area_ is set.
void TaskProgress::visitCell(const Voilier& etat) {
  // The cell as the area's score finds it on the track: the position widened to double.
  const PlanePoint p{double(etat.x), double(etat.y)};
  const std::optional<Cell> visited = areaCell(*area_, p);
  if (!visited) {
    lastCell_.reset();
    return;
  }
  const Cell cell = *visited;
  // The set would ignore a repeat anyway; lastCell_ only spares an insertion while the boat stays
  // in one cell.
  if (lastCell_ == cell) return;
  lastCell_ = cell;
  visited_.insert(cell);
}

void TaskProgress::reachMarks(Voilier& etat) {
  // The distance as the course's score measures it on the track: the boat's position
  // widened to double, closer than the radius.
  const double x = double(etat.x), y = double(etat.y);
  const std::size_t before = next_;
  // Several marks can go in one tick: with marks 3 m and 8 m away and a radius of 10 m, next_ goes
  // from 0 to 2.
  while (next_ < course_->marks.size() &&
         std::hypot(x - course_->marks[next_].x, y - course_->marks[next_].y) < course_->radius)
    ++next_;
  // The target is written only when a mark was reached, so a target set elsewhere is otherwise
  // kept.
  if (next_ == before) return;
  // The next mark, or the last one once every mark is reached.
  const PlanePoint& target = course_->marks[std::min(next_, course_->marks.size() - 1)];
  etat.xd = target.x;
  etat.yd = target.y;
}

}  // namespace engine

/*
 * Turns a task file's JSON into a Task. parseTask checks that the text is a JSON object, reads
 * "task" to pick station-keeping, course or area-scanning, and passes one TaskReader to the
 * matching builder. The reader records every key it is asked for, so refuseOthers, called last,
 * rejects any member no builder read. Each builder reads its points as FilePoints first; a
 * PlaneMaker made from the first point then puts them all on the plane, and the Task returned
 * carries that plane when the points were degrees. readTask loads the file with a one-megabyte
 * limit before parsing it.
 */
#include "engine/Task.h"

#include <cmath>
#include <cstddef>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/TextInput.h"

namespace engine {

namespace {

// Task files are a few lines: anything larger is not one.
constexpr std::size_t kTaskFileLimitMegabytes = 1;

using Json = nlohmann::json;

// A point as the file writes it, before it is put on the plane.
struct FilePoint {
  double first = 0;   ///< Latitude (°) or x (m)
  double second = 0;  ///< Longitude (°) or y (m)
  // True for a point written as [latitude, longitude], false for one written as {"x", "y"}.
  bool degrees = false;
};

// Reads one task's members, each error naming the file and the member.
class TaskReader {
 public:
  TaskReader(const Json& object, const std::string& name) : object_(object), name_(name) {}

  [[noreturn]] void fail(const std::string& reason) const { throw TaskError(name_ + ": " + reason); }

  // The member `key`, or null when `required` is false and it is absent.
  const Json* member(const char* key, bool required) {
    // The key is recorded even when it is absent or optional, so refuseOthers counts it as known;
    // every lookup must therefore happen before refuseOthers.
    known_.insert(key);
    const auto found = object_.find(key);
    if (found == object_.end()) {
      if (required) fail(std::string("\"") + key + "\" is missing");
      return nullptr;
    }
    return &*found;
  }

  std::string text(const char* key, const char* fallback) {
    // A null fallback makes the member required. Otherwise an absent member returns the fallback
    // unchecked.
    const Json* value = member(key, fallback == nullptr);
    if (value == nullptr) return fallback;
    if (!value->is_string()) fail(std::string("\"") + key + "\" is not a text");
    return value->get<std::string>();
  }

  double number(const Json& value, const std::string& what) const {
    // Strings, booleans and non-finite values all fail with the same message, naming `what`.
    if (!value.is_number() || !std::isfinite(value.get<double>())) fail(what + " is not a finite number");
    return value.get<double>();
  }

  // A point: [latitude, longitude] or {"x": …, "y": …}.
  FilePoint point(const Json& value, const std::string& what) const {
    // Exactly two elements means degrees; the ranges are checked only after both numbers are read,
    // so [91, 0] fails on its latitude.
    if (value.is_array() && value.size() == 2) {
      const FilePoint p{number(value[0], what + "'s latitude"), number(value[1], what + "'s longitude"),
                        true};
      if (std::fabs(p.first) > 90) fail(what + "'s latitude is beyond ±90°");
      if (std::fabs(p.second) > 180) fail(what + "'s longitude is beyond ±180°");
      return p;
    }
    // The object must hold x and y and nothing else: {"x": 1, "y": 2, "z": 3} has size 3 and falls
    // through to the failure.
    if (value.is_object() && value.size() == 2 && value.contains("x") && value.contains("y"))
      return {number(value["x"], what + "'s x"), number(value["y"], what + "'s y"), false};
    fail(what + " is neither [latitude, longitude] nor {\"x\": …, \"y\": …}");
  }

  // The member is required, so a missing key has already thrown before the dereference.
  FilePoint point(const char* key) { return point(*member(key, true), std::string("\"") + key + "\""); }

  // Members the task does not know are refused: a misspelt one would be ignored.
  void refuseOthers() const {
    for (const auto& [key, value] : object_.items())
      if (!known_.contains(key)) fail("\"" + key + "\" is not a member of this task");
  }

 private:
  const Json& object_;
  const std::string& name_;
  std::set<std::string> known_;
};

// Puts the file's points on the plane: at the first point when they are degrees, as
// they are when they are metres; a file that mixes them is refused.
class PlaneMaker {
 public:
  PlaneMaker(const TaskReader& reader, const FilePoint& first) : reader_(reader), degrees_(first.degrees) {
    // Only degrees need a plane, anchored at the first point's latitude and longitude; metres stay
    // as written.
    if (degrees_) plane_.emplace(first.first, first.second);
  }

  PlanePoint operator()(const FilePoint& p) const {
    // Every point must be in the first point's form: a course whose first mark is [lat, lon] and
    // whose second is {"x", "y"} fails here.
    if (p.degrees != degrees_) reader_.fail("its points mix degrees and metres");
    return degrees_ ? plane_->toPlane(p.first, p.second) : PlanePoint{p.first, p.second};
  }

  const std::optional<LocalPlane>& plane() const { return plane_; }

 private:
  const TaskReader& reader_;
  bool degrees_;
  std::optional<LocalPlane> plane_;
};

StationRule ruleNamed(const TaskReader& reader, const std::string& name) {
  for (StationRule rule :
       {StationRule::Wrsc2019, StationRule::Wrsc95, StationRule::MeanDistance, StationRule::SailBotBox})
    if (name == ruleName(rule)) return rule;
  reader.fail("\"rule\" is \"" + name + "\": it is wrsc2019, wrsc-95, mean-distance or sailbot-box");
}

Task stationKeeping(TaskReader& reader) {
  StationKeepingTask task;
  // When "rule" is absent, the mean-distance name is used as the fallback, and ruleNamed maps it
  // back to the rule.
  task.rule = ruleNamed(reader, reader.text("rule", ruleName(StationRule::MeanDistance)));
  const FilePoint target = reader.point("target");
  const PlaneMaker plane(reader, target);
  task.target = plane(target);
  return {task, plane.plane()};
}

Task course(TaskReader& reader) {
  CourseTask task;
  const Json& marks = *reader.member("marks", true);
  // A non-empty list is required because points.front() below anchors the plane.
  if (!marks.is_array() || marks.empty()) reader.fail("\"marks\" is not a list of one mark or more");
  std::vector<FilePoint> points;
  for (std::size_t i = 0; i < marks.size(); ++i)
    points.push_back(reader.point(marks[i], "mark " + std::to_string(i + 1)));
  const PlaneMaker plane(reader, points.front());
  for (const FilePoint& p : points) task.marks.push_back(plane(p));
  if (const Json* radius = reader.member("radius", false)) {
    task.radius = reader.number(*radius, "\"radius\"");
    // Written as a negation so that 0 and negative radii fail.
    if (!(task.radius > 0)) reader.fail("\"radius\" is not above 0");
  }
  return {task, plane.plane()};
}

Task areaScanning(TaskReader& reader) {
  AreaScanningTask task;
  const FilePoint origin = reader.point("origin");
  const FilePoint iTo = reader.point("i_to");
  const FilePoint jTo = reader.point("j_to");
  const PlaneMaker plane(reader, origin);
  task.origin = plane(origin);
  task.iTo = plane(iTo);
  task.jTo = plane(jTo);
  // Compared after projection, on plane coordinates, so a degree point equal to origin gives a
  // zero length.
  if (std::hypot(task.iTo.x - task.origin.x, task.iTo.y - task.origin.y) == 0 ||
      std::hypot(task.jTo.x - task.origin.x, task.jTo.y - task.origin.y) == 0)
    reader.fail("\"i_to\" and \"j_to\" must differ from \"origin\"");
  // Up to a million cells per axis: more is no area a boat scans.
  constexpr int kMostCells = 1000000;
  const Json& cells = *reader.member("cells", true);
  // The bounds are checked as long long before the narrowing get<int> below, so a value beyond
  // int's range is refused rather than wrapped.
  if (!cells.is_array() || cells.size() != 2 || !cells[0].is_number_integer() ||
      !cells[1].is_number_integer() || cells[0].get<long long>() < 1 || cells[1].get<long long>() < 1 ||
      cells[0].get<long long>() > kMostCells || cells[1].get<long long>() > kMostCells)
    reader.fail("\"cells\" is not [cells along i, cells along j], each 1 to 1000000");
  task.cellsI = cells[0].get<int>();
  task.cellsJ = cells[1].get<int>();
  const std::string firstCell = reader.text("first_cell", "counts");
  if (firstCell != "counts" && firstCell != "zero")
    reader.fail("\"first_cell\" is neither \"counts\" nor \"zero\"");
  // "counts" is the default when the member is absent; any other text was refused above.
  task.firstCellZero = firstCell == "zero";
  return {task, plane.plane()};
}

}  // namespace

const char* ruleName(StationRule rule) {
  switch (rule) {
    case StationRule::Wrsc2019:
      return "wrsc2019";
    case StationRule::Wrsc95:
      return "wrsc-95";
    case StationRule::MeanDistance:
      return "mean-distance";
    case StationRule::SailBotBox:
      return "sailbot-box";
  }
  // Reached only for a value outside the four named rules.
  return "";
}

Task parseTask(const std::string& text, const std::string& name) {
  // Parsing with exceptions off yields a discarded value for invalid JSON, turned into a TaskError
  // next.
  const Json object = Json::parse(text, nullptr, false);
  if (object.is_discarded()) throw TaskError(name + ": not JSON");
  if (!object.is_object()) throw TaskError(name + ": not a JSON object");
  TaskReader reader(object, name);
  const std::string kind = reader.text("task", nullptr);
  Task task;
  if (kind == "station-keeping")
    task = stationKeeping(reader);
  else if (kind == "course")
    task = course(reader);
  else if (kind == "area-scanning")
    task = areaScanning(reader);
  else
    reader.fail("\"task\" is \"" + kind + "\": it is station-keeping, course or area-scanning");
  // This runs after the builder, so every key it read is already recorded as known.
  reader.refuseOthers();
  return task;
}

Task readTask(const std::string& path) {
  return parseTask(readWholeFileAs<TaskError>(path, kTaskFileLimitMegabytes), path);
}

}  // namespace engine

#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <memory>
#include <string>

#include "boat/VoilierFields.h"
#include "engine/Sensors.h"

namespace engine {
struct Scenario;
struct SensorSettings;
class PilotPlugin;
struct RunTask;
struct Task;
struct TrackScore;
}  // namespace engine

namespace korvalen_python {

namespace py = pybind11;

// Each part of the module adds its classes and functions to it.
void bindBoat(py::module_& m);
void bindRandom(py::module_& m);
void bindFleet(py::module_& m);
void bindStationKeeping(py::module_& m);
void bindRun(py::module_& m);

/// A file name from a str, bytes or an os.PathLike, as Python's own functions take
/// them (os.fspath). Raises TypeError naming `name` for anything else, and ValueError
/// for a name that holds a null byte.
std::string pathOf(py::handle path, const char* name = "path");

/// The scenario file that `scenario` names (a str, bytes or os.PathLike), as run()'s
/// scenario keyword reads it; null for None. Raises ScenarioError naming the keyword.
std::shared_ptr<const engine::Scenario> scenarioFrom(py::handle scenario);

/// The task that `task` gives (a task file's name, or a dict of its JSON object), as
/// run()'s task keyword reads it; null for None. Raises TaskError naming the keyword.
std::shared_ptr<const engine::RunTask> taskFrom(py::handle task);

/// The task that `task` gives, made the task of runs whose target is (targetX, targetY)
/// and whose scenario is `scenario` (null: none): its start target is written there.
/// Refuses, as --task does, a target given besides the task's and a scenario that moves
/// the target (ValueError), and a point beyond a target's range (TaskError). Null for None.
std::shared_ptr<const engine::RunTask> taskInput(py::handle task, double& targetX, double& targetY,
                                                 const engine::Scenario* scenario);

/// A task's score as a dict: {'task': kind, 'score': value or None, the task's
/// columns..., 'reason': why none}.
py::dict taskScoreDict(const engine::Task& task, const engine::TrackScore& score);

/// The pilot plug-in that `pilot` names ("FILE[:ARGS]" or an os.PathLike), as run()'s
/// pilot keyword loads one; null for None. Raises TypeError for anything else (a
/// callable too), PilotError with --pilot's words.
std::shared_ptr<const engine::PilotPlugin> pluginFrom(py::handle pilot);

/// Refuses, with PilotError, a plug-in of version 1 of the pilot interface under a
/// sensor profile that hides the truth from it: it was written for the truth.
void checkPilotSeesReadings(const engine::PilotPlugin* plugin, const engine::SensorSettings& sensors);

/// The conditions that a pilot written in Python finds on the Boat it is handed, by
/// the names of the plug-ins' state: wind_direction (rad), current_x, current_y (m/s).
inline constexpr const char* kPilotConditions[] = {"wind_direction", "current_x", "current_y"};

/// What a pilot written in Python reads of its sensors, kept on the Boat it is handed
/// as the bytes of this value under kPilotReadingsKey: the Boat's readings, sensors and
/// truth are made from them when the pilot reads them, so that a pilot that never
/// reads them costs one small object a tick.
struct PilotReadings {
  engine::SensorReadings readings;  ///< The sensors' readings, or the truth read at the tick's start
  bool sensors = false;             ///< A sensor profile is set
  bool truth = true;                ///< The Boat's motion, wind and conditions are the truth
};
inline constexpr const char* kPilotReadingsKey = "_readings";

/// Hands a pilot written in Python its sensors on the Boat `boat`, whose boat is `etat`:
/// `shown` kept under kPilotReadingsKey and, unless `shown.truth`, NaN in place of what
/// only the world knows: the boat's motion (x, y, theta, v, omega, phi, dphi), its
/// wind V, the forces fg and fv, and the conditions of kPilotConditions. The boat's
/// parameters, its target and its autopilot's fields stay. korvalen.run's pilots and
/// the window's (through korvalen.pilot_server) are handed their sensors by it.
void handReadings(py::handle boat, Voilier& etat, const PilotReadings& shown);

/// Where a field lies in a Voilier (bytes from its start).
std::size_t fieldOffset(const VoilierField& field);

/// The NumPy structured type of a Voilier record: every field under its name, at its
/// width and its place, so that an array of boats is seen without a copy.
py::dtype boatDtype();

}  // namespace korvalen_python

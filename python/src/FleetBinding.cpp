// korvalen.Fleet: many boats stepped by C++ threads, their state seen as NumPy arrays.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <variant>
#include <vector>

#include "engine/Fleet.h"
#include "engine/NumberText.h"
#include "engine/RunInputs.h"
#include "engine/RunTask.h"
#include "engine/Sensors.h"
#include "engine/TrackScore.h"
#include "python/src/Bindings.h"
#include "python/src/Numbers.h"
#include "python/src/Settings.h"
#include "python/src/SignalCheck.h"

namespace korvalen_python {

using engine::Fleet;

namespace {

// The Fleet type's docstring, handed to py::class_ in bindFleet. Its keywords, defaults and
// examples are plain text that the init below does not read.
const char* const kFleetDoc =
    R"(Fleet(n, wind=10.0, target=(100.0, 100.0), skip=0, jobs=None, duration=3600.0, repaints=10,
      scenario=None, pilot=None, wind_direction=None, wind_direction_shift=None,
      wind_speed_shift=None, current=None, seed=None, conditions=None, task=None,
      sensors=None, pilot_sees_truth=False, **sensor figures)

n boats sailed side by side by C++ worker threads, each as one run of a
korvalen-sim sweep sails its boat.

Boat k gives, tick for tick and bit for bit, what run k gives in

    korvalen-sim --sweep-wind W:W:1 --runs n --duration D --repaints-per-tick K --skip S

with W = wind, D = duration, K = repaints and S = skip, whatever jobs and n are
(and --scenario and --pilot with a scenario or a plug-in):
its random sequence starts after S + k * D * 10 * (K + 1) values, where that run
starts its own, and every tick is a run's tick: K repaints (each writes the wind
into V and draws one value), then the setpoints and Boat.evolution. The duration
only spaces the boats' sequences; the fleet sails for as long as it is stepped.

scenario (a scenario file) and pilot (a plug-in, "FILE[:ARGS]" or an os.PathLike)
are korvalen.run()'s: each boat goes through the scenario's changes by its own
ticks, and is steered by its own instance of the plug-in. Such a fleet steps with
its own pilot only (step() without setpoints or rates).

The conditions (wind_direction ... conditions) are korvalen.run()'s, and boat k
sails in them as run k of the same sweep does (with --seed and the other options of
the conditions): its shifts are run k's. `wind_direction` (deg) and `current` (m/s,
n x 2: towards east and north) give each boat's mean direction and current, as the
boat's next tick takes them; they are copies, and assigning an array (or one value
for all) to them sets the boats' own, within the options' ranges:

    fleet.wind_direction = [0, 90, 180]     # each boat's mean direction
    fleet.current = (0.15, 0)               # one current for every boat

A boat given a direction or a current sails in them from its next tick on, and
keeps them through reset(), as it keeps its wind. `wind_from` (read-only) is the
direction each boat's last tick sailed in, its shift included.

task is korvalen.run()'s (a task file's name, or a dict of its JSON object, its
points in metres), and every boat sails it as run k of a sweep with --task does:
it sets the target (leave target at its default), and a course moves each boat's
target to its next mark once the boat comes within the mark's radius, whoever
steers. `next_mark` gives the mark each boat steers for, and task_scores() each
boat's score so far, as Run.task_score scores a run that ends there; the fleet then
keeps each boat's track since it started (24 bytes a tick).

sensors, pilot_sees_truth and the sensor figures' keywords (gps_rate ...
heel_noise) are korvalen.run()'s, and boat k's sensors read as run k's of the same
sweep with --sensors do: their noise draws from seed and the boat's run, so that
boat k's track is run k's, bit for bit, with a plug-in steering from the readings
or the boat's own autopilot. reset(runs=...) starts a boat's sensors as its run's;
reset() without runs starts them anew as its last run's. `readings` (a copy) holds
each boat's last readings, of the boat at the end of its last tick: a structured
array with one record per boat, a field per sensor (gps_x, gps_y, compass, gyro,
speed, vane_angle, vane_speed, heel), each of value, time (s) and fresh;
fleet.readings["gps_x"]["value"] is every boat's GPS x. Without sensors every
reading is NaN and never fresh.

The state is seen without copies: `boats` is a structured array of every boat
(korvalen.BOAT_DTYPE), and each field of the boat is an attribute of the fleet
(fleet.x, fleet.theta, fleet.xd ...), a view of that field across the boats.
Writes into them reach the boats. `w1` and `w2` hold the last tick's setpoints,
`wind` the wind speed that each boat's repaints write, `ticks` the ticks since
each boat started.

jobs threads step the boats (by default one per processor available), the
calling thread among them; the GIL is released while they do. Stepping
allocates nothing.)";

// What a boat of a fleet holds: its run (bytes).
constexpr std::size_t kBytesPerBoat = sizeof(engine::Simulation);

// A fleet and the guard that keeps two threads from stepping it at once.
struct PyFleet {
  // Built from the size and the settings that Fleet's init reads. If constructing it throws
  // std::bad_alloc, the init turns that into a MemoryError.
  PyFleet(std::size_t n, const FleetSettings& settings) : fleet(n, settings) {}
  Fleet fleet;
  // True while a step runs with the GIL released. Another Python thread can run during that time,
  // so reset, the condition setters and task_scores refuse to act while it is set.
  std::atomic<bool> stepping{false};
};

// A view of n values of type T, `stride` bytes apart from `data`, that keeps `owner`
// alive. A view made read-only stays so: its base, the owner, offers NumPy no buffer,
// and NumPy refuses to set the flag back on a view whose memory it cannot vouch for.
template <class T>
py::array view(py::handle owner, void* data, std::size_t n, std::size_t stride, bool writeable = true) {
  // The array borrows `data` with `owner` as its base, so the Fleet object outlives every view of
  // it. The stride is in bytes, so one field of each record is viewed at the records' spacing.
  py::array array(py::dtype::of<T>(), {py::ssize_t(n)}, {py::ssize_t(stride)}, data, owner);
  // Clearing the write flag cannot be undone on such a view. ticks is the only view made this way.
  if (!writeable) array.attr("setflags")(py::arg("write") = false);
  return array;
}

// One value per boat, as T (float32 for setpoints, float64 for rates), from any
// array-like of numbers of that length. Numbers are integers and floats, as the boat's
// fields take them: text, bools, complex numbers and objects are refused, where a cast
// would turn "1" into 1 and drop an imaginary part.
template <class T>
py::array_t<T> perBoat(py::handle values, const char* name, std::size_t n) {
  // The same TypeError serves both refusals below.
  const auto refuse = [&] {
    return py::type_error(std::string(name) + ": expected an array of numbers, got " + shown(values));
  };
  // ensure gives an empty handle when the value cannot become an array. That reads as kind '?',
  // which is refused.
  const py::array given = py::array::ensure(values);
  const char kind = given ? given.dtype().kind() : '?';
  // Only signed, unsigned and float kinds pass. Bool ('b'), text, complex and object arrays are
  // refused before any cast.
  if (kind != 'i' && kind != 'u' && kind != 'f') throw refuse();
  // forcecast converts to T and c_style makes the data contiguous, copying where needed. The
  // caller then reads n values from data().
  auto array = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(given);
  if (!array) throw refuse();
  // A scalar is refused as well as a wrong length: with n = 3, [0.1, 0.2] fails with shape (2,).
  if (array.ndim() != 1 || std::size_t(array.shape(0)) != n)
    throw py::value_error(std::string(name) + ": expected " + std::to_string(n) +
                          " values, one per boat, got shape " + shown(py::getattr(array, "shape")));
  return array;
}

// Values of a condition for every boat: one value (or pair) for all, or one per boat,
// as n x width doubles.
py::array_t<double> conditionValues(py::handle values, const char* name, std::size_t n, std::size_t width) {
  // Takes the same kinds as perBoat, but a single value or a single pair is spread to every boat.
  const py::array given = py::array::ensure(values);
  const char kind = given ? given.dtype().kind() : '?';
  if (kind != 'i' && kind != 'u' && kind != 'f')
    throw py::type_error(std::string(name) + ": expected a number or an array of numbers, got " + shown(values));
  py::array_t<double, py::array::c_style | py::array::forcecast> array =
      py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(given);
  // For width 1, one value has shape () and one per boat has (n,); for width 2, a pair has (2,)
  // and one per boat has (n, 2). With n = 3, the current (0.15, 0) has shape (2,) and becomes
  // three rows of (0.15, 0).
  const py::tuple one = width == 1 ? py::make_tuple() : py::make_tuple(width);
  const py::tuple each = width == 1 ? py::make_tuple(n) : py::make_tuple(n, width);
  const py::object shape = py::getattr(array, "shape");
  if (!shape.equal(one) && !shape.equal(each))
    throw py::value_error(std::string(name) + ": expected " + (width == 1 ? "a value" : "(x, y)") +
                          " for all or one per boat, shape " + shown(each) + ", got shape " + shown(shape));
  // broadcast_to returns a read-only view with zero strides. copy() turns it into an array of its
  // own with real rows.
  py::array_t<double> out = py::module_::import("numpy").attr("broadcast_to")(array, each).attr("copy")();
  // Width 1 is reshaped to (n, 1), so callers read every condition as at(k, column).
  if (width == 1) out = out.attr("reshape")(py::make_tuple(n, 1));
  return out;
}

// A value of a condition checked against its input's range, with the options' words.
void checkCondition(const engine::RunInput& input, const char* name, double value) {
  // The range check and its message both come from the engine's run inputs, so the fleet refuses
  // what the matching option refuses, in the same words.
  const engine::ValueProblem problem = engine::checkValue(input, value);
  if (problem != engine::ValueProblem::kNone)
    throw py::value_error(std::string(name) + ": " + engine::problemText(input, problem, engine::shortest(value)));
}

// Wall time that a piece of a step aims at: Ctrl-C is looked for between pieces.
constexpr std::chrono::microseconds kPieceTime{2000};

// Runs sail(n) on the fleet with the GIL released until it has sailed `ticks` ticks;
// one thread at a time. The ticks go in pieces of about kPieceTime, the piece doubling
// from one tick while it takes less than half that and halving while it takes more than
// twice, so that Ctrl-C (or any signal whose Python handler raises) stops a long step
// between two pieces within a few milliseconds. Every boat has then sailed the same
// ticks (fleet.ticks), each as it would have in one step.
template <class Sail>
void stepOutsideTheLock(PyFleet& self, std::int64_t ticks, Sail&& sail) {
  // exchange sets the flag and returns its old value, so when two threads race, the second sees
  // true and is refused. The flag is set while the GIL is still held.
  if (self.stepping.exchange(true)) throw std::runtime_error("the fleet is being stepped by another thread");
  // Clears the flag on every way out of this function, including the throw below and any exception
  // from sail.
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag = false; }
  } release{self.stepping};
  bool stopped = false;
  {
    // The GIL is released only inside this block. It is taken back before error_already_set is
    // thrown, since that needs the GIL.
    py::gil_scoped_release unlocked;
    SignalCheck signals(false);
    // Pieces start at one tick and grow only while they run fast.
    std::int64_t piece = 1;
    for (std::int64_t done = 0; done < ticks && !stopped;) {
      // The last piece is cut to the ticks that remain: with ticks = 10, done = 8 and piece = 4, n
      // = 2.
      const std::int64_t n = std::min(piece, ticks - done);
      const auto start = std::chrono::steady_clock::now();
      sail(n);
      done += n;
      const auto took = std::chrono::steady_clock::now() - start;
      // A piece doubles while it takes under 1 ms, up to ticks, and halves while it takes over 4
      // ms, down to one tick. If a tick takes 0.1 ms, pieces go 1, 2, 4, 8, 16 ticks, then stay at
      // 16 (1.6 ms).
      if (took < kPieceTime / 2)
        piece = std::min(piece * 2, ticks);
      else if (took > kPieceTime * 2 && piece > 1)
        piece /= 2;
      // Signals are checked only while ticks remain, so a step whose last piece has finished never
      // becomes an error. With ticks = 0 the loop never runs and nothing sails.
      stopped = done < ticks && signals.interrupted();
    }
  }
  // error_already_set takes the Python error standing at this point, the one that ended the step.
  if (stopped) throw py::error_already_set();
}

}  // namespace

void bindFleet(py::module_& m) {
  py::class_<PyFleet> fleet(m, "Fleet", kFleetDoc);
  // Every argument is read and checked before the fleet is built, in the order the helpers below
  // depend on.
  fleet.def(py::init([](py::handle n, py::handle wind, py::handle target, py::handle skip, py::handle jobs,
                        py::handle duration, py::handle repaints, py::handle scenario, py::handle pilot,
                        py::handle windDirection, py::handle directionShift, py::handle speedShift,
                        py::handle current, py::handle seed, py::handle conditions, py::handle task,
                        py::handle sensors, py::handle pilotSeesTruth, const py::kwargs& figures) {
              // n runs from 1 to kMaxFleetSize.
              const auto size = std::size_t(whole(n, "n", 1, kMaxFleetSize));
              FleetSettings settings = readFleetSettings(wind, target, skip, jobs, duration, repaints);
              settings.conditions =
                  readConditions(windDirection, directionShift, speedShift, current, seed, conditions);
              settings.scenario = scenarioFrom(scenario);
              // taskInput needs the scenario read just above. It may replace the target that
              // readFleetSettings read with the task's start target.
              settings.task = taskInput(task, settings.targetX, settings.targetY, settings.scenario.get());
              settings.pilot = pluginFrom(pilot);
              settings.sensors = readSensors(sensors, pilotSeesTruth, figures, "Fleet");
              // This check needs both the pilot and the sensor settings, so it comes after both
              // are read.
              checkPilotSeesReadings(settings.pilot.get(), settings.sensors);
              try {
                // A failed allocation becomes a MemoryError that states the size asked for: 1000
                // boats of 4500 bytes each give 4500000 / 1000000 + 1 = 5 MB.
                return std::make_unique<PyFleet>(size, settings);
              } catch (const std::bad_alloc&) {
                const std::string message = "Fleet: " + std::to_string(size) + " boats (" +
                                            std::to_string(size * kBytesPerBoat / 1000000 + 1) +
                                            " MB) cannot be held in memory";
                // The message is set as a Python MemoryError and raised through error_already_set.
                PyErr_SetString(PyExc_MemoryError, message.c_str());
                throw py::error_already_set();
              }
            }),
            py::arg("n"), py::arg("wind") = inputDefault(engine::Input::kWind),
            py::arg("target") = inputDefault(engine::Input::kTargetX),
            py::arg("skip") = inputDefault(engine::Input::kSkip),
            py::arg("jobs") = inputDefault(engine::Input::kJobs),
            py::arg("duration") = inputDefault(engine::Input::kDuration),
            py::arg("repaints") = inputDefault(engine::Input::kRepaintsPerTick), py::arg("scenario") = py::none(),
            py::arg("pilot") = py::none(), py::arg("wind_direction") = py::none(),
            py::arg("wind_direction_shift") = py::none(), py::arg("wind_speed_shift") = py::none(),
            py::arg("current") = py::none(), py::arg("seed") = py::none(), py::arg("conditions") = py::none(),
            py::arg("task") = py::none(), py::arg("sensors") = py::none(), py::arg("pilot_sees_truth") = false);

  fleet.def("__len__", [](PyFleet& self) { return self.fleet.size(); });
  fleet.def_property_readonly(
      "jobs", [](PyFleet& self) { return self.fleet.jobs(); },
      "Threads that step the boats, the caller's included.");
  fleet.def_property_readonly(
      "draws_per_run", [](PyFleet& self) { return self.fleet.drawsPerRun(); },
      "Values of the random sequence that one run draws: duration x 10 x (repaints + 1).");

  fleet.def(
      "step",
      [](PyFleet& self, py::handle w1, py::handle w2, py::handle u1, py::handle u2, py::handle ticks) {
        // ticks may be 0 (no tick) or any count up to kMaxStepTicks.
        const auto count = whole(ticks, "ticks", 0, kMaxStepTicks);
        // Either value of a pair marks which kind of step is asked for, so a lone w1 is refused
        // below as half a pair rather than ignored.
        const bool setpoints = !w1.is_none() || !w2.is_none(), rates = !u1.is_none() || !u2.is_none();
        if (setpoints && rates)
          throw py::value_error("step: either setpoints (w1, w2) or rates (u1, u2), not both");
        // A fleet with a scenario or a plug-in takes no steering from outside.
        if ((setpoints || rates) && self.fleet.ownPilotOnly())
          throw py::value_error("step: a fleet with a scenario or a pilot plug-in steps with its own pilot, "
                                "without setpoints or rates");
        const std::size_t n = self.fleet.size();
        if (setpoints) {
          if (w1.is_none() || w2.is_none()) throw py::value_error("step: w1 and w2 go together");
          // Converted before the GIL is released. The arrays live until stepOutsideTheLock
          // returns, so their data() stays valid for every piece.
          const auto sail = perBoat<float>(w1, "w1", n), heading = perBoat<float>(w2, "w2", n);
          stepOutsideTheLock(
              self, count, [&](std::int64_t piece) { self.fleet.sail(sail.data(), heading.data(), piece); });
        } else if (rates) {
          if (u1.is_none() || u2.is_none()) throw py::value_error("step: u1 and u2 go together");
          // Rates stay double and setpoints float32, as Boat.evolutionWithRates and Boat.evolution
          // take them.
          const auto sail = perBoat<double>(u1, "u1", n), rudder = perBoat<double>(u2, "u2", n);
          stepOutsideTheLock(self, count, [&](std::int64_t piece) {
            self.fleet.sailWithRates(sail.data(), rudder.data(), piece);
          });
        } else {
          stepOutsideTheLock(self, count, [&](std::int64_t piece) { self.fleet.sail(piece); });
        }
      },
      py::arg("w1") = py::none(), py::arg("w2") = py::none(), py::arg("u1") = py::none(),
      py::arg("u2") = py::none(), py::arg("ticks") = 1,
      R"(Advances every boat by `ticks` ticks (default 1).

Without arguments each boat's own autopilot steers, as in the program: guidage,
consigneVoile, evolution. With w1 and w2, arrays of one sail-angle setpoint and
one heading setpoint per boat (rad, rounded to float32), the boats steer towards
them instead (Boat.evolution). With u1 and u2, arrays of one sail rate and one
rudder rate per boat (rad/s), those rates move the sail and the rudder in place
of the sail and rudder laws (Boat.evolutionWithRates); w1 and w2 then keep the
last setpoints. The values hold for every one of the ticks.

Ctrl-C stops a long step with KeyboardInterrupt within milliseconds, between two
ticks: every boat has then sailed the same ticks (fleet.ticks tells how many), as a
shorter step would have sailed them.)");

  fleet.def(
      "reset",
      [](PyFleet& self, py::handle boats, py::handle runs) {
        // Only checks the flag, without claiming it; the whole reset runs with the GIL held.
        if (self.stepping) throw std::runtime_error("the fleet is being stepped by another thread");
        Fleet& f = self.fleet;
        std::vector<std::size_t> which;
        if (boats.is_none()) {
          // When no boats are given, every boat is reset, in order.
          for (std::size_t k = 0; k < f.size(); ++k) which.push_back(k);
        } else {
          // Any array-like is flattened, and each index must lie in 0 .. n - 1. A repeated index
          // resets that boat again.
          for (py::handle k : py::iter(py::array::ensure(boats).attr("ravel")()))
            which.push_back(std::size_t(whole(k, "boats", 0, std::int64_t(f.size()) - 1)));
        }
        if (runs.is_none()) {
          // renew lets each boat's sequence go on from where it stood.
          for (std::size_t k : which) f.renew(k);
          return;
        }
        std::vector<std::uint64_t> runNumbers;
        const py::array runArray = py::array::ensure(runs).attr("ravel")();
        for (py::handle r : py::iter(runArray))
          runNumbers.push_back(std::uint64_t(whole(r, "runs", 0, std::numeric_limits<std::int64_t>::max())));
        // A single run number stands for every chosen boat: boats=[0, 2] with runs=5 starts both
        // boats as run 5.
        if (runNumbers.size() == 1) runNumbers.resize(which.size(), runNumbers[0]);
        if (runNumbers.size() != which.size())
          throw py::value_error("runs: expected " + std::to_string(which.size()) +
                                " run numbers, one per boat, got " + std::to_string(runNumbers.size()));
        // Run numbers pair with boat indices by position.
        for (std::size_t i = 0; i < which.size(); ++i) f.restart(which[i], runNumbers[i]);
      },
      py::arg("boats") = py::none(), py::arg("runs") = py::none(),
      R"(Puts new boats in place of the given ones (all by default), with the fleet's
wind and target.

Without runs, as the program's Start button does: each boat's random sequence
goes on where it stood. With runs (one number, or one per boat), boat boats[i]
starts its sequence as run runs[i] of the sweep starts its own.)");

  // The state, without copies.
  fleet.def_property_readonly(
      "boats",
      [](py::object self) {
        // A BOAT_DTYPE view with self as its base. Its stride comes from the fleet's storage, not
        // from the dtype's itemsize.
        Fleet& f = self.cast<PyFleet&>().fleet;
        return py::array(boatDtype(), {py::ssize_t(f.size())}, {py::ssize_t(f.boats().stride())},
                         f.boats().data(), self);
      },
      "Every boat, as a structured array of korvalen.BOAT_DTYPE (a view; writes reach the boats).");
  // One property per boat field, each a view at the field's offset inside every record, stepping
  // by the records' stride.
  for (const VoilierField& field : kVoilierFields) {
    const std::string doc =
        std::string(field.single ? "float32" : "float64") + " view of the boats' " + field.name;
    fleet.def_property_readonly(
        field.name,
        [field](py::object self) {
          Fleet& f = self.cast<PyFleet&>().fleet;
          // fieldOffset gives the same offset that boatDtype uses, so fleet.x and fleet.boats['x']
          // see the same bytes.
          char* data = reinterpret_cast<char*>(f.boats().data()) + fieldOffset(field);
          return field.single ? view<float>(self, data, f.size(), f.boats().stride())
                              : view<double>(self, data, f.size(), f.boats().stride());
        },
        doc.c_str());
  }
  fleet.def_property_readonly(
      "w1",
      [](py::object self) {
        Fleet& f = self.cast<PyFleet&>().fleet;
        // A writeable view of the setpoints that the fleet keeps.
        return view<float>(self, f.w1().data(), f.size(), f.w1().stride());
      },
      "Sail-angle setpoint of each boat's last tick (float32, rad).");
  fleet.def_property_readonly(
      "w2",
      [](py::object self) {
        Fleet& f = self.cast<PyFleet&>().fleet;
        return view<float>(self, f.w2().data(), f.size(), f.w2().stride());
      },
      "Heading setpoint of each boat's last tick (float32, rad).");
  fleet.def_property_readonly(
      "wind",
      [](py::object self) {
        Fleet& f = self.cast<PyFleet&>().fleet;
        return view<double>(self, f.wind().data(), f.size(), f.wind().stride());
      },
      "Wind speed that each boat's repaints write into V (m/s); writeable.");
  // The conditions of each boat: copies, and set by assignment (a boat's conditions
  // change through their own setters, which put the flow in place).
  fleet.def_property(
      "wind_direction",
      [](PyFleet& self) {
        Fleet& f = self.fleet;
        py::array_t<double> out(py::ssize_t(f.size()));
        // A fresh array filled from each boat's conditions, so writes into it never reach the
        // boats.
        for (std::size_t k = 0; k < f.size(); ++k) out.mutable_at(k) = f.run(k).conditions().meanDirection();
        return out;
      },
      [](PyFleet& self, py::handle values) {
        // Refused during a step, whose threads read the conditions.
        if (self.stepping) throw std::runtime_error("the fleet is being stepped by another thread");
        Fleet& f = self.fleet;
        const auto given = conditionValues(values, "wind_direction", f.size(), 1);
        const engine::RunInput& input = engine::runInput(engine::Input::kWindDirection);
        // Every value is checked before any is set, so one value out of range leaves every boat's
        // direction unchanged.
        for (std::size_t k = 0; k < f.size(); ++k) checkCondition(input, "wind_direction", given.at(k, 0));
        for (std::size_t k = 0; k < f.size(); ++k) f.run(k).conditions().setWindDirection(given.at(k, 0));
      },
      "Mean direction each boat's wind comes from (deg, clockwise from north): a copy; assign to set.");
  fleet.def_property(
      "current",
      [](PyFleet& self) {
        Fleet& f = self.fleet;
        // Columns are east then north, the order in which setCurrent takes them.
        py::array_t<double> out({py::ssize_t(f.size()), py::ssize_t(2)});
        for (std::size_t k = 0; k < f.size(); ++k) {
          out.mutable_at(k, 0) = f.run(k).conditions().currentX();
          out.mutable_at(k, 1) = f.run(k).conditions().currentY();
        }
        return out;
      },
      [](PyFleet& self, py::handle values) {
        if (self.stepping) throw std::runtime_error("the fleet is being stepped by another thread");
        Fleet& f = self.fleet;
        const auto given = conditionValues(values, "current", f.size(), 2);
        // Both components of every boat are checked before any boat changes.
        for (std::size_t k = 0; k < f.size(); ++k) {
          checkCondition(engine::runInput(engine::Input::kCurrentX), "current", given.at(k, 0));
          checkCondition(engine::runInput(engine::Input::kCurrentY), "current", given.at(k, 1));
        }
        for (std::size_t k = 0; k < f.size(); ++k) f.run(k).conditions().setCurrent(given.at(k, 0), given.at(k, 1));
      },
      "Current of each boat's water (m/s, n x 2: towards east, towards north): a copy; assign to set.");
  fleet.def_property_readonly(
      "wind_from",
      [](PyFleet& self) {
        Fleet& f = self.fleet;
        py::array_t<double> out(py::ssize_t(f.size()));
        // windDirection, unlike meanDirection above, includes the shift of the boat's last tick.
        for (std::size_t k = 0; k < f.size(); ++k) out.mutable_at(k) = f.run(k).conditions().windDirection();
        return out;
      },
      "Direction each boat's last tick sailed in (deg, clockwise from north), its shift included.");
  fleet.def_property_readonly(
      "readings",
      [](PyFleet& self) {
        Fleet& f = self.fleet;
        const std::size_t count = std::size(engine::kLogSensorColumns);
        // Three n by sensor-count scratch arrays gather values, times and freshness by boat and
        // sensor before the structured array is filled.
        py::array_t<double> values({py::ssize_t(f.size()), py::ssize_t(count)});
        py::array_t<double> times({py::ssize_t(f.size()), py::ssize_t(count)});
        py::array_t<bool> fresh({py::ssize_t(f.size()), py::ssize_t(count)});
        for (std::size_t k = 0; k < f.size(); ++k) {
          const engine::SensorReadings& r = f.run(k).sensors().readings();
          std::size_t i = 0;
          // The same sensor order that Boat.readings uses and kLogSensorColumns names.
          for (const engine::Reading* reading :
               {&r.gpsX, &r.gpsY, &r.compass, &r.gyro, &r.speed, &r.vaneAngle, &r.vaneSpeed, &r.heel}) {
            values.mutable_at(k, i) = reading->value;
            times.mutable_at(k, i) = reading->time;
            fresh.mutable_at(k, i) = reading->fresh;
            ++i;
          }
        }
        // One record per boat, a field per sensor of its value, time and freshness.
        const py::module_ numpy = py::module_::import("numpy");
        // Each sensor's field is itself a record of value (f8), time (f8) and fresh (bool), so
        // readings['gps_x']['value'] is a column of floats.
        py::list reading, fields;
        reading.append(py::make_tuple("value", "f8"));
        reading.append(py::make_tuple("time", "f8"));
        reading.append(py::make_tuple("fresh", "?"));
        for (const char* name : engine::kLogSensorColumns) fields.append(py::make_tuple(name, reading));
        // numpy.empty leaves the records unset; the loop below writes all three columns of every
        // sensor.
        py::object out = numpy.attr("empty")(f.size(), numpy.attr("dtype")(fields));
        for (std::size_t i = 0; i < count; ++i) {
          py::object field = out[py::str(engine::kLogSensorColumns[i])];
          // (slice(None), i) selects column i of a scratch array, the same as [:, i].
          const py::object column = py::make_tuple(py::slice(py::none(), py::none(), py::none()), i);
          field["value"] = values[column];
          field["time"] = times[column];
          field["fresh"] = fresh[column];
        }
        return out;
      },
      "Each boat's sensors' last readings, of the boat at the end of its last tick: a structured\n"
      "array, one record per boat, a field per sensor (gps_x ... heel) of value, time (s) and fresh.\n"
      "A copy; NaN and never fresh without sensors.");
  fleet.def_property_readonly(
      "ticks",
      [](py::object self) {
        Fleet& f = self.cast<PyFleet&>().fleet;
        // Made read-only through view's writeable flag.
        return view<std::int64_t>(self, f.ticks().data(), f.size(), f.ticks().stride(), false);
      },
      "Ticks of each boat since it was (re)started (read-only).");
  // The task: where each boat stands in it, and its score so far.
  fleet.def_property_readonly(
      "next_mark",
      [](PyFleet& self) {
        Fleet& f = self.fleet;
        py::array_t<std::int64_t> out(py::ssize_t(f.size()));
        // The number of marks a boat has reached is also the index of the mark it steers for.
        for (std::size_t k = 0; k < f.size(); ++k)
          out.mutable_at(k) = std::int64_t(f.run(k).taskProgress().marksReached());
        return out;
      },
      "With a course: the mark each boat steers for, counted from 0, which is the marks it has\n"
      "reached (the number of marks once it has reached them all, its target staying at the\n"
      "last); 0 for a task that is not a course, or none. A copy (int64).");
  fleet.def(
      "task_scores",
      [](PyFleet& self, py::handle heat) -> py::object {
        // Scoring reads every boat's track, so it is refused while a step moves the boats.
        if (self.stepping) throw std::runtime_error("the fleet is being stepped by another thread");
        const Fleet& f = self.fleet;
        const std::shared_ptr<const engine::RunTask>& task = f.settings().task;
        // Without a task, heat is not even read, and None comes back.
        if (!task) return py::none();
        const bool together = flag(heat, "heat");
        std::vector<engine::TrackScore> scores;
        if (together) {
          // The scores are computed with the GIL released; the dicts are made only after it is
          // taken back.
          py::gil_scoped_release unlocked;
          scores = f.heatScores();
        } else {
          py::gil_scoped_release unlocked;
          for (std::size_t k = 0; k < f.size(); ++k) scores.push_back(f.taskScore(k));
        }
        py::list out;
        // The task passed here is the fleet's own, the same one for every boat's score.
        for (const engine::TrackScore& score : scores) out.append(taskScoreDict(task->task, score));
        return out;
      },
      py::arg("heat") = false,
      R"(With a task: each boat's score of its track since it started, a list of dicts as
Run.task_score gives them ({'task': kind, 'score': value or None, the task's
columns..., 'reason': why none}); None without a task. Boat k's is run k's task
score of a sweep with the task, had the run ended at the boat's tick.

With heat=True the boats are one heat, as korvalen-sim score scores tracks given
together: an area's cells are shared among the boats that visited them (each boat
earns 1/rank of a cell by its first visit). Any other task scores each boat alone.)");
  fleet.def_property_readonly(
      "sequences",
      [](py::object self) {
        Fleet& f = self.cast<PyFleet&>().fleet;
        // A writeable view. Restoring it together with boats puts the fleet's random state back.
        return view<std::uint64_t>(self, f.sequences().data(), f.size(), f.sequences().stride());
      },
      "The state of each boat's random sequence (uint64); saved with `boats`, it brings a fleet back.");
}

}  // namespace korvalen_python

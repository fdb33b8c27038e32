// The C++ core of korvalen.env: one call per step, for one boat or for many.
#include <atomic>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/RunSettings.h"
#include "python/src/Bindings.h"
#include "python/src/Numbers.h"
#include "python/src/Settings.h"
#include "python/src/StationKeeping.h"

namespace korvalen_python {

namespace {

constexpr std::size_t kActionSize = StationKeeping::kActionSize;

struct PyStationKeeping {
  PyStationKeeping(std::size_t n, const FleetSettings& settings, std::int64_t ticksPerStep, bool autoreset,
                   bool observesWind, bool observesSensors)
      : env(n, settings, ticksPerStep, autoreset, observesWind, observesSensors) {}
  StationKeeping env;
  std::atomic<bool> stepping{false};
};

// The actions of n boats, as float32 values in rows of kActionSize.
py::array_t<float> actionsOf(py::handle actions, std::size_t n, bool single) {
  auto array = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(actions);
  if (!array) {
    PyErr_Clear();
    throw py::type_error("action: expected an array of numbers, got " + shown(actions));
  }
  const bool shaped = single ? (array.ndim() == 1 && array.shape(0) == py::ssize_t(kActionSize))
                             : (array.ndim() == 2 && array.shape(0) == py::ssize_t(n) &&
                                array.shape(1) == py::ssize_t(kActionSize));
  if (!shaped)
    throw py::value_error("action: expected shape " +
                          (single ? std::string("(2,)") : "(" + std::to_string(n) + ", 2)") +
                          " (w1, heading), got " + shown(py::getattr(array, "shape")));
  return array;
}

std::uint64_t runOf(py::handle run) {
  return std::uint64_t(whole(run, "seed", 0, std::numeric_limits<std::int64_t>::max()));
}

void refuseWhileStepping(const PyStationKeeping& self) {
  if (self.stepping) throw std::runtime_error("the environment is being stepped by another thread");
}

void refuseBeforeReset(const PyStationKeeping& self) {
  if (!self.env.started(0)) throw std::runtime_error("step: call reset() first: no episode has started");
}

// One value per boat from a sequence of size() values, each read by `read`.
template <class Read>
void perBoat(PyStationKeeping& self, py::handle values, const char* name, Read&& read) {
  const std::size_t n = self.env.size();
  const std::string expected =
      std::string(name) + ": expected one per environment (" + std::to_string(n) + ")";
  if (!PySequence_Check(values.ptr())) throw py::type_error(expected + ", got " + shown(values));
  if (std::size_t(py::len(values)) != n)
    throw py::value_error(expected + ", got " + std::to_string(py::len(values)));
  const auto sequence = py::reinterpret_borrow<py::sequence>(values);
  for (std::size_t k = 0; k < n; ++k) read(k, sequence[k]);
}

// Winds and targets for every boat, read and checked; empty: not given.
struct Conditions {
  std::vector<double> wind, x, y;
};

Conditions readConditions(PyStationKeeping& self, py::handle winds, py::handle targets) {
  const std::size_t n = self.env.size();
  Conditions read;
  if (!winds.is_none()) {
    read.wind.resize(n);
    perBoat(self, winds, "wind", [&](std::size_t k, py::handle w) { read.wind[k] = readWind(w); });
  }
  if (!targets.is_none()) {
    if (self.env.task()) throw py::value_error("target: cannot be given with task, which sets the target");
    read.x.resize(n);
    read.y.resize(n);
    perBoat(self, targets, "target",
            [&](std::size_t k, py::handle t) { readTarget(t, read.x[k], read.y[k]); });
  }
  return read;
}

void apply(PyStationKeeping& self, const Conditions& conditions) {
  for (std::size_t k = 0; k < conditions.wind.size(); ++k) self.env.setWind(k, conditions.wind[k]);
  for (std::size_t k = 0; k < conditions.x.size(); ++k)
    self.env.setTarget(k, conditions.x[k], conditions.y[k]);
}

// One step guarded against a second thread, with the GIL released for many boats.
template <class Step>
void stepGuarded(PyStationKeeping& self, bool release, Step&& step) {
  if (self.stepping.exchange(true))
    throw std::runtime_error("the environment is being stepped by another thread");
  struct Clear {
    std::atomic<bool>& flag;
    ~Clear() { flag = false; }
  } clear{self.stepping};
  if (!release) return step();
  py::gil_scoped_release unlocked;
  step();
}

// What the steps' and resets' info of one boat holds: the distance from the target
// (m), the time since the episode began (s) and the score within 20 m so far (m).
py::dict infoOf(double distance, double time, double score) {
  // The keys made once, and never freed: the interpreter may end before static objects.
  static const auto* const keys = new py::str[3]{"distance", "time", "score"};
  py::dict info;
  info[keys[0]] = py::float_(distance);
  info[keys[1]] = py::float_(time);
  info[keys[2]] = py::float_(score);
  return info;
}

}  // namespace

void bindStationKeeping(py::module_& m) {
  py::class_<PyStationKeeping> core(m, "_StationKeepingCore",
                                    "The C++ core of korvalen.env's environments (see there).");
  core.def(py::init([](py::handle n, py::handle wind, py::handle target, py::handle skip, py::handle jobs,
                       py::handle duration, py::handle stepDuration, py::handle repaints, bool autoreset,
                       py::handle windDirection, py::handle directionShift, py::handle speedShift,
                       py::handle current, py::handle seed, py::handle conditions, py::handle random,
                       py::handle task, py::handle sensors, py::handle observation) {
             const auto size = std::size_t(whole(n, "num_envs", 1, kMaxFleetSize));
             FleetSettings settings = readFleetSettings(wind, target, skip, jobs, duration, repaints);
             settings.task = taskInput(task, settings.targetX, settings.targetY, nullptr);
             settings.conditions =
                 readConditions(windDirection, directionShift, speedShift, current, seed, conditions);
             const bool drawn = flag(random, "random_conditions");
             settings.sensors = readSensors(sensors, py::bool_(false), py::kwargs(), "StationKeeping");
             // What the pilot observes: the boat's state, or the sensors' readings.
             const std::string mode = PyUnicode_Check(observation.ptr()) ? observation.cast<std::string>() : "";
             if (mode != "state" && mode != "sensors")
               throw py::value_error("observation: expected 'state' or 'sensors', got " + shown(observation));
             const std::int64_t ticksPerStep = readDuration(stepDuration, "step_duration");
             // An episode is whole steps: a last step cut short would be no step of the
             // action space, and one that overran would sail into the next run's gusts.
             if (settings.ticksPerRun % ticksPerStep != 0)
               throw py::value_error("duration: " + shown(duration) +
                                     " s is not a whole number of steps of " + "step_duration " +
                                     shown(stepDuration) + " s");
             auto core = std::make_unique<PyStationKeeping>(size, settings, ticksPerStep, autoreset,
                                                            settings.conditions.set() || drawn,
                                                            mode == "sensors");
             core->env.setRandomConditions(drawn);
             return core;
           }),
           py::arg("n"), py::arg("wind"), py::arg("target"), py::arg("skip"), py::arg("jobs"),
           py::arg("duration"), py::arg("step_duration"), py::arg("repaints"), py::arg("autoreset"),
           py::arg("wind_direction") = py::none(), py::arg("wind_direction_shift") = py::none(),
           py::arg("wind_speed_shift") = py::none(), py::arg("current") = py::none(), py::arg("seed") = py::none(),
           py::arg("conditions") = py::none(), py::arg("random_conditions") = false, py::arg("task") = py::none(),
           py::arg("sensors") = py::none(), py::arg("observation") = "state");

  core.def_property_readonly("size", [](PyStationKeeping& self) { return self.env.size(); });
  core.def_property_readonly("observation_size",
                             [](PyStationKeeping& self) { return self.env.observationSize(); });
  core.def_property_readonly("observes_wind", [](PyStationKeeping& self) { return self.env.observesWind(); });
  core.def_property_readonly("observes_sensors",
                             [](PyStationKeeping& self) { return self.env.observesSensors(); });
  core.def_property_readonly("has_task", [](PyStationKeeping& self) { return bool(self.env.task()); });
  core.def_property_readonly("ticks_per_step",
                             [](PyStationKeeping& self) { return self.env.ticksPerStep(); });
  // The boats and their ticks, seen without a copy and not written: an episode's course
  // is the core's alone. Each view's base is the core, which offers NumPy no buffer, so
  // that NumPy refuses to make the view (or any view of it) writeable again.
  core.def_property_readonly("fleet_ticks", [](py::object self) {
    Fleet& f = self.cast<PyStationKeeping&>().env.fleet();
    py::array ticks(py::dtype::of<std::int64_t>(), {py::ssize_t(f.size())}, {py::ssize_t(f.ticks().stride())}, f.ticks().data(),
                    self);
    ticks.attr("setflags")(py::arg("write") = false);
    return ticks;
  });
  core.def_property_readonly("boats", [](py::object self) {
    Fleet& f = self.cast<PyStationKeeping&>().env.fleet();
    py::array boats(boatDtype(), {py::ssize_t(f.size())}, {py::ssize_t(f.boats().stride())}, f.boats().data(),
                    self);
    boats.attr("setflags")(py::arg("write") = false);
    return boats;
  });

  // The episodes' conditions from each boat's next reset on: one wind and one target
  // per boat, or None to keep them; every value is checked before any is set.
  core.def("set_conditions", [](PyStationKeeping& self, py::handle winds, py::handle targets) {
    refuseWhileStepping(self);
    apply(self, readConditions(self, winds, targets));
  });
  core.def("set_start_radius", [](PyStationKeeping& self, py::handle radius) {
    refuseWhileStepping(self);
    // A start as far from the target as a target may be from the origin.
    self.env.setStartRadius(numberIn(radius, "random_start", 0, engine::kMaxTargetDistance, "0 to 100000 m"));
  });
  core.def("set_recording", [](PyStationKeeping& self, bool recording) {
    refuseWhileStepping(self);
    self.env.setRecording(recording);
  });
  core.def("conditions", [](PyStationKeeping& self) {
    py::list winds, targets;
    for (std::size_t k = 0; k < self.env.size(); ++k) {
      winds.append(self.env.wind(k));
      targets.append(py::make_tuple(self.env.targetX(k), self.env.targetY(k)));
    }
    return py::make_tuple(winds, targets);
  });

  // One boat: reset(seed or None, winds, targets) -> (observation, info); step(action)
  // -> the five values. A reset checks all it is given before it changes anything.
  core.def("reset_one", [](PyStationKeeping& self, py::handle seed, py::handle winds, py::handle targets) {
    refuseWhileStepping(self);
    const std::optional<std::uint64_t> run = seed.is_none() ? std::nullopt : std::optional(runOf(seed));
    apply(self, readConditions(self, winds, targets));
    py::array_t<float> observation(self.env.observationSize());
    if (run)
      self.env.reset(0, *run, observation.mutable_data());
    else
      self.env.resetNext(0, observation.mutable_data());
    return py::make_tuple(observation, infoOf(self.env.distance(0), 0.0, self.env.score(0)));
  });
  core.def("step_one", [](PyStationKeeping& self, py::handle action) {
    refuseBeforeReset(self);
    const auto actions = actionsOf(action, 1, true);
    py::array_t<float> observation(self.env.observationSize());
    double reward = 0, time = 0, score = 0, distance = 0;
    bool terminated = false, truncated = false;
    const StationKeeping::StepOutputs out{
        observation.mutable_data(), &reward, &terminated, &truncated, &time, &score, &distance};
    stepGuarded(self, false, [&] { self.env.step(actions.data(), out); });
    return py::make_tuple(observation, reward, terminated, truncated, infoOf(distance, time, score));
  });

  // Many boats: reset(seeds, winds, targets) -> observations; step(actions) -> six
  // arrays; info_all() -> the distances, times and scores as they stand.
  core.def("reset_all", [](PyStationKeeping& self, py::handle seed, py::handle winds, py::handle targets) {
    refuseWhileStepping(self);
    const std::size_t n = self.env.size();
    // Each boat's run: the seed's, or its next one.
    std::vector<std::optional<std::uint64_t>> runs(n);
    if (PyLong_Check(seed.ptr())) {
      const std::uint64_t first = runOf(seed);
      for (std::size_t k = 0; k < n; ++k) runs[k] = first + k;
    } else if (!seed.is_none()) {
      perBoat(self, seed, "seed", [&](std::size_t k, py::handle s) {
        if (!s.is_none()) runs[k] = runOf(s);
      });
    }
    apply(self, readConditions(self, winds, targets));
    py::array_t<float> observations({n, self.env.observationSize()});
    float* out = observations.mutable_data();
    for (std::size_t k = 0; k < n; ++k) {
      if (runs[k])
        self.env.reset(k, *runs[k], out + k * self.env.observationSize());
      else
        self.env.resetNext(k, out + k * self.env.observationSize());
    }
    return observations;
  });
  core.def("step_all", [](PyStationKeeping& self, py::handle action) {
    refuseBeforeReset(self);
    const std::size_t n = self.env.size();
    const auto actions = actionsOf(action, n, false);
    py::array_t<float> observations({n, self.env.observationSize()});
    py::array_t<double> rewards(n), times(n), scores(n), distances(n);
    py::array_t<bool> terminated(n), truncated(n);
    const StationKeeping::StepOutputs out{observations.mutable_data(), rewards.mutable_data(),
                                          terminated.mutable_data(),   truncated.mutable_data(),
                                          times.mutable_data(),        scores.mutable_data(),
                                          distances.mutable_data()};
    stepGuarded(self, true, [&] { self.env.step(actions.data(), out); });
    return py::make_tuple(observations, rewards, terminated, truncated, times, scores, distances);
  });
  core.def("info_all", [](PyStationKeeping& self) {
    const std::size_t n = self.env.size();
    py::array_t<double> distances(n), times(n), scores(n);
    for (std::size_t k = 0; k < n; ++k) {
      distances.mutable_data()[k] = self.env.distance(k);
      times.mutable_data()[k] = self.env.time(k);
      scores.mutable_data()[k] = self.env.score(k);
    }
    return py::make_tuple(distances, times, scores);
  });

  // Boat 0's episode so far as a korvalen-sim log (set_recording first).
  core.def("write_log", [](PyStationKeeping& self, const std::string& path) {
    refuseWhileStepping(self);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
      PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
      throw py::error_already_set();
    }
    const std::size_t ticks = self.env.writeLog(engine::streamSink(file));
    file.close();
    if (!file) {
      PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
      throw py::error_already_set();
    }
    return ticks;
  });

  // The state for pickling, and back into an environment made with the same settings.
  core.def("state", [](PyStationKeeping& self) {
    refuseWhileStepping(self);
    return py::bytes(self.env.state());
  });
  core.def("set_state", [](PyStationKeeping& self, const py::bytes& bytes) {
    refuseWhileStepping(self);
    try {
      self.env.setState(bytes);
    } catch (const std::invalid_argument& error) {
      throw py::value_error(std::string("state: ") + error.what());
    }
  });

  m.def(
      "_step_ticks", [](py::handle stepDuration) { return readDuration(stepDuration, "step_duration"); },
      "Ticks of 0.1 s in a step of the environment, as it rounds step_duration.");
}

}  // namespace korvalen_python

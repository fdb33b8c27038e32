// The C++ core of korvalen.env: one call per step, for one boat or for many.
#include <atomic>
#include <memory>
#include <string>

#include "python/src/Bindings.h"
#include "python/src/Numbers.h"
#include "python/src/Settings.h"
#include "python/src/StationKeeping.h"

namespace korvalen_python {

namespace {

constexpr std::size_t kObservationSize = StationKeeping::kObservationSize;
constexpr std::size_t kActionSize = StationKeeping::kActionSize;

struct PyStationKeeping {
  PyStationKeeping(std::size_t n, const FleetSettings& settings, std::int64_t ticksPerStep, bool autoreset)
      : env(n, settings, ticksPerStep, autoreset) {}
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
                          " (w1, w2), got " + shown(py::getattr(array, "shape")));
  return array;
}

std::uint64_t runOf(py::handle run) {
  return std::uint64_t(whole(run, "seed", 0, std::numeric_limits<std::int64_t>::max()));
}

void refuseWhileStepping(const PyStationKeeping& self) {
  if (self.stepping) throw std::runtime_error("the environment is being stepped by another thread");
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

}  // namespace

void bindStationKeeping(py::module_& m) {
  py::class_<PyStationKeeping> core(m, "_StationKeepingCore",
                                    "The C++ core of korvalen.env's environments (see there).");
  core.def(py::init([](py::handle n, py::handle wind, py::handle target, py::handle skip, py::handle jobs,
                       py::handle duration, py::handle stepDuration, py::handle repaints, bool autoreset) {
             const auto size = std::size_t(whole(n, "num_envs", 1, kMaxFleetSize));
             const FleetSettings settings = readFleetSettings(wind, target, skip, jobs, duration, repaints);
             const std::int64_t ticksPerStep = readDuration(stepDuration, "step_duration");
             return std::make_unique<PyStationKeeping>(size, settings, ticksPerStep, autoreset);
           }),
           py::arg("n"), py::arg("wind"), py::arg("target"), py::arg("skip"), py::arg("jobs"),
           py::arg("duration"), py::arg("step_duration"), py::arg("repaints"), py::arg("autoreset"));

  core.def_property_readonly("size", [](PyStationKeeping& self) { return self.env.size(); });
  core.def_property_readonly("fleet_ticks", [](py::object self) {
    Fleet& f = self.cast<PyStationKeeping&>().env.fleet();
    py::array ticks(py::dtype::of<std::int64_t>(), {py::ssize_t(f.size())}, {py::ssize_t(8)}, f.ticks(),
                    self);
    ticks.attr("setflags")(py::arg("write") = false);
    return ticks;
  });
  core.def_property_readonly("boats", [](py::object self) {
    Fleet& f = self.cast<PyStationKeeping&>().env.fleet();
    return py::array(boatDtype(), {py::ssize_t(f.size())}, {py::ssize_t(sizeof(Voilier))}, f.boats(), self);
  });

  // One boat: reset(seed or None) -> observation; step(action) -> the five values.
  core.def("reset_one", [](PyStationKeeping& self, py::handle seed) {
    refuseWhileStepping(self);
    py::array_t<float> observation(kObservationSize);
    if (seed.is_none())
      self.env.resetNext(0, observation.mutable_data());
    else
      self.env.reset(0, runOf(seed), observation.mutable_data());
    return observation;
  });
  core.def("step_one", [](PyStationKeeping& self, py::handle action) {
    const auto actions = actionsOf(action, 1, true);
    py::array_t<float> observation(kObservationSize);
    double reward = 0;
    bool terminated = false, truncated = false;
    stepGuarded(self, false, [&] {
      self.env.step(actions.data(), observation.mutable_data(), &reward, &terminated, &truncated);
    });
    return py::make_tuple(observation, reward, terminated, truncated, py::dict());
  });

  // Many boats: reset(seeds) -> observations; step(actions) -> four arrays.
  core.def("reset_all", [](PyStationKeeping& self, py::handle seed) {
    refuseWhileStepping(self);
    const std::size_t n = self.env.size();
    py::array_t<float> observations({n, kObservationSize});
    float* out = observations.mutable_data();
    if (seed.is_none()) {
      for (std::size_t k = 0; k < n; ++k) self.env.resetNext(k, out + k * kObservationSize);
    } else if (PyLong_Check(seed.ptr()) || PyIndex_Check(seed.ptr())) {
      const std::uint64_t first = runOf(seed);
      for (std::size_t k = 0; k < n; ++k) self.env.reset(k, first + k, out + k * kObservationSize);
    } else {
      const py::list seeds = py::list(py::reinterpret_borrow<py::object>(seed));
      if (seeds.size() != n)
        throw py::value_error("seed: expected " + std::to_string(n) + " seeds, one per environment, got " +
                              std::to_string(seeds.size()));
      for (std::size_t k = 0; k < n; ++k) {
        float* observation = out + k * kObservationSize;
        if (seeds[k].is_none())
          self.env.resetNext(k, observation);
        else
          self.env.reset(k, runOf(seeds[k]), observation);
      }
    }
    return observations;
  });
  core.def("step_all", [](PyStationKeeping& self, py::handle action) {
    const std::size_t n = self.env.size();
    const auto actions = actionsOf(action, n, false);
    py::array_t<float> observations({n, kObservationSize});
    py::array_t<double> rewards(n);
    py::array_t<bool> terminated(n), truncated(n);
    stepGuarded(self, true, [&] {
      self.env.step(actions.data(), observations.mutable_data(), rewards.mutable_data(),
                    terminated.mutable_data(), truncated.mutable_data());
    });
    return py::make_tuple(observations, rewards, terminated, truncated);
  });
}

}  // namespace korvalen_python

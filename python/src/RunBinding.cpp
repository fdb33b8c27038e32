// korvalen.run and korvalen.replay: whole runs of the engine, their log as NumPy
// columns, their scores, their summary and their CSV log.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "boat/VoilierFields.h"
#include "engine/AtomicFile.h"
#include "engine/CsvLog.h"
#include "engine/PilotPlugin.h"
#include "engine/QuotedText.h"
#include "engine/Recording.h"
#include "engine/Run.h"
#include "engine/RunSummary.h"
#include "engine/Scenario.h"
#include "engine/Simulation.h"
#include "python/src/Bindings.h"
#include "python/src/Numbers.h"
#include "python/src/Settings.h"

namespace korvalen_python {

namespace {

// The log's columns after tick and time: the state, the setpoints, the target.
constexpr std::size_t kLoggedColumns = kVoilierStateFieldCount + 2 + kVoilierTargetFieldCount;

const char* const kRunDoc = R"(A whole run: its log as NumPy columns, its scores and its summary.

Made by korvalen.run() and korvalen.replay(). `columns` names the log's columns in
the order of korvalen-sim --csv: tick, time, every field of the boat that a tick
changes, the setpoints w1 and w2, and the target xd, yd. Each is an attribute
(run.x, run.w1 ...) and an item (run["x"]): a read-only array with one value per
tick, at the field's width. to_csv(path) writes the log as korvalen-sim --csv
writes it, byte for byte; `summary` is the text korvalen-sim prints.)";

// Where the run's ticks go: one array per logged column, written tick by tick.
struct Log {
  std::vector<py::array> arrays;  // tick, time, then kLoggedColumns
  void* data[kLoggedColumns] = {};
};

// Memory for logs, kept when a log is freed for the runs that follow. A log is a few
// megabytes an hour; memory new to the process costs a page fault on every page at
// first write, which can take longer than the run itself, while memory that a log
// has used before is ready. Up to kKeptBytes of freed logs are kept. Called with the
// GIL held (a log's memory is freed with its last array), so that it needs no lock.
class LogMemory {
 public:
  static constexpr std::size_t kKeptBytes = std::size_t(64) << 20;

  /// A block of at least `bytes` bytes: a kept one not more than twice as large, or a
  /// new one.
  static std::pair<char*, std::size_t> take(std::size_t bytes) {
    auto& kept = blocks();
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (kept[i].second >= bytes && kept[i].second / 2 <= bytes) {
        const auto block = kept[i];
        kept.erase(kept.begin() + std::ptrdiff_t(i));
        keptBytes() -= block.second;
        return block;
      }
    }
    char* data = static_cast<char*>(std::malloc(bytes));
    if (!data) throw std::bad_alloc();
    return {data, bytes};
  }

  /// Gives a block back: kept while there is room, freed otherwise.
  static void give(char* data, std::size_t bytes) {
    if (keptBytes() + bytes > kKeptBytes) return std::free(data);
    blocks().push_back({data, bytes});
    keptBytes() += bytes;
  }

 private:
  // Never destroyed: logs may be freed as the interpreter ends.
  static std::vector<std::pair<char*, std::size_t>>& blocks() {
    static auto* kept = new std::vector<std::pair<char*, std::size_t>>();
    return *kept;
  }
  static std::size_t& keptBytes() {
    static std::size_t bytes = 0;
    return bytes;
  }
};

// The log's arrays for `ticks` ticks, read-only views into one block of LogMemory that
// the last of them gives back: tick and time made here, the rest filled by record().
// Needs the GIL.
Log makeLog(std::int64_t ticks) {
  // Where each column starts in the block, each on a cache line of its own.
  std::vector<std::pair<py::dtype, std::size_t>> columns;
  std::size_t bytes = 0;
  const auto place = [&](py::dtype type) {
    columns.push_back({type, bytes});
    bytes += (std::size_t(ticks) * std::size_t(type.itemsize()) + 63) / 64 * 64;
  };
  place(py::dtype::of<std::int64_t>());
  place(py::dtype::of<double>());
  const auto add = [&](const char*, auto member) {
    place(py::dtype::of<std::remove_reference_t<decltype(Voilier{}.*member)>>());
  };
  forEachVoilierStateField(add);
  add("w1", static_cast<float Voilier::*>(nullptr));
  add("w2", static_cast<float Voilier::*>(nullptr));
  forEachVoilierTargetField(add);

  // The block goes back to LogMemory with the last array that views it.
  struct Block {
    char* data;
    std::size_t size;
  };
  const auto [block, size] = LogMemory::take(std::max<std::size_t>(bytes, 1));
  const py::capsule keeper(new Block{block, size}, [](void* pointer) {
    const Block* taken = static_cast<Block*>(pointer);
    LogMemory::give(taken->data, taken->size);
    delete taken;
  });

  Log log;
  std::size_t column = 0;
  for (const auto& [type, offset] : columns) {
    py::array array(type, {py::ssize_t(ticks)}, {py::ssize_t(type.itemsize())}, block + offset, keeper);
    if (column >= 2) log.data[column - 2] = block + offset;
    ++column;
    log.arrays.push_back(array);
  }
  auto* tick = reinterpret_cast<std::int64_t*>(block + columns[0].second);
  auto* time = reinterpret_cast<double*>(block + columns[1].second);
  for (std::int64_t n = 1; n <= ticks; ++n) {
    tick[n - 1] = n;
    time[n - 1] = engine::tickTime(n);
  }
  for (py::array& array : log.arrays) array.attr("setflags")(py::arg("write") = false);
  return log;
}

// Row n (from 1) of the log: the boat at the end of tick n and its setpoints.
void record(Log& log, std::int64_t n, const Voilier& etat, float w1, float w2) {
  const std::size_t row = std::size_t(n - 1);
  std::size_t column = 0;
  forEachVoilierStateField([&](const char*, auto member) {
    using T = std::remove_cvref_t<decltype(etat.*member)>;
    static_cast<T*>(log.data[column++])[row] = etat.*member;
  });
  static_cast<float*>(log.data[column++])[row] = w1;
  static_cast<float*>(log.data[column++])[row] = w2;
  forEachVoilierTargetField(
      [&](const char*, auto member) { static_cast<double*>(log.data[column++])[row] = etat.*member; });
}

// The names of the log's columns, in order.
std::vector<std::string> columnNames() {
  std::vector<std::string> names = {"tick", "time"};
  forEachVoilierStateField([&](const char* name, auto) { names.push_back(name); });
  names.push_back("w1");
  names.push_back("w2");
  forEachVoilierTargetField([&](const char* name, auto) { names.push_back(name); });
  return names;
}

// A file name from a str or an os.PathLike.
std::string pathOf(py::handle path) { return py::str(py::module_::import("os").attr("fspath")(path)); }

// A run as Python holds it.
struct PyRun {
  engine::RunSummary summary;
  std::optional<Log> log;
  std::int64_t ticks = 0;
  std::string pilotLine;  ///< For a pilot written in Python: its line in the summary

  /// The summary as korvalen-sim prints it, with the Python pilot's line after the first.
  std::string text() const {
    std::string text = summary.text();
    if (!pilotLine.empty()) text.insert(text.find('\n') + 1, pilotLine + "\n");
    return text;
  }
};

// What stops a run: Ctrl-C (or any signal whose Python handler raises) in the
// interpreter, looked at between chunks of ticks.
engine::RunControl interpreterControl() {
  engine::RunControl control;
  control.stopRequested = [] {
    py::gil_scoped_acquire locked;
    return PyErr_CheckSignals() != 0;
  };
  return control;
}

// Runs `work` (which fills a summary) with the GIL released; a run stopped by a
// signal raises the exception its handler set (KeyboardInterrupt for Ctrl-C).
template <class Work>
engine::RunSummary runUnlocked(Work&& work) {
  std::optional<engine::RunSummary> summary;
  bool stopped = false;
  {
    py::gil_scoped_release unlocked;
    try {
      summary.emplace(work());
    } catch (const engine::RunStopped&) {
      stopped = true;
    }
  }
  if (stopped) throw py::error_already_set();
  return std::move(*summary);
}

// A pilot written in Python, as a run's tick drives it: pilot(boat, time) is called
// for every tick with the boat as the tick starts (a Boat of the pilot's own, which it
// may keep) and the time (s) since the run began, and answers Setpoints or Rates. The
// autopilot's own fields that it writes into the boat, cap, q and capd, go into the
// run's boat; what else it writes there is not taken.
class PythonPilot {
 public:
  explicit PythonPilot(py::object callable)
      : callable_(std::move(callable)),
        boat_(py::cast(Voilier())),
        view_(boat_.cast<Voilier*>()),
        setpoints_(py::module_::import("korvalen._korvalen").attr("Setpoints")),
        rates_(py::module_::import("korvalen._korvalen").attr("Rates")) {}

  /// One tick of `etat` (one draw of the random sequence), `last` being the tick
  /// before's setpoints. Returns the tick's setpoints: at the rate level, `last`.
  /// Raises what the pilot raises, and TypeError for an answer of no meaning.
  engine::Setpoints operator()(Voilier& etat, engine::Setpoints last) {
    *view_ = etat;
    const py::object answer = callable_(boat_, engine::tickTime(ticks_++));
    etat.cap = view_->cap;
    etat.q = view_->q;
    etat.capd = view_->capd;
    if (py::isinstance(answer, setpoints_)) {
      const py::tuple values = answer;
      const engine::Setpoints s{float(number(values[0], "w1")), float(number(values[1], "w2"))};
      etat.evolution(engine::dT, s.w1, s.w2);
      return s;
    }
    if (py::isinstance(answer, rates_)) {
      const py::tuple values = answer;
      etat.evolutionWithRates(engine::dT, number(values[0], "u1"), number(values[1], "u2"));
      return last;
    }
    throw py::type_error("pilot: expected korvalen.Setpoints(w1, w2) or korvalen.Rates(u1, u2), got " +
                         shown(answer));
  }

 private:
  py::object callable_;
  py::object boat_;  // the pilot's Boat
  Voilier* view_;    // the Voilier inside it
  py::object setpoints_, rates_;
  std::int64_t ticks_ = 0;
};

// A run steered by a pilot written in Python, which needs the interpreter at every
// tick: the GIL stays held, and Ctrl-C is looked for between chunks of ticks. The
// run is runSingle()'s, with the Python pilot's tick.
void runWithPythonPilot(PyRun& run, const engine::RunSettings& settings, py::object callable) {
  PythonPilot pilot(std::move(callable));
  engine::Setpoints last;
  engine::startRandomSequence(settings.skip);
  engine::simulateWith(
      settings, [&](Voilier& etat) { return last = pilot(etat, last); },
      [&](std::int64_t n, const Voilier& etat, float w1, float w2) {
        run.summary.add(n, etat, w1, w2);
        if (run.log) record(*run.log, n, etat, w1, w2);
      },
      [](std::int64_t) {
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      });
}

std::unique_ptr<PyRun> runWith(const engine::RunSettings& settings, bool logged, py::object pythonPilot) {
  auto run = std::make_unique<PyRun>(PyRun{engine::RunSummary(settings), std::nullopt, settings.ticks, ""});
  if (logged) run->log = makeLog(settings.ticks);
  if (!pythonPilot.is_none()) {
    const py::object name =
        py::getattr(pythonPilot, "__qualname__", py::type::of(pythonPilot).attr("__qualname__"));
    run->pilotLine = "pilot: " + py::str(name).cast<std::string>() + ", written in Python";
    runWithPythonPilot(*run, settings, pythonPilot);
    return run;
  }
  engine::RunSinks sinks;
  if (logged)
    sinks.onTick = [log = &*run->log](std::int64_t n, const Voilier& etat, float w1, float w2) {
      record(*log, n, etat, w1, w2);
    };
  const engine::RunControl control = interpreterControl();
  run->summary = runUnlocked([&] { return engine::runSingle(settings, sinks, control); });
  return run;
}

// A pilot plug-in, "FILE" or "FILE:ARGS" (or an os.PathLike, without arguments), as
// --pilot takes it. Raises PilotError with --pilot's words.
std::shared_ptr<const engine::PilotPlugin> loadPilot(py::handle pilot) {
  const std::string text = pathOf(pilot);
  if (text.empty()) throw engine::PilotError("pilot: missing file name");
  try {
    return engine::PilotPlugin::load(text);
  } catch (const engine::PilotError& error) {
    throw engine::PilotError(std::string("pilot: ") + error.what());
  }
}

// The OSError of a file that cannot be written: with the system's error number and
// the file's name where there is one, as Python's own functions raise it.
[[noreturn]] void failedToWrite(const engine::FileError& error, const std::string& path) {
  if (error.error() == 0) {
    PyErr_SetString(PyExc_OSError, error.what());
  } else {
    errno = error.error();
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
  }
  throw py::error_already_set();
}

// The log's rows, each made back into the boat it was taken from, through the
// engine's own writer, into `out`. Throws FileError when the file fails.
void writeRows(const Log& log, std::int64_t ticks, engine::AtomicFile& out) {
  engine::CsvWriter csv([&out](std::string_view bytes) { out.write(bytes.data(), bytes.size()); });
  Voilier etat;
  for (std::int64_t n = 1; n <= ticks; ++n) {
    const std::size_t row = std::size_t(n - 1);
    std::size_t column = 0;
    forEachVoilierStateField([&](const char*, auto member) {
      using T = std::remove_cvref_t<decltype(etat.*member)>;
      etat.*member = static_cast<const T*>(log.data[column++])[row];
    });
    const float w1 = static_cast<const float*>(log.data[column++])[row];
    const float w2 = static_cast<const float*>(log.data[column++])[row];
    forEachVoilierTargetField([&](const char*, auto member) {
      etat.*member = static_cast<const double*>(log.data[column++])[row];
    });
    csv.add(n, etat, w1, w2);
  }
  csv.finish();
}

// The log written as korvalen-sim --csv writes it, whole or not at all (the engine's
// AtomicFile), to `path`: a str, bytes or os.PathLike, as Python's own functions take
// a file's name. An output that would replace one of the run's inputs (its scenario,
// its pilot's library, its recording) is refused with a ValueError.
void writeCsv(const PyRun& run, py::handle path) {
  if (!run.log) throw py::value_error("to_csv: the run kept no log (run it with log=True)");
  const std::string file = py::bytes(py::module_::import("os").attr("fsencode")(path));
  for (const auto& [kind, input] : run.summary.inputFiles())
    if (engine::replacesInput(file, input))
      throw py::value_error("to_csv: " + engine::quoted(file) + " is the same file as the run's " + kind +
                            " " + engine::quoted(input) + ", an input");
  const Log& log = *run.log;
  std::optional<engine::FileError> failed;
  {
    py::gil_scoped_release unlocked;
    try {
      engine::AtomicFile out(file);
      writeRows(log, run.ticks, out);
      engine::commitAll({&out});
    } catch (const engine::FileError& error) {
      failed.emplace(error);
    }
  }
  if (failed) failedToWrite(*failed, file);
}

py::object scoreOf(const engine::StationKeepingScore& score) {
  py::object scoreType = py::module_::import("korvalen._korvalen").attr("Score");
  return scoreType(score.radius(), score.entryTick(), score.windowTicks(), score.mean());
}

}  // namespace

void bindRun(py::module_& m) {
  // A score as korvalen-sim computes it, as a small value type.
  py::module_ collections = py::module_::import("collections");
  py::object score = collections.attr("namedtuple")("Score", "radius entry_tick window_ticks mean");
  score.attr("__doc__") =
      "A station-keeping score: the mean distance from the target (m) over the window of\n"
      "window_ticks ticks (3000 when complete) after entry_tick, the first tick that ended\n"
      "within radius metres (0: never, and mean is nan).";
  score.attr("__module__") = "korvalen";
  m.attr("Score") = score;

  // The files' and the plug-ins' errors: ValueErrors of their own, with the command
  // line's messages.
  py::register_exception<engine::ScenarioError>(m, "ScenarioError", PyExc_ValueError).attr("__module__") =
      "korvalen";
  py::register_exception<engine::RecordingError>(m, "RecordingError", PyExc_ValueError).attr("__module__") =
      "korvalen";
  py::register_exception<engine::PilotError>(m, "PilotError", PyExc_ValueError).attr("__module__") =
      "korvalen";

  // What a pilot written in Python answers for a tick.
  py::object setpoints = collections.attr("namedtuple")("Setpoints", "w1 w2");
  setpoints.attr("__doc__") =
      "A pilot's answer at the setpoint level: the sail-angle setpoint w1 and the heading\n"
      "setpoint w2 (rad, rounded to float32), towards which Boat.evolution steps.";
  setpoints.attr("__module__") = "korvalen";
  m.attr("Setpoints") = setpoints;
  py::object rates = collections.attr("namedtuple")("Rates", "u1 u2");
  rates.attr("__doc__") =
      "A pilot's answer at the rate level: the sail rate u1 and the rudder rate u2 (rad/s),\n"
      "with which Boat.evolutionWithRates steps in place of the sail and rudder laws.";
  rates.attr("__module__") = "korvalen";
  m.attr("Rates") = rates;

  py::class_<PyRun> run(m, "Run", kRunDoc);
  const std::vector<std::string> names = columnNames();
  py::tuple columns(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) columns[i] = names[i];
  run.attr("columns") = columns;
  for (std::size_t i = 0; i < names.size(); ++i) {
    run.def_property_readonly(names[i].c_str(), [i](PyRun& self) -> py::object {
      if (!self.log) throw py::value_error("the run kept no log (run it with log=True)");
      return self.log->arrays[i];
    });
  }
  run.def("__getitem__", [names](PyRun& self, const std::string& name) -> py::object {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) {
        if (!self.log) throw py::value_error("the run kept no log (run it with log=True)");
        return self.log->arrays[i];
      }
    throw py::key_error(name);
  });
  run.def("__len__", [](PyRun& self) { return self.ticks; });
  run.def_property_readonly(
      "ticks", [](PyRun& self) { return self.ticks; }, "Ticks of the run.");
  run.def_property_readonly(
      "summary", [](PyRun& self) { return self.text(); },
      "The summary, as korvalen-sim prints it for the same run.");
  run.def_property_readonly("score_20m", [](PyRun& self) { return scoreOf(self.summary.score20); });
  run.def_property_readonly("score_15m", [](PyRun& self) { return scoreOf(self.summary.score15); });
  run.def_property_readonly(
      "phases",
      [](PyRun& self) {
        py::list phases;
        for (const auto& phase : self.summary.phases.phases())
          phases.append(py::make_tuple(phase.firstTick, phase.lastTick,
                                       py::make_tuple(phase.targetX, phase.targetY), scoreOf(phase.score)));
        return phases;
      },
      "With a scenario: (first tick, last tick, target, score within 20 m) of each phase.");
  run.def_property_readonly(
      "last_half_mean", [](PyRun& self) { return self.summary.lastHalfMean(); },
      "Mean distance from the target over the ticks after half of the run (m).");
  run.def_property_readonly(
      "last_half_max", [](PyRun& self) { return self.summary.lastHalfMax; },
      "Largest distance from the target over the ticks after half of the run (m).");
  const auto share = [](std::int64_t count, std::int64_t ticks) {
    return ticks > 0 ? double(count) / double(ticks) : 0.0;
  };
  run.def_property_readonly(
      "time_within_12m",
      [share](PyRun& self) { return share(self.summary.ticksWithin12, self.summary.ticks); },
      "Share of the ticks that ended within 12 m of the target (0 to 1).");
  run.def_property_readonly(
      "time_within_20m",
      [share](PyRun& self) { return share(self.summary.ticksWithin20, self.summary.ticks); },
      "Share of the ticks that ended within 20 m of the target (0 to 1).");
  run.def_property_readonly(
      "leg_changes", [](PyRun& self) { return self.summary.legChanges; },
      "Ticks at which the circuit's leg q changed.");
  run.def_property_readonly(
      "negative_speed",
      [share](PyRun& self) { return share(self.summary.ticksNegativeSpeed, self.summary.ticks); },
      "Share of the ticks that ended with v < 0.");
  run.def_property_readonly(
      "rudder_at_limit",
      [share](PyRun& self) { return share(self.summary.ticksRudderAtLimit, self.summary.ticks); },
      "Share of the ticks that ended with the rudder at one of its stops.");
  run.def_property_readonly(
      "first_non_finite_tick", [](PyRun& self) { return self.summary.firstNonFiniteTick; },
      "First tick after which a value was not finite; 0 when every value stayed finite.");
  run.def(
      "to_csv", [](const PyRun& self, py::handle path) { writeCsv(self, path); }, py::arg("path"),
      "Writes the log to `path` (str, bytes or path-like) as korvalen-sim --csv writes it, byte for\n"
      "byte, whole or not at all: an older file of that name stays as it was until the new one\n"
      "replaces it. Refuses, with ValueError, a file that the run read (its scenario, its pilot's\n"
      "library, its recording).");

  m.def(
      "run",
      [](py::handle duration, py::handle wind, py::handle target, py::handle repaints, py::handle skip,
         py::handle scenario, py::handle pilot, bool log) {
        engine::RunSettings settings;
        settings.ticks = readDuration(duration, "duration");
        settings.wind = readWind(wind);
        readTarget(target, settings.targetX, settings.targetY);
        settings.repaintsPerTick = int(whole(repaints, "repaints", 0, kMaxRepaintsPerTick));
        settings.skip = whole(skip, "skip", 0, kMaxSkip);
        if (!scenario.is_none()) {
          const std::string path = pathOf(scenario);
          if (path.empty()) throw py::value_error("scenario: missing file name");
          try {
            settings.scenario = std::make_shared<const engine::Scenario>(engine::readScenario(path));
          } catch (const engine::ScenarioError& error) {
            throw engine::ScenarioError(std::string("scenario: ") + error.what());
          }
        }
        // A callable is a pilot written in Python; a file name, a plug-in.
        py::object pythonPilot = py::none();
        if (PyCallable_Check(pilot.ptr()))
          pythonPilot = py::reinterpret_borrow<py::object>(pilot);
        else if (!pilot.is_none())
          settings.pilot = loadPilot(pilot);
        return runWith(settings, log, pythonPilot);
      },
      py::arg("duration") = 3600.0, py::arg("wind") = 10.0, py::arg("target") = py::make_tuple(100.0, 100.0),
      py::arg("repaints") = 10, py::arg("skip") = 0, py::arg("scenario") = py::none(),
      py::arg("pilot") = py::none(), py::arg("log") = true,
      R"(Runs the boat as korvalen-sim runs it, with the same options, and returns a Run.

duration (s, rounded to ticks of 0.1 s), wind (m/s), target (x, y) (m), repaints
(per tick) and skip (random values) are korvalen-sim's --duration, --wind,
--target, --repaints-per-tick and --skip, with their defaults and limits; scenario
is a scenario file (--scenario). The run starts this thread's random sequence at
skip. With log=False the run keeps its scores and summary but no columns.

pilot steers in place of the boat's own autopilot:
- "FILE" or "FILE:ARGS": a pilot plug-in, as korvalen-sim --pilot takes it;
- a callable pilot(boat, time), called at every tick with a Boat holding the boat as
  the tick starts and the time (s) since the run began (0 at the first tick). It
  answers korvalen.Setpoints(w1, w2), towards which Boat.evolution steps, or
  korvalen.Rates(u1, u2), with which Boat.evolutionWithRates steps (the log then shows
  the last setpoints). It may write the autopilot's own fields cap, q and capd into
  the boat, which the run's boat takes; nothing else it writes there is taken. What
  it raises ends the run and comes out of run().

The GIL is released while the boat sails, except with a pilot written in Python;
Ctrl-C stops the run with KeyboardInterrupt.)");

  m.def(
      "replay",
      [](py::handle recording, py::handle pilot, bool log) {
        const std::string path = pathOf(recording);
        if (path.empty()) throw py::value_error("recording: missing file name");
        std::shared_ptr<engine::Recording> read;
        try {
          read = std::make_shared<engine::Recording>(engine::readRecording(path));
        } catch (const engine::RecordingError& error) {
          throw engine::RecordingError(std::string("recording: ") + error.what());
        }
        // The recording's pilot plug-in, and no other.
        std::shared_ptr<const engine::PilotPlugin> plugin;
        if (!pilot.is_none()) plugin = loadPilot(pilot);
        try {
          engine::checkReplayPilot(*read, plugin.get());
        } catch (const engine::PilotError& error) {
          throw engine::PilotError(std::string(plugin ? "pilot: " : "recording: ") + error.what());
        }
        engine::RunSettings settings;
        settings.ticks = read->ticks;
        auto run =
            std::make_unique<PyRun>(PyRun{engine::RunSummary(settings), std::nullopt, read->ticks, ""});
        engine::RunSinks sinks;
        if (log) {
          run->log = makeLog(read->ticks);
          sinks.onTick = [log = &*run->log](std::int64_t n, const Voilier& etat, float w1, float w2) {
            record(*log, n, etat, w1, w2);
          };
        }
        const engine::RunControl control = interpreterControl();
        run->summary = runUnlocked([&] { return engine::runReplay(*read, plugin, sinks, control); });
        return run;
      },
      py::arg("recording"), py::arg("pilot") = py::none(), py::arg("log") = true,
      R"(Plays a recording of the window (korvalen --record FILE) tick for tick, as
korvalen-sim --replay does: the same boat, bit for bit. A recording made with a
pilot plug-in needs that plug-in, "FILE[:ARGS]" as it was made with. Returns a Run.)");
}

}  // namespace korvalen_python

// korvalen.run and korvalen.replay: whole runs of the engine, their log as NumPy
// columns, their scores, their summary and their CSV log.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boat/VoilierFields.h"
#include "engine/AtomicFile.h"
#include "engine/Conditions.h"
#include "engine/CsvLog.h"
#include "engine/NumberText.h"
#include "engine/PilotPlugin.h"
#include "engine/QuotedText.h"
#include "engine/Recording.h"
#include "engine/Run.h"
#include "engine/RunSummary.h"
#include "engine/RunTask.h"
#include "engine/Scenario.h"
#include "engine/Sensors.h"
#include "engine/Simulation.h"
#include "engine/Task.h"
#include "engine/TrackScore.h"
#include "python/src/Bindings.h"
#include "python/src/Numbers.h"
#include "python/src/RandomSequenceKept.h"
#include "python/src/Settings.h"
#include "python/src/SignalCheck.h"

namespace korvalen_python {

namespace {

// The log's columns after tick and time: the state, the setpoints, the target.
constexpr std::size_t kLoggedColumns = kVoilierStateFieldCount + 2 + kVoilierTargetFieldCount;

const char* const kRunDoc = R"(A whole run: its log as NumPy columns, its scores and its summary.

Made by korvalen.run() and korvalen.replay(). `columns` names the log's columns in
the order of korvalen-sim --csv: tick, time, every field of the boat that a tick
changes, the setpoints w1 and w2, and the target xd, yd, then the conditions'
columns in a run with conditions and the sensors' readings in a run with sensors.
Each is an attribute
(run.x, run.w1 ...) and an item (run["x"]): a read-only array with one value per
tick, at the field's width. to_csv(path) writes the log as korvalen-sim --csv
writes it, byte for byte; `summary` is the text korvalen-sim prints.)";

// Where the run's ticks go: one array per logged column, written tick by tick.
struct Log {
  std::vector<py::array> arrays;  // tick, time, kLoggedColumns, the conditions' and the readings' if any
  void* data[kLoggedColumns] = {};
  double* conditions[std::size(engine::kLogConditionColumns)] = {};  // null: none logged
  double* readings[std::size(engine::kLogSensorColumns)] = {};       // null: none logged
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

// Raises MemoryError for a log of `ticks` ticks (`bytes` bytes) that cannot be held:
// what could not be held, and what to do, from `caller` ("run", "replay").
[[noreturn]] void logTooLarge(const char* caller, std::int64_t ticks, std::size_t bytes) {
  const double megabytes = double(bytes) / 1e6;
  const std::string size =
      megabytes < 1000 ? engine::fixed(megabytes, 0) + " MB" : engine::fixed(megabytes / 1000, 1) + " GB";
  const std::string message = std::string(caller) + ": the log of " + std::to_string(ticks) + " ticks (" +
                              size + ") cannot be held in memory; with log=False the " + caller +
                              " keeps its scores and summary without the columns" +
                              (std::string(caller) == "run" ? ", or make it shorter" : "");
  PyErr_SetString(PyExc_MemoryError, message.c_str());
  throw py::error_already_set();
}

// The memory of this machine (bytes); 0 when it cannot be told.
std::size_t physicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
  return pages > 0 && pageSize > 0 ? std::size_t(pages) * std::size_t(pageSize) : 0;
}

// The log's arrays for `ticks` ticks, read-only views into one block of LogMemory that
// the last of them gives back: tick and time made here, the rest filled by record().
// A log larger than the machine's memory, or than the process may have, raises
// MemoryError naming `caller`. Needs the GIL.
Log makeLog(std::int64_t ticks, const char* caller, bool conditions = false, bool sensors = false) {
  // Where each column starts in the block, each on a cache line of its own.
  std::vector<std::pair<py::dtype, std::size_t>> columns;
  std::size_t bytes = 0;
  const auto place = [&](py::dtype type) {
    columns.push_back({type, bytes});
    bytes += (std::size_t(ticks) * std::size_t(type.itemsize()) + 63) / 64 * 64;
  };
  place(py::dtype::of<std::int64_t>());
  place(py::dtype::of<double>());
  engine::forEachLogField([&](const char*, auto member) {
    if constexpr (std::is_same_v<decltype(member), engine::LogSetpoint>)
      place(py::dtype::of<float>());
    else
      place(py::dtype::of<std::remove_reference_t<decltype(Voilier{}.*member)>>());
  });
  if (conditions)
    for (std::size_t i = 0; i < std::size(engine::kLogConditionColumns); ++i) place(py::dtype::of<double>());
  if (sensors)
    for (std::size_t i = 0; i < std::size(engine::kLogSensorColumns); ++i) place(py::dtype::of<double>());

  // The block goes back to LogMemory with the last array that views it.
  struct Block {
    char* data;
    std::size_t size;
  };
  // A log larger than the machine would be paged out, or the process ended, as it fills.
  const std::size_t memory = physicalMemory();
  if (memory > 0 && bytes > memory) logTooLarge(caller, ticks, bytes);
  std::pair<char*, std::size_t> taken;
  try {
    taken = LogMemory::take(std::max<std::size_t>(bytes, 1));
  } catch (const std::bad_alloc&) {
    logTooLarge(caller, ticks, bytes);
  }
  const auto [block, size] = taken;
  const py::capsule keeper(new Block{block, size}, [](void* pointer) {
    const Block* taken = static_cast<Block*>(pointer);
    LogMemory::give(taken->data, taken->size);
    delete taken;
  });

  Log log;
  std::size_t column = 0;
  for (const auto& [type, offset] : columns) {
    py::array array(type, {py::ssize_t(ticks)}, {py::ssize_t(type.itemsize())}, block + offset, keeper);
    const std::size_t conditionEnd = 2 + kLoggedColumns + (conditions ? std::size(log.conditions) : 0);
    if (column >= conditionEnd)
      log.readings[column - conditionEnd] = reinterpret_cast<double*>(block + offset);
    else if (column >= 2 + kLoggedColumns)
      log.conditions[column - 2 - kLoggedColumns] = reinterpret_cast<double*>(block + offset);
    else if (column >= 2)
      log.data[column - 2] = block + offset;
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
  engine::forEachLogField([&](const char*, auto member) {
    if constexpr (std::is_same_v<decltype(member), engine::LogSetpoint>) {
      static_cast<float*>(log.data[column++])[row] = member.index == 0 ? w1 : w2;
    } else {
      using T = std::remove_cvref_t<decltype(etat.*member)>;
      static_cast<T*>(log.data[column++])[row] = etat.*member;
    }
  });
}

// The conditions of tick n (from 1), in a log that keeps them.
void recordConditions(Log& log, std::int64_t n, const engine::Conditions& conditions) {
  const std::size_t row = std::size_t(n - 1);
  log.conditions[0][row] = conditions.windDirection();
  log.conditions[1][row] = conditions.currentX();
  log.conditions[2][row] = conditions.currentY();
}

// The readings of the boat at the end of tick n (from 1), in a log that keeps them.
void recordReadings(Log& log, std::int64_t n, const engine::SensorReadings& readings) {
  const std::size_t row = std::size_t(n - 1);
  std::size_t column = 0;
  for (const engine::Reading* reading : {&readings.gpsX, &readings.gpsY, &readings.compass, &readings.gyro,
                                         &readings.speed, &readings.vaneAngle, &readings.vaneSpeed, &readings.heel})
    log.readings[column++][row] = reading->value;
}

// The names of the log's columns, in order: with `conditions` the conditions' after the
// boat's, with `sensors` the readings' last; all of them by default.
std::vector<std::string> columnNames(bool conditions = true, bool sensors = true) {
  std::vector<std::string> names = {engine::kLogTickColumn, engine::kLogTimeColumn};
  engine::forEachLogField([&](const char* name, auto) { names.push_back(name); });
  if (conditions)
    for (const char* name : engine::kLogConditionColumns) names.push_back(name);
  if (sensors)
    for (const char* name : engine::kLogSensorColumns) names.push_back(name);
  return names;
}

// Whether a run with these settings sails with conditions, and logs them: as
// engine::Conditions tells it.
bool sailsWithConditions(const engine::RunSettings& settings) {
  return settings.conditions.set() || (settings.scenario && settings.scenario->changesConditions());
}

// A run as Python holds it.
struct PyRun {
  engine::RunSummary summary;
  std::optional<Log> log;
  std::int64_t ticks = 0;
  std::string pilotLine;  ///< For a pilot written in Python: its line in the summary
  bool conditions = false;  ///< Whether the run sailed with conditions (and its log holds them)
  bool sensors = false;     ///< Whether the run sailed with sensors (and its log holds their readings)

  /// The summary as korvalen-sim prints it, with the Python pilot's line after the first.
  std::string text() const {
    std::string text = summary.text();
    if (!pilotLine.empty()) text.insert(text.find('\n') + 1, pilotLine + "\n");
    return text;
  }
};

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

// Where the ticks of a run with the GIL released go: into its log, if it keeps one;
// after each, the look for Ctrl-C (or any signal whose Python handler raises), which
// stops the run between two ticks, however long a tick takes.
engine::RunSinks sinksOf(PyRun& run, SignalCheck& signals) {
  engine::RunSinks sinks;
  sinks.onTick = [log = run.log ? &*run.log : nullptr, &signals](std::int64_t n, const Voilier& etat,
                                                                 float w1, float w2) {
    if (log) record(*log, n, etat, w1, w2);
    if (signals.interrupted()) [[unlikely]]
      throw engine::RunStopped();
  };
  if (run.log && run.log->conditions[0])
    sinks.onConditions = [log = &*run.log](std::int64_t n, const engine::Conditions& conditions) {
      recordConditions(*log, n, conditions);
    };
  if (run.log && run.log->readings[0])
    sinks.onReadings = [log = &*run.log](std::int64_t n, const engine::SensorReadings& readings) {
      recordReadings(*log, n, readings);
    };
  return sinks;
}

// A pilot written in Python, adapted to the run's tick (engine::AdaptedPilot): it
// answers, the engine's tick takes the answer. pilot(boat, time) is called for every tick with a new Boat holding the boat as the tick starts (the pilot's own,
// which it may keep: a pilot that keeps past ticks' boats keeps each as it was) and the
// time (s) since the run began, and answers Setpoints or Rates. The autopilot's own
// fields that it writes into the boat, cap, q and capd, go into the run's boat; what
// else it writes there is not taken.
//
// The run draws from a sequence of its own; what the pilot draws from this thread's
// (a look-ahead with Boat.evolution, korvalen.random) is undone when it returns.
class PythonPilot {
 public:
  explicit PythonPilot(py::object callable)
      : callable_(std::move(callable)),
        setpoints_(py::module_::import("korvalen._korvalen").attr("Setpoints")),
        rates_(py::module_::import("korvalen._korvalen").attr("Rates")) {}

  /// The pilot's answer for the run's tick n, from `etat` as the tick starts. Raises
  /// what the pilot raises, with a note of the tick, and TypeError or ValueError naming
  /// the tick for an answer of no meaning.
  /// The Boat also holds the tick's conditions (`flow`, null: none) by the names of
  /// kPilotConditions.
  /// With `sensors` active, the Boat holds their readings and, unless they give the
  /// pilot the truth, NaN in place of the truth, as a plug-in's state does.
  engine::PilotAnswer operator()(const Voilier& etat, std::int64_t n, const Flow* flow,
                                 const engine::Sensors& sensors) {
    const RandomSequenceKept threadsSequence;
    return ask(etat, n, flow, sensors);
  }

 private:
  // Calls the pilot for tick n and reads its answer. Every Python object of the call but
  // the Boat is gone when it returns, so that no Python code (a finaliser) runs after
  // this thread's random sequence is back to where it stood.
  engine::PilotAnswer ask(const Voilier& etat, std::int64_t n, const Flow* flowGiven,
                          const engine::Sensors& sensors) {
    const Flow flow = flowGiven ? *flowGiven : Flow{};
    const double time = engine::tickTime(n - 1);
    const auto where = [&] {
      return "tick " + std::to_string(n) + " (time " + engine::shortest(time) + " s)";
    };
    // The last tick's Boat when nothing but this pilot holds it any more (nobody can then
    // tell it from a new one, and it costs no allocation), else a new one.
    if (!boat_ || Py_REFCNT(boat_.ptr()) > 1) {
      boat_ = py::cast(etat, py::return_value_policy::copy);
      view_ = boat_.cast<Voilier*>();
    } else {
      *view_ = etat;
    }
    const double conditions[] = {flow.windFrom, flow.currentX, flow.currentY};
    for (std::size_t i = 0; i < std::size(kPilotConditions); ++i) boat_.attr(kPilotConditions[i]) = conditions[i];
    showReadings(etat, time, flowGiven, sensors);
    py::object answer;
    try {
      answer = callable_(boat_, time);
    } catch (py::error_already_set& error) {
      // The pilot's own exception, its type and message unchanged, with a note of when.
      if (error.matches(PyExc_Exception) && py::hasattr(error.value(), "add_note"))
        error.value().attr("add_note")("raised by the pilot of korvalen.run() at " + where());
      throw;
    }
    engine::PilotAnswer command;
    command.cap = view_->cap;
    command.q = view_->q;
    command.capd = view_->capd;
    try {
      if (py::isinstance(answer, setpoints_)) {
        const py::tuple values = answer;
        command.setpoints.w1 = float(number(values[0], "w1"));
        command.setpoints.w2 = float(number(values[1], "w2"));
      } else if (py::isinstance(answer, rates_)) {
        const py::tuple values = answer;
        command.rates = true;
        command.u1 = number(values[0], "u1");
        command.u2 = number(values[1], "u2");
      } else {
        throw py::type_error("expected korvalen.Setpoints(w1, w2) or korvalen.Rates(u1, u2), got " +
                             shown(answer));
      }
    } catch (const py::type_error& error) {
      throw py::type_error("pilot, " + where() + ": " + error.what());
    } catch (const py::value_error& error) {
      throw py::value_error("pilot, " + where() + ": " + error.what());
    }
    return command;
  }

  // The Boat's sensors, truth and readings: the sensors' readings, or without sensors
  // the truth read at the tick's start, new at every tick; under sensors that hide the
  // truth, NaN in its place.
  void showReadings(const Voilier& etat, double time, const Flow* flow, const engine::Sensors& sensors) {
    PilotReadings shown{};
    shown.sensors = sensors.active();
    shown.truth = !sensors.active() || sensors.pilotSeesTruth();
    shown.readings = sensors.active() ? sensors.readings() : engine::truthReadings(etat, flow, time);
    handReadings(boat_, *view_, shown);
  }

  py::object callable_;
  py::object setpoints_, rates_;
  py::object boat_;          // the Boat handed to the pilot at the last tick
  Voilier* view_ = nullptr;  // the Voilier inside it
};

// A run steered by a pilot written in Python, which needs the interpreter at every
// tick: the GIL stays held. The run is runSingle()'s, with the Python pilot's tick.
void runWithPythonPilot(PyRun& run, const engine::RunSettings& settings, py::object callable) {
  auto pilot = std::make_shared<PythonPilot>(std::move(callable));
  SignalCheck signals(true);
  // The pilot is asked after the tick's shifts are drawn: the flow it is given is the tick's.
  engine::Simulation simulation(settings, engine::AdaptedPilot{[pilot, &simulation](const Voilier& etat, std::int64_t n) {
                                  return (*pilot)(etat, n, simulation.conditions().flow(), simulation.sensors());
                                }});
  simulation.run(
      settings.ticks,
      [&](std::int64_t n, const Voilier& etat, float w1, float w2) {
        run.summary.add(n, etat, w1, w2);
        if (run.log) record(*run.log, n, etat, w1, w2);
        if (run.log && run.log->conditions[0]) recordConditions(*run.log, n, simulation.conditions());
        if (run.log && run.log->readings[0]) recordReadings(*run.log, n, simulation.sensors().readings());
        if (signals.interrupted()) [[unlikely]]
          throw py::error_already_set();
      },
      [](std::int64_t) {});
}

std::unique_ptr<PyRun> runWith(const engine::RunSettings& settings, bool logged, py::object pythonPilot) {
  auto run = std::make_unique<PyRun>(PyRun{engine::RunSummary(settings), std::nullopt, settings.ticks, ""});
  run->conditions = sailsWithConditions(settings);
  run->sensors = settings.sensors.set();
  if (logged) run->log = makeLog(settings.ticks, "run", run->conditions, run->sensors);
  if (!pythonPilot.is_none()) {
    const py::object name =
        py::getattr(pythonPilot, "__qualname__", py::type::of(pythonPilot).attr("__qualname__"));
    run->pilotLine = "pilot: " + py::str(name).cast<std::string>() + ", written in Python";
    runWithPythonPilot(*run, settings, pythonPilot);
    return run;
  }
  SignalCheck signals(false);
  const engine::RunSinks sinks = sinksOf(*run, signals);
  run->summary = runUnlocked([&] { return engine::runSingle(settings, sinks); });
  return run;
}

// Raises TypeError for a pilot that is neither a plug-in's name nor, where `orCallable`
// (run(), not replay()), a callable.
void checkPilotType(py::handle pilot, bool orCallable) {
  if (PyUnicode_Check(pilot.ptr()) || PyBytes_Check(pilot.ptr()) ||
      py::hasattr(py::type::of(pilot), "__fspath__") || (orCallable && PyCallable_Check(pilot.ptr())))
    return;
  throw py::type_error(std::string("pilot: expected a plug-in, \"FILE[:ARGS]\" or an os.PathLike") +
                       (orCallable ? ", or a callable pilot(boat, time)" : "") + ", got " + shown(pilot));
}

// A pilot plug-in: a str (or bytes) "FILE" or "FILE:ARGS", as --pilot takes it, or an
// os.PathLike naming the file alone, without arguments. Raises PilotError with --pilot's
// words.
std::shared_ptr<const engine::PilotPlugin> loadPilot(py::handle pilot) {
  const bool text = PyUnicode_Check(pilot.ptr()) || PyBytes_Check(pilot.ptr());
  const std::string file = pathOf(pilot, "pilot");
  if (file.empty()) throw engine::PilotError("pilot: missing file name");
  // The loader ends the file's name at its first ':', which would cut a path-like's.
  if (!text && file.find(':') != std::string::npos)
    throw engine::PilotError("pilot: " + shown(pilot) +
                             " holds a ':', which a plug-in's file name cannot hold (the ':' starts its "
                             "arguments); name the file by a path without ':', a link to it");
  try {
    return engine::PilotPlugin::load(file);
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
  const bool conditions = log.conditions[0] != nullptr, sensors = log.readings[0] != nullptr;
  engine::CsvWriter csv([&out](std::string_view bytes) { out.write(bytes.data(), bytes.size()); }, conditions,
                        sensors);
  engine::SensorReadings readings;
  Voilier etat;
  for (std::int64_t n = 1; n <= ticks; ++n) {
    const std::size_t row = std::size_t(n - 1);
    std::size_t column = 0;
    float setpoints[2] = {};
    engine::forEachLogField([&](const char*, auto member) {
      if constexpr (std::is_same_v<decltype(member), engine::LogSetpoint>) {
        setpoints[member.index] = static_cast<const float*>(log.data[column++])[row];
      } else {
        using T = std::remove_cvref_t<decltype(etat.*member)>;
        etat.*member = static_cast<const T*>(log.data[column++])[row];
      }
    });
    if (sensors) {
      std::size_t column = 0;
      for (engine::Reading* reading : {&readings.gpsX, &readings.gpsY, &readings.compass, &readings.gyro,
                                       &readings.speed, &readings.vaneAngle, &readings.vaneSpeed, &readings.heel})
        reading->value = log.readings[column++][row];
      const double values[] = {conditions ? log.conditions[0][row] : 0, conditions ? log.conditions[1][row] : 0,
                               conditions ? log.conditions[2][row] : 0};
      csv.add(n, etat, setpoints[0], setpoints[1], conditions ? values : nullptr, readings);
    } else if (conditions)
      csv.add(n, etat, setpoints[0], setpoints[1], log.conditions[0][row], log.conditions[1][row],
              log.conditions[2][row]);
    else
      csv.add(n, etat, setpoints[0], setpoints[1]);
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

// A file name from a str, bytes or an os.PathLike, as Python's own functions take them
// (os.fspath): a str in the file system's encoding, bytes as they are. Raises TypeError
// naming `name` for anything else, and ValueError for a name that holds a null byte.
std::string pathOf(py::handle path, const char* name) {
  const auto fileName = py::reinterpret_steal<py::object>(PyOS_FSPath(path.ptr()));
  if (!fileName) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
    PyErr_Clear();
    throw py::type_error(std::string(name) + ": expected a file name (str, bytes or os.PathLike), got " +
                         shown(path));
  }
  const py::bytes encoded = PyBytes_Check(fileName.ptr())
                                ? py::reinterpret_borrow<py::bytes>(fileName)
                                : py::reinterpret_steal<py::bytes>(PyUnicode_EncodeFSDefault(fileName.ptr()));
  if (!encoded) throw py::error_already_set();
  std::string text = encoded;
  if (text.find('\0') != std::string::npos) throw py::value_error(std::string(name) + ": embedded null byte");
  return text;
}

std::shared_ptr<const engine::Scenario> scenarioFrom(py::handle scenario) {
  if (scenario.is_none()) return nullptr;
  const std::string path = pathOf(scenario, "scenario");
  if (path.empty()) throw py::value_error("scenario: missing file name");
  try {
    return std::make_shared<const engine::Scenario>(engine::readScenario(path));
  } catch (const engine::ScenarioError& error) {
    throw engine::ScenarioError(std::string("scenario: ") + error.what());
  }
}

std::shared_ptr<const engine::RunTask> taskFrom(py::handle task) {
  if (task.is_none()) return nullptr;
  auto read = std::make_shared<engine::RunTask>();
  try {
    if (PyDict_Check(task.ptr())) {
      // A dict is the task file's object: its JSON text, read as the file's.
      read->name = "the task given as a dict";
      read->fromFile = false;
      const std::string text = py::module_::import("json").attr("dumps")(task).cast<std::string>();
      read->task = engine::parseTask(text, read->name);
    } else {
      read->name = pathOf(task, "task");
      if (read->name.empty()) throw py::value_error("task: missing file name");
      read->task = engine::readTask(read->name);
    }
  } catch (const engine::TaskError& error) {
    throw engine::TaskError(std::string("task: ") + error.what());
  }
  return read;
}

std::shared_ptr<const engine::RunTask> taskInput(py::handle task, double& targetX, double& targetY,
                                                 const engine::Scenario* scenario) {
  auto read = taskFrom(task);
  if (!read) return nullptr;
  // The task sets the target, and a course moves it: as --task, it takes neither a
  // target nor a scenario that moves it.
  if (targetX != engine::RunSettings{}.targetX || targetY != engine::RunSettings{}.targetY)
    throw py::value_error("target: cannot be given with task, which sets the target");
  if (scenario)
    for (const engine::ScenarioChange& change : scenario->changes)
      if (change.setsTargetX || change.setsTargetY)
        throw py::value_error("scenario: moves the target, and task sets it");
  engine::RunSettings settings;
  engine::setRunTask(settings, std::move(read));
  targetX = settings.targetX;
  targetY = settings.targetY;
  return settings.task;
}

py::dict taskScoreDict(const engine::Task& task, const engine::TrackScore& score) {
  const auto value = [](const std::optional<double>& v) -> py::object {
    return v ? py::object(py::float_(*v)) : py::object(py::none());
  };
  py::dict out;
  out["task"] = engine::taskKind(task);
  out["score"] = value(score.score);
  const std::vector<engine::ScoreColumn> columns = engine::scoreColumns(task);
  for (std::size_t i = 0; i < columns.size() && i < score.values.size(); ++i)
    out[py::str(columns[i].name)] = value(score.values[i]);
  out["reason"] = score.reason;
  return out;
}

void checkPilotSeesReadings(const engine::PilotPlugin* plugin, const engine::SensorSettings& sensors) {
  if (plugin && plugin->version() == 1 && sensors.set() && !sensors.pilotSeesTruth)
    throw engine::PilotError("pilot: pilot " + engine::quoted(plugin->identity().name()) +
                             " speaks version 1 of the pilot interface, written for the truth: it cannot steer "
                             "from the readings of sensors " +
                             engine::quoted(sensors.profile) + " (give pilot_sees_truth=True to hand it the truth)");
}

std::shared_ptr<const engine::PilotPlugin> pluginFrom(py::handle pilot) {
  if (pilot.is_none()) return nullptr;
  checkPilotType(pilot, false);
  return loadPilot(pilot);
}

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
  py::register_exception<engine::TaskError>(m, "TaskError", PyExc_ValueError).attr("__module__") = "korvalen";
  py::register_exception<engine::ConditionSetError>(m, "ConditionSetError", PyExc_ValueError)
      .attr("__module__") = "korvalen";
  py::register_exception<engine::SensorProfileError>(m, "SensorProfileError", PyExc_ValueError)
      .attr("__module__") = "korvalen";

  // What a pilot written in Python reads of its sensors.
  py::object reading = collections.attr("namedtuple")("Reading", "value time fresh");
  reading.attr("__doc__") =
      "One sensor's reading: its value, the time it was taken (s; for the GPS, the time of the\n"
      "boat it measured, before its lag) and whether it is new this tick. NaN value and time\n"
      "before the sensor's first reading.";
  reading.attr("__module__") = "korvalen";
  m.attr("Reading") = reading;
  std::string readingNames;
  for (const char* name : engine::kLogSensorColumns) readingNames += std::string(readingNames.empty() ? "" : " ") + name;
  py::object readings = collections.attr("namedtuple")("Readings", readingNames);
  readings.attr("__doc__") =
      "The sensors' readings a pilot is given, each a korvalen.Reading: gps_x, gps_y (m), compass\n"
      "(rad, as theta counts it), gyro (rad/s), speed (m/s), vane_angle (rad, the apparent wind\n"
      "from the bow, positive to port), vane_speed (m/s) and heel (rad).";
  readings.attr("__module__") = "korvalen";
  m.attr("Readings") = readings;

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
  run.def_property_readonly(
      "columns",
      [](PyRun& self) {
        // The conditions' columns are the log's only in a run with conditions, the
        // readings' only in a run with sensors.
        const std::vector<std::string> names = columnNames(self.conditions, self.sensors);
        py::tuple columns(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) columns[i] = names[i];
        return columns;
      },
      "The names of the log's columns, in order.");
  // The array of the column `name` in the run's log; -1 when its log has no such column.
  const auto columnIndex = [](const PyRun& self, const std::string& name) -> std::ptrdiff_t {
    const std::vector<std::string> names = columnNames(self.conditions, self.sensors);
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return std::ptrdiff_t(i);
    return -1;
  };
  const std::size_t sensorStart = names.size() - std::size(engine::kLogSensorColumns);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const char* lacking = i >= sensorStart ? "sensors" : "conditions";
    run.def_property_readonly(names[i].c_str(),
                              [columnIndex, lacking, name = names[i]](PyRun& self) -> py::object {
                                if (!self.log) throw py::value_error("the run kept no log (run it with log=True)");
                                const std::ptrdiff_t at = columnIndex(self, name);
                                if (at < 0)
                                  throw py::value_error(std::string("the run sailed without ") + lacking +
                                                        ", and its log has no column " + name);
                                return self.log->arrays[std::size_t(at)];
                              });
  }
  run.def("__getitem__", [columnIndex](PyRun& self, py::handle key) -> py::object {
    if (!PyUnicode_Check(key.ptr()))
      throw py::type_error("column: expected a column's name (str), got " + shown(key));
    const auto name = key.cast<std::string>();
    const std::ptrdiff_t at = columnIndex(self, name);
    if (at < 0) throw py::key_error(name);
    if (!self.log) throw py::value_error("the run kept no log (run it with log=True)");
    return self.log->arrays[std::size_t(at)];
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
  run.def_property_readonly(
      "task_score",
      [](PyRun& self) -> py::object {
        if (!self.summary.settings.task) return py::none();
        return taskScoreDict(self.summary.settings.task->task, self.summary.taskScore());
      },
      "With a task: its score of the run's track, as korvalen-sim score gives it for the run's\n"
      "log: {'task': kind, 'score': value or None, the task's columns..., 'reason': why none}.\n"
      "None without a task.");
  run.def(
      "to_csv", [](const PyRun& self, py::handle path) { writeCsv(self, path); }, py::arg("path"),
      "Writes the log to `path` (str, bytes or path-like) as korvalen-sim --csv writes it, byte for\n"
      "byte, whole or not at all: an older file of that name stays as it was until the new one\n"
      "replaces it. Refuses, with ValueError, a file that the run read (its scenario, its pilot's\n"
      "library, its recording).");

  m.def(
      "run",
      [](py::handle duration, py::handle wind, py::handle target, py::handle repaints, py::handle skip,
         py::handle scenario, py::handle pilot, py::handle log, py::handle task, py::handle windDirection,
         py::handle directionShift, py::handle speedShift, py::handle current, py::handle seed,
         py::handle conditions, py::handle sensors, py::handle pilotSeesTruth, const py::kwargs& figures) {
        const bool logged = flag(log, "log");
        engine::RunSettings settings;
        settings.conditions = readConditions(windDirection, directionShift, speedShift, current, seed, conditions);
        settings.sensors = readSensors(sensors, pilotSeesTruth, figures, "run");
        settings.ticks = readDuration(duration, "duration");
        settings.wind = readWind(wind);
        readTarget(target, settings.targetX, settings.targetY);
        settings.repaintsPerTick = readRepaints(repaints);
        settings.skip = readSkip(skip);
        settings.scenario = scenarioFrom(scenario);
        settings.task = taskInput(task, settings.targetX, settings.targetY, settings.scenario.get());
        // A callable is a pilot written in Python; a file name, a plug-in.
        py::object pythonPilot = py::none();
        if (PyCallable_Check(pilot.ptr()))
          pythonPilot = py::reinterpret_borrow<py::object>(pilot);
        else if (!pilot.is_none()) {
          checkPilotType(pilot, true);
          settings.pilot = loadPilot(pilot);
          checkPilotSeesReadings(settings.pilot.get(), settings.sensors);
        }
        // The run draws from a sequence of its own: the caller's goes on where it stood.
        return runWith(settings, logged, pythonPilot);
      },
      py::arg("duration") = inputDefault(engine::Input::kDuration),
      py::arg("wind") = inputDefault(engine::Input::kWind),
      py::arg("target") = inputDefault(engine::Input::kTargetX),
      py::arg("repaints") = inputDefault(engine::Input::kRepaintsPerTick),
      py::arg("skip") = inputDefault(engine::Input::kSkip), py::arg("scenario") = py::none(),
      py::arg("pilot") = py::none(), py::arg("log") = true, py::arg("task") = py::none(),
      py::arg("wind_direction") = py::none(), py::arg("wind_direction_shift") = py::none(),
      py::arg("wind_speed_shift") = py::none(), py::arg("current") = py::none(), py::arg("seed") = py::none(),
      py::arg("conditions") = py::none(), py::arg("sensors") = py::none(),
      py::arg("pilot_sees_truth") = false,
      R"(Runs the boat as korvalen-sim runs it, with the same options, and returns a Run.

duration (s, rounded to ticks of 0.1 s), wind (m/s), target (x, y) (m), repaints
(per tick) and skip (random values) are korvalen-sim's --duration, --wind,
--target, --repaints-per-tick and --skip, with their defaults and limits; scenario
is a scenario file (--scenario), a str, bytes or an os.PathLike. With log=False the
run keeps its scores and summary but no columns; a log too large for the memory
raises MemoryError.

task is a task, as korvalen-sim --task takes it: a task file's name, or a dict of
the file's JSON object ({"task": "course", "marks": [{"x": 100, "y": 100}, ...]}),
its points in metres. It sets the target (leave target at its default) and, for a
course, moves it to the next mark once the boat comes within its radius;
Run.task_score gives the task's score of the run. A bad task raises TaskError.

The run draws from a random sequence of its own, started at skip: this thread's
sequence (korvalen.random) is left where it stood.

The conditions (docs/conditions.md) are korvalen-sim's options of the same names:
wind_direction (deg, where the wind comes from, clockwise from north),
wind_direction_shift (sigma_deg, tau_s), wind_speed_shift (sigma, tau_s),
current (x, y) (m/s towards east and north), seed (of the shifts' own random
numbers) and conditions (a condition set's file name). None, their default, leaves
a condition at the set's value, or at korvalen.inputs' default without a set: the
set is read first and the other keywords override it. With any condition set (or a
scenario that changes one), the log has three more columns, wind_direction,
current_x and current_y, as korvalen-sim --csv writes them; run.columns names them.
A bad condition set raises ConditionSetError.

sensors puts sensors between the boat and its pilot (docs/sensors.md), as
korvalen-sim --sensors does: "ideal" (none, the default), "typical", "poor" or a
profile's file. The figures' keywords override the profile's, as the options of the
same names do: gps_rate (Hz), gps_noise (m), gps_lag (s), gps_glitch (p, size_m),
compass_noise (deg), compass_bias (deg), gyro_noise (deg/s), speed_noise (m/s),
vane_noise (deg), anemometer_noise (m/s) and heel_noise (deg). Their noise draws
from seed. With sensors, the log ends with the readings' columns gps_x, gps_y,
compass, gyro, speed, vane_angle, vane_speed and heel, and the summary names the
profile. Under a profile the pilot is given the readings and not the truth, unless
pilot_sees_truth=True (--pilot-sees-truth). A bad profile raises SensorProfileError.

pilot steers in place of the boat's own autopilot:
- "FILE" or "FILE:ARGS" (str or bytes): a pilot plug-in, as korvalen-sim --pilot
  takes it; an os.PathLike (pathlib.Path) names the file alone, without arguments;
- a callable pilot(boat, time), called at every tick with a new Boat holding the boat
  as the tick starts (its own: it may keep it) and the time (s) since the run began
  (0 at the first tick). The Boat also holds the tick's conditions, as a plug-in's
  state gives them: boat.wind_direction (rad, where the wind comes from, clockwise
  from north, shifts included), boat.current_x and boat.current_y (m/s), and the
  sensors' readings: boat.readings, a korvalen.Readings of gps_x, gps_y, compass,
  gyro, speed, vane_angle, vane_speed and heel, each a korvalen.Reading(value, time,
  fresh) (without sensors, the truth, fresh at every tick). boat.sensors tells whether
  a profile is set, boat.truth whether the boat's motion, V, fg, fv and the
  conditions are the truth: under a profile they are NaN unless pilot_sees_truth. It answers korvalen.Setpoints(w1, w2), towards which
  Boat.evolution steps, or korvalen.Rates(u1, u2), with which Boat.evolutionWithRates
  steps (the log then shows the last setpoints). It may write the autopilot's own
  fields cap, q and capd into the boat, which the run's boat takes; nothing else it
  writes there is taken. What it draws from the random sequence (a look-ahead with
  Boat.evolution on a copy, a run of its own) is undone when it returns: the run's
  gusts stay the run's. What it raises ends the run and comes out of run(), with a
  note of the tick.

The GIL is released while the boat sails, except with a pilot written in Python;
Ctrl-C stops the run with KeyboardInterrupt between two ticks.)");

  m.def(
      "replay",
      [](py::handle recording, py::handle pilot, py::handle log) {
        const bool logged = flag(log, "log");
        if (!pilot.is_none()) checkPilotType(pilot, false);
        const std::string path = pathOf(recording, "recording");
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
        if (logged) run->log = makeLog(read->ticks, "replay");
        // The replay draws from a sequence of its own: the caller's goes on where it stood.
        SignalCheck signals(false);
        const engine::RunSinks sinks = sinksOf(*run, signals);
        run->summary = runUnlocked([&] { return engine::runReplay(*read, plugin, sinks); });
        return run;
      },
      py::arg("recording"), py::arg("pilot") = py::none(), py::arg("log") = true,
      R"(Plays a recording of the window (korvalen --record FILE) tick for tick, as
korvalen-sim --replay does: the same boat, bit for bit. A recording made with a
pilot plug-in needs that plug-in, "FILE[:ARGS]" as it was made with. Returns a Run.
The replay draws from a random sequence of its own: this thread's is left where it
stood. Ctrl-C stops it with KeyboardInterrupt between two ticks.)");
}

}  // namespace korvalen_python

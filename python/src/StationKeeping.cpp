#include "python/src/StationKeeping.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include "engine/Conditions.h"
#include "engine/Sensors.h"
#include "engine/Simulation.h"

namespace korvalen_python {

namespace {

// The first bytes of a state, with its layout's version.
constexpr char kStateMagic[8] = {'K', 'S', 'K', 'S', 'T', 'A', 'T', '1'};

// The random start's draws: SplitMix64, seeded by the run's number. A sequence of its
// own, so that the boat's sequence (the gusts) is the run's with or without it.
std::uint64_t splitMix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
  z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
  return z ^ (z >> 31);
}

// A draw from [0, 1), with the 53 bits a double holds.
double uniform(std::uint64_t& state) { return double(splitMix(state) >> 11) * 0x1.0p-53; }

// Arrays of plain values appended to a state's bytes, and read back in the same order.
class StateWriter {
 public:
  template <class T>
  void put(const T* data, std::size_t count) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (count > 0) bytes.append(reinterpret_cast<const char*>(data), count * sizeof(T));
  }
  // A field of the fleet's runs, boat after boat, as an array of them.
  template <class T>
  void put(engine::RunField<T> field, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) put(&field[k], 1);
  }
  std::string bytes;
};

class StateReader {
 public:
  explicit StateReader(const std::string& bytes) : bytes_(bytes) {}
  template <class T>
  void get(T* data, std::size_t count) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (bytes_.size() - used_ < count * sizeof(T)) throw std::invalid_argument("the state is cut short");
    if (count == 0) return;  // an empty vector's data() may be null, which memcpy must not see
    std::memcpy(static_cast<void*>(data), bytes_.data() + used_, count * sizeof(T));
    used_ += count * sizeof(T);
  }
  template <class T>
  void get(engine::RunField<T> field, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) get(&field[k], 1);
  }
  bool finished() const { return used_ == bytes_.size(); }

 private:
  const std::string& bytes_;
  std::size_t used_ = 0;
};

}  // namespace

// One step over the boats: what stepChunk() needs.
struct StationKeeping::Loop {
  StationKeeping* env;
  const float* actions;
  const StepOutputs* out;
};

StationKeeping::StationKeeping(std::size_t boats, const FleetSettings& settings, std::int64_t ticksPerStep,
                               bool autoreset, bool observesWind, bool observesSensors)
    : fleet_(boats, settings),
      ticksPerStep_(ticksPerStep),
      autoreset_(autoreset),
      observesWind_(observesWind),
      observesSensors_(observesSensors),
      nextRun_(boats),
      ended_(boats),
      started_(boats),
      wind_(boats, settings.wind),
      targetX_(boats, settings.targetX),
      targetY_(boats, settings.targetY),
      scores_(boats, engine::StationKeepingScore(engine::kScoreRadiusWide)),
      task_(settings.task) {
  for (std::size_t k = 0; k < boats; ++k) nextRun_[k] = k;
  if (task_) {
    area_ = std::get_if<engine::AreaScanningTask>(&task_->task.what);
    if (area_) cells_.resize(boats);
    const auto* station = std::get_if<engine::StationKeepingTask>(&task_->task.what);
    boxRule_ = station && station->rule == engine::StationRule::SailBotBox;
    if (boxRule_) boxEntry_.resize(boats);
  }
}

namespace {

// SailBot's five minutes in the box, in ticks.
constexpr std::int64_t kStationWindowTicks =
    std::int64_t(engine::kStationWindow / engine::kMicrosecondsPerSecond * std::int64_t(engine::kTicksPerSecond));

// Whether the boat is in SailBot's box around its target (its edge in).
bool inBox(const Voilier& etat) {
  return std::fabs(double(etat.x) - etat.xd) <= engine::kSailBotBoxHalfSide &&
         std::fabs(double(etat.y) - etat.yd) <= engine::kSailBotBoxHalfSide;
}

}  // namespace

double StationKeeping::reward(std::size_t k, const engine::PlanePoint& mark, double markDistance,
                              std::size_t marksBefore, std::size_t newCells) {
  if (!task_) return -distance(k);
  const Voilier& etat = fleet_.boats()[k];
  if (area_) return double(newCells);
  if (std::holds_alternative<engine::CourseTask>(task_->task.what)) {
    const double progress = markDistance - std::hypot(double(etat.x) - mark.x, double(etat.y) - mark.y);
    return progress + kMarkBonus * double(marksReached(k) - marksBefore);
  }
  if (!boxRule_) return -distance(k);
  const double dx = std::fabs(double(etat.x) - etat.xd), dy = std::fabs(double(etat.y) - etat.yd);
  const double half = engine::kSailBotBoxHalfSide;
  const bool timeUp = boxEntry_[k] != 0 && fleet_.ticks()[k] >= boxEntry_[k] + kStationWindowTicks;
  if (!timeUp) return -std::hypot(std::max(0.0, dx - half), std::max(0.0, dy - half));
  return -std::max(0.0, half - std::max(dx, dy));
}

float StationKeeping::headingSetpoint(float theta, float heading) {
  return float(double(theta) + std::remainder(double(heading) - double(theta), 2 * std::numbers::pi));
}

void StationKeeping::reset(std::size_t k, std::uint64_t run, float* observation) {
  // The boat's wind before the restart, which writes it into V as the first repaint
  // would; the target after it, as the first display tick would.
  fleet_.wind()[k] = wind_[k];
  fleet_.restart(k, run);
  Voilier& etat = fleet_.boats()[k];
  etat.xd = targetX_[k];
  etat.yd = targetY_[k];
  if (startRadius_ > 0) placeAtRandom(k, run);
  if (randomConditions_) drawConditions(k, run);
  nextRun_[k] = run + size();
  ended_[k] = false;
  started_[k] = true;
  scores_[k] = engine::StationKeepingScore(engine::kScoreRadiusWide);
  if (area_) cells_[k].clear();
  if (boxRule_) boxEntry_[k] = 0;
  if (k == 0) rows_.clear();
  observe(k, observation);
}

void StationKeeping::resetNext(std::size_t k, float* observation) { reset(k, nextRun_[k], observation); }

void StationKeeping::placeAtRandom(std::size_t k, std::uint64_t run) {
  // Uniform over the disc: the radius as the square root of a uniform draw.
  std::uint64_t draws = run;
  const double radius = startRadius_ * std::sqrt(uniform(draws));
  const double bearing = 2 * std::numbers::pi * uniform(draws);
  const double heading = std::numbers::pi * (2 * uniform(draws) - 1);
  Voilier& etat = fleet_.boats()[k];
  etat.x = float(etat.xd + radius * std::cos(bearing));
  etat.y = float(etat.yd + radius * std::sin(bearing));
  etat.theta = float(heading);
}

void StationKeeping::drawConditions(std::size_t k, std::uint64_t run) {
  // Draws of their own, keyed by the run apart from the start's.
  std::uint64_t draws = engine::ConditionRandom::mix(run ^ 0x636f6e646974696fu);
  const double direction = 360 * uniform(draws) - 180;
  const double bearing = 2 * std::numbers::pi * uniform(draws);
  const engine::ConditionSettings& set = fleet_.settings().conditions;
  const double speed = std::hypot(set.currentX, set.currentY);
  engine::Conditions& conditions = fleet_.run(k).conditions();
  conditions.setWindDirection(direction);
  conditions.setCurrent(speed * std::cos(bearing), speed * std::sin(bearing));
}

double StationKeeping::distance(std::size_t k) {
  const Voilier& etat = fleet_.boats()[k];
  const double dx = double(etat.x) - etat.xd;
  const double dy = double(etat.y) - etat.yd;
  return std::sqrt(dx * dx + dy * dy);
}

void StationKeeping::observe(std::size_t k, float* observation) {
  if (observesSensors_)
    observeReadings(k, observation);
  else
    observeState(k, observation);
  if (task_) {
    // The target the pilot sees: a course's next mark.
    const Voilier& etat = fleet_.boats()[k];
    float* target = observation + observedSize();
    target[0] = float(etat.xd);
    target[1] = float(etat.yd);
  }
}

void StationKeeping::observeReadings(std::size_t k, float* observation) {
  engine::Simulation& run = fleet_.run(k);
  const Voilier& etat = run.boat();
  const engine::SensorReadings r = run.nextTickReadings();
  // Before the GPS's first fix, the boat at its target, as the boat's own autopilot takes it.
  const bool fixed = std::isfinite(r.gpsX.value) && std::isfinite(r.gpsY.value);
  observation[0] = fixed ? float(r.gpsX.value - etat.xd) : 0.0f;
  observation[1] = fixed ? float(r.gpsY.value - etat.yd) : 0.0f;
  observation[2] = float(std::cos(r.compass.value));
  observation[3] = float(std::sin(r.compass.value));
  observation[4] = float(r.speed.value);
  observation[5] = float(r.gyro.value);
  observation[6] = etat.deltav;
  observation[7] = etat.deltag;
  observation[8] = float(r.vaneSpeed.value);
  observation[9] = float(std::cos(r.vaneAngle.value));
  observation[10] = float(std::sin(r.vaneAngle.value));
  observation[11] = float(r.heel.value);
}

bool StationKeeping::stateFinite(std::size_t k) {
  float state[kWindObservationSize];
  observeState(k, state);
  const std::size_t count = observesWind_ ? kWindObservationSize : kObservationSize;
  return std::all_of(state, state + count, [](float value) { return std::isfinite(value); });
}

void StationKeeping::observeState(std::size_t k, float* observation) {
  const Voilier& etat = fleet_.boats()[k];
  observation[0] = float(double(etat.x) - etat.xd);
  observation[1] = float(double(etat.y) - etat.yd);
  observation[2] = float(std::cos(double(etat.theta)));
  observation[3] = float(std::sin(double(etat.theta)));
  observation[4] = etat.v;
  observation[5] = etat.omega;
  observation[6] = etat.deltav;
  observation[7] = etat.deltag;
  // The wind as the next tick's pilot finds it: the repaints write it into V first.
  // Without repaints V keeps the gusts, and the pilot sees them.
  observation[8] = float(fleet_.settings().repaintsPerTick > 0 ? fleet_.wind()[k] : etat.V);
  if (observesWind_) {
    // Clockwise from north, in degrees: its cosine and sine, in double, rounded once.
    const double direction = fleet_.run(k).conditions().windDirection() * (std::numbers::pi / 180);
    observation[9] = float(std::cos(direction));
    observation[10] = float(std::sin(direction));
  }
}

void StationKeeping::step(const float* actions, const StepOutputs& out) {
  Loop loop{this, actions, &out};
  fleet_.forEachChunk(&StationKeeping::stepChunk, &loop);
}

void StationKeeping::stepChunk(void* context, std::size_t begin, std::size_t end) {
  const Loop& loop = *static_cast<const Loop*>(context);
  const StepOutputs& out = *loop.out;
  StationKeeping& env = *loop.env;
  Fleet& fleet = env.fleet_;
  for (std::size_t k = begin; k < end; ++k) {
    float* observation = out.observations + k * env.observationSize();
    if (env.autoreset_ && env.ended_[k]) {
      env.resetNext(k, observation);
      out.rewards[k] = 0;
      out.terminated[k] = out.truncated[k] = false;
      out.times[k] = 0;
      out.scores[k] = env.score(k);
      out.distances[k] = env.distance(k);
      continue;
    }
    // The action's setpoints, held through the step: the heading's turned into the
    // setpoint nearest to the heading the boat has now.
    const float* action = loop.actions + k * kActionSize;
    const engine::Setpoints setpoints{action[0], headingSetpoint(fleet.boats()[k].theta, action[1])};
    // Where the boat stands in its task as the step begins: the mark it steers for.
    const engine::PlanePoint mark{fleet.boats()[k].xd, fleet.boats()[k].yd};
    const double markDistance = env.task_ ? env.distance(k) : 0;
    const std::size_t marksBefore = env.task_ ? env.marksReached(k) : 0;
    std::size_t newCells = 0;
    // Each tick of the episode scored and, for boat 0 when the environment records, kept;
    // with a task, the cells it visits and its entry into the box.
    fleet.run(k).step(env.ticksPerStep_, engine::Simulation::GivenSetpoints{setpoints},
                      [&env, k, &newCells](std::int64_t n, const Voilier& etat, float w1, float w2) {
                        const double dx = double(etat.x) - etat.xd;
                        const double dy = double(etat.y) - etat.yd;
                        env.scores_[k].add(n, std::sqrt(dx * dx + dy * dy));
                        if (k == 0 && env.recording_) [[unlikely]]
                          env.rows_.push_back({etat, w1, w2});
                        if (env.area_) [[unlikely]] {
                          if (const auto cell = engine::areaCell(*env.area_, {double(etat.x), double(etat.y)}))
                            newCells += env.cells_[k].insert(*cell).second;
                        } else if (env.boxRule_ && env.boxEntry_[k] == 0 && inBox(etat)) [[unlikely]] {
                          env.boxEntry_[k] = n;
                        }
                      });
    env.observe(k, observation);

    out.rewards[k] = env.reward(k, mark, markDistance, marksBefore, newCells);
    out.distances[k] = env.distance(k);
    bool finite = true;
    if (env.observesSensors_) {
      // The readings are noisy, the boat's state is what ends an episode.
      finite = env.stateFinite(k);
    } else {
      for (std::size_t i = 0; i < env.observationSize(); ++i) finite = finite && std::isfinite(observation[i]);
    }
    out.terminated[k] = !finite;
    out.truncated[k] = fleet.ticks()[k] >= fleet.settings().ticksPerRun;
    out.times[k] = env.time(k);
    out.scores[k] = env.score(k);
    env.ended_[k] = out.terminated[k] || out.truncated[k];
  }
}

std::size_t StationKeeping::writeLog(engine::Sink sink) const {
  engine::CsvWriter csv(std::move(sink));
  std::int64_t n = 0;
  for (const engine::CsvLogRow& row : rows_) csv.add(++n, row.etat, row.w1, row.w2);
  csv.finish();
  return rows_.size();
}

std::string StationKeeping::state() {
  const std::size_t n = size();
  const std::uint64_t size = n, rows = rows_.size();
  StateWriter out;
  out.put(kStateMagic, sizeof kStateMagic);
  out.put(&size, 1);
  out.put(fleet_.boats(), n);
  out.put(fleet_.sequences(), n);
  out.put(fleet_.w1(), n);
  out.put(fleet_.w2(), n);
  out.put(fleet_.wind(), n);
  out.put(fleet_.ticks(), n);
  out.put(nextRun_.data(), n);
  out.put(ended_.data(), n);
  out.put(started_.data(), n);
  out.put(wind_.data(), n);
  out.put(targetX_.data(), n);
  out.put(targetY_.data(), n);
  out.put(scores_.data(), n);
  out.put(&rows, 1);
  out.put(rows_.data(), rows_.size());
  // The conditions: their shifts and random numbers as they stand.
  if (observesWind_)
    for (std::size_t k = 0; k < n; ++k) out.put(&fleet_.run(k).conditions(), 1);
  // The task: each episode's marks reached, entry into the box and cells visited.
  if (task_)
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint64_t marks = marksReached(k), cells = cellsVisited(k);
      const std::int64_t entry = boxRule_ ? boxEntry_[k] : 0;
      out.put(&marks, 1);
      out.put(&entry, 1);
      out.put(&cells, 1);
      if (area_)
        for (const engine::Cell& cell : cells_[k]) {
          out.put(&cell.first, 1);
          out.put(&cell.second, 1);
        }
    }
  // The sensors: their readings so far and the positions the GPS has yet to report.
  if (fleet_.settings().sensors.set())
    for (std::size_t k = 0; k < n; ++k) {
      const std::string sensors = fleet_.run(k).sensors().state();
      const std::uint64_t length = sensors.size();
      out.put(&length, 1);
      out.put(sensors.data(), sensors.size());
    }
  return std::move(out.bytes);
}

void StationKeeping::setState(const std::string& bytes) {
  const std::size_t n = size();
  StateReader in(bytes);
  char magic[sizeof kStateMagic];
  std::uint64_t size = 0, rows = 0;
  in.get(magic, sizeof magic);
  if (std::memcmp(magic, kStateMagic, sizeof magic) != 0)
    throw std::invalid_argument("not a state of this version of the environment");
  in.get(&size, 1);
  if (size != n)
    throw std::invalid_argument("a state of " + std::to_string(size) + " environments, not " +
                                std::to_string(n));
  in.get(fleet_.boats(), n);
  in.get(fleet_.sequences(), n);
  in.get(fleet_.w1(), n);
  in.get(fleet_.w2(), n);
  in.get(fleet_.wind(), n);
  in.get(fleet_.ticks(), n);
  in.get(nextRun_.data(), n);
  in.get(ended_.data(), n);
  in.get(started_.data(), n);
  in.get(wind_.data(), n);
  in.get(targetX_.data(), n);
  in.get(targetY_.data(), n);
  in.get(scores_.data(), n);
  in.get(&rows, 1);
  // A vector of the length that the state gives only if its bytes can be there.
  if (rows > bytes.size() / sizeof(engine::CsvLogRow)) throw std::invalid_argument("the state is cut short");
  rows_.resize(rows);
  in.get(rows_.data(), rows);
  if (observesWind_)
    for (std::size_t k = 0; k < n; ++k) in.get(&fleet_.run(k).conditions(), 1);
  if (task_)
    for (std::size_t k = 0; k < n; ++k) {
      std::uint64_t marks = 0, cells = 0;
      std::int64_t entry = 0;
      in.get(&marks, 1);
      in.get(&entry, 1);
      in.get(&cells, 1);
      fleet_.run(k).taskProgress().setMarksReached(std::size_t(marks));
      if (boxRule_) boxEntry_[k] = entry;
      if (cells > bytes.size() / (2 * sizeof(std::int64_t))) throw std::invalid_argument("the state is cut short");
      if (area_) {
        cells_[k].clear();
        for (std::uint64_t c = 0; c < cells; ++c) {
          engine::Cell cell;
          in.get(&cell.first, 1);
          in.get(&cell.second, 1);
          cells_[k].insert(cell);
        }
      }
    }
  if (fleet_.settings().sensors.set())
    for (std::size_t k = 0; k < n; ++k) {
      std::uint64_t length = 0;
      in.get(&length, 1);
      if (length > bytes.size()) throw std::invalid_argument("the state is cut short");
      std::string sensors(length, '\0');
      in.get(sensors.data(), sensors.size());
      fleet_.run(k).sensors().setState(sensors);
    }
  if (!in.finished()) throw std::invalid_argument("the state has bytes after its end");
}

}  // namespace korvalen_python

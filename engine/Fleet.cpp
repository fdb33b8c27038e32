#include "engine/Fleet.h"

#include <algorithm>
#include <array>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <type_traits>

#include "boat/VoilierFields.h"
#include "engine/RunSummary.h"
#include "engine/Simulation.h"

namespace engine {

namespace {

// The fewest boats handed to a thread at once: fewer are stepped faster than a thread
// can be told to.
constexpr std::size_t kFewestBoatsPerChunk = 16;

// Zeroes the bytes of a boat that no field holds (the padding after the motion state
// and after capd): boats equal field for field are then equal byte for byte, and an
// array of them hashes and saves the same (NumPy's tobytes() and save() copy the padding).
void clearPadding(Voilier& etat) {
  static const auto held = [] {
    std::array<bool, sizeof(Voilier)> bytes{};
    const Voilier probe;
    const auto* start = reinterpret_cast<const char*>(&probe);
    for (const VoilierField& field : kVoilierFields) {
      const auto* data = field.single ? reinterpret_cast<const char*>(&(probe.*field.single))
                                      : reinterpret_cast<const char*>(&(probe.*field.wide));
      std::fill_n(bytes.begin() + (data - start), field.width, true);
    }
    return bytes;
  }();
  auto* bytes = reinterpret_cast<unsigned char*>(&etat);
  for (std::size_t i = 0; i < sizeof(Voilier); ++i)
    if (!held[i]) bytes[i] = 0;
}

}  // namespace

// One loop over the boats: what sailChunk() needs. With neither setpoints nor rates,
// each run's own pilot steers.
struct Fleet::Loop {
  Fleet* fleet;
  std::int64_t ticks;
  const float* w1 = nullptr;
  const float* w2 = nullptr;
  const double* u1 = nullptr;
  const double* u2 = nullptr;
  std::mutex failing{};        // guards `failure`
  std::exception_ptr failure{};  // the first error of a chunk, thrown again by the caller
};

RunSettings FleetSettings::runSettings(std::uint64_t run) const {
  RunSettings settings;
  settings.wind = wind;
  settings.targetX = targetX;
  settings.targetY = targetY;
  settings.ticks = ticksPerRun;
  settings.repaintsPerTick = repaintsPerTick;
  settings.scenario = scenario;
  settings.pilot = pilot;
  settings.skip = std::int64_t(skip + run * std::uint64_t(randomDrawsPerRun(settings)));
  settings.conditions = conditions;
  settings.conditions.run = std::int64_t(run);
  settings.task = task;
  settings.sensors = sensors;
  return settings;
}

Fleet::Fleet(std::size_t size, const FleetSettings& settings)
    : settings_(settings), startState_(platform::RandomSequence().state()), pool_(settings.jobs - 1) {
  RunSettings first = settings.runSettings(0);
  first.skip = 0;
  runs_.reserve(size);
  runNumbers_.resize(size);
  tracks_.resize(size);
  for (std::size_t k = 0; k < size; ++k) runs_.emplace_back(first);
  for (std::size_t k = 0; k < size; ++k) restart(k, k);
}

RunField<std::uint64_t> Fleet::sequences() {
  // The sequence is its state alone, so a pointer to it is one to its state.
  static_assert(sizeof(platform::RandomSequence) == sizeof(std::uint64_t) &&
                std::is_standard_layout_v<platform::RandomSequence>);
  return field<std::uint64_t>(
      [](Simulation& r) -> std::uint64_t& { return *reinterpret_cast<std::uint64_t*>(&r.random()); });
}

std::uint64_t Fleet::drawsPerRun() const {
  return std::uint64_t(randomDrawsPerRun(settings_.runSettings(0)));
}

void Fleet::restart(std::size_t k, std::uint64_t run) {
  // The conditions of run `run`, with the mean direction and the current that were
  // written into the boat's, as its wind stays.
  const Conditions written = runs_[k].conditions();
  runNumbers_[k] = run;
  renew(k);
  Conditions& conditions = runs_[k].conditions();
  conditions = Conditions(settings_.runSettings(run).conditions, double(dT),
                          settings_.scenario && settings_.scenario->changesConditions());
  if (!settings_.scenario && written.active() &&
      (written.meanDirection() != conditions.meanDirection() || written.currentX() != conditions.currentX() ||
       written.currentY() != conditions.currentY())) {
    conditions.setWindDirection(written.meanDirection());
    conditions.setCurrent(written.currentX(), written.currentY());
  }
  // Modulo 2^64, as the sequence itself: its period is 2^64.
  runs_[k].random() =
      platform::RandomSequence(platform::RandomJump(settings_.skip + run * drawsPerRun())(startState_));
}

void Fleet::renew(std::size_t k) {
  // A new run from tick 0 of the scenario, with a new instance of the plug-in, on the
  // boat's sequence as it stands. Before the first tick the display has written the
  // wind and the target: the boat's own wind, or the fleet's with a scenario, as the
  // scenario's changes of it are the old run's.
  Simulation& run = runs_[k];
  const platform::RandomSequence random = run.random();
  const double wind = settings_.scenario ? settings_.wind : run.wind();
  const Conditions conditions = run.conditions();
  RunSettings settings = settings_.runSettings(runNumbers_[k]);
  settings.skip = 0;
  run = Simulation(settings);
  run.random() = random;
  if (!settings_.scenario) run.conditions() = conditions;
  run.setWind(wind);
  run.boat().V = wind;
  clearPadding(run.boat());
  tracks_[k].samples.clear();
}

void Fleet::sail(std::int64_t ticks) {
  Loop loop{this, ticks};
  forEachChunk(&Fleet::sailChunk, &loop);
  if (loop.failure) std::rethrow_exception(loop.failure);
}

void Fleet::sail(const float* w1, const float* w2, std::int64_t ticks) {
  if (ownPilotOnly()) throw std::invalid_argument("the boats of a fleet with a scenario or a plug-in sail with its pilot");
  Loop loop{this, ticks, w1, w2};
  forEachChunk(&Fleet::sailChunk, &loop);
}

void Fleet::sailWithRates(const double* u1, const double* u2, std::int64_t ticks) {
  if (ownPilotOnly()) throw std::invalid_argument("the boats of a fleet with a scenario or a plug-in sail with its pilot");
  Loop loop{this, ticks, nullptr, nullptr, u1, u2};
  forEachChunk(&Fleet::sailChunk, &loop);
}

void Fleet::forEachChunk(WorkerPool::Work work, void* context) {
  // One chunk of boats per thread (and never fewer than kFewestBoatsPerChunk), so that
  // a thread steps the same boats tick after tick and finds their state in its own
  // processor's cache: the caller always takes the first chunk. In small chunks, handed
  // out as threads come, the boats moved between processors every tick, which cost
  // more than the tick itself: 1024 boats on two threads made 8 M boat-ticks/s, not 17 M.
  const auto threads = std::size_t(pool_.threads());
  pool_.run(size(), std::max(kFewestBoatsPerChunk, (size() + threads - 1) / threads), work, context);
}

void Fleet::sailChunk(void* context, std::size_t begin, std::size_t end) {
  Loop& loop = *static_cast<Loop*>(context);
  // Each boat's ticks, given what to do after each one.
  const auto sailBoats = [&](auto onTickOf) {
    for (std::size_t k = begin; k < end; ++k) {
      Simulation& run = loop.fleet->runs_[k];
      auto onTick = onTickOf(k);
      if (loop.w1)
        run.step(loop.ticks, Simulation::GivenSetpoints{{loop.w1[k], loop.w2[k]}}, onTick);
      else if (loop.u1)
        run.step(loop.ticks, Simulation::GivenRates{loop.u1[k], loop.u2[k]}, onTick);
      else
        run.run(run.ticks() + loop.ticks, onTick, [](std::int64_t) {});
    }
  };
  // A plug-in's error ends this chunk's loop; the caller throws the first one.
  try {
    if (loop.fleet->settings_.task) {
      // The boat's position after each tick, as a run's summary keeps it for the task.
      sailBoats([&loop](std::size_t k) {
        return [&track = loop.fleet->tracks_[k]](std::int64_t n, const Voilier& etat, float, float) {
          track.samples.push_back({n * kMicrosecondsPerTick, {double(etat.x), double(etat.y)}});
        };
      });
    } else {
      sailBoats([](std::size_t) { return [](std::int64_t, const Voilier&, float, float) {}; });
    }
  } catch (...) {
    const std::lock_guard<std::mutex> lock(loop.failing);
    if (!loop.failure) loop.failure = std::current_exception();
  }
}

}  // namespace engine

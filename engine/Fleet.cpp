#include "engine/Fleet.h"

#include <algorithm>
#include <array>

#include "boat/VoilierFields.h"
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
// the built-in autopilot steers.
struct Fleet::Loop {
  Fleet* fleet;
  std::int64_t ticks;
  const float* w1 = nullptr;
  const float* w2 = nullptr;
  const double* u1 = nullptr;
  const double* u2 = nullptr;
};

Fleet::Fleet(std::size_t size, const FleetSettings& settings)
    : settings_(settings),
      repaintJump_(std::uint64_t(settings.repaintsPerTick)),
      startState_(platform::RandomSequence().state()),
      boats_(size),
      sequences_(size),
      w1_(size),
      w2_(size),
      wind_(size, settings.wind),
      ticks_(size),
      pool_(settings.jobs - 1) {
  for (std::size_t k = 0; k < size; ++k) restart(k, k);
}

std::uint64_t Fleet::drawsPerRun() const {
  RunSettings run;
  run.ticks = settings_.ticksPerRun;
  run.repaintsPerTick = settings_.repaintsPerTick;
  return std::uint64_t(randomDrawsPerRun(run));
}

void Fleet::restart(std::size_t k, std::uint64_t run) {
  renew(k);
  // Modulo 2^64, as the sequence itself: its period is 2^64.
  sequences_[k] = platform::RandomJump(settings_.skip + run * drawsPerRun())(startState_);
}

void Fleet::renew(std::size_t k) {
  // Before the first tick the display has written the wind and the target.
  Voilier& etat = boats_[k];
  etat = Voilier();
  clearPadding(etat);
  etat.V = wind_[k];
  etat.xd = settings_.targetX;
  etat.yd = settings_.targetY;
  w1_[k] = w2_[k] = 0;
  ticks_[k] = 0;
}

void Fleet::sail(std::int64_t ticks) {
  Loop loop{this, ticks};
  forEachChunk(&Fleet::sailChunk, &loop);
}

void Fleet::sail(const float* w1, const float* w2, std::int64_t ticks) {
  Loop loop{this, ticks, w1, w2};
  forEachChunk(&Fleet::sailChunk, &loop);
}

void Fleet::sailWithRates(const double* u1, const double* u2, std::int64_t ticks) {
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
  const Loop& loop = *static_cast<const Loop*>(context);
  if (loop.w1)
    loop.fleet->sailBoats(begin, end, loop.ticks, SetpointPilot{loop.w1, loop.w2});
  else if (loop.u1)
    loop.fleet->sailBoats(begin, end, loop.ticks, RatePilot{loop.u1, loop.u2});
  else
    loop.fleet->sailBoats(begin, end, loop.ticks, BuiltInPilot{});
}

}  // namespace engine

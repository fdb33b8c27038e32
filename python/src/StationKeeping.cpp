#include "python/src/StationKeeping.h"

#include <cmath>

namespace korvalen_python {

// One step over the boats: what stepChunk() needs.
struct StationKeeping::Loop {
  StationKeeping* env;
  const float* actions;
  float* observations;
  double* rewards;
  bool* terminated;
  bool* truncated;
};

StationKeeping::StationKeeping(std::size_t boats, const FleetSettings& settings, std::int64_t ticksPerStep,
                               bool autoreset)
    : fleet_(boats, settings),
      ticksPerStep_(ticksPerStep),
      autoreset_(autoreset),
      nextRun_(boats),
      ended_(boats) {
  for (std::size_t k = 0; k < boats; ++k) nextRun_[k] = k;
}

void StationKeeping::reset(std::size_t k, std::uint64_t run, float* observation) {
  fleet_.restart(k, run);
  nextRun_[k] = run + size();
  ended_[k] = false;
  observe(k, observation);
}

void StationKeeping::resetNext(std::size_t k, float* observation) { reset(k, nextRun_[k], observation); }

void StationKeeping::observe(std::size_t k, float* observation) {
  const Voilier& etat = fleet_.boats()[k];
  observation[0] = float(double(etat.x) - etat.xd);
  observation[1] = float(double(etat.y) - etat.yd);
  observation[2] = etat.theta;
  observation[3] = etat.v;
  observation[4] = etat.omega;
  observation[5] = etat.deltav;
  observation[6] = etat.deltag;
  observation[7] = float(etat.V);
}

void StationKeeping::step(const float* actions, float* observations, double* rewards, bool* terminated,
                          bool* truncated) {
  Loop loop{this, actions, observations, rewards, terminated, truncated};
  fleet_.forEachChunk(&StationKeeping::stepChunk, &loop);
}

void StationKeeping::stepChunk(void* context, std::size_t begin, std::size_t end) {
  const Loop& loop = *static_cast<const Loop*>(context);
  StationKeeping& env = *loop.env;
  Fleet& fleet = env.fleet_;
  for (std::size_t k = begin; k < end; ++k) {
    float* observation = loop.observations + k * kObservationSize;
    if (env.autoreset_ && env.ended_[k]) {
      env.resetNext(k, observation);
      loop.rewards[k] = 0;
      loop.terminated[k] = loop.truncated[k] = false;
      continue;
    }
    const SetpointPilot pilot{loop.actions, loop.actions + 1, kActionSize};
    fleet.sailBoats(k, k + 1, env.ticksPerStep_, pilot);
    env.observe(k, observation);

    const Voilier& etat = fleet.boats()[k];
    const double dx = double(etat.x) - etat.xd;
    const double dy = double(etat.y) - etat.yd;
    loop.rewards[k] = -std::sqrt(dx * dx + dy * dy);
    bool finite = true;
    for (std::size_t i = 0; i < kObservationSize; ++i) finite = finite && std::isfinite(observation[i]);
    loop.terminated[k] = !finite;
    loop.truncated[k] = fleet.ticks()[k] >= fleet.settings().ticksPerRun;
    env.ended_[k] = loop.terminated[k] || loop.truncated[k];
  }
}

}  // namespace korvalen_python

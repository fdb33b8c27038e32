// A pilot for the tests that keeps state outside its instances, as a careless plug-in
// does: one counter of ticks for the whole library, shared by every instance on every
// thread, leans the heading setpoint. Each run alone steers the same way every time,
// but a run's ticks depend on the runs before it and beside it.
#include <atomic>
#include <cstdlib>

#include "korvalen/pilot.h"

namespace {

// Ticks stepped by every instance since the library was loaded.
std::atomic<long> ticksOfAllInstances{0};

// Heading setpoint added per tick counted (rad).
constexpr double kLeanPerTick = 1e-4;

}  // namespace

namespace {

void* create(const char*, char*, size_t) { return std::malloc(1); }

void step(void*, const korvalen_pilot_state* s, double, korvalen_pilot_command* c) {
  c->level = KORVALEN_PILOT_SETPOINTS;
  c->w1 = s->deltav;
  c->w2 = s->theta + kLeanPerTick * double(ticksOfAllInstances++);
}

void destroy(void* instance) { std::free(instance); }

}  // namespace

KORVALEN_PILOT_DESCRIBE("global-state-pilot", create, step, destroy, nullptr)

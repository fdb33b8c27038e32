// A pilot for the tests, built several ways: whole, or with a function left out, or
// reporting another interface version or other structure sizes.
//
// Arguments: "" holds the sail and the heading where they stand; "refuse" refuses with
// a reason of two lines; "level=N" answers level N; "rates=U1,U2" answers the rate
// level with those rates; "notanumber" answers a heading setpoint that is not a number;
// "sleep=MS" holds the sail and the heading, taking MS milliseconds over each tick.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "korvalen/pilot.h"

#ifndef TEST_PILOT_VERSION
#define TEST_PILOT_VERSION KORVALEN_PILOT_VERSION
#endif
#ifndef TEST_PILOT_EXTRA_STATE_BYTES
#define TEST_PILOT_EXTRA_STATE_BYTES 0
#endif

namespace {

struct TestPilot {
  int level = KORVALEN_PILOT_SETPOINTS;
  double u1 = 0, u2 = 0;
  bool notANumber = false;
  int sleepMs = 0;
};

}  // namespace

extern "C" {

KORVALEN_PILOT_EXPORT void korvalen_pilot_interface(uint32_t* version, uint32_t* state_size,
                                                    uint32_t* command_size) {
  *version = TEST_PILOT_VERSION;
  *state_size = sizeof(korvalen_pilot_state) + TEST_PILOT_EXTRA_STATE_BYTES;
  *command_size = sizeof(korvalen_pilot_command);
}

void* korvalen_pilot_create(const char* args, char* error, size_t error_size) {
  TestPilot pilot;
  if (std::strcmp(args, "refuse") == 0) {
    std::snprintf(error, error_size, "told to refuse\non two lines");
    return nullptr;
  }
  if (std::strncmp(args, "level=", 6) == 0) pilot.level = std::atoi(args + 6);
  if (std::sscanf(args, "rates=%lf,%lf", &pilot.u1, &pilot.u2) == 2) pilot.level = KORVALEN_PILOT_RATES;
  pilot.notANumber = std::strcmp(args, "notanumber") == 0;
  if (std::strncmp(args, "sleep=", 6) == 0) pilot.sleepMs = std::atoi(args + 6);
  return new (std::nothrow) TestPilot(pilot);
}

#ifndef TEST_PILOT_WITHOUT_STEP
void korvalen_pilot_step(void* instance, const korvalen_pilot_state* s, double, korvalen_pilot_command* c) {
  const TestPilot& pilot = *static_cast<TestPilot*>(instance);
  if (pilot.sleepMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pilot.sleepMs));
  c->level = pilot.level;
  c->w1 = s->deltav;
  c->w2 = pilot.notANumber ? NAN : s->theta;
  c->u1 = pilot.u1;
  c->u2 = pilot.u2;
}
#endif

void korvalen_pilot_destroy(void* instance) { delete static_cast<TestPilot*>(instance); }

}  // extern "C"

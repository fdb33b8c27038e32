// A pilot for the tests, built several ways: whole, or with a function left out (its
// step, or the entry point that KORVALEN_PILOT_DESCRIBE writes), or speaking a newer
// version than the program, or exporting version 1's functions yet saying another
// version or other structure sizes there.
//
// Arguments: "" holds the sail and the heading where they stand; "refuse" refuses with
// a reason of two lines, "refuse-in-colour" with one that holds an escape sequence and
// a bell; "level=N" answers level N; "rates=U1,U2" answers the rate level with those
// rates; "notanumber" answers a heading setpoint that is not a number; "huge" a sail
// setpoint too large for a float; "sleep=MS" holds the sail and the heading, taking MS
// milliseconds over each tick; "crash=SIGNAL" crashes in its step (segv, bus, fpe, ill
// or abort), "crash-on-create=SIGNAL" as it is created. Before any of these, "from=N "
// makes the pilot hold the sail and the heading until the N-th tick of its instance,
// and "wind=W " whenever the wind V is below W m/s.
#include <signal.h>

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
#ifdef TEST_PILOT_NAME_ON_TWO_LINES
#define TEST_PILOT_NAME "test\npilot"
#else
#define TEST_PILOT_NAME "test-pilot"
#endif
#ifdef TEST_PILOT_WITHOUT_STEP
#define TEST_PILOT_STEP nullptr
#else
#define TEST_PILOT_STEP step
#endif

namespace {

struct TestPilot {
  int level = KORVALEN_PILOT_SETPOINTS;
  double u1 = 0, u2 = 0;
  bool notANumber = false;
  bool huge = false;
  int sleepMs = 0;
  const char* crash = nullptr;  // the signal to crash with in the step
  long from = 1;                // the instance's tick from which the pilot misbehaves
  double wind = -INFINITY;      // the wind (m/s) from which it misbehaves
  long ticks = 0;               // ticks of the instance so far
};

// Crashes the way a faulty pilot does: a bad pointer, a bad address, a division by
// zero, an illegal instruction, or a failed assertion's abort.
// Not instrumented by the undefined-behaviour sanitizer, which would report the
// fault and exit before the processor raises its signal.
__attribute__((no_sanitize("undefined"))) void crash(const char* how) {
  if (std::strcmp(how, "segv") == 0) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  } else if (std::strcmp(how, "fpe") == 0) {
    // Neither operand known, so that the division is the processor's, which traps.
    volatile int zero = 0, numerator = 7;
    volatile int quotient = numerator / zero;
    (void)quotient;
  } else if (std::strcmp(how, "ill") == 0) {
    __builtin_trap();
  } else if (std::strcmp(how, "bus") == 0) {
    raise(SIGBUS);
  }
  std::abort();
}

[[maybe_unused]] void* create(const char* args, char* error, size_t error_size) {
  TestPilot pilot;
  // The conditions first: "from=N " and "wind=W ".
  while (std::strncmp(args, "from=", 5) == 0 || std::strncmp(args, "wind=", 5) == 0) {
    if (args[0] == 'f')
      pilot.from = std::atol(args + 5);
    else
      pilot.wind = std::atof(args + 5);
    const char* space = std::strchr(args, ' ');
    args = space ? space + 1 : "";
  }
  if (std::strcmp(args, "refuse") == 0) {
    std::snprintf(error, error_size, "told to refuse\non two lines");
    return nullptr;
  }
  if (std::strcmp(args, "refuse-in-colour") == 0) {
    std::snprintf(error, error_size, "\x1b[31mred\x1b[0m and a bell\a");
    return nullptr;
  }
  if (std::strncmp(args, "crash-on-create=", 16) == 0) crash(args + 16);
  if (std::strncmp(args, "crash=", 6) == 0) pilot.crash = args + 6;
  if (std::strncmp(args, "level=", 6) == 0) pilot.level = std::atoi(args + 6);
  if (std::sscanf(args, "rates=%lf,%lf", &pilot.u1, &pilot.u2) == 2) pilot.level = KORVALEN_PILOT_RATES;
  pilot.notANumber = std::strcmp(args, "notanumber") == 0;
  pilot.huge = std::strcmp(args, "huge") == 0;
  if (std::strncmp(args, "sleep=", 6) == 0) pilot.sleepMs = std::atoi(args + 6);
  return new (std::nothrow) TestPilot(pilot);
}

[[maybe_unused]] void step(void* instance, const korvalen_pilot_state* s, double, korvalen_pilot_command* c) {
  TestPilot& pilot = *static_cast<TestPilot*>(instance);
  c->level = KORVALEN_PILOT_SETPOINTS;
  c->w1 = s->deltav;
  c->w2 = s->theta;
  if (++pilot.ticks < pilot.from || s->V < pilot.wind) return;
  if (pilot.sleepMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pilot.sleepMs));
  if (pilot.crash) crash(pilot.crash);
  c->level = pilot.level;
  if (pilot.notANumber) c->w2 = NAN;
  if (pilot.huge) c->w1 = 1e300;
  c->u1 = pilot.u1;
  c->u2 = pilot.u2;
}

[[maybe_unused]] void destroy(void* instance) { delete static_cast<TestPilot*>(instance); }

}  // namespace

#if defined(TEST_PILOT_OLD_INTERFACE_VERSION)
// Version 1's exports, saying a version or sizes of their own; never stepped, as the
// program refuses them first.
extern "C" {
KORVALEN_PILOT_EXPORT void korvalen_pilot_interface(uint32_t* version, uint32_t* state_size,
                                                    uint32_t* command_size) {
  *version = TEST_PILOT_OLD_INTERFACE_VERSION;
  *state_size = 240 + TEST_PILOT_EXTRA_STATE_BYTES;
  *command_size = 64;
}
KORVALEN_PILOT_EXPORT void* korvalen_pilot_create(const char* args, char* error, size_t error_size) {
  return create(args, error, error_size);
}
KORVALEN_PILOT_EXPORT void korvalen_pilot_step(void*, const void*, double, void*) {}
KORVALEN_PILOT_EXPORT void korvalen_pilot_destroy(void* instance) { destroy(instance); }
}
#elif !defined(TEST_PILOT_WITHOUT_DESCRIBE)
// Its descriptor, written out rather than with KORVALEN_PILOT_DESCRIBE so that it may
// speak another version; no copy function.
const korvalen_pilot_descriptor* korvalen_pilot_describe(uint32_t) {
  static const korvalen_pilot_descriptor descriptor = {sizeof(korvalen_pilot_descriptor),
                                                       TEST_PILOT_VERSION,
                                                       TEST_PILOT_VERSION,
                                                       TEST_PILOT_VERSION + 1,
                                                       TEST_PILOT_NAME,
                                                       create,
                                                       TEST_PILOT_STEP,
                                                       destroy,
                                                       nullptr};
  return &descriptor;
}
#endif

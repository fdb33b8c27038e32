#pragma once

// The call into a pilot plug-in that a thread is making, kept where the host's crash
// handler can read it: a plug-in runs in the program's own process, and when it
// crashes the user learns which pilot, in which function and at which tick, rather
// than a bare "Segmentation fault". Two stores around each call; the boat's own
// autopilot never comes here.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace engine {

/// What this thread is calling in a plug-in.
struct PilotCall {
  const char* pilot = nullptr;     ///< The plug-in's name as messages show it ('hold-pilot'); null: no call
  const char* function = nullptr;  ///< The function called: "its step function", "korvalen_pilot_step"...
  std::int64_t tick = 0;           ///< The run's tick that a step computes, from 1; 0: no tick
};

/// This thread's call. Its own thread reads it from a signal handler, which interrupts
/// nothing but that thread.
inline thread_local PilotCall currentPilotCall;

/// For its lifetime, this thread's call is the given one.
class PilotCallScope {
 public:
  PilotCallScope(const char* pilot, const char* function, std::int64_t tick) {
    currentPilotCall.function = function;
    currentPilotCall.tick = tick;
    // The handler sees the name only once the rest is written.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    currentPilotCall.pilot = pilot;
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  ~PilotCallScope() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    currentPilotCall.pilot = nullptr;
  }
  PilotCallScope(const PilotCallScope&) = delete;
  PilotCallScope& operator=(const PilotCallScope&) = delete;
};

/// The line that tells this thread's call crashed, for a crash handler to write:
/// "pilot 'hold-pilot' crashed (SIGSEGV) in korvalen_pilot_step at tick 12\n", the
/// signal named by its abbreviation ("SEGV", as sigabbrev_np gives it; null: "a
/// signal"), into `line` (at most `size` bytes with the '\0' that ends it, cut short
/// if need be). Returns its length; 0 and nothing written outside a call. Safe in a
/// signal handler: no memory taken, no library call.
std::size_t describePilotCrash(char* line, std::size_t size, const char* signalAbbreviation);

}  // namespace engine

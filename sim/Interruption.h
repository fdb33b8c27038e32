#pragma once

#include <signal.h>
#include <sys/types.h>

// What an interrupted run must undo. On SIGINT, SIGTERM or SIGHUP the handler
// removes every temporary file still registered, erases a progress bar's line if one
// is on the terminal, and ends the program with status 128 + signal (130, 143, 129).
// While a sweep runs, the handler only records the signal instead, so that the sweep
// can stop its workers and print what finished (InterruptionsRecorded).
// Registration is meant for a single thread; the handler itself only calls unlink,
// write and _exit.

namespace sim {

/// The signals that interrupt a run.
constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};

/// Installs the handler for the interruptions.
void installInterruptionHandler();

/// Registers a temporary file for removal; returns its slot, or -1 when the path is
/// too long or every slot is taken (the caller then refuses to create the file).
int registerTemporaryFile(const char* path);
void unregisterTemporaryFile(int slot);

/// Tells the handler whether a progress bar's line is on standard error, to be erased.
void setProgressLineShown(bool shown);

/// The first interruption recorded while an InterruptionsRecorded was alive; 0: none.
int recordedInterruption();

/// For its lifetime, an interruption is recorded (recordedInterruption()) rather than
/// ending the program; the caller stops its work and ends with 128 + signal itself.
class InterruptionsRecorded {
 public:
  InterruptionsRecorded();
  ~InterruptionsRecorded();
  InterruptionsRecorded(const InterruptionsRecorded&) = delete;
  InterruptionsRecorded& operator=(const InterruptionsRecorded&) = delete;
};

/// Blocks the interruptions for its lifetime, so that creating a temporary file and
/// registering it happen as one step for the handler; restore() lets the signals
/// through earlier.
class InterruptionsDeferred {
 public:
  InterruptionsDeferred() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kInterruptions) sigaddset(&set, signal);
    sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~InterruptionsDeferred() { restore(); }
  void restore() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  InterruptionsDeferred(const InterruptionsDeferred&) = delete;
  InterruptionsDeferred& operator=(const InterruptionsDeferred&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace sim

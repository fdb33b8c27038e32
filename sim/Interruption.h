#pragma once

#include <signal.h>
#include <sys/types.h>

// What an interrupted run must undo. On SIGINT, SIGTERM or SIGHUP the handler
// removes every hidden file of an unfinished output (engine/AtomicFile.h) still
// registered, erases a progress bar's line if one is on the terminal, and ends the
// program with status 128 + signal (130, 143, 129).
// While a sweep runs, the handler only records the signal instead, so that the sweep
// can stop its workers and print what finished (InterruptionsRecorded).
// Registration is meant for a single thread; the handler itself only calls unlink,
// write and _exit.

namespace sim {

/// The signals that interrupt a run.
constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};

/// Installs the handler for the interruptions, and gives the engine's output files
/// the hooks that register their hidden files with it.
void installInterruptionHandler();

/// Installs the handler of a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT): inside
/// a call into a pilot plug-in it erases a progress bar's line and writes one line that
/// names the pilot, the function and the tick (engine/PilotCall.h); then, anywhere, it
/// removes the temporary files and lets the signal end the program as it would have,
/// so that the exit status stays the signal's. It only calls memcpy, write, unlink and
/// raise.
void installCrashHandler();

/// Registers a temporary file for removal; returns its slot, or -1 when the path is
/// too long or every slot is taken (the caller then refuses to create the file).
int registerTemporaryFile(const char* path);
void unregisterTemporaryFile(int slot);

/// Blocks the interruptions until the matching releaseInterruptions(), so that
/// creating a temporary file and registering it happen as one step for the handler.
/// Calls may nest: the signals come through at the outermost release.
void holdInterruptions();
void releaseInterruptions();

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

}  // namespace sim

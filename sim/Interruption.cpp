#include "sim/Interruption.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

#include "engine/AtomicFile.h"
#include "engine/PilotCall.h"

namespace sim {

namespace {

// Temporary files open at once: the CSV and the plot.
constexpr int kMaxTemporaryFiles = 4;

// Filled before the slot is marked in use, cleared after it is marked free, so that
// the handler only ever reads a whole path.
char temporaryPaths[kMaxTemporaryFiles][PATH_MAX];
volatile sig_atomic_t temporaryInUse[kMaxTemporaryFiles];
volatile sig_atomic_t progressLineShown = 0;
volatile sig_atomic_t recording = 0;
// Lock-free, so that the handler may set it from whichever thread it runs on.
std::atomic<int> recorded{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The interruptions held back, and the mask from before the outermost hold.
int holdDepth = 0;
sigset_t beforeHold;

// Back to the start of the line, and the line cleared.
constexpr char kEraseLine[] = "\r\033[K";

extern "C" void onInterruption(int signal) {
  // During a sweep: noted, for the sweep to stop and print what it has.
  if (recording) {
    int none = 0;
    recorded.compare_exchange_strong(none, signal);
    return;
  }
  if (progressLineShown) {
    const ssize_t written = write(STDERR_FILENO, kEraseLine, sizeof kEraseLine - 1);
    (void)written;  // nothing more to do about a terminal that is gone
  }
  for (int i = 0; i < kMaxTemporaryFiles; ++i)
    if (temporaryInUse[i]) unlink(temporaryPaths[i]);
  _exit(128 + signal);
}

// Room for the line that tells a pilot's crash.
constexpr std::size_t kCrashLineRoom = 512;

extern "C" void onCrash(int signal) {
  // The program's name, then the engine's line.
  static constexpr char kProgram[] = "korvalen-sim: ";
  constexpr std::size_t kProgramLength = sizeof kProgram - 1;
  char line[kCrashLineRoom];
  std::memcpy(line, kProgram, kProgramLength);
  const std::size_t length =
      engine::describePilotCrash(line + kProgramLength, sizeof line - kProgramLength, sigabbrev_np(signal));
  if (length > 0) {
    // Nothing more to do about a terminal that is gone.
    ssize_t written = 0;
    if (progressLineShown) written = write(STDERR_FILENO, kEraseLine, sizeof kEraseLine - 1);
    written = write(STDERR_FILENO, line, kProgramLength + length);
    (void)written;
  }
  for (int i = 0; i < kMaxTemporaryFiles; ++i)
    if (temporaryInUse[i]) unlink(temporaryPaths[i]);
  // The handler was reset to the default action as it started: the signal, once this
  // returns, ends the program as it would have.
  raise(signal);
}

}  // namespace

void installInterruptionHandler() {
  struct sigaction action {};
  action.sa_handler = onInterruption;
  sigemptyset(&action.sa_mask);
  // While one signal is handled the others wait: the handler runs once.
  for (const int signal : kInterruptions) sigaddset(&action.sa_mask, signal);
  for (const int signal : kInterruptions) sigaction(signal, &action, nullptr);
  engine::HiddenFileHooks hooks;
  hooks.remember = registerTemporaryFile;
  hooks.forget = unregisterTemporaryFile;
  hooks.holdInterruptions = holdInterruptions;
  hooks.releaseInterruptions = releaseInterruptions;
  engine::setHiddenFileHooks(hooks);
}

void installCrashHandler() {
  struct sigaction action {};
  action.sa_handler = onCrash;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(signal, &action, nullptr);
}

void holdInterruptions() {
  if (holdDepth++ > 0) return;
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kInterruptions) sigaddset(&set, signal);
  sigprocmask(SIG_BLOCK, &set, &beforeHold);
}

void releaseInterruptions() {
  if (--holdDepth == 0) sigprocmask(SIG_SETMASK, &beforeHold, nullptr);
}

int registerTemporaryFile(const char* path) {
  if (std::strlen(path) >= PATH_MAX) return -1;
  for (int i = 0; i < kMaxTemporaryFiles; ++i) {
    if (temporaryInUse[i]) continue;
    std::strcpy(temporaryPaths[i], path);
    // The handler must see the whole path before it sees the slot in use.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    temporaryInUse[i] = 1;
    return i;
  }
  return -1;
}

void unregisterTemporaryFile(int slot) {
  if (slot >= 0) temporaryInUse[slot] = 0;
}

void setProgressLineShown(bool shown) { progressLineShown = shown ? 1 : 0; }

int recordedInterruption() { return recorded.load(); }

InterruptionsRecorded::InterruptionsRecorded() {
  recorded = 0;
  recording = 1;
}

InterruptionsRecorded::~InterruptionsRecorded() { recording = 0; }

}  // namespace sim

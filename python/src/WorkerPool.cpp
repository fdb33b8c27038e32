#include "python/src/WorkerPool.h"

#include <algorithm>
#include <chrono>

namespace korvalen_python {

namespace {

// How long an idle thread spins before it sleeps: longer than the gap between two
// steps of a fleet driven from Python, short enough to give the processor back soon.
constexpr auto kSpinTime = std::chrono::microseconds(50);

// Tells the processor that this is a wait loop (cheaper for a sibling hyper-thread).
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

WorkerPool::WorkerPool(int threads) {
  workers_.reserve(std::size_t(threads));
  for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { workerLoop(); });
}

template <class T>
void WorkerPool::waitWhileEqual(const std::atomic<T>& value, T old, std::condition_variable& wake,
                                std::atomic<int>& sleepers) {
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  for (int i = 0; value.load() == old; ++i) {
    if (i % 64 == 63 && std::chrono::steady_clock::now() > until) {
      // Counted as asleep before the last look at the value: a thread that changes
      // the value and then finds no sleeper counted cannot have been missed.
      std::unique_lock lock(sleep_);
      sleepers.fetch_add(1);
      wake.wait(lock, [&] { return value.load() != old; });
      sleepers.fetch_sub(1);
      return;
    }
    relax();
  }
}

void WorkerPool::wakeSleepers(std::condition_variable& wake, const std::atomic<int>& sleepers) {
  if (sleepers.load() == 0) return;
  { const std::lock_guard lock(sleep_); }  // a sleeper is now either waiting or has seen the change
  wake.notify_all();
}

WorkerPool::~WorkerPool() {
  quit_.store(true);
  generation_.fetch_add(1);
  wakeSleepers(loopStarted_, sleepingWorkers_);
  // The jthreads join here.
}

void WorkerPool::run(std::size_t count, std::size_t chunk, Work work, void* context) {
  if (workers_.empty() || count <= chunk) {
    if (count > 0) work(context, 0, count);
    return;
  }
  work_ = work;
  context_ = context;
  count_ = count;
  chunk_ = chunk;
  nextItem_.store(0, std::memory_order_relaxed);
  busyWorkers_.store(int(workers_.size()), std::memory_order_relaxed);
  generation_.fetch_add(1);
  wakeSleepers(loopStarted_, sleepingWorkers_);

  takeChunks();
  // Every worker leaves the loop before the next one can start.
  for (int busy; (busy = busyWorkers_.load()) != 0;)
    waitWhileEqual(busyWorkers_, busy, workersDone_, sleepingCaller_);
}

void WorkerPool::takeChunks() {
  for (;;) {
    const std::size_t begin = nextItem_.fetch_add(chunk_, std::memory_order_relaxed);
    if (begin >= count_) return;
    work_(context_, begin, std::min(count_, begin + chunk_));
  }
}

void WorkerPool::workerLoop() {
  // The generation at construction: a loop may have begun before this thread runs.
  std::uint64_t seen = 0;
  for (;;) {
    waitWhileEqual(generation_, seen, loopStarted_, sleepingWorkers_);
    seen = generation_.load();
    if (quit_.load()) return;
    takeChunks();
    busyWorkers_.fetch_sub(1);
    wakeSleepers(workersDone_, sleepingCaller_);
  }
}

}  // namespace korvalen_python

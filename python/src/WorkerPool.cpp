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

// Waits until `value` no longer holds `old`: spins for kSpinTime, then sleeps.
template <class T>
void waitWhileEqual(const std::atomic<T>& value, T old) {
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  for (int i = 0; value.load(std::memory_order_acquire) == old; ++i) {
    if (i % 64 == 63 && std::chrono::steady_clock::now() > until) {
      value.wait(old, std::memory_order_acquire);
      return;
    }
    relax();
  }
}

}  // namespace

WorkerPool::WorkerPool(int threads) {
  workers_.reserve(std::size_t(threads));
  for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { workerLoop(); });
}

WorkerPool::~WorkerPool() {
  quit_.store(true, std::memory_order_relaxed);
  generation_.fetch_add(1, std::memory_order_release);
  generation_.notify_all();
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
  generation_.fetch_add(1, std::memory_order_release);
  generation_.notify_all();

  takeChunks();
  // Every worker leaves the loop before the next one can start.
  for (int busy; (busy = busyWorkers_.load(std::memory_order_acquire)) != 0;) waitWhileEqual(busyWorkers_, busy);
}

void WorkerPool::takeChunks() {
  for (;;) {
    const std::size_t begin = nextItem_.fetch_add(chunk_, std::memory_order_relaxed);
    if (begin >= count_) return;
    work_(context_, begin, std::min(count_, begin + chunk_));
  }
}

void WorkerPool::workerLoop() {
  std::uint64_t seen = generation_.load(std::memory_order_acquire);
  for (;;) {
    waitWhileEqual(generation_, seen);
    seen = generation_.load(std::memory_order_acquire);
    if (quit_.load(std::memory_order_relaxed)) return;
    takeChunks();
    if (busyWorkers_.fetch_sub(1, std::memory_order_acq_rel) == 1) busyWorkers_.notify_one();
  }
}

}  // namespace korvalen_python

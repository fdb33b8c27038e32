#include "engine/WorkerPool.h"

#include <algorithm>
#include <chrono>

namespace engine {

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

constexpr std::uint32_t generationOf(std::uint64_t loop) { return std::uint32_t(loop >> 32); }
constexpr std::size_t itemOf(std::uint64_t loop) { return std::size_t(loop & 0xffffffffu); }

}  // namespace

WorkerPool::WorkerPool(int threads) {
  workers_.reserve(std::size_t(threads));
  for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { workerLoop(); });
}

WorkerPool::~WorkerPool() {
  quit_.store(true);
  loop_.store(std::uint64_t(generation_ + 1) << 32);
  wakeSleepers(loopStarted_, sleepingWorkers_);
  // The jthreads join here.
}

template <class Done>
void WorkerPool::waitUntil(Done done, std::condition_variable& wake, std::atomic<int>& sleepers) {
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  for (int i = 0; !done(); ++i) {
    if (i % 64 == 63 && std::chrono::steady_clock::now() > until) {
      // Counted as asleep before the last look: a thread that makes done() true and
      // then finds no sleeper counted cannot have been missed.
      std::unique_lock lock(sleep_);
      sleepers.fetch_add(1);
      wake.wait(lock, done);
      sleepers.fetch_sub(1);
      return;
    }
    // Spin on the processor at first; then give it to any other thread that is
    // ready, as the other threads of the loop may be, when there are fewer
    // processors free than threads.
    if (i < 256)
      relax();
    else
      std::this_thread::yield();
  }
}

void WorkerPool::wakeSleepers(std::condition_variable& wake, const std::atomic<int>& sleepers) {
  if (sleepers.load() == 0) return;
  { const std::lock_guard lock(sleep_); }  // a sleeper is now either waiting or has seen the change
  wake.notify_all();
}

void WorkerPool::run(std::size_t count, std::size_t chunk, Work work, void* context) {
  if (workers_.empty() || count <= chunk) {
    if (count > 0) work(context, 0, count);
    return;
  }
  work_ = work;
  context_ = context;
  count_.store(count, std::memory_order_relaxed);
  chunk_.store(chunk, std::memory_order_relaxed);
  itemsDone_.store(0);
  // The caller's first chunk is its own, taken as the loop is announced: a loop after
  // a loop of the same size gives the caller the same items, and the workers the
  // chunks after them, in the order they come.
  const std::uint32_t generation = ++generation_;
  loop_.store(std::uint64_t(generation) << 32 | chunk);
  wakeSleepers(loopStarted_, sleepingWorkers_);
  work(context, 0, chunk);
  itemsDone_.fetch_add(chunk);

  takeChunks(generation);
  waitUntil([&] { return itemsDone_.load() == count; }, loopDone_, sleepingCaller_);
}

void WorkerPool::takeChunks(std::uint32_t generation) {
  std::uint64_t loop = loop_.load();
  for (;;) {
    const std::size_t count = count_.load(std::memory_order_relaxed);
    const std::size_t chunk = chunk_.load(std::memory_order_relaxed);
    if (generationOf(loop) != generation || itemOf(loop) >= count) return;
    // Taking the chunk fails, and `loop` is read again, when another thread took it
    // first or a new loop began (whose sizes may have been read above).
    if (!loop_.compare_exchange_weak(loop, loop + chunk)) continue;
    // The loop cannot end before this chunk is done: its settings stand until then.
    const std::size_t begin = itemOf(loop), end = std::min(count, begin + chunk);
    work_(context_, begin, end);
    if (itemsDone_.fetch_add(end - begin) + (end - begin) == count) wakeSleepers(loopDone_, sleepingCaller_);
    loop = loop_.load();
  }
}

void WorkerPool::workerLoop() {
  std::uint32_t seen = 0;  // the generation at construction
  for (;;) {
    waitUntil([&] { return generationOf(loop_.load()) != seen; }, loopStarted_, sleepingWorkers_);
    seen = generationOf(loop_.load());
    if (quit_.load()) return;
    takeChunks(seen);
  }
}

}  // namespace engine

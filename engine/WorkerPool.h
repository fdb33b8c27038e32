#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

/// Worker threads that share the items of a loop with the calling thread, started
/// once and kept: a call of run() starts no thread and allocates nothing, so that it
/// can be made for every tick of a fleet.
///
/// The caller takes the first chunk, then chunks of items like any worker, and waits
/// only for the chunks that workers have taken: a worker that the system has not
/// scheduled yet holds nothing up. Idle workers spin for a few microseconds, so that a
/// loop that comes straight after the last one finds them awake, then sleep until the
/// next loop.
class WorkerPool {
 public:
  /// The work on items [begin, end): a plain function and its context, so that a
  /// loop needs no allocation.
  using Work = void (*)(void* context, std::size_t begin, std::size_t end);

  /// Most items in one loop.
  static constexpr std::size_t kMaxItems = 0xffffffffu / 2;

  /// `threads` workers besides the calling thread (0: the caller does everything).
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Calls work(context, begin, end) on chunks of at most `chunk` items that together
  /// cover [0, count) once, on the workers and the calling thread, and returns when
  /// every chunk is done. count is at most kMaxItems. Not to be called from two
  /// threads at once.
  void run(std::size_t count, std::size_t chunk, Work work, void* context);

  /// Threads that take part in a loop: the workers and the caller.
  int threads() const { return int(workers_.size()) + 1; }

 private:
  void workerLoop();
  // Takes and does chunks of loop `generation` until none is left.
  void takeChunks(std::uint32_t generation);
  // Waits until done() holds: spins a few microseconds, then sleeps on `wake`,
  // counted in `sleepers`.
  template <class Done>
  void waitUntil(Done done, std::condition_variable& wake, std::atomic<int>& sleepers);
  // Wakes the threads asleep on `wake` after what they wait for has come true.
  void wakeSleepers(std::condition_variable& wake, const std::atomic<int>& sleepers);

  // The loop being run: written before `loop_` announces it, unchanged until every
  // chunk of it is done. A thread late for a loop may read the sizes of the next one
  // before it finds out (hence atomic); the work, only once it has taken a chunk.
  Work work_ = nullptr;
  void* context_ = nullptr;
  std::atomic<std::size_t> count_{0};
  std::atomic<std::size_t> chunk_{1};

  // The loop's generation (high 32 bits) and its first item not yet taken (low 32
  // bits), in one word: a chunk is taken only from the loop it was meant for.
  std::atomic<std::uint64_t> loop_{0};
  std::uint32_t generation_ = 0;           // the caller's count of loops
  std::atomic<std::size_t> itemsDone_{0};  // items of this loop done
  std::atomic<bool> quit_{false};

  // Sleeping, once spinning has lasted long enough: workers wait for a loop, the
  // caller for the chunks that workers took.
  std::mutex sleep_;
  std::condition_variable loopStarted_, loopDone_;
  std::atomic<int> sleepingWorkers_{0}, sleepingCaller_{0};

  std::vector<std::jthread> workers_;
};

}  // namespace engine

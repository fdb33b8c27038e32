#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace korvalen_python {

/// Worker threads that share the items of a loop with the calling thread, started
/// once and kept: a call of run() starts no thread and allocates nothing, so that it
/// can be made for every tick of a fleet.
///
/// Idle workers spin for a few microseconds, so that a loop that comes straight after
/// the last one finds them awake, then sleep until the next loop.
class WorkerPool {
 public:
  /// The work on items [begin, end): a plain function and its context, so that a
  /// loop needs no allocation.
  using Work = void (*)(void* context, std::size_t begin, std::size_t end);

  /// `threads` workers besides the calling thread (0: the caller does everything).
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Calls work(context, begin, end) on chunks of at most `chunk` items that together
  /// cover [0, count) once, on the workers and the calling thread, and returns when
  /// every chunk is done. Not to be called from two threads at once.
  void run(std::size_t count, std::size_t chunk, Work work, void* context);

  /// Threads that take part in a loop: the workers and the caller.
  int threads() const { return int(workers_.size()) + 1; }

 private:
  void workerLoop();
  void takeChunks();
  // Waits until `value` no longer holds `old`: spins a few microseconds, then sleeps
  // on `wake`, counted in `sleepers`.
  template <class T>
  void waitWhileEqual(const std::atomic<T>& value, T old, std::condition_variable& wake,
                      std::atomic<int>& sleepers);
  // Wakes the threads asleep on `wake` after the value they wait on has changed.
  void wakeSleepers(std::condition_variable& wake, const std::atomic<int>& sleepers);

  // The loop being run; written before `generation_` moves on, read after.
  Work work_ = nullptr;
  void* context_ = nullptr;
  std::size_t count_ = 0;
  std::size_t chunk_ = 1;

  std::atomic<std::uint64_t> generation_{0};  // moves on for every loop; workers wait on it
  std::atomic<std::size_t> nextItem_{0};      // the first item not yet taken
  std::atomic<int> busyWorkers_{0};           // workers not yet done with this loop
  std::atomic<bool> quit_{false};

  // Sleeping, once spinning has lasted long enough: workers wait for a loop, the
  // caller for the workers.
  std::mutex sleep_;
  std::condition_variable loopStarted_, workersDone_;
  std::atomic<int> sleepingWorkers_{0}, sleepingCaller_{0};

  std::vector<std::jthread> workers_;
};

}  // namespace korvalen_python

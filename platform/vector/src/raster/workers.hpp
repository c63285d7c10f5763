#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::vector::raster {
/// A fork-join pool: `run` hands tasks to the calling thread and `size() - 1` helper threads,
/// started on first use, and returns when every task is done. Helpers join a run when they wake
/// in time; the caller waits only for those that took tasks, so a helper the system is slow to
/// schedule costs the frame nothing but its share of the work.
class Workers {
 public:
  /// `threads` participants in all, the caller included; 0 means one per core.
  explicit Workers(unsigned threads);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  unsigned size() const { return size_; }
  /// Calls `task(i, worker)` for every i in [0, n), each on one participant (worker < size()).
  void run(std::size_t n, const std::function<void(std::size_t, unsigned)>& task);
  /// No run follows soon (a frame is done): idle helpers sleep at once instead of waiting for one.
  void rest() { resting_.store(true, std::memory_order_relaxed); }

 private:
  void helper(unsigned worker);
  void work(unsigned worker);
  // Waits a little for a run after `seen` without sleeping, as runs of a frame follow closely;
  // not once the pool rests.
  void spin(std::uint64_t seen) const;

  unsigned size_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::atomic<std::uint64_t> generation_{0};  // written under the mutex
  std::atomic<bool> stopping_{false};
  std::atomic<bool> resting_{false};  // set by `rest`, cleared by the next run
  unsigned sleeping_ = 0;  // helpers waiting on wake_
  unsigned active_ = 0;    // helpers inside the current run
  const std::function<void(std::size_t, unsigned)>* task_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
};
}  // namespace platform::vector::raster

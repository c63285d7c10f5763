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
/// started on first use, and returns when every task is done.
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

 private:
  void helper(unsigned worker);
  void work(unsigned worker);

  unsigned size_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::uint64_t generation_ = 0;
  bool stopping_ = false;
  unsigned busy_ = 0;  // helpers still in the current generation
  const std::function<void(std::size_t, unsigned)>* task_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
};
}  // namespace platform::vector::raster

#include "workers.hpp"

#include <algorithm>

namespace platform::vector::raster {
Workers::Workers(unsigned threads) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  size_ = threads == 0 ? cores : threads;
}

Workers::~Workers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void Workers::work(unsigned worker) {
  for (std::size_t i = next_.fetch_add(1, std::memory_order_relaxed); i < count_;
       i = next_.fetch_add(1, std::memory_order_relaxed)) {
    (*task_)(i, worker);
  }
}

void Workers::helper(unsigned worker) {
  std::uint64_t seen = 0;
  while (true) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    work(worker);
    std::lock_guard lock(mutex_);
    if (--busy_ == 0) done_.notify_one();
  }
}

void Workers::run(std::size_t n, const std::function<void(std::size_t, unsigned)>& task) {
  if (n == 0) return;
  if (size_ == 1 || n == 1) {
    for (std::size_t i = 0; i < n; ++i) task(i, 0);
    return;
  }
  if (threads_.empty()) {
    for (unsigned w = 1; w < size_; ++w) threads_.emplace_back([this, w] { helper(w); });
  }
  {
    std::lock_guard lock(mutex_);
    task_ = &task;
    count_ = n;
    next_.store(0, std::memory_order_relaxed);
    busy_ = size_ - 1;
    ++generation_;
  }
  wake_.notify_all();
  work(0);
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return busy_ == 0; });
  task_ = nullptr;
}
}  // namespace platform::vector::raster

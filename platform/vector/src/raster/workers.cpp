#include "workers.hpp"

#include <algorithm>
#include <chrono>

namespace platform::vector::raster {
namespace {
// How long an idle helper keeps checking for the next run before it sleeps: the runs of a frame
// follow each other within microseconds, and every helper spinning longer costs a core the while.
constexpr auto kSpinTime = std::chrono::microseconds(20);
// Checks between looks at the clock.
constexpr int kSpinChecks = 64;

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}
}  // namespace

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

void Workers::spin(std::uint64_t seen) const {
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  do {
    for (int i = 0; i < kSpinChecks; ++i) {
      if (generation_.load(std::memory_order_relaxed) != seen || stopping_.load(std::memory_order_relaxed) ||
          resting_.load(std::memory_order_relaxed)) {
        return;
      }
      relax();
    }
  } while (std::chrono::steady_clock::now() < until);
}

void Workers::helper(unsigned worker) {
  std::uint64_t seen = 0;
  while (true) {
    spin(seen);
    std::unique_lock lock(mutex_);
    if (!stopping_ && generation_ == seen) {
      ++sleeping_;
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      --sleeping_;
    }
    if (stopping_) return;
    seen = generation_;
    // A run whose tasks are all taken is left to those who took them.
    if (next_.load(std::memory_order_relaxed) >= count_) continue;
    ++active_;
    lock.unlock();
    work(worker);
    lock.lock();
    if (--active_ == 0) done_.notify_one();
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
  bool sleepers = false;
  {
    std::lock_guard lock(mutex_);
    task_ = &task;
    count_ = n;
    resting_.store(false, std::memory_order_relaxed);
    next_.store(0, std::memory_order_relaxed);
    generation_.store(generation_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    sleepers = sleeping_ > 0;
  }
  if (sleepers) wake_.notify_all();
  work(0);
  // Every task is taken; those not done yet are in the hands of active helpers.
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return active_ == 0; });
  task_ = nullptr;
}
}  // namespace platform::vector::raster

#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

namespace nuro_config::detail {
/// One value with the instant it was taken, reused while younger than the lifetime.
template <class T>
class TtlCache {
 public:
  using Clock = std::chrono::steady_clock;
  explicit TtlCache(Clock::duration lifetime) : lifetime_(lifetime) {}

  /// The cached value when fresh at `now`, else `compute()` stored with `now`. With `hold_lock`, the
  /// lock is kept across `compute`, so concurrent callers wait for one computation.
  template <class F>
  T get(Clock::time_point now, F&& compute, bool hold_lock) {
    std::unique_lock lock(mutex_);
    if (entry_ && now - entry_->first < lifetime_) return entry_->second;
    if (!hold_lock) lock.unlock();
    T value = compute();
    if (!hold_lock) lock.lock();
    entry_ = std::make_pair(now, value);
    return value;
  }

 private:
  Clock::duration lifetime_;
  std::mutex mutex_;
  std::optional<std::pair<Clock::time_point, T>> entry_;
};
}  // namespace nuro_config::detail

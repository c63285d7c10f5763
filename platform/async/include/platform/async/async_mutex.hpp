/*
 * Coroutine lock whose state is shared between the mutex and its guards, so a guard can still
 * unlock after the AsyncMutex is gone. lock() either takes a free mutex or parks its handler, and
 * a guard's destructor passes ownership on.
 */
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/async/detail/parking_lot.hpp"

namespace platform::async {
/// A mutex that may be held across `co_await`. Waiters are served first come, first served; an
/// unlock hands the mutex straight to the first waiter.
class AsyncMutex {
  struct State final : detail::Droppable {
    std::mutex mutex;
    bool locked = false;
    std::deque<detail::Waiter<>> waiters;

    void drop_waiters() override {
      // Declared before the lock so the handlers die after it is released: destroying one may run
      // code that takes this mutex.
      std::deque<detail::Waiter<>> dropped;
      const std::lock_guard lock(mutex);
      dropped.swap(waiters);
    }
    void unlock() {
      std::optional<detail::Waiter<>> next;
      {
        const std::lock_guard lock(mutex);
        if (waiters.empty()) {
          locked = false;
          return;
        }
        // locked stays true during the hand-over, so a newcomer cannot slip in ahead of the
        // waiter.
        next.emplace(std::move(waiters.front()));
        waiters.pop_front();
        taking();
      }
      detail::hand_on(*this, next);
    }
  };

 public:
  /// Holds the mutex until destroyed.
  class Guard {
   public:
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (state_) state_->unlock();
    }

   private:
    friend class AsyncMutex;
    explicit Guard(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  AsyncMutex() : state_(std::make_shared<State>()) {}

  asio::awaitable<Guard> lock() {
    // state_ is read again after resuming, so the AsyncMutex must outlive a pending lock().
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [this](auto handler) {
          std::unique_lock lock(state_->mutex);
          if (!state_->locked) {
            state_->locked = true;
            lock.unlock();
            detail::complete_now<>(std::move(handler));
            return;
          }
          state_->waiters.push_back(detail::park<>(std::move(handler), {}, *state_));
        },
        asio::use_awaitable);
    co_return Guard(state_);
  }

 private:
  std::shared_ptr<State> state_;
};
}  // namespace platform::async

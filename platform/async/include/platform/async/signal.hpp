#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/async/detail/parking_lot.hpp"

namespace platform::async {
/// A wake-up flag for one waiter: `notify` sets it (repeated notifications merge) and wakes the
/// waiter; `wait` returns at once when the flag is already set, and clears it.
class Signal {
  struct State final : detail::Droppable {
    std::mutex mutex;
    bool raised = false;
    std::optional<detail::Waiter<>> waiter;
    void drop_waiters() override {
      std::optional<detail::Waiter<>> dropped;
      const std::lock_guard lock(mutex);
      dropped.swap(waiter);
    }
  };

 public:
  Signal() : state_(std::make_shared<State>()) {}

  void notify() const {
    // The woken waiter may let go of this signal at once: its state stays until the hand-off ends.
    const std::shared_ptr<State> state = state_;
    std::optional<detail::Waiter<>> ready;
    {
      const std::lock_guard lock(state->mutex);
      if (state->waiter) {
        ready = detail::take_out(*state, state->waiter);
      } else {
        state->raised = true;
      }
    }
    if (ready) detail::hand_on(*state, ready);
  }

  /// Waits for a notification; the wait keeps the signal's state alive.
  asio::awaitable<void> wait() const { return wait_on(state_); }

 private:
  static bool take_raised(State& state) {
    const std::lock_guard lock(state.mutex);
    const bool raised = state.raised;
    state.raised = false;
    return raised;
  }

  static asio::awaitable<void> wait_on(std::shared_ptr<State> state) {
    if (take_raised(*state)) co_return;
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [state = state.get()](auto handler) {
          std::unique_lock lock(state->mutex);
          if (state->raised) {
            state->raised = false;
            lock.unlock();
            detail::complete_now<>(std::move(handler));
            return;
          }
          state->waiter.emplace(detail::park<>(std::move(handler), {}, *state));
        },
        asio::use_awaitable);
  }

  std::shared_ptr<State> state_;
};
}  // namespace platform::async

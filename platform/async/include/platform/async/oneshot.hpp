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
/// A single value from one sender to one receiver. A sender dropped without sending closes the
/// channel (the receiver gets nothing); a send after the receiver is gone fails silently.
template <typename T>
class Oneshot {
  struct State final : detail::Droppable {
    std::mutex mutex;
    std::optional<T> value;
    bool sender_alive = true;
    bool receiver_alive = true;
    std::optional<detail::Waiter<std::optional<T>>> waiter;

    void drop_waiters() override {
      std::optional<detail::Waiter<std::optional<T>>> dropped;
      const std::lock_guard lock(mutex);
      dropped.swap(waiter);
    }
  };

 public:
  class Sender {
   public:
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
      close();
      state_ = std::move(other.state_);
      return *this;
    }
    ~Sender() { close(); }

    /// Delivers the value; false when the receiver is gone or a value was already sent.
    bool send(T value) {
      if (!state_) return false;
      // Released only after the lock and the hand-off: this may be the last reference to the state.
      const std::shared_ptr<State> state = std::move(state_);
      std::optional<detail::Waiter<std::optional<T>>> ready;
      bool delivered = true;
      {
        const std::lock_guard lock(state->mutex);
        state->sender_alive = false;
        if (!state->receiver_alive) {
          delivered = false;
        } else if (state->waiter) {
          ready = detail::take_out(*state, state->waiter);
        } else {
          state->value.emplace(std::move(value));
        }
      }
      if (ready) detail::hand_on(*state, ready, std::optional<T>(std::move(value)));
      return delivered;
    }

    /// True while the receiver exists.
    bool is_open() const {
      if (!state_) return false;
      const std::lock_guard lock(state_->mutex);
      return state_->receiver_alive;
    }

   private:
    friend class Oneshot;
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void close() {
      if (!state_) return;
      const std::shared_ptr<State> state = std::move(state_);
      std::optional<detail::Waiter<std::optional<T>>> ready;
      {
        const std::lock_guard lock(state->mutex);
        state->sender_alive = false;
        ready = detail::take_out(*state, state->waiter);
      }
      if (ready) detail::hand_on(*state, ready, std::optional<T>());
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
      close();
      state_ = std::move(other.state_);
      return *this;
    }
    ~Receiver() { close(); }

    /// The value, or nothing when the sender went away without sending.
    template <typename Token>
    auto async_receive(Token&& token) {
      return asio::async_initiate<Token, void(std::optional<T>)>(
          [this](auto handler) {
            std::unique_lock lock(state_->mutex);
            if (state_->value || !state_->sender_alive) {
              std::optional<T> value = std::move(state_->value);
              state_->value.reset();
              lock.unlock();
              detail::complete_now<std::optional<T>>(std::move(handler), std::move(value));
              return;
            }
            state_->waiter.emplace(detail::park<std::optional<T>>(std::move(handler), {}, *state_));
          },
          token);
    }

    asio::awaitable<std::optional<T>> receive() { co_return co_await async_receive(asio::use_awaitable); }

   private:
    friend class Oneshot;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void close() {
      if (!state_) return;
      std::optional<T> dropped;
      {
        const std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        dropped.swap(state_->value);
      }
      state_.reset();
    }
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};
}  // namespace platform::async

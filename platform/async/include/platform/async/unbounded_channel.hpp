#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/async/detail/parking_lot.hpp"

namespace platform::async {
/// Multi-producer, single-consumer queue without a bound: `send` never blocks and may be called from
/// any thread; the receiver awaits the next item. The receive ends (nothing) once every sender is
/// gone and the queue is empty; a send after the receiver is gone is dropped silently.
template <typename T>
class UnboundedChannel {
  struct State final : detail::Droppable {
    std::mutex mutex;
    std::deque<T> items;
    std::size_t senders = 1;
    bool receiver_alive = true;
    std::optional<detail::Waiter<std::optional<T>>> waiter;

    void drop_waiters() override {
      std::optional<detail::Waiter<std::optional<T>>> dropped;
      const std::lock_guard lock(mutex);
      dropped.swap(waiter);
      // `dropped` dies after the lock is released (declared first).
    }
  };

 public:
  class Sender {
   public:
    Sender(const Sender& other) : state_(other.state_) { add(); }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept {
      std::swap(state_, other.state_);
      return *this;
    }
    ~Sender() { release(); }

    /// Queues the item; false when the receiver is gone (the item is dropped).
    bool send(T item) const {
      std::optional<detail::Waiter<std::optional<T>>> ready;
      {
        const std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return false;
        if (state_->waiter) {
          ready = detail::take_out(*state_, state_->waiter);
        } else {
          state_->items.push_back(std::move(item));
          return true;
        }
      }
      detail::hand_on(*state_, ready, std::optional<T>(std::move(item)));
      return true;
    }

    /// True while the receiver exists.
    bool is_open() const {
      const std::lock_guard lock(state_->mutex);
      return state_->receiver_alive;
    }

   private:
    friend class UnboundedChannel;
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void add() {
      if (!state_) return;
      const std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
    void release() {
      if (!state_) return;
      std::optional<detail::Waiter<std::optional<T>>> ready;
      {
        const std::lock_guard lock(state_->mutex);
        if (--state_->senders == 0) ready = detail::take_out(*state_, state_->waiter);
      }
      if (ready) detail::hand_on(*state_, ready, std::optional<T>());
      state_.reset();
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

    /// The next item at once, if one is queued.
    std::optional<T> try_receive() {
      const std::lock_guard lock(state_->mutex);
      if (state_->items.empty()) return std::nullopt;
      T item = std::move(state_->items.front());
      state_->items.pop_front();
      return item;
    }

    /// True when no item is queued and no sender remains.
    bool is_finished() const {
      const std::lock_guard lock(state_->mutex);
      return state_->items.empty() && state_->senders == 0;
    }

    /// The next item, or nothing once the channel is finished.
    template <typename Token>
    auto async_receive(Token&& token) {
      return asio::async_initiate<Token, void(std::optional<T>)>(
          [this](auto handler) {
            std::unique_lock lock(state_->mutex);
            if (!state_->items.empty() || state_->senders == 0) {
              std::optional<T> item;
              if (!state_->items.empty()) {
                item.emplace(std::move(state_->items.front()));
                state_->items.pop_front();
              }
              lock.unlock();
              detail::complete_now<std::optional<T>>(std::move(handler), std::move(item));
              return;
            }
            state_->waiter.emplace(detail::park<std::optional<T>>(std::move(handler), {}, *state_));
          },
          token);
    }

    /// Awaitable form with a fast path for an item already queued.
    asio::awaitable<std::optional<T>> receive() {
      if (auto item = try_receive()) co_return item;
      co_return co_await async_receive(asio::use_awaitable);
    }

   private:
    friend class UnboundedChannel;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void close() {
      if (!state_) return;
      std::deque<T> dropped;
      {
        const std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        dropped.swap(state_->items);
      }
      state_.reset();
    }
    std::shared_ptr<State> state_;
  };

  /// A new channel with one sender.
  static std::pair<Sender, Receiver> make() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};
}  // namespace platform::async

#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace platform::channel {
/// The message of a channel that only signals.
struct Signal {};

/// Why a receive returned without a message.
enum class RecvError {
  Empty,         ///< nothing queued yet (try_recv) or the wait ran out (recv_timeout)
  Disconnected,  ///< nothing queued and every sender is gone
};

namespace detail {
template <class T>
struct Shared {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Receiver;

/// The sending end of an unbounded channel; copies are further senders. Sending never blocks.
template <class T>
class Sender {
 public:
  Sender(const Sender& other) : shared_(other.shared_) { add(); }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(const Sender& other) {
    if (this != &other) {
      release();
      shared_ = other.shared_;
      add();
    }
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      release();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  ~Sender() { release(); }

  /// Queues the message; false (and the message dropped) once the receiver is gone.
  bool send(T message) const {
    {
      std::lock_guard lock(shared_->mutex);
      if (!shared_->receiver_alive) return false;
      shared_->queue.push_back(std::move(message));
    }
    shared_->ready.notify_one();
    return true;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Sender(std::shared_ptr<detail::Shared<T>> shared) : shared_(std::move(shared)) {}

  void add() {
    std::lock_guard lock(shared_->mutex);
    ++shared_->senders;
  }
  void release() {
    if (!shared_) return;
    bool last = false;
    {
      std::lock_guard lock(shared_->mutex);
      last = --shared_->senders == 0;
    }
    if (last) shared_->ready.notify_all();
    shared_.reset();
  }

  std::shared_ptr<detail::Shared<T>> shared_;  // null once moved from
};

/// The one receiving end. Queued messages are still delivered after the last sender is gone.
template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  /// Waits for a message; nothing once the queue is empty and every sender is gone.
  std::optional<T> recv() {
    std::unique_lock lock(shared_->mutex);
    shared_->ready.wait(lock, [&] { return !shared_->queue.empty() || shared_->senders == 0; });
    return take(lock);
  }

  /// Waits at most `timeout` for a message. Any length may be asked for: the wait is made in slices
  /// the clock can represent.
  template <class Rep, class Period>
  std::pair<std::optional<T>, RecvError> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
    using Seconds = std::chrono::duration<double>;
    constexpr Seconds kSlice = std::chrono::hours(24);
    Seconds remaining(timeout);
    std::unique_lock lock(shared_->mutex);
    while (shared_->queue.empty() && shared_->senders != 0) {
      if (!(remaining > Seconds::zero())) return {std::nullopt, RecvError::Empty};
      const auto start = std::chrono::steady_clock::now();
      shared_->ready.wait_for(lock, std::min(remaining, kSlice));
      remaining -= std::chrono::steady_clock::now() - start;
    }
    auto message = take(lock);
    const RecvError why = message ? RecvError::Empty : RecvError::Disconnected;
    return {std::move(message), why};
  }

  /// Takes a queued message without waiting.
  std::pair<std::optional<T>, RecvError> try_recv() {
    std::unique_lock lock(shared_->mutex);
    if (shared_->queue.empty()) {
      return {std::nullopt, shared_->senders == 0 ? RecvError::Disconnected : RecvError::Empty};
    }
    return {take(lock), RecvError::Empty};
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Receiver(std::shared_ptr<detail::Shared<T>> shared) : shared_(std::move(shared)) {}

  std::optional<T> take(std::unique_lock<std::mutex>&) {
    if (shared_->queue.empty()) return std::nullopt;
    T message = std::move(shared_->queue.front());
    shared_->queue.pop_front();
    return message;
  }
  void close() {
    if (!shared_) return;
    std::lock_guard lock(shared_->mutex);
    shared_->receiver_alive = false;
    shared_->queue.clear();
  }

  std::shared_ptr<detail::Shared<T>> shared_;  // null once moved from
};

/// A new unbounded multi-producer, single-consumer channel.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto shared = std::make_shared<detail::Shared<T>>();
  return {Sender<T>(shared), Receiver<T>(shared)};
}
}  // namespace platform::channel

#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/execution_context.hpp>
#include <asio/post.hpp>

namespace platform::async::detail {
/// Something that holds suspended completion handlers outside asio's own queues.
///
/// A handler taken out under the holder's lock is handed to its executor after the lock is let go
/// (handing it on may destroy it, and with it whatever takes that lock). Until then its context's
/// shutdown waits (`await_handed`), so the executor is still there when a thread of another
/// context, or none, hands it on.
class Droppable : public std::enable_shared_from_this<Droppable> {
 public:
  virtual ~Droppable() = default;
  /// Destroys every handler it holds without running it.
  virtual void drop_waiters() = 0;
  /// Called under the holder's lock as a handler is taken out to be handed on.
  void taking() {
    const std::lock_guard lock(flight_mutex_);
    ++in_flight_;
  }
  /// Called once that handler is with its executor and nothing of it is left here.
  void handed() {
    {
      const std::lock_guard lock(flight_mutex_);
      --in_flight_;
    }
    flight_done_.notify_all();
  }
  /// Waits until every handler taken out has been handed on.
  void await_handed() {
    std::unique_lock lock(flight_mutex_);
    flight_done_.wait(lock, [this] { return in_flight_ == 0; });
  }
  /// The registry this holder is enrolled with, if any.
  std::atomic<void*> lot{nullptr};

 private:
  std::mutex flight_mutex_;
  std::condition_variable flight_done_;
  std::size_t in_flight_ = 0;
};

/// Per-context registry: when the context shuts down, handlers parked in our channels are destroyed
/// with the other pending operations, so no coroutine frame outlives its context.
class ParkingLot final : public asio::execution_context::service {
 public:
  static asio::execution_context::id id;
  explicit ParkingLot(asio::execution_context& context);
  void enrol(Droppable& holder);

 private:
  void shutdown() override;
  std::mutex mutex_;
  std::vector<std::weak_ptr<Droppable>> holders_;
  std::size_t prune_at_ = 64;
};

/// One parked completion: the type-erased handler and the executor it must run on.
template <typename... Args>
struct Waiter {
  std::move_only_function<void(Args...)> handler;
  asio::any_io_executor executor;

  /// Runs the handler on its executor, never inline.
  void complete(Args... args) && {
    asio::post(executor, [h = std::move(handler), ... a = std::move(args)]() mutable { h(std::move(a)...); });
  }
};

/// Takes the waiter out of `slot` under `holder`'s lock, to be handed on with `hand_on` once the
/// lock is let go; none when nothing waits.
template <typename... Args>
std::optional<Waiter<Args...>> take_out(Droppable& holder, std::optional<Waiter<Args...>>& slot) {
  std::optional<Waiter<Args...>> taken;
  taken.swap(slot);
  if (taken) holder.taking();
  return taken;
}

/// Hands on a waiter that `holder` gave up under its lock (after `taking`), outside that lock.
template <typename... Args>
void hand_on(Droppable& holder, std::optional<Waiter<Args...>>& taken, Args... args) {
  std::move(*taken).complete(std::move(args)...);
  taken.reset();
  holder.handed();
}

/// Wraps an asio handler into a Waiter and enrols `holder` (owned by a shared_ptr) with the
/// handler's context.
template <typename... Args, typename Handler>
Waiter<Args...> park(Handler&& handler, const asio::any_io_executor& fallback, Droppable& holder) {
  auto executor = asio::any_io_executor(asio::get_associated_executor(handler, fallback));
  auto& lot = asio::use_service<ParkingLot>(asio::query(executor, asio::execution::context));
  if (holder.lot.load(std::memory_order_acquire) != &lot) lot.enrol(holder);
  return Waiter<Args...>{std::move_only_function<void(Args...)>(std::forward<Handler>(handler)),
                         std::move(executor)};
}

/// Completes a handler through its executor (never inline), without parking it.
template <typename... Args, typename Handler>
void complete_now(Handler&& handler, Args... args) {
  auto executor = asio::any_io_executor(asio::get_associated_executor(handler));
  Waiter<Args...>{std::move_only_function<void(Args...)>(std::forward<Handler>(handler)), std::move(executor)}
      .complete(std::move(args)...);
}
}  // namespace platform::async::detail

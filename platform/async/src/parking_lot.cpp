/*
 * Keeps weak references to objects with waiters on an execution context, and at that context's
 * shutdown has each one still alive drop them.
 */
#include "platform/async/detail/parking_lot.hpp"

#include <algorithm>

namespace platform::async::detail {
asio::execution_context::id ParkingLot::id;

ParkingLot::ParkingLot(asio::execution_context& context) : asio::execution_context::service(context) {}

void ParkingLot::enrol(Droppable& holder) {
  const std::lock_guard lock(mutex_);
  if (holder.lot.exchange(this, std::memory_order_acq_rel) == this) return;
  // Expired entries are swept only at this threshold, which then becomes twice the survivors and
  // at least 64, so enrolling stays cheap on average.
  if (holders_.size() >= prune_at_) {
    std::erase_if(holders_, [](const auto& h) { return h.expired(); });
    prune_at_ = std::max<std::size_t>(64, holders_.size() * 2);
  }
  holders_.push_back(holder.weak_from_this());
}

void ParkingLot::shutdown() {
  std::vector<std::weak_ptr<Droppable>> holders;
  {
    const std::lock_guard lock(mutex_);
    holders.swap(holders_);
  }
  // Runs on the swapped-out list, so no holder is called with the mutex held.
  for (const auto& weak : holders) {
    if (const auto holder = weak.lock()) {
      holder->lot.store(nullptr, std::memory_order_release);
      holder->drop_waiters();
      holder->await_handed();
    }
  }
}
}  // namespace platform::async::detail

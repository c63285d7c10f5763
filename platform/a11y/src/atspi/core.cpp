/*
 * Holds what the UI thread and the adapter's thread share: the last tree, the queued changes and
 * the window position under one mutex, and the active flag as an atomic. Queued changes wake the
 * adapter's thread through an eventfd, and turning active or inactive calls the handlers.
 */
#include "atspi/core.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <string_view>

namespace platform::a11y::atspi {
Core::Core(Handlers h, PlatformOptions o)
    : handlers(std::move(h)),
      options(std::move(o)),
      snapshot_(std::make_shared<const Snapshot>(Snapshot::window_only(options.application_name))),
      wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Core::~Core() {
  if (wake_fd_ >= 0) close(wake_fd_);
}

std::shared_ptr<const Snapshot> Core::snapshot() const {
  const std::lock_guard lock(mutex_);
  return snapshot_;
}

void Core::publish(std::shared_ptr<const Snapshot> snapshot) {
  // The old tree may be released here or by a request still reading it on the adapter's thread.
  std::shared_ptr<const Snapshot> old;
  // Declared after `old`, so it unlocks first and a large tree is not freed under the mutex.
  const std::lock_guard lock(mutex_);
  old = std::exchange(snapshot_, std::move(snapshot));
}

void Core::queue(std::vector<Change> changes) {
  {
    const std::lock_guard lock(mutex_);
    if (queued_.empty()) {
      queued_ = std::move(changes);
    } else {
      queued_.insert(queued_.end(), std::make_move_iterator(changes.begin()), std::make_move_iterator(changes.end()));
    }
  }
  // The changes are in the queue before the wake-up, so the woken thread finds them.
  wake();
}

std::vector<Change> Core::take_queued() {
  const std::lock_guard lock(mutex_);
  return std::exchange(queued_, {});
}

void Core::set_position(std::int32_t x, std::int32_t y) {
  const std::lock_guard lock(mutex_);
  x_ = x;
  y_ = y;
}

std::pair<std::int32_t, std::int32_t> Core::position() const {
  const std::lock_guard lock(mutex_);
  return {x_, y_};
}

void Core::wake() {
  // Without an eventfd the thread sees new changes only when its poll returns for another reason.
  if (wake_fd_ < 0) return;
  const std::uint64_t one = 1;
  // A full counter still wakes the thread; nothing else can fail here.
  static_cast<void>(write(wake_fd_, &one, sizeof one));
}

void Core::activate() {
  // The exchange lets a single caller see the flag turn, so the handler runs once per activation
  // even if two threads race.
  if (!active.exchange(true) && handlers.on_initial_tree_requested) handlers.on_initial_tree_requested();
}

void Core::deactivate() {
  if (active.exchange(false) && handlers.on_deactivated) handlers.on_deactivated();
}

void Core::noticed(const char* sender) {
  if (active.load(std::memory_order_relaxed)) return;
  // The registry's own requests do not count as a client's; until its name is known, any sender
  // activates.
  if (sender != nullptr && !registry_name.empty() && registry_name == std::string_view(sender)) return;
  activate();
}
}  // namespace platform::a11y::atspi

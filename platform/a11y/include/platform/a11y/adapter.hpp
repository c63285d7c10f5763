#pragma once

// The link between a window's tree and the platform's assistive technology. The UI thread offers
// each new tree through `update_if_active`; an adapter with no client builds nothing. Requests
// come back through the handlers, which may run on any thread and only post to the UI thread.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/a11y/diff.hpp"
#include "platform/a11y/tree.hpp"

namespace platform::a11y {
struct Handlers {
  /// A client appeared: the UI thread should offer a tree soon.
  std::function<void()> on_initial_tree_requested{};
  std::function<void(ActionRequest)> on_action{};
  /// Clients are gone: trees are no longer built.
  std::function<void()> on_deactivated{};
};

/// The platform events one update causes, raised once the update has been taken in.
struct QueuedEvents {
  std::vector<Change> changes{};
};

class Adapter {
 public:
  virtual ~Adapter() = default;
  /// Calls `build` and takes its tree in, only while a client is active.
  virtual QueuedEvents update_if_active(const std::function<TreeUpdate()>& build) = 0;
  /// Announces the events of an update to the clients.
  virtual void raise(QueuedEvents events) = 0;
  /// The screen position of the window's top-left corner, in pixels; screen coordinates derive from it.
  virtual void set_window_position(std::int32_t x, std::int32_t y) = 0;
};

/// An adapter no client ever reaches.
class NullAdapter final : public Adapter {
 public:
  QueuedEvents update_if_active(const std::function<TreeUpdate()>&) override { return {}; }
  void raise(QueuedEvents) override {}
  void set_window_position(std::int32_t, std::int32_t) override {}
};
}  // namespace platform::a11y

#pragma once

// An adapter for tests: the test plays the client. It activates and deactivates the adapter,
// sends action requests through the real handlers, and reads the trees and events it was given.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/a11y/adapter.hpp"
#include "platform/a11y/snapshot.hpp"

namespace platform::a11y {
class RecordingAdapter final : public Adapter {
 public:
  explicit RecordingAdapter(Handlers handlers) : handlers_(std::move(handlers)) {}

  /// A client appears: the adapter turns active and asks for the initial tree.
  void activate();
  /// The client goes: the adapter turns inactive and says so.
  void deactivate();
  /// A client's action request, handed on as the platform would.
  void request(ActionRequest request);

  bool active() const { return active_; }
  /// How many trees were built.
  std::uint64_t builds() const { return builds_; }
  /// The last tree built, exactly as it was given.
  const std::optional<TreeUpdate>& last() const { return last_; }
  /// Every change raised so far, in order.
  const std::vector<Change>& raised() const { return raised_; }
  void clear_raised() { raised_.clear(); }
  std::int32_t window_x() const { return window_x_; }
  std::int32_t window_y() const { return window_y_; }

  QueuedEvents update_if_active(const std::function<TreeUpdate()>& build) override;
  void raise(QueuedEvents events) override;
  void set_window_position(std::int32_t x, std::int32_t y) override {
    window_x_ = x;
    window_y_ = y;
  }

 private:
  Handlers handlers_;
  bool active_ = false;
  std::uint64_t builds_ = 0;
  std::optional<TreeUpdate> last_;
  /// What a platform would hold: the tree the next update is compared with.
  std::optional<Snapshot> held_;
  std::vector<Change> raised_;
  std::int32_t window_x_ = 0;
  std::int32_t window_y_ = 0;
};
}  // namespace platform::a11y

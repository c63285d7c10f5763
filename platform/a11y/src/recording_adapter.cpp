/*
 * Plays the client's side by direct calls: it switches itself on and off, forwards action requests
 * to the handlers, and keeps built updates and raised changes.
 */
#include "platform/a11y/recording_adapter.hpp"

#include <utility>

namespace platform::a11y {
void RecordingAdapter::activate() {
  // Set before the handler runs, so an update made from inside it is already built.
  active_ = true;
  if (handlers_.on_initial_tree_requested) handlers_.on_initial_tree_requested();
}

void RecordingAdapter::deactivate() {
  active_ = false;
  if (handlers_.on_deactivated) handlers_.on_deactivated();
}

void RecordingAdapter::request(ActionRequest request) {
  if (handlers_.on_action) handlers_.on_action(std::move(request));
}

QueuedEvents RecordingAdapter::update_if_active(const std::function<TreeUpdate()>& build) {
  if (!active_) return {};
  ++builds_;
  last_ = build();
  Snapshot now = Snapshot::of(*last_);
  QueuedEvents events;
  // The first tree has no predecessor and yields no changes. Deactivating keeps `held_`, so later
  // updates compare with it.
  if (held_) events.changes = diff(*held_, now);
  held_ = std::move(now);
  return events;
}

void RecordingAdapter::raise(QueuedEvents events) {
  raised_.insert(raised_.end(), std::make_move_iterator(events.changes.begin()),
                 std::make_move_iterator(events.changes.end()));
}
}  // namespace platform::a11y

#pragma once

// The objects the application serves: the application root, one object per node, and the empty
// cache. Their answers come from the snapshot of the moment.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <systemd/sd-bus.h>

#include "atspi/core.hpp"

namespace platform::a11y::atspi {
inline constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
inline constexpr const char* kNullPath = "/org/a11y/atspi/null";

/// The object path of a node.
std::string path_of(NodeId id);
/// The node a path names: none for the root and for paths that name no node.
std::optional<NodeId> node_of(std::string_view path);

/// A node's rectangle in whole pixels.
struct Box {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
  bool contains(std::int64_t px, std::int64_t py) const {
    return px >= x && py >= y && px < std::int64_t{x} + w && py < std::int64_t{y} + h;
  }
};
/// A rectangle rounded to whole pixels, clamped to the 32-bit range.
Box box_of(const Rect& rect);
/// The node's box in window coordinates; the window node spans what its children cover.
Box window_box(const Snapshot& snapshot, const Snapshot::Entry& entry);
/// The same box on the screen, for a window at (`x`, `y`).
Box screen_box(const Box& box, std::pair<std::int32_t, std::int32_t> window);

// What the requests that carry a client's numbers answer, from plain values: the handlers read
// the numbers off the bus and reply with these.

/// GetChildAtIndex: the child at `index` of the node, or of the application root when `entry` is
/// null; none for an index out of range.
std::optional<NodeId> child_at_index(const Snapshot& snapshot, const Snapshot::Entry* entry, std::int32_t index);
/// GetExtents and GetPosition: the node's box in the coordinate system `coords` names, for a window
/// at `window` on the screen.
Box extents(const Snapshot& snapshot, const Snapshot::Entry& entry, std::pair<std::int32_t, std::int32_t> window,
            std::uint32_t coords);
/// Contains and GetAccessibleAtPoint: the point (`x`, `y`) given in `coords`, in window coordinates.
std::pair<std::int64_t, std::int64_t> window_point(const Snapshot& snapshot, const Snapshot::Entry& entry,
                                                   std::pair<std::int32_t, std::int32_t> window, std::int32_t x,
                                                   std::int32_t y, std::uint32_t coords);
/// The deepest node under a window point, from `start` down; null when `start` is not under it.
const Snapshot::Entry* at_point(const Snapshot& snapshot, const Snapshot::Entry& start, std::int64_t x, std::int64_t y);
/// GetName and DoAction of the Action interface: the action the node lists at `index`.
std::optional<Action> action_at(const Node& node, std::int32_t index);
/// GetText: the characters of `value` from `start` to `end`, or to its end for a negative `end`.
std::string_view text_between(std::string_view value, std::int32_t start, std::int32_t end);

/// Registers every object's interfaces on the accessibility bus.
[[nodiscard]] int register_objects(Core& core);
}  // namespace platform::a11y::atspi

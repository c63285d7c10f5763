#pragma once

// The objects the application serves: the application root, one object per node, and the empty
// cache. Their answers come from the snapshot of the moment.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

/// Registers every object's interfaces on the accessibility bus.
[[nodiscard]] int register_objects(Core& core);
}  // namespace platform::a11y::atspi

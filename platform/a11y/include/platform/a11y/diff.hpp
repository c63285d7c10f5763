#pragma once

// What changed between two trees, as the events a platform announces: children that came and
// went, texts, roles, parents, states, bounds and the focus.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/a11y/snapshot.hpp"
#include "platform/a11y/tree.hpp"

namespace platform::a11y {
namespace change {
/// `child` now stands at `index` of `parent`'s children.
struct ChildAdded {
  NodeId parent = 0;
  std::uint32_t index = 0;
  NodeId child = 0;
  friend bool operator==(const ChildAdded&, const ChildAdded&) = default;
};
/// `child` left `parent`, where it stood at `index`.
struct ChildRemoved {
  NodeId parent = 0;
  std::uint32_t index = 0;
  NodeId child = 0;
  friend bool operator==(const ChildRemoved&, const ChildRemoved&) = default;
};
enum class Text : std::uint8_t { Name, Description, Value };
/// One of a node's texts now reads `now` (empty when absent).
struct TextChanged {
  NodeId node = 0;
  Text text = Text::Name;
  std::string now{};
  friend bool operator==(const TextChanged&, const TextChanged&) = default;
};
struct RoleChanged {
  NodeId node = 0;
  Role now = Role::GenericContainer;
  friend bool operator==(const RoleChanged&, const RoleChanged&) = default;
};
/// A node that stayed in the tree under another parent.
struct ParentChanged {
  NodeId node = 0;
  NodeId now = 0;
  friend bool operator==(const ParentChanged&, const ParentChanged&) = default;
};
enum class State : std::uint8_t { Toggled, Expanded, Disabled, ReadOnly, Required };
/// A state turned on or off; `role` is the node's, which decides how a platform names the state.
struct StateChanged {
  NodeId node = 0;
  Role role = Role::GenericContainer;
  State state = State::Toggled;
  bool on = false;
  friend bool operator==(const StateChanged&, const StateChanged&) = default;
};
struct BoundsChanged {
  NodeId node = 0;
  std::optional<Rect> now{};
  friend bool operator==(const BoundsChanged&, const BoundsChanged&) = default;
};
struct FocusMoved {
  NodeId from = 0;
  NodeId to = 0;
  friend bool operator==(const FocusMoved&, const FocusMoved&) = default;
};
}  // namespace change

using Change = std::variant<change::ChildAdded, change::ChildRemoved, change::TextChanged, change::RoleChanged,
                            change::ParentChanged, change::StateChanged, change::BoundsChanged, change::FocusMoved>;

/// The changes from `before` to `after`: for each parent its removals (highest index first), then
/// its additions (lowest index first), so that applying them one by one to the old child list
/// gives the new one (children kept in a new order leave and come back); then every other change
/// by node, in `after`'s order; the focus last.
/// Nodes that appear only in `after` bring no changes of their own: their arrival says it all.
std::vector<Change> diff(const Snapshot& before, const Snapshot& after);

/// A readable form of a change, for test failures.
std::string debug_string(const Change& change);
}  // namespace platform::a11y

#pragma once

// How the tree's nodes read on AT-SPI: role numbers and names, state words, the actions listed
// by the Action interface and the interfaces each object carries. The numbers are AT-SPI 2.46's.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/a11y/tree.hpp"

namespace platform::a11y::atspi {
inline constexpr std::uint32_t kRoleApplication = 75;

/// AT-SPI states used here, by their numbers.
enum class State : std::uint32_t {
  Active = 1,
  Checked = 4,
  Collapsed = 5,
  Editable = 7,
  Enabled = 8,
  Expandable = 9,
  Expanded = 10,
  Focusable = 11,
  Focused = 12,
  MultiLine = 17,
  Pressed = 20,
  Sensitive = 24,
  Showing = 25,
  SingleLine = 26,
  Visible = 30,
  Required = 33,
  Checkable = 41,
  ReadOnly = 43,
};

/// Coordinate systems of the Component interface.
enum class Coords : std::uint32_t { Screen = 0, Window = 1, Parent = 2 };
/// Layers of the Component interface used here.
enum class Layer : std::uint32_t { Widget = 3, Window = 7 };

std::uint32_t role_number(Role role);
/// The role's AT-SPI name ("push button").
std::string_view role_name(Role role);

/// The two state words of a node.
std::array<std::uint32_t, 2> states(const Node& node, bool focused);

/// Whether the node's toggled state reads as checked rather than pressed.
bool reads_as_checked(Role role);
bool is_text_input(Role role);

/// The actions the Action interface lists for a node, in its order.
std::vector<Action> listed_actions(const Node& node);
/// The AT-SPI name of a listed action.
std::string_view action_name(Action action);
}  // namespace platform::a11y::atspi

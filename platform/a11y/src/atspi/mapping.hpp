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

/// AT-SPI state numbers used here.
namespace state {
inline constexpr std::uint32_t kActive = 1, kCheckable = 41, kChecked = 4, kCollapsed = 5, kEditable = 7,
                               kEnabled = 8, kExpandable = 9, kExpanded = 10, kFocusable = 11, kFocused = 12,
                               kMultiLine = 17, kPressed = 20, kSensitive = 24, kShowing = 25, kSingleLine = 26,
                               kVisible = 30, kRequired = 33, kReadOnly = 43;
}  // namespace state

/// Coordinate systems of the Component interface.
enum class Coords : std::uint32_t { Screen = 0, Window = 1, Parent = 2 };
inline constexpr std::uint32_t kLayerWidget = 3, kLayerWindow = 7;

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

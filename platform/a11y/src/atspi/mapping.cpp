/*
 * Turns a node of the tree into the numbers, names and state bits that AT-SPI clients read. Roles
 * go through one constant table indexed by the enum's value, which a compile-time check keeps in
 * step with `Role`. States are worked out afresh from the node's fields on each call, and the
 * listed actions are filtered from its action set in a fixed order. Nothing here keeps mutable
 * state, so results depend on the arguments alone.
 */
#include "atspi/mapping.hpp"

namespace platform::a11y::atspi {
namespace {
// The role is stored only so that `in_role_order` can compare it with the entry's position;
// lookups read the other two fields.
struct RoleEntry {
  Role role;
  std::uint32_t number;
  std::string_view name;
};

// By `Role`, in its order.
constexpr RoleEntry kRoles[] = {
    {Role::Button, 43, "push button"},
    {Role::TextInput, 79, "entry"},
    {Role::Heading, 83, "heading"},
    {Role::CheckBox, 7, "check box"},
    {Role::Label, 29, "label"},
    {Role::Link, 88, "link"},
    {Role::MenuItem, 35, "menu item"},
    {Role::Tab, 37, "page tab"},
    {Role::Image, 27, "image"},
    {Role::Slider, 51, "slider"},
    {Role::Group, 99, "grouping"},
    {Role::TabList, 38, "page tab list"},
    {Role::Toolbar, 63, "tool bar"},
    {Role::MenuBar, 34, "menu bar"},
    {Role::Menu, 33, "menu"},
    {Role::List, 31, "list"},
    {Role::ListItem, 32, "list item"},
    {Role::Tree, 65, "tree"},
    {Role::TreeItem, 91, "tree item"},
    {Role::Table, 55, "table"},
    {Role::Row, 90, "table row"},
    {Role::Cell, 56, "table cell"},
    {Role::ColumnHeader, 10, "column header"},
    {Role::ProgressIndicator, 42, "progress bar"},
    {Role::Alert, 2, "alert"},
    {Role::Status, 54, "status bar"},
    {Role::Tooltip, 64, "tool tip"},
    {Role::Switch, 62, "toggle button"},  // AT-SPI 2.46 has no switch role
    {Role::Dialog, 16, "dialog"},
    {Role::MultilineTextInput, 79, "entry"},  // told apart by its multi-line state
    {Role::Terminal, 60, "terminal"},
    {Role::Splitter, 53, "split pane"},
    {Role::GenericContainer, 39, "panel"},
    {Role::Window, 23, "frame"},
};

// Checks both position and length: an entry out of place fails in the loop, and a missing or extra
// one fails the size comparison. The latter counts on `Role::Window` being the enum's last value.
constexpr bool in_role_order() {
  for (std::size_t i = 0; i < std::size(kRoles); ++i) {
    if (kRoles[i].role != static_cast<Role>(i)) return false;
  }
  return std::size(kRoles) == static_cast<std::size_t>(Role::Window) + 1;
}
static_assert(in_role_order(), "kRoles has one entry per role, in the order of Role");

// A state's number is a bit position across the two words: `Required`, 33, lands in word 1 as bit
// 1, while `Enabled`, 8, is bit 8 of word 0.
void set(std::array<std::uint32_t, 2>& words, State state) {
  const auto n = static_cast<std::uint32_t>(state);
  words[n / 32] |= 1u << (n % 32);
}
}  // namespace

// Indexes without a range check, so `role` must be a declared value of the enum.
std::uint32_t role_number(Role role) { return kRoles[static_cast<std::size_t>(role)].number; }
std::string_view role_name(Role role) { return kRoles[static_cast<std::size_t>(role)].name; }

bool reads_as_checked(Role role) { return role == Role::CheckBox || role == Role::Switch; }
bool is_text_input(Role role) { return role == Role::TextInput || role == Role::MultilineTextInput; }

std::array<std::uint32_t, 2> states(const Node& node, bool focused) {
  std::array<std::uint32_t, 2> words{};
  set(words, State::Visible);
  set(words, State::Showing);
  if (!node.disabled) {
    set(words, State::Enabled);
    set(words, State::Sensitive);
  }
  if (node.read_only) set(words, State::ReadOnly);
  if (node.required) set(words, State::Required);
  // The toggle has three cases: absent sets neither bit, false sets `Checkable` alone, and true
  // adds `Checked` or, for a role such as a button, `Pressed`.
  if (node.toggled) {
    set(words, State::Checkable);
    if (*node.toggled) set(words, reads_as_checked(node.role) ? State::Checked : State::Pressed);
  }
  if (node.expanded) {
    set(words, State::Expandable);
    set(words, *node.expanded ? State::Expanded : State::Collapsed);
  }
  if (node.actions.has(Action::Focus)) set(words, State::Focusable);
  if (focused) set(words, State::Focused);
  if (is_text_input(node.role)) {
    set(words, node.role == Role::MultilineTextInput ? State::MultiLine : State::SingleLine);
    if (!node.read_only && !node.disabled) set(words, State::Editable);
  }
  if (node.role == Role::Window) set(words, State::Active);
  return words;
}

// The order is part of the contract, since clients name an action by its index in this list. Focus
// and scrolling are left out here and are reached through the Component interface.
std::vector<Action> listed_actions(const Node& node) {
  std::vector<Action> out;
  for (const Action a : {Action::Click, Action::Expand, Action::Collapse}) {
    if (node.actions.has(a)) out.push_back(a);
  }
  return out;
}

// Covers the actions from `listed_actions`; any other value would also read as "click".
std::string_view action_name(Action action) {
  switch (action) {
    case Action::Expand:
      return "expand";
    case Action::Collapse:
      return "collapse";
    default:
      return "click";
  }
}
}  // namespace platform::a11y::atspi

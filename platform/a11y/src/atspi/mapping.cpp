#include "atspi/mapping.hpp"

namespace platform::a11y::atspi {
namespace {
struct RoleEntry {
  std::uint32_t number;
  std::string_view name;
};

// By `Role`, in its order.
constexpr RoleEntry kRoles[] = {
    {43, "push button"},     // Button
    {79, "entry"},           // TextInput
    {83, "heading"},         // Heading
    {7, "check box"},        // CheckBox
    {29, "label"},           // Label
    {88, "link"},            // Link
    {35, "menu item"},       // MenuItem
    {37, "page tab"},        // Tab
    {27, "image"},           // Image
    {51, "slider"},          // Slider
    {99, "grouping"},        // Group
    {38, "page tab list"},   // TabList
    {63, "tool bar"},        // Toolbar
    {34, "menu bar"},        // MenuBar
    {33, "menu"},            // Menu
    {31, "list"},            // List
    {32, "list item"},       // ListItem
    {65, "tree"},            // Tree
    {91, "tree item"},       // TreeItem
    {55, "table"},           // Table
    {90, "table row"},       // Row
    {56, "table cell"},      // Cell
    {10, "column header"},   // ColumnHeader
    {42, "progress bar"},    // ProgressIndicator
    {2, "alert"},            // Alert
    {54, "status bar"},      // Status
    {64, "tool tip"},        // Tooltip
    {62, "toggle button"},   // Switch: AT-SPI 2.46 has no switch role
    {16, "dialog"},          // Dialog
    {79, "entry"},           // MultilineTextInput, told apart by its multi-line state
    {60, "terminal"},        // Terminal
    {53, "split pane"},      // Splitter
    {39, "panel"},           // GenericContainer
    {23, "frame"},           // Window
};
static_assert(std::size(kRoles) == static_cast<std::size_t>(Role::Window) + 1);

void set(std::array<std::uint32_t, 2>& words, std::uint32_t state) { words[state / 32] |= 1u << (state % 32); }
}  // namespace

std::uint32_t role_number(Role role) { return kRoles[static_cast<std::size_t>(role)].number; }
std::string_view role_name(Role role) { return kRoles[static_cast<std::size_t>(role)].name; }

bool reads_as_checked(Role role) { return role == Role::CheckBox || role == Role::Switch; }
bool is_text_input(Role role) { return role == Role::TextInput || role == Role::MultilineTextInput; }

std::array<std::uint32_t, 2> states(const Node& node, bool focused) {
  std::array<std::uint32_t, 2> words{};
  set(words, state::kVisible);
  set(words, state::kShowing);
  if (!node.disabled) {
    set(words, state::kEnabled);
    set(words, state::kSensitive);
  }
  if (node.read_only) set(words, state::kReadOnly);
  if (node.required) set(words, state::kRequired);
  if (node.toggled) {
    set(words, state::kCheckable);
    if (*node.toggled) set(words, reads_as_checked(node.role) ? state::kChecked : state::kPressed);
  }
  if (node.expanded) {
    set(words, state::kExpandable);
    set(words, *node.expanded ? state::kExpanded : state::kCollapsed);
  }
  if (node.actions.has(Action::Focus)) set(words, state::kFocusable);
  if (focused) set(words, state::kFocused);
  if (is_text_input(node.role)) {
    set(words, node.role == Role::MultilineTextInput ? state::kMultiLine : state::kSingleLine);
    if (!node.read_only && !node.disabled) set(words, state::kEditable);
  }
  if (node.role == Role::Window) set(words, state::kActive);
  return words;
}

std::vector<Action> listed_actions(const Node& node) {
  std::vector<Action> out;
  for (const Action a : {Action::Click, Action::Expand, Action::Collapse}) {
    if (node.actions.has(a)) out.push_back(a);
  }
  return out;
}

std::string_view action_name(Action action) {
  switch (action) {
    case Action::Expand: return "expand";
    case Action::Collapse: return "collapse";
    default: return "click";
  }
}
}  // namespace platform::a11y::atspi

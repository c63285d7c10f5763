#pragma once

// The accessibility tree a window publishes: nodes by id, each with its role, bounds, texts,
// states, actions and ordered children. Every update carries the whole tree.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::a11y {
using NodeId = std::uint64_t;

/// The window node every tree hangs from.
inline constexpr NodeId kRootId = 1;

/// The toolkit's roles, numbered as the toolkit numbers them, then the two the tree adds.
enum class Role : std::uint8_t {
  Button,
  TextInput,
  Heading,
  CheckBox,
  Label,
  Link,
  MenuItem,
  Tab,
  Image,
  Slider,
  Group,
  TabList,
  Toolbar,
  MenuBar,
  Menu,
  List,
  ListItem,
  Tree,
  TreeItem,
  Table,
  Row,
  Cell,
  ColumnHeader,
  ProgressIndicator,
  Alert,
  Status,
  Tooltip,
  Switch,
  Dialog,
  MultilineTextInput,
  Terminal,
  Splitter,
  GenericContainer,
  Window,
};

/// What assistive technology can ask of a node, numbered as it asks.
enum class Action : std::uint8_t {
  Click,
  Focus,
  Blur,
  Collapse,
  Expand,
  CustomAction,
  Decrement,
  Increment,
  HideTooltip,
  ShowTooltip,
  ReplaceSelectedText,
  ScrollDown,
  ScrollLeft,
  ScrollRight,
  ScrollUp,
  ScrollIntoView,
  ScrollToPoint,
  SetScrollOffset,
  SetTextSelection,
  SetSequentialFocusNavigationStartingPoint,
  SetValue,
  ShowContextMenu,
};

/// A set of actions, one bit each.
class ActionSet {
 public:
  constexpr void add(Action a) { bits_ |= bit(a); }
  constexpr bool has(Action a) const { return (bits_ & bit(a)) != 0; }
  constexpr bool empty() const { return bits_ == 0; }
  friend constexpr bool operator==(ActionSet, ActionSet) = default;

 private:
  static constexpr std::uint32_t bit(Action a) { return std::uint32_t{1} << static_cast<unsigned>(a); }
  std::uint32_t bits_ = 0;
  static_assert(static_cast<unsigned>(Action::ShowContextMenu) < 32, "every action has a bit of the word");
};

/// A rectangle by its corners, in window pixels.
struct Rect {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Node {
  Role role = Role::GenericContainer;
  std::optional<Rect> bounds{};
  std::optional<std::string> label{};
  std::optional<std::string> description{};
  /// What the node holds (an input's text). Left absent by inputs whose content must not be read
  /// out, such as masked fields: nothing of it is then published.
  std::optional<std::string> value{};
  std::optional<bool> toggled{};
  std::optional<bool> expanded{};
  bool disabled = false;
  bool read_only = false;
  bool required = false;
  ActionSet actions{};
  std::vector<NodeId> children{};
  friend bool operator==(const Node&, const Node&) = default;
};

/// Who made the tree; the toolkit leaves its name and version out.
struct TreeInfo {
  NodeId root = kRootId;
  std::optional<std::string> toolkit_name{};
  std::optional<std::string> toolkit_version{};
  friend bool operator==(const TreeInfo&, const TreeInfo&) = default;
};

using TreeId = std::array<std::uint8_t, 16>;

/// A whole tree: every node with its id, the tree's identity and the focused node.
struct TreeUpdate {
  std::vector<std::pair<NodeId, Node>> nodes{};
  TreeInfo tree{};
  TreeId tree_id{};
  NodeId focus = kRootId;
};

/// A request of assistive technology on one node; `data` is what some actions carry (a value).
struct ActionRequest {
  Action action = Action::Click;
  NodeId target = kRootId;
  std::optional<std::string> data{};
  friend bool operator==(const ActionRequest&, const ActionRequest&) = default;
};
}  // namespace platform::a11y

namespace platform::a11y {
/// The node of `update` with id `id` (the first, if several claim it), or null.
const Node* find_node(const TreeUpdate& update, NodeId id);
}  // namespace platform::a11y

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quorvel_compositor::semantics {
/// Accessibility roles; `Absent` (32) publishes a generic container.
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
  Absent,
};

using SharedString = std::shared_ptr<const std::string>;

/// What the accessibility tree says of a node.
struct SemanticsSpec {
  /// Toggled state; takes precedence over `pressed`.
  std::optional<bool> checked;
  std::optional<bool> pressed;
  std::optional<bool> expanded;
  std::optional<bool> disabled;
  std::optional<bool> read_only;
  std::optional<bool> required;
  /// True leaves the node and its subtree out of the accessibility tree.
  std::optional<bool> hidden;
  std::optional<bool> focused;
  /// The node takes secret text (a password field): what is typed into it is never written out.
  std::optional<bool> masked;
  SharedString label;
  SharedString description;
  SharedString value;
  Role role = Role::Absent;
};
}  // namespace quorvel_compositor::semantics

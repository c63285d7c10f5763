/*
 * Turns each tree change into the D-Bus signals that AT-SPI clients listen for. `emit` visits the
 * changes in the order given and picks the interface, member, detail and numbers; `send` builds
 * the message on the source node's path and hands it to the bus. The value part differs by event,
 * so callers pass a callable that appends it between the fixed parts. One change can yield several
 * signals, as moving the focus does.
 */
#include "atspi/signals.hpp"

#include <string>

#include "atspi/mapping.hpp"
#include "atspi/objects.hpp"
#include "platform/overload.hpp"

namespace platform::a11y::atspi {
namespace {
constexpr const char* kObject = "org.a11y.atspi.Event.Object";
constexpr const char* kFocus = "org.a11y.atspi.Event.Focus";

/// One event, `(siiva{sv})`: detail, two numbers, the value `append_value` writes, no properties.
template <class AppendValue>
void send(Core& core, NodeId source, const char* interface, const char* member, const char* detail, std::int32_t d1,
          AppendValue&& append_value) {
  sd_bus_message* m = nullptr;
  const std::string path = path_of(source);
  // The body must be appended in the order of its signature, and a step runs only if the one
  // before succeeded. `m` starts as null, so the unref is valid even when no message was created.
  int r = sd_bus_message_new_signal(core.bus, &m, path.c_str(), interface, member);
  if (r >= 0) r = sd_bus_message_append(m, "sii", detail, d1, std::int32_t{0});
  if (r >= 0) r = append_value(m);
  if (r >= 0) r = sd_bus_message_append(m, "a{sv}", 0);
  if (r >= 0) sd_bus_send(core.bus, m, nullptr);
  sd_bus_message_unref(m);
}

auto no_value() {
  return [](sd_bus_message* m) { return sd_bus_message_append(m, "v", "i", std::int32_t{0}); };
}
// The path is built from the id alone, so this also works for a node that has left the tree.
// `core` is captured by reference and must outlive the callable.
auto ref_value(const Core& core, NodeId id) {
  return [&core, path = path_of(id)](sd_bus_message* m) {
    return sd_bus_message_append(m, "v", "(so)", core.unique_name.c_str(), path.c_str());
  };
}

// The state's name travels as the detail and the new setting as the first number, 1 or 0; the
// value is a filler the signature requires.
void set_state(Core& core, NodeId node, const char* name, bool on) {
  send(core, node, kObject, "StateChanged", name, on ? 1 : 0, no_value());
}

const char* property_name(change::Text text) {
  switch (text) {
    case change::Text::Name: return "accessible-name";
    case change::Text::Description: return "accessible-description";
    case change::Text::Value: return "accessible-value";
  }
  return "accessible-name";
}
}  // namespace

void emit(Core& core, std::span<const Change> changes) {
  for (const Change& c : changes) {
    std::visit(
        platform::Overload{
            [&](const change::ChildAdded& e) {
              send(core, e.parent, kObject, "ChildrenChanged", "add", static_cast<std::int32_t>(e.index),
                   ref_value(core, e.child));
            },
            [&](const change::ChildRemoved& e) {
              send(core, e.parent, kObject, "ChildrenChanged", "remove", static_cast<std::int32_t>(e.index),
                   ref_value(core, e.child));
            },
            [&](const change::TextChanged& e) {
              send(core, e.node, kObject, "PropertyChange", property_name(e.text), 0,
                   [&](sd_bus_message* m) { return sd_bus_message_append(m, "v", "s", e.now.c_str()); });
            },
            [&](const change::RoleChanged& e) {
              send(core, e.node, kObject, "PropertyChange", "accessible-role", 0, [&](sd_bus_message* m) {
                return sd_bus_message_append(m, "v", "i", static_cast<std::int32_t>(role_number(e.now)));
              });
            },
            [&](const change::ParentChanged& e) {
              send(core, e.node, kObject, "PropertyChange", "accessible-parent", 0, ref_value(core, e.now));
            },
            [&](const change::StateChanged& e) {
              switch (e.state) {
                case change::State::Toggled:
                  set_state(core, e.node, reads_as_checked(e.role) ? "checked" : "pressed", e.on);
                  break;
                case change::State::Expanded:
                  // The two names are opposites, so both are sent: collapsing a node gives
                  // expanded 0, then collapsed 1.
                  set_state(core, e.node, "expanded", e.on);
                  set_state(core, e.node, "collapsed", !e.on);
                  break;
                case change::State::Disabled:
                  // The flag is inverted here: disabling a node gives enabled 0 and sensitive 0.
                  set_state(core, e.node, "enabled", !e.on);
                  set_state(core, e.node, "sensitive", !e.on);
                  break;
                case change::State::ReadOnly: set_state(core, e.node, "read-only", e.on); break;
                case change::State::Required: set_state(core, e.node, "required", e.on); break;
              }
            },
            [&](const change::BoundsChanged& e) {
              // A node without bounds starts from an empty box at the origin. The window's
              // position is then added: (0, 0, 640, 481) in a window at (160, 100) goes out as
              // (160, 100, 640, 481).
              const Box b = screen_box(e.now ? box_of(*e.now) : Box{}, core.position());
              send(core, e.node, kObject, "BoundsChanged", "", 0, [&](sd_bus_message* m) {
                return sd_bus_message_append(m, "v", "(iiii)", b.x, b.y, b.w, b.h);
              });
            },
            [&](const change::FocusMoved& e) {
              // The old node gives up the focus before the new one takes it, so a client following
              // along does not see two focused nodes.
              set_state(core, e.from, "focused", false);
              set_state(core, e.to, "focused", true);
              send(core, e.to, kFocus, "Focus", "", 0, no_value());
            },
        },
        c);
  }
}
}  // namespace platform::a11y::atspi

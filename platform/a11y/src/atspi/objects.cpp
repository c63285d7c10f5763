/*
 * Serves the accessibility tree to AT-SPI clients over sd-bus. One fallback registration per
 * interface covers every node: a find callback decides whether a path carries the interface, then
 * the handler resolves the path again in the current snapshot and writes the reply. Most handlers
 * also report the sender to `Core::noticed`, which is how a client's first request activates the
 * adapter. Reads come from an immutable snapshot, while actions are handed to
 * `handlers.on_action`. The geometry, hit-testing and text helpers near the end take plain
 * snapshot data and do not touch the bus.
 */
#include "atspi/objects.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <vector>

#include "atspi/mapping.hpp"

namespace platform::a11y::atspi {
namespace {
// Ends in a slash so that what follows it is the node's number alone; `register_objects` uses the
// same path without the slash, as D-Bus object paths require.
constexpr std::string_view kNodePrefix = "/org/a11y/atspi/accessible/";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kApplication = "org.a11y.atspi.Application";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kText = "org.a11y.atspi.Text";

/// A reply being written, released however the handler ends.
struct Reply {
  // Stays null until the method return is created; unreferencing null does nothing, so an early
  // exit needs no special case.
  sd_bus_message* m = nullptr;
  ~Reply() { sd_bus_message_unref(m); }
};

/// The object a request names: the application root (no entry) or a node, in one snapshot.
struct Target {
  // Owns the tree that `entry` points into. Keeping it here lets a handler go on reading the entry
  // even if a newer snapshot is published meanwhile.
  std::shared_ptr<const Snapshot> snapshot;
  const Snapshot::Entry* entry = nullptr;
  bool root() const { return entry == nullptr; }
};

Core& core_of(void* userdata) { return *static_cast<Core*>(userdata); }

// The root is matched first because it has no entry of its own; any other path must parse as a
// node's and be found in the snapshot.
std::optional<Target> resolve(const Core& core, const char* path) {
  auto snapshot = core.snapshot();
  if (std::strcmp(path, kRootPath) == 0) return Target{std::move(snapshot), nullptr};
  const auto id = node_of(path);
  if (!id) return std::nullopt;
  const auto* entry = snapshot->find(*id);
  if (entry == nullptr) return std::nullopt;
  // Moving the shared pointer hands over ownership without moving the snapshot itself, so `entry`
  // stays valid.
  return Target{std::move(snapshot), entry};
}

// The call returns a negative errno, which the handler passes on so that sd-bus answers with this
// error instead of a reply.
int no_object(sd_bus_error* error, const char* path) {
  return sd_bus_error_setf(error, SD_BUS_ERROR_UNKNOWN_OBJECT, "no accessible object at %s", path);
}

/// The request being served, noted for activation; null when the object is gone.
std::optional<Target> begin(Core& core, sd_bus_message* m) {
  // The sender is noted before the lookup, so a request for a node that has gone still counts
  // towards activation.
  core.noticed(sd_bus_message_get_sender(m));
  return resolve(core, sd_bus_message_get_path(m));
}
// A property getter is given the reply but not the request, so the sender is taken from the
// message the bus is dispatching. There may be none, in which case only the lookup is done.
std::optional<Target> begin_property(Core& core, sd_bus* bus, const char* path) {
  if (sd_bus_message* current = sd_bus_get_current_message(bus)) core.noticed(sd_bus_message_get_sender(current));
  return resolve(core, path);
}

// An object reference is a pair of bus name and path. The temporary path string lives until the
// append returns, and sd-bus copies it into the message.
int append_ref(sd_bus_message* m, const Core& core, NodeId id) {
  return sd_bus_message_append(m, "(so)", core.unique_name.c_str(), path_of(id).c_str());
}
int append_root_ref(sd_bus_message* m, const Core& core) {
  return sd_bus_message_append(m, "(so)", core.unique_name.c_str(), kRootPath);
}
// The type "(so)" cannot be left empty, so a missing object is given as the null path under this
// connection's own name.
int append_null_ref(sd_bus_message* m, const Core& core) {
  return sd_bus_message_append(m, "(so)", core.unique_name.c_str(), kNullPath);
}
// Climbs one level: a node gives its parent node, the window node (parent 0) gives the application
// root, and the root gives the desktop. While the desktop's name is empty, the root answers with
// the null reference.
int append_parent(sd_bus_message* m, const Core& core, const Target& t) {
  if (t.root()) {
    if (core.desktop_name.empty()) return append_null_ref(m, core);
    return sd_bus_message_append(m, "(so)", core.desktop_name.c_str(), core.desktop_path.c_str());
  }
  if (t.entry->parent == 0) return append_root_ref(m, core);
  return append_ref(m, core, t.entry->parent);
}

// The application root has exactly one child, the snapshot's root node. The list is returned by
// value, so it does not depend on the target's lifetime.
std::vector<NodeId> children_of(const Target& t) {
  if (t.root()) return {t.snapshot->root()};
  return t.entry->node.children;
}

bool is_window(const Target& t) { return !t.root() && t.entry->parent == 0; }

std::int32_t clamp32(double v) {
  constexpr double lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
  if (!(v >= lo)) return std::numeric_limits<std::int32_t>::min();
  if (v > hi) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::lround(v));
}

/// The origin of the coordinate system `coords` for a node, in window coordinates; a number that
/// names no system reads as the parent's.
std::pair<std::int64_t, std::int64_t> origin(const Snapshot& snapshot, const Snapshot::Entry& entry,
                                             std::pair<std::int32_t, std::int32_t> window, std::uint32_t coords) {
  const auto [wx, wy] = window;
  switch (static_cast<Coords>(coords)) {
    // With the window at (100, 50) on the screen, the screen's origin lies at (-100, -50) in
    // window coordinates. Widening before the negation keeps the lowest 32-bit value from
    // overflowing.
    case Coords::Screen: return {-std::int64_t{wx}, -std::int64_t{wy}};
    case Coords::Window: return {0, 0};
    case Coords::Parent: break;
  }
  // The window node's parent is the application, which has no box, so its parent coordinates are
  // the screen's.
  if (entry.parent == 0) return {-std::int64_t{wx}, -std::int64_t{wy}};
  const auto* parent = snapshot.find(entry.parent);
  // A parent the snapshot cannot find leaves the node in window coordinates.
  if (parent == nullptr) return {0, 0};
  const Box p = window_box(snapshot, *parent);
  return {p.x, p.y};
}

// Without a handler the request is dropped silently; callers still answer the client as if it had
// been passed on.
void post(Core& core, Action action, NodeId id) {
  if (core.handlers.on_action) core.handlers.on_action(ActionRequest{.action = action, .target = id});
}

// UTF-8 offsets by code point, for the Text interface.
std::size_t byte_of(std::string_view s, std::int64_t chars) {
  // Each round steps over one lead byte and the continuation bytes after it (those of the form
  // 10xxxxxx). In "né", one character ends at byte 1 and two end at byte 3. A count past the end
  // stops at the string's size, and zero or less gives 0.
  std::size_t i = 0;
  for (std::int64_t n = 0; i < s.size() && n < chars; ++n) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}
std::int32_t char_count(std::string_view s) {
  // Counts the bytes that are not continuation bytes, so "né", three bytes long, counts as 2. This
  // must agree with how `byte_of` steps, as clients use the count to choose offsets for GetText.
  std::int32_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Accessible.

int get_name(sd_bus* bus, const char* path, const char*, const char*, sd_bus_message* reply, void* ud,
             sd_bus_error* error) {
  Core& core = core_of(ud);
  const auto t = begin_property(core, bus, path);
  if (!t) return no_object(error, path);
  if (t->root()) return sd_bus_message_append(reply, "s", core.options.application_name.c_str());
  // An unlabelled node gives an empty name rather than an error. The temporary string outlives the
  // append, which copies it.
  return sd_bus_message_append(reply, "s", t->entry->node.label.value_or("").c_str());
}

int get_description(sd_bus* bus, const char* path, const char*, const char*, sd_bus_message* reply, void* ud,
                    sd_bus_error* error) {
  const auto t = begin_property(core_of(ud), bus, path);
  if (!t) return no_object(error, path);
  return sd_bus_message_append(reply, "s", t->root() ? "" : t->entry->node.description.value_or("").c_str());
}

int get_parent(sd_bus* bus, const char* path, const char*, const char*, sd_bus_message* reply, void* ud,
               sd_bus_error* error) {
  Core& core = core_of(ud);
  const auto t = begin_property(core, bus, path);
  if (!t) return no_object(error, path);
  return append_parent(reply, core, *t);
}

// Goes through `children_of`, so the count agrees with GetChildren; the root reports 1.
int get_child_count(sd_bus* bus, const char* path, const char*, const char*, sd_bus_message* reply, void* ud,
                    sd_bus_error* error) {
  const auto t = begin_property(core_of(ud), bus, path);
  if (!t) return no_object(error, path);
  return sd_bus_message_append(reply, "i", static_cast<std::int32_t>(children_of(*t).size()));
}

int get_locale(sd_bus* bus, const char* path, const char*, const char*, sd_bus_message* reply, void* ud,
               sd_bus_error* error) {
  const auto t = begin_property(core_of(ud), bus, path);
  if (!t) return no_object(error, path);
  return sd_bus_message_append(reply, "s", "");
}

int get_child_at_index(sd_bus_message* m, void* ud, sd_bus_error* error) {
  Core& core = core_of(ud);
  const auto t = begin(core, m);
  if (!t) return no_object(error, sd_bus_message_get_path(m));
  std::int32_t index = 0;
  if (const int r = sd_bus_message_read(m, "i", &index); r < 0) return r;
  // An index outside the children is not an error: the client gets the null reference.
  const auto child = child_at_index(*t->snapshot, t->entry, index);
  Reply reply;
  if (const int r = sd_bus_message_new_method_return(m, &reply.m); r < 0) return r;
  const int r = child ? append_ref(reply.m, core, *child) : append_null_ref(reply.m, core);
  if (r < 0) return r;
  // With a null bus, sd-bus sends on the connection the message belongs to.
  return sd_bus_send(nullptr, reply.m, nullptr);
}

int get_children(sd_bus_message* m, void* ud, sd_bus_error* error) {
  Core& core = core_of(ud);
  const auto t = begin(core, m);
  if (!t) return no_object(error, sd_bus_message_get_path(m));
  Reply reply;
  // Each later step runs only while `r` is not negative, so the first failure is the one returned
  // and a half-built reply is never sent. The other array replies follow the same pattern.
  int r = sd_bus_message_new_method_return(m, &reply.m);
  if (r >= 0) r = sd_bus_message_open_container(reply.m, 'a', "(so)");
  for (const NodeId child : children_of(*t)) {
    if (r >= 0) r = append_ref(reply.m, core, child);
  }
  if (r >= 0) r = sd_bus_message_close_container(reply.m);
  if (r < 0) return r;
  return sd_bus_send(nullptr, reply.m, nullptr);
}

int get_index_in_parent(sd_bus_message* m, void* ud, sd_bus_error* error) {
  const auto t = begin(core_of(ud), m);
  if (!t) return no_object(error, sd_bus_message_get_path(m));
  // The root answers -1, as its place among the desktop's children is not known here.
  const std::int32_t index = t->root() ? -1 : static_cast<std::int32_t>(t->entry->index_in_parent);
  return sd_bus_reply_method_return(m, "i", index);
}

int get_relation_set(sd_bus_message* m, void* ud, sd_bus_error* error) {
  const auto t = begin(core_of(ud), m);
  if (!t) return no_object(error, sd_bus_message_get_path(m));
  // The 0 is the array's element count, so the reply is a well-formed empty array and no further
  // arguments follow.
  return sd_bus_reply_method_return(m, "a(ua(so))", 0);
}

int get_role(sd_bus_message* m, void* ud, sd_bus_error* error) {
  const auto t = begin(core_of(ud), m);
  if (!t) return no_object(error, sd_bus_message_get_path(m));
  return sd_bus_reply_method_return(m, "u", t->root() ? kRoleApplication : role_number(t->entry->node.role));
}

int get_role_name(sd_bus_message* m, void* ud, sd_bus_error* error) {
  const auto t = begin(core_of(ud), m);
  if (!t) return no_object(error, sd_bus_message_get_path(m));
  // Copied because `c_str` needs a terminating null, which a string view does not promise.
  const std::string name(t->root() ? std::string_view("application") : role_name(t->entry->node.role));
  return sd_bus_reply_method_return(m, "s", name.c_str());
}

int get_state(sd_bus_message* m, void* ud, sd_bus_error* error) {
  const auto t = begin(core_of(ud), m);
  if (!t) return no_object(error, sd_bus_message_get_path(m));
  // The application root keeps both words at zero; only nodes have states.
  std::array<std::uint32_t, 2> words{};
  if (!t->root()) words = states(t->entry->node, t->snapshot->focus() == t->entry->id);
  // The first argument after the signature is the element count, and must match the number of
  // words that follow.
  return sd_bus_reply_method_return(m, "au", 2, words[0], words[1]);
}

int get_attributes(sd_bus_message* m, void* ud, sd_bus_error* error) {
  const auto t = begin(core_of(ud), m);
  if (!t) return no_object(error, sd_bus_message_get_path(m));
  return sd_bus_reply_method_return(m, "a{ss}", 0);
}

int get_application(sd_bus_message* m, void* ud, sd_bus_error* error) {
  Core& core = core_of(ud);
  const auto t = begin(core, m);
  if (!t) return no_object(error, sd_bus_message_get_path(m));
  Reply reply;
  int r = sd_bus_message_new_method_return(m, &reply.m);
  if (r >= 0) r = append_root_ref(reply.m, core);
  if (r < 0) return r;
  return sd_bus_send(nullptr, reply.m, nullptr);
}

// The conditions here must match those of `find_action` and `find_text`. If they drifted apart, a
// client would be promised an interface whose calls fail, or never learn of one that works.
int get_interfaces(sd_bus_message* m, void* ud, sd_bus_error* error) {
  const auto t = begin(core_of(ud), m);
  if (!t) return no_object(error, sd_bus_message_get_path(m));
  std::vector<const char*> names{kAccessible};
  if (t->root()) {
    names.push_back(kApplication);
  } else {
    names.push_back(kComponent);
    if (!listed_actions(t->entry->node).empty()) names.push_back(kAction);
    if (is_text_input(t->entry->node.role)) names.push_back(kText);
  }
  Reply reply;
  int r = sd_bus_message_new_method_return(m, &reply.m);
  if (r >= 0) r = sd_bus_message_open_container(reply.m, 'a', "s");
  for (const char* name : names) {
    if (r >= 0) r = sd_bus_message_append(reply.m, "s", name);
  }
  if (r >= 0) r = sd_bus_message_close_container(reply.m);
  if (r < 0) return r;
  return sd_bus_send(nullptr, reply.m, nullptr);
}

// Application.

int get_toolkit_name(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* ud, sd_bus_error*) {
  // The property getters of this interface do not call `noticed`, so reading them does not by
  // itself activate the adapter.
  return sd_bus_message_append(reply, "s", core_of(ud).options.toolkit_name.c_str());
}
int get_version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* ud, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", core_of(ud).options.toolkit_version.c_str());
}
int get_atspi_version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", "2.1");
}
int get_id(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* ud, sd_bus_error*) {
  return sd_bus_message_append(reply, "i", core_of(ud).application_id);
}
// The registry numbers the application as it embeds it: no client's request.
int set_id(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* ud, sd_bus_error*) {
  // Reads straight into the field that `get_id` returns. A value that cannot be read gives a
  // negative result, which becomes the error reply.
  return sd_bus_message_read(value, "i", &core_of(ud).application_id);
}

int get_app_locale(sd_bus_message* m, void* ud, sd_bus_error*) {
  core_of(ud).noticed(sd_bus_message_get_sender(m));
  return sd_bus_reply_method_return(m, "s", "");
}
// Serves both registering and deregistering: the request is acknowledged, its argument is not read
// and nothing is recorded.
int event_listener(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }
// No direct connections: clients stay on the bus.
int get_bus_address(sd_bus_message* m, void* ud, sd_bus_error*) {
  core_of(ud).noticed(sd_bus_message_get_sender(m));
  return sd_bus_reply_method_return(m, "s", "");
}

// Component.

int get_extents(sd_bus_message* m, void* ud, sd_bus_error* error) {
  Core& core = core_of(ud);
  const auto t = begin(core, m);
  if (!t) return no_object(error, sd_bus_message_get_path(m));
  std::uint32_t coords = 0;
  if (const int r = sd_bus_message_read(m, "u", &coords); r < 0) return r;
  // The entry is used without a root check because `find_component` accepts only paths that
  // `node_of` parses and the snapshot holds.
  const Box b = extents(*t->snapshot, *t->entry, core.position(), coords);
  return sd_bus_reply_method_return(m, "(iiii)", b.x, b.y, b.w, b.h);
}

int get_position(sd_bus_message* m, void* ud, sd_bus_error* error) {
  Core& core = core_of(ud);
  const auto t = begin(core, m);
  if (!t) return no_object(error, sd_bus_message_get_path(m));
  std::uint32_t coords = 0;
  if (const int r = sd_bus_message_read(m, "u", &coords); r < 0) return r;
  const Box b = extents(*t->snapshot, *t->entry, core.position(), coords);
  return sd_bus_reply_method_return(m, "ii", b.x, b.y);
}

// Takes no coordinate system, since moving the origin does not change a size.
int get_size(sd_bus_message* m, void* ud, sd_bus_error* error) {
  const auto t = begin(core_of(ud), m);
  if (!t) return no_object(error, sd_bus_message_get_path(m));
  const Box b = window_box(*t->snapshot, *t->entry);
  return sd_bus_reply_method_return(m, "ii", b.w, b.h);
}

/// The point of a Contains or GetAccessibleAtPoint request, in window coordinates.
int read_point(sd_bus_message* m, const Core& core, const Target& t, std::int64_t& x, std::int64_t& y) {
  std::int32_t px = 0, py = 0;
  std::uint32_t coords = 0;
  if (const int r = sd_bus_message_read(m, "iiu", &px, &py, &coords); r < 0) return r;
  // The coordinates are widened to 64 bits, so a point near the 32-bit limits can be shifted by
  // the window's position without overflow.
  std::tie(x, y) = window_point(*t.snapshot, *t.entry, core.position(), px, py, coords);
  return 0;
}

int contains(sd_bus_message* m, void* ud, sd_bus_error* error) {
  Core& core = core_of(ud);
  const auto t = begin(core, m);
  if (!t) return no_object(error, sd_bus_message_get_path(m));
  std::int64_t x = 0, y = 0;
  if (const int r = read_point(m, core, *t, x, y); r < 0) return r;
  // sd-bus reads a "b" argument as an int, hence 1 or 0.
  return sd_bus_reply_method_return(m, "b", window_box(*t->snapshot, *t->entry).contains(x, y) ? 1 : 0);
}

int accessible_at_point(sd_bus_message* m, void* ud, sd_bus_error* error) {
  Core& core = core_of(ud);
  const auto t = begin(core, m);
  if (!t) return no_object(error, sd_bus_message_get_path(m));
  std::int64_t x = 0, y = 0;
  if (const int r = read_point(m, core, *t, x, y); r < 0) return r;
  // The search starts at the requested node, so only that node or something beneath it can be
  // returned; a miss gives the null reference.
  const auto* hit = at_point(*t->snapshot, *t->entry, x, y);
  Reply reply;
  int r = sd_bus_message_new_method_return(m, &reply.m);
  if (r >= 0) r = hit != nullptr ? append_ref(reply.m, core, hit->id) : append_null_ref(reply.m, core);
  if (r < 0) return r;
  return sd_bus_send(nullptr, reply.m, nullptr);
}

int get_layer(sd_bus_message* m, void* ud, sd_bus_error* error) {
  const auto t = begin(core_of(ud), m);
  if (!t) return no_object(error, sd_bus_message_get_path(m));
  return sd_bus_reply_method_return(
      m, "u", static_cast<std::uint32_t>(is_window(*t) ? Layer::Window : Layer::Widget));
}

int get_mdi_z_order(sd_bus_message* m, void* ud, sd_bus_error*) {
  core_of(ud).noticed(sd_bus_message_get_sender(m));
  // The value is promoted to int when passed as a variable argument, which is what sd-bus expects
  // for "n".
  return sd_bus_reply_method_return(m, "n", std::int16_t{0});
}

int get_alpha(sd_bus_message* m, void* ud, sd_bus_error*) {
  core_of(ud).noticed(sd_bus_message_get_sender(m));
  return sd_bus_reply_method_return(m, "d", 1.0);
}

/// Asks the UI thread for `action` when the node offers it; the effect shows in a later tree.
int request_if_offered(sd_bus_message* m, void* ud, sd_bus_error* error, Action action) {
  Core& core = core_of(ud);
  const auto t = begin(core, m);
  if (!t) return no_object(error, sd_bus_message_get_path(m));
  // The answer tells whether the request was passed on, not whether it has taken effect. An action
  // the node does not offer is answered with false and never reaches the UI thread.
  const bool offered = t->entry->node.actions.has(action);
  if (offered) post(core, action, t->entry->id);
  return sd_bus_reply_method_return(m, "b", offered ? 1 : 0);
}

int grab_focus(sd_bus_message* m, void* ud, sd_bus_error* error) {
  return request_if_offered(m, ud, error, Action::Focus);
}
// The scroll type sent with the request is not read; every type leads to the same `ScrollIntoView`
// action.
int scroll_to(sd_bus_message* m, void* ud, sd_bus_error* error) {
  return request_if_offered(m, ud, error, Action::ScrollIntoView);
}
// Nodes are laid out by the application: their geometry cannot be set from outside.
int refuse(sd_bus_message* m, void* ud, sd_bus_error*) {
  // Shared by four methods with different arguments. None of them is read, as the answer does not
  // depend on them, nor is the node looked up.
  core_of(ud).noticed(sd_bus_message_get_sender(m));
  return sd_bus_reply_method_return(m, "b", 0);
}

// Action.

int get_n_actions(sd_bus* bus, const char* path, const char*, const char*, sd_bus_message* reply, void* ud,
                  sd_bus_error* error) {
  const auto t = begin_property(core_of(ud), bus, path);
  // The interface exists on nodes only, so the root is answered like an unknown object before the
  // entry is used.
  if (!t || t->root()) return no_object(error, path);
  return sd_bus_message_append(reply, "i", static_cast<std::int32_t>(listed_actions(t->entry->node).size()));
}

/// The action at the index a request reads, if the node lists one there.
std::optional<Action> read_action(sd_bus_message* m, const Target& t) {
  // A failed read ends up like an index the node does not list: callers answer with an empty name
  // or false, not with a bus error.
  std::int32_t index = -1;
  if (sd_bus_message_read(m, "i", &index) < 0) return std::nullopt;
  return action_at(t.entry->node, index);
}

int get_action_name(sd_bus_message* m, void* ud, sd_bus_error* error) {
  const auto t = begin(core_of(ud), m);
  if (!t) return no_object(error, sd_bus_message_get_path(m));
  const auto action = read_action(m, *t);
  const std::string name(action ? action_name(*action) : std::string_view());
  return sd_bus_reply_method_return(m, "s", name.c_str());
}

// Stands for both the description and the key binding of an action. The index is left unread, so
// one out of range also gets an empty string.
int empty_text(sd_bus_message* m, void* ud, sd_bus_error*) {
  core_of(ud).noticed(sd_bus_message_get_sender(m));
  return sd_bus_reply_method_return(m, "s", "");
}

int get_actions(sd_bus_message* m, void* ud, sd_bus_error* error) {
  const auto t = begin(core_of(ud), m);
  if (!t) return no_object(error, sd_bus_message_get_path(m));
  Reply reply;
  int r = sd_bus_message_new_method_return(m, &reply.m);
  if (r >= 0) r = sd_bus_message_open_container(reply.m, 'a', "(sss)");
  for (const Action a : listed_actions(t->entry->node)) {
    const std::string name(action_name(a));
    // The fields are name, description and key binding. The last two are empty, in line with what
    // `empty_text` answers for a single action.
    if (r >= 0) r = sd_bus_message_append(reply.m, "(sss)", name.c_str(), "", "");
  }
  if (r >= 0) r = sd_bus_message_close_container(reply.m);
  if (r < 0) return r;
  return sd_bus_send(nullptr, reply.m, nullptr);
}

int do_action(sd_bus_message* m, void* ud, sd_bus_error* error) {
  Core& core = core_of(ud);
  const auto t = begin(core, m);
  if (!t) return no_object(error, sd_bus_message_get_path(m));
  // The index is looked up in the current snapshot, not in the list the client read earlier. On a
  // node listing click and expand, 1 means expand; if a later tree lists click and collapse, the
  // same 1 means collapse.
  const auto action = read_action(m, *t);
  if (action) post(core, *action, t->entry->id);
  return sd_bus_reply_method_return(m, "b", action ? 1 : 0);
}

// Text: an input's value, and nothing when it holds none (a masked field).

std::string_view value_of(const Target& t) {
  // The view points into the snapshot held by `t`, so it must not outlive the target.
  const auto& value = t.entry->node.value;
  return value ? std::string_view(*value) : std::string_view();
}

int get_character_count(sd_bus* bus, const char* path, const char*, const char*, sd_bus_message* reply, void* ud,
                        sd_bus_error* error) {
  const auto t = begin_property(core_of(ud), bus, path);
  if (!t || t->root()) return no_object(error, path);
  // Counts code points, not bytes, to match the offsets that GetText takes.
  return sd_bus_message_append(reply, "i", char_count(value_of(*t)));
}

int get_caret_offset(sd_bus* bus, const char* path, const char*, const char*, sd_bus_message* reply, void* ud,
                     sd_bus_error* error) {
  const auto t = begin_property(core_of(ud), bus, path);
  if (!t || t->root()) return no_object(error, path);
  // The caret is reported at 0 whatever the text; the value is not taken from the node.
  return sd_bus_message_append(reply, "i", std::int32_t{0});
}

int get_text(sd_bus_message* m, void* ud, sd_bus_error* error) {
  const auto t = begin(core_of(ud), m);
  if (!t) return no_object(error, sd_bus_message_get_path(m));
  std::int32_t start = 0, end = 0;
  if (const int r = sd_bus_message_read(m, "ii", &start, &end); r < 0) return r;
  // The copy adds the terminating null that `c_str` needs, as the slice usually ends in the middle
  // of the value.
  const std::string text(text_between(value_of(*t), start, end));
  return sd_bus_reply_method_return(m, "s", text.c_str());
}

// The cache holds nothing: clients read every object on demand.
int get_items(sd_bus_message* m, void* ud, sd_bus_error*) {
  core_of(ud).noticed(sd_bus_message_get_sender(m));
  // The signature has to be complete even for an empty array, because the receiver checks it
  // against the declared type.
  return sd_bus_reply_method_return(m, "a((so)(so)(so)iiassusau)", 0);
}

// Which objects carry which interfaces.

template <class Pred>
int find_node(Core& core, const char* path, void* ud, void** found, Pred pred) {
  // Returning 0 tells sd-bus that this path does not carry the interface; 1 accepts it, with
  // `found` becoming the handler's user data. That is the `Core` itself and not the node, so
  // handlers look the node up again.
  const auto id = node_of(path);
  if (!id) return 0;
  // This snapshot is let go on return and the handler takes its own. A node can disappear between
  // the two, which is why handlers check for a missing object even after a successful find.
  const auto snapshot = core.snapshot();
  const auto* entry = snapshot->find(*id);
  if (entry == nullptr || !pred(entry->node)) return 0;
  *found = ud;
  return 1;
}

// The one interface carried by both the root and every node, so the root is tested before the path
// is parsed as a node's.
int find_accessible(sd_bus*, const char* path, const char*, void* ud, void** found, sd_bus_error*) {
  if (std::strcmp(path, kRootPath) == 0) {
    *found = ud;
    return 1;
  }
  return find_node(core_of(ud), path, ud, found, [](const Node&) { return true; });
}
int find_application(sd_bus*, const char* path, const char*, void* ud, void** found, sd_bus_error*) {
  if (std::strcmp(path, kRootPath) != 0) return 0;
  *found = ud;
  return 1;
}
int find_component(sd_bus*, const char* path, const char*, void* ud, void** found, sd_bus_error*) {
  return find_node(core_of(ud), path, ud, found, [](const Node&) { return true; });
}
// Uses the same list as NActions and GetActions, so a node with nothing to list does not have the
// interface at all, even if it can be focused.
int find_action(sd_bus*, const char* path, const char*, void* ud, void** found, sd_bus_error*) {
  return find_node(core_of(ud), path, ud, found, [](const Node& n) { return !listed_actions(n).empty(); });
}
int find_text(sd_bus*, const char* path, const char*, void* ud, void** found, sd_bus_error*) {
  return find_node(core_of(ud), path, ud, found, [](const Node& n) { return is_text_input(n.role); });
}

// The signatures must match what the handlers read and append, since sd-bus checks requests and
// replies against them. sd-bus keeps using the table after registration, so it has to have static
// storage. With no flags on the properties, no change signal is declared for them.
const sd_bus_vtable kAccessibleVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Name", "s", get_name, 0, 0),
    SD_BUS_PROPERTY("Description", "s", get_description, 0, 0),
    SD_BUS_PROPERTY("Parent", "(so)", get_parent, 0, 0),
    SD_BUS_PROPERTY("ChildCount", "i", get_child_count, 0, 0),
    SD_BUS_PROPERTY("Locale", "s", get_locale, 0, 0),
    SD_BUS_METHOD("GetChildAtIndex", "i", "(so)", get_child_at_index, 0),
    SD_BUS_METHOD("GetChildren", "", "a(so)", get_children, 0),
    SD_BUS_METHOD("GetIndexInParent", "", "i", get_index_in_parent, 0),
    SD_BUS_METHOD("GetRelationSet", "", "a(ua(so))", get_relation_set, 0),
    SD_BUS_METHOD("GetRole", "", "u", get_role, 0),
    SD_BUS_METHOD("GetRoleName", "", "s", get_role_name, 0),
    SD_BUS_METHOD("GetLocalizedRoleName", "", "s", get_role_name, 0),
    SD_BUS_METHOD("GetState", "", "au", get_state, 0),
    SD_BUS_METHOD("GetAttributes", "", "a{ss}", get_attributes, 0),
    SD_BUS_METHOD("GetApplication", "", "(so)", get_application, 0),
    SD_BUS_METHOD("GetInterfaces", "", "as", get_interfaces, 0),
    SD_BUS_VTABLE_END,
};

// The constant flag tells clients that they may keep the value, which holds because `options` is
// const and the version is a literal. `Id` is without it, being written by the registry.
const sd_bus_vtable kApplicationVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("ToolkitName", "s", get_toolkit_name, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Version", "s", get_version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AtspiVersion", "s", get_atspi_version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_WRITABLE_PROPERTY("Id", "i", get_id, set_id, 0, 0),
    SD_BUS_METHOD("GetLocale", "u", "s", get_app_locale, 0),
    SD_BUS_METHOD("RegisterEventListener", "s", "", event_listener, 0),
    SD_BUS_METHOD("DeregisterEventListener", "s", "", event_listener, 0),
    SD_BUS_METHOD("GetApplicationBusAddress", "", "s", get_bus_address, 0),
    SD_BUS_VTABLE_END,
};

// Every setter, and scrolling to a point, goes to `refuse`; GrabFocus and ScrollTo are the only
// entries that can cause an action.
const sd_bus_vtable kComponentVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Contains", "iiu", "b", contains, 0),
    SD_BUS_METHOD("GetAccessibleAtPoint", "iiu", "(so)", accessible_at_point, 0),
    SD_BUS_METHOD("GetExtents", "u", "(iiii)", get_extents, 0),
    SD_BUS_METHOD("GetPosition", "u", "ii", get_position, 0),
    SD_BUS_METHOD("GetSize", "", "ii", get_size, 0),
    SD_BUS_METHOD("GetLayer", "", "u", get_layer, 0),
    SD_BUS_METHOD("GetMDIZOrder", "", "n", get_mdi_z_order, 0),
    SD_BUS_METHOD("GrabFocus", "", "b", grab_focus, 0),
    SD_BUS_METHOD("GetAlpha", "", "d", get_alpha, 0),
    SD_BUS_METHOD("ScrollTo", "u", "b", scroll_to, 0),
    SD_BUS_METHOD("ScrollToPoint", "uii", "b", refuse, 0),
    SD_BUS_METHOD("SetExtents", "iiiiu", "b", refuse, 0),
    SD_BUS_METHOD("SetPosition", "iiu", "b", refuse, 0),
    SD_BUS_METHOD("SetSize", "ii", "b", refuse, 0),
    SD_BUS_VTABLE_END,
};

// The localized name uses the same handler as the plain one, so names are not translated.
const sd_bus_vtable kActionVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("NActions", "i", get_n_actions, 0, 0),
    SD_BUS_METHOD("GetDescription", "i", "s", empty_text, 0),
    SD_BUS_METHOD("GetName", "i", "s", get_action_name, 0),
    SD_BUS_METHOD("GetLocalizedName", "i", "s", get_action_name, 0),
    SD_BUS_METHOD("GetKeyBinding", "i", "s", empty_text, 0),
    SD_BUS_METHOD("GetActions", "", "a(sss)", get_actions, 0),
    SD_BUS_METHOD("DoAction", "i", "b", do_action, 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kTextVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("CharacterCount", "i", get_character_count, 0, 0),
    SD_BUS_PROPERTY("CaretOffset", "i", get_caret_offset, 0, 0),
    SD_BUS_METHOD("GetText", "ii", "s", get_text, 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kCacheVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetItems", "", "a((so)(so)(so)iiassusau)", get_items, 0),
    SD_BUS_VTABLE_END,
};
}  // namespace

std::string path_of(NodeId id) {
  std::string path(kNodePrefix);
  path += std::to_string(id);
  return path;
}

// The inverse of `path_of`, accepting only the spelling it produces so that each node has a single
// path: "12" is read, while "012", "12x", an empty number and one too large for `NodeId` are
// refused. "0" on its own passes here and is left to the snapshot lookup.
std::optional<NodeId> node_of(std::string_view path) {
  if (!path.starts_with(kNodePrefix)) return std::nullopt;
  const std::string_view digits = path.substr(kNodePrefix.size());
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
  NodeId id = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // Both checks are needed: the error code catches overflow and text without a number, and the end
  // pointer catches characters left over after one.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

// A null `entry` stands for the application root, whose only valid index is 0. Negative indices
// are turned away before the cast, which would make them huge.
std::optional<NodeId> child_at_index(const Snapshot& snapshot, const Snapshot::Entry* entry, std::int32_t index) {
  if (index < 0) return std::nullopt;
  const auto at = static_cast<std::size_t>(index);
  if (entry == nullptr) return at == 0 ? std::optional(snapshot.root()) : std::nullopt;
  const auto& children = entry->node.children;
  if (at >= children.size()) return std::nullopt;
  return children[at];
}

Box extents(const Snapshot& snapshot, const Snapshot::Entry& entry, std::pair<std::int32_t, std::int32_t> window,
            std::uint32_t coords) {
  Box b = window_box(snapshot, entry);
  // Subtracting the origin converts from window coordinates. For a node at x 10 in a window at
  // screen x 100, the origin is -100 and the result is 110. The 64-bit difference is small enough
  // for a double to hold exactly before it is clamped.
  const auto [ox, oy] = origin(snapshot, entry, window, coords);
  b.x = clamp32(static_cast<double>(b.x - ox));
  b.y = clamp32(static_cast<double>(b.y - oy));
  return b;
}

std::pair<std::int64_t, std::int64_t> window_point(const Snapshot& snapshot, const Snapshot::Entry& entry,
                                                   std::pair<std::int32_t, std::int32_t> window, std::int32_t x,
                                                   std::int32_t y, std::uint32_t coords) {
  // The reverse of `extents`: the origin is added, so screen x 110 with the window at 100 becomes
  // 110 - 100 = 10.
  const auto [ox, oy] = origin(snapshot, entry, window, coords);
  return {x + ox, y + oy};
}

// Walks down from `start`, moving at each level to the topmost child that contains the point, and
// returns the last node reached. It does not back up: once a child is chosen its siblings are not
// tried. A child reaching outside its parent is found only where the parent contains the point
// too.
const Snapshot::Entry* at_point(const Snapshot& snapshot, const Snapshot::Entry& start, std::int64_t x, std::int64_t y) {
  if (!window_box(snapshot, start).contains(x, y)) return nullptr;
  const Snapshot::Entry* hit = &start;
  for (bool deeper = true; deeper;) {
    deeper = false;
    const auto& children = hit->node.children;
    // Later children are drawn over earlier ones.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      const auto* child = snapshot.find(*it);
      // A child id the snapshot does not hold is skipped, and so is a child whose box misses the
      // point.
      if (child != nullptr && window_box(snapshot, *child).contains(x, y)) {
        hit = child;
        deeper = true;
        // Leaving at once matters, because `hit` has changed while the iterator still belongs to
        // the previous node's children.
        break;
      }
    }
  }
  return hit;
}

// Bounds are checked against the same filtered list that clients were shown, so an index never
// reaches an action that is not listed.
std::optional<Action> action_at(const Node& node, std::int32_t index) {
  const auto actions = listed_actions(node);
  if (index < 0 || static_cast<std::size_t>(index) >= actions.size()) return std::nullopt;
  return actions[static_cast<std::size_t>(index)];
}

// Offsets count code points, and `end` is exclusive. In "naïve", 2 to 3 covers bytes 2 to 4 and
// gives "ï". A negative start reads as 0, a negative end means the end of the value, and an end
// before the start gives an empty string instead of a negative length.
std::string_view text_between(std::string_view value, std::int32_t start, std::int32_t end) {
  const std::size_t from = byte_of(value, std::max(start, 0));
  const std::size_t to = end < 0 ? value.size() : std::max(from, byte_of(value, end));
  return value.substr(from, to - from);
}

Box box_of(const Rect& r) {
  const std::int32_t x = clamp32(r.x0), y = clamp32(r.y0);
  const auto extent = [](std::int32_t from, double to) {
    // The size is taken between rounded edges, not rounded by itself, so neighbours stay flush.
    // Edges 0.4 and 10.6 become 0 and 11, a width of 11, and a neighbour starting at 10.6 also
    // begins at 11. A rectangle whose far edge comes first gets size 0.
    return clamp32(std::max(0.0, static_cast<double>(clamp32(to)) - from));
  };
  return Box{x, y, extent(x, r.x1), extent(y, r.y1)};
}

Box window_box(const Snapshot& snapshot, const Snapshot::Entry& entry) {
  if (const auto& r = entry.node.bounds) return box_of(*r);
  // Only the window node falls back on its children; any other node without bounds gets a default
  // box.
  if (entry.parent != 0) return {};
  // The window node has no bounds of its own: it spans its content.
  Box box;
  // Position stays at the default while width and height grow to the furthest right and bottom
  // edges: a child at x 10 with width 200 makes the window at least 210 wide.
  for (const NodeId child : entry.node.children) {
    const auto* c = snapshot.find(child);
    // Children without bounds are passed over, so the call below returns from its first line and
    // the recursion goes no deeper.
    if (c == nullptr || !c->node.bounds) continue;
    const Box b = window_box(snapshot, *c);
    box.w = std::max(box.w, clamp32(static_cast<double>(b.x) + b.w));
    box.h = std::max(box.h, clamp32(static_cast<double>(b.y) + b.h));
  }
  return box;
}

// Only the position moves, by the window's place on the screen. The sums are made in double and
// clamped, as two 32-bit values can exceed the range.
Box screen_box(const Box& box, std::pair<std::int32_t, std::int32_t> window) {
  return Box{clamp32(static_cast<double>(box.x) + window.first), clamp32(static_cast<double>(box.y) + window.second),
             box.w, box.h};
}

// Needs `core.bus` to be set, and `core` must outlive the registrations, because its address is
// what every callback receives. On failure it returns the negative code at once, and interfaces
// added before that remain on the bus.
int register_objects(Core& core) {
  constexpr const char* kPrefix = "/org/a11y/atspi/accessible";
  struct Interface {
    const char* name;
    const sd_bus_vtable* vtable;
    sd_bus_object_find_t find;
  };
  const Interface interfaces[] = {
      {kAccessible, kAccessibleVtable, find_accessible}, {kApplication, kApplicationVtable, find_application},
      {kComponent, kComponentVtable, find_component},    {kAction, kActionVtable, find_action},
      {kText, kTextVtable, find_text},
  };
  for (const auto& i : interfaces) {
    // A fallback table answers for the prefix and all paths below it, so nodes can come and go
    // without being registered one by one. With no slot requested, the registration lasts as long
    // as the bus object.
    if (const int r = sd_bus_add_fallback_vtable(core.bus, nullptr, kPrefix, i.name, i.vtable, i.find, &core); r < 0) {
      return r;
    }
  }
  // The cache is a single object at a fixed path, so it needs no find callback.
  return sd_bus_add_object_vtable(core.bus, nullptr, "/org/a11y/atspi/cache", "org.a11y.atspi.Cache", kCacheVtable,
                                  &core);
}
}  // namespace platform::a11y::atspi

/*
 * Compares two snapshots and lists what a client must be told to get from one to the other. `diff`
 * first walks the new tree for child list changes, then again for the properties of nodes present
 * in both, and puts a focus move last. The order matters, because the child indices are meant to
 * be replayed one after another. `debug_string` renders a change as one line of text.
 */
#include "platform/a11y/diff.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "platform/overload.hpp"

namespace platform::a11y {
namespace {
std::vector<NodeId> sorted(const std::vector<NodeId>& ids) {
  std::vector<NodeId> out = ids;
  std::sort(out.begin(), out.end());
  return out;
}
// `sorted_ids` must be in ascending order, as `sorted` returns it, or the binary search may miss
// an id.
bool holds(const std::vector<NodeId>& sorted_ids, NodeId id) {
  return std::binary_search(sorted_ids.begin(), sorted_ids.end(), id);
}

void children_changes(NodeId parent, const std::vector<NodeId>& before, const std::vector<NodeId>& after,
                      std::vector<Change>& out) {
  if (before == after) return;
  // The sorted copies serve only for lookups; the indices sent out come from the original lists.
  const auto old_set = sorted(before);
  const auto new_set = sorted(after);
  // Children kept in another order leave and come back: a client's list only learns removals and
  // insertions.
  std::vector<NodeId> kept_before, kept_after;
  for (const NodeId id : before) {
    if (holds(new_set, id)) kept_before.push_back(id);
  }
  for (const NodeId id : after) {
    if (holds(old_set, id)) kept_after.push_back(id);
  }
  // Only the relative order of the shared children counts, so a plain insertion is no reorder.
  // Going from [1, 2] to [2, 1] is one, and gives: remove 2 at 1, remove 1 at 0, add 2 at 0, add 1
  // at 1.
  const bool reordered = kept_before != kept_after;
  // Removals run from the back so that each index still fits the client's shrinking list. From [1,
  // 2, 3] to [1, 4], 3 leaves at 2 and 2 leaves at 1; then 4 is added at 1.
  for (std::size_t i = before.size(); i-- > 0;) {
    if (reordered || !holds(new_set, before[i])) {
      out.push_back(change::ChildRemoved{parent, static_cast<std::uint32_t>(i), before[i]});
    }
  }
  // Additions run from the front: the places before `i` are already filled, so `i` is the child's
  // final index.
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (reordered || !holds(old_set, after[i])) {
      out.push_back(change::ChildAdded{parent, static_cast<std::uint32_t>(i), after[i]});
    }
  }
}

// A missing text and an empty one count as equal, so going from one to the other reports nothing.
void text_change(NodeId id, change::Text which, const std::optional<std::string>& before,
                 const std::optional<std::string>& after, std::vector<Change>& out) {
  const std::string_view was = before ? std::string_view(*before) : std::string_view();
  const std::string_view now = after ? std::string_view(*after) : std::string_view();
  if (was != now) out.push_back(change::TextChanged{id, which, std::string(now)});
}

void node_changes(const Snapshot::Entry& before, const Snapshot::Entry& after, std::vector<Change>& out) {
  const Node& a = before.node;
  const Node& b = after.node;
  const NodeId id = after.id;
  if (a.role != b.role) out.push_back(change::RoleChanged{id, b.role});
  if (before.parent != after.parent) out.push_back(change::ParentChanged{id, after.parent});
  text_change(id, change::Text::Name, a.label, b.label, out);
  text_change(id, change::Text::Description, a.description, b.description, out);
  text_change(id, change::Text::Value, a.value, b.value, out);
  const auto state = [&](change::State s, bool was, bool now) {
    if (was != now) out.push_back(change::StateChanged{id, b.role, s, now});
  };
  // An absent toggle or expansion compares as false: a node that gains `toggled = false` reports
  // no change, one that gains `true` does.
  state(change::State::Toggled, a.toggled.value_or(false), b.toggled.value_or(false));
  state(change::State::Expanded, a.expanded.value_or(false), b.expanded.value_or(false));
  state(change::State::Disabled, a.disabled, b.disabled);
  state(change::State::ReadOnly, a.read_only, b.read_only);
  state(change::State::Required, a.required, b.required);
  if (a.bounds != b.bounds) out.push_back(change::BoundsChanged{id, b.bounds});
}

const char* text_name(change::Text t) {
  switch (t) {
    case change::Text::Name: return "name";
    case change::Text::Description: return "description";
    case change::Text::Value: return "value";
  }
  return "?";
}
const char* state_name(change::State s) {
  switch (s) {
    case change::State::Toggled: return "toggled";
    case change::State::Expanded: return "expanded";
    case change::State::Disabled: return "disabled";
    case change::State::ReadOnly: return "read-only";
    case change::State::Required: return "required";
  }
  return "?";
}
}  // namespace

std::vector<Change> diff(const Snapshot& before, const Snapshot& after) {
  std::vector<Change> out;
  // A parent that left takes its children with it: only parents still present announce departures.
  static const std::vector<NodeId> kNone;
  // A node that is new has no old list, so all its children are reported as added to it.
  for (const auto& entry : after.entries()) {
    const auto* old = before.find(entry.id);
    children_changes(entry.id, old ? old->node.children : kNone, entry.node.children, out);
  }
  for (const auto& entry : after.entries()) {
    // New nodes are skipped: there is no earlier value to compare with, and their arrival is
    // already told by their parent's child list.
    if (const auto* old = before.find(entry.id)) node_changes(*old, entry, out);
  }
  // Comes last, so a newly added node has been announced before it is named as the focus.
  if (before.focus() != after.focus()) out.push_back(change::FocusMoved{before.focus(), after.focus()});
  return out;
}

std::string debug_string(const Change& c) {
  return std::visit(
      platform::Overload{
          [](const change::ChildAdded& e) { return fmt::format("{} +child {} at {}", e.parent, e.child, e.index); },
          [](const change::ChildRemoved& e) { return fmt::format("{} -child {} at {}", e.parent, e.child, e.index); },
          [](const change::TextChanged& e) { return fmt::format("{} {} \"{}\"", e.node, text_name(e.text), e.now); },
          [](const change::RoleChanged& e) { return fmt::format("{} role {}", e.node, static_cast<int>(e.now)); },
          [](const change::ParentChanged& e) { return fmt::format("{} parent {}", e.node, e.now); },
          [](const change::StateChanged& e) {
            return fmt::format("{} {} {}", e.node, state_name(e.state), e.on ? "on" : "off");
          },
          [](const change::BoundsChanged& e) {
            if (!e.now) return fmt::format("{} bounds none", e.node);
            return fmt::format("{} bounds ({}, {})-({}, {})", e.node, e.now->x0, e.now->y0, e.now->x1, e.now->y1);
          },
          [](const change::FocusMoved& e) { return fmt::format("focus {} -> {}", e.from, e.to); },
      },
      c);
}
}  // namespace platform::a11y

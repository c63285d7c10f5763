/*
 * Turns a raw tree update into a consistent, indexed tree, counting each repair in `sanitised_`.
 * `of` drops repeated ids, supplies a missing root, leaves each node at most one parent, discards
 * what the root cannot reach, then fills in parents and focus. Each step relies on the ones
 * before, and `index_` must match the positions in `entries_` throughout.
 */
#include "platform/a11y/snapshot.hpp"

#include <limits>
#include <utility>

namespace platform::a11y {
namespace {
constexpr std::uint32_t kNoSlot = std::numeric_limits<std::uint32_t>::max();
}  // namespace

Snapshot Snapshot::of(TreeUpdate update) {
  Snapshot s;
  s.root_ = update.tree.root;
  s.entries_.reserve(update.nodes.size() + 1);
  s.index_.reserve(update.nodes.size() + 1);
  for (auto& [id, node] : update.nodes) {
    // The first node with an id wins. The slot is taken before the push, so it equals the position
    // the entry is about to get.
    if (!s.index_.try_emplace(id, static_cast<std::uint32_t>(s.entries_.size())).second) {
      ++s.sanitised_.repeated_ids;
      continue;
    }
    s.entries_.push_back(Entry{.id = id, .node = std::move(node)});
  }
  if (!s.index_.contains(s.root_)) {
    ++s.sanitised_.missing_root;
    s.index_.emplace(s.root_, static_cast<std::uint32_t>(s.entries_.size()));
    s.entries_.push_back(Entry{.id = s.root_, .node = Node{.role = Role::Window}});
  }

  // The first node to list a child keeps it; a child listed again, or one that names no node, goes.
  const std::size_t n = s.entries_.size();
  std::vector<std::uint32_t> parent_slot(n, kNoSlot);
  for (std::uint32_t p = 0; p < n; ++p) {
    auto& children = s.entries_[p].node.children;
    std::size_t kept = 0;
    for (const NodeId child : children) {
      const auto it = s.index_.find(child);
      if (it == s.index_.end()) {
        ++s.sanitised_.missing_children;
        continue;
      }
      // The root may not be anyone's child. If 1 lists [2, 3] and 2 lists [3], node 3 stays under
      // 1 and the second listing is counted and dropped.
      if (child == s.root_ || parent_slot[it->second] != kNoSlot) {
        ++s.sanitised_.second_parents;
        continue;
      }
      parent_slot[it->second] = p;
      // Kept children move forward in place; `kept` never passes the read position, so no unread
      // child is overwritten.
      children[kept++] = child;
    }
    children.resize(kept);
  }

  // With one parent each, what the root reaches is a tree; a cycle off to the side is not reached.
  std::vector<bool> reached(n, false);
  std::vector<std::uint32_t> pending{s.index_.at(s.root_)};
  std::size_t reached_count = 0;
  while (!pending.empty()) {
    const std::uint32_t slot = pending.back();
    pending.pop_back();
    reached[slot] = true;
    ++reached_count;
    for (const NodeId child : s.entries_[slot].node.children) pending.push_back(s.index_.at(child));
  }
  if (reached_count < n) {
    s.sanitised_.unreachable = static_cast<std::uint32_t>(n - reached_count);
    std::vector<Entry> kept;
    kept.reserve(reached_count);
    for (std::size_t i = 0; i < n; ++i) {
      if (reached[i]) kept.push_back(std::move(s.entries_[i]));
    }
    s.entries_ = std::move(kept);
    // Removing entries shifts the later ones, so the old slots are void and the links below need a
    // fresh index.
    s.reindex();
  }

  // Positions are assigned only now, after the child lists have lost their dropped members.
  for (const auto& entry : s.entries_) {
    for (std::uint32_t i = 0; i < entry.node.children.size(); ++i) {
      auto& child = s.entries_[s.index_.at(entry.node.children[i])];
      child.parent = entry.id;
      child.index_in_parent = i;
    }
  }
  s.focus_ = update.focus;
  // A focus that was unknown or has just been discarded falls back to the root, which is always
  // present by now.
  if (!s.index_.contains(s.focus_)) {
    ++s.sanitised_.missing_focus;
    s.focus_ = s.root_;
  }
  return s;
}

Snapshot Snapshot::window_only(std::optional<std::string> label) {
  TreeUpdate update;
  update.nodes.emplace_back(kRootId, Node{.role = Role::Window, .label = std::move(label)});
  return of(std::move(update));
}

const Snapshot::Entry* Snapshot::find(NodeId id) const {
  const auto it = index_.find(id);
  return it == index_.end() ? nullptr : &entries_[it->second];
}

void Snapshot::reindex() {
  index_.clear();
  for (std::uint32_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].id, i);
}
}  // namespace platform::a11y

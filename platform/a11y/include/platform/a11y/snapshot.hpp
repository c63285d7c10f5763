#pragma once

// A tree update made into a tree the platform can serve: indexed by id, with parent links, and
// reduced to a real tree whatever the update held.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/a11y/tree.hpp"

namespace platform::a11y {
/// What making a tree out of an update had to drop or replace, by cause.
struct Sanitised {
  /// Nodes whose id an earlier node of the update already had.
  std::uint32_t repeated_ids = 0;
  /// Child ids that name no node.
  std::uint32_t missing_children = 0;
  /// Children already listed by an earlier node (or the root listed as a child): the first keeps them.
  std::uint32_t second_parents = 0;
  /// Nodes the root does not reach.
  std::uint32_t unreachable = 0;
  /// A focus on no node of the tree, replaced by the root.
  std::uint32_t missing_focus = 0;
  /// A root absent from the update, replaced by an empty window node.
  std::uint32_t missing_root = 0;

  std::uint32_t total() const {
    return repeated_ids + missing_children + second_parents + unreachable + missing_focus + missing_root;
  }
  friend bool operator==(const Sanitised&, const Sanitised&) = default;
};

class Snapshot {
 public:
  struct Entry {
    NodeId id = 0;
    Node node{};
    /// 0 for the root.
    NodeId parent = 0;
    std::uint32_t index_in_parent = 0;
  };

  /// The tree of `update`, every node reachable from its root exactly once.
  static Snapshot of(TreeUpdate update);
  /// A tree of the window node alone.
  static Snapshot window_only(std::optional<std::string> label);

  const Entry* find(NodeId id) const;
  NodeId root() const { return root_; }
  NodeId focus() const { return focus_; }
  /// Every node, in the order of the update.
  std::span<const Entry> entries() const { return entries_; }
  const Sanitised& sanitised() const { return sanitised_; }

 private:
  void reindex();

  std::vector<Entry> entries_{};
  std::unordered_map<NodeId, std::uint32_t> index_{};
  NodeId root_ = kRootId;
  NodeId focus_ = kRootId;
  Sanitised sanitised_;
};
}  // namespace platform::a11y

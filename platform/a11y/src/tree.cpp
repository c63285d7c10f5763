/*
 * Scans the update in order: the first node with the id wins, none gives null.
 */
#include "platform/a11y/tree.hpp"

namespace platform::a11y {
const Node* find_node(const TreeUpdate& update, NodeId id) {
  for (const auto& [node_id, node] : update.nodes) {
    if (node_id == id) return &node;
  }
  return nullptr;
}
}  // namespace platform::a11y

/*
 * Empties a pass's table while sizing its buckets by how many entries that pass left.
 */
#include <algorithm>

#include "quorvel_layout/layout_tree.hpp"

namespace quorvel_layout {
void ComputedLayout::limpiar() {
  const std::size_t n = std::max<std::size_t>(rects_.size(), 1);
  if (rects_.capacity() > 4 * n) {
    // Clearing first matters: reshape never goes below the current count and would move the old
    // entries.
    rects_.clear();
    rects_.reshape(2 * n);
    return;
  }
  rects_.clear();
}
}  // namespace quorvel_layout

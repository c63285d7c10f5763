#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "quorvel_widget_text_editor_core/highlight/span.hpp"

namespace quorvel_widget_text_editor_core::highlight::detail {
/// Lines [first, first + count) of span lines, clamped to the lines there are.
inline SpanLines slice(SpanLines all, std::size_t first, std::size_t count) {
  first = std::min(first, all.size());
  const std::size_t end = first + std::min(count, all.size() - first);
  return {std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(first)),
          std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(end))};
}
}  // namespace quorvel_widget_text_editor_core::highlight::detail

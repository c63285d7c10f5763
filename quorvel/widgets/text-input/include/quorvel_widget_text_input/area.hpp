#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel_widget_text_input/metricas.hpp"

namespace quorvel_text {
class Typesetter;
}

// Word wrap of a multi-line field by pixel width, independent of the editor's column-based soft wrap.
namespace quorvel_widget_text_input::area {
/// Chars [start, end) of text line `line` (lines split at '\n'). The rows of a line are contiguous and
/// cover it; a line break belongs to no row.
struct VisualRow {
  std::size_t line = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const VisualRow&, const VisualRow&) = default;
};

/// The rows of `text` wrapped at `wrap_width` pixels (at most 1: no wrapping), breaking after the last
/// space that fits and between chars in a word too long for a row; never empty.
std::vector<VisualRow> visual_layout(std::string_view text, float wrap_width, const Metricas& metricas);
/// The row holding a caret; at a boundary shared by two rows of a line, the row that starts there.
std::size_t caret_vrow(std::span<const VisualRow> rows, std::size_t line, std::size_t col);
/// Line `n` of `text` split at '\n'; "" past the last line.
std::string nth_line(std::string_view text, std::size_t n);
/// Width of chars [start, end) of `text` on this thread's measuring typesetter; 0 when start ≥ end.
float seg_width(std::string_view text, std::size_t start, std::size_t end, const Metricas& metricas);
/// Width of `text` in the metrics' size and family with a given typesetter.
double medir_con(quorvel_text::Typesetter& typesetter, std::string_view text, const Metricas& metricas);
/// Width of the first `k` chars with a given typesetter; a trailing blank counts with its advance.
double measure_prefix(quorvel_text::Typesetter& typesetter, std::string_view text, std::size_t k,
                      const Metricas& metricas);
}  // namespace quorvel_widget_text_input::area

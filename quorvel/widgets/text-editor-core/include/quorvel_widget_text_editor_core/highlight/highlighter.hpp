#pragma once

#include <cstddef>
#include <string_view>

#include "quorvel_widget_text_editor_core/highlight/language.hpp"
#include "quorvel_widget_text_editor_core/highlight/span.hpp"

namespace quorvel_widget_text_editor_core::highlight {
/// Turns a text in one language into span lines.
struct Highlighter {
  Language language = Language::Text;

  /// Span lines of the whole text, from its first line; never fails.
  SpanLines highlight(std::string_view text) const;
  /// Lines [first, first + count) (clamped) of `highlight`; the parsed languages work out only those.
  SpanLines highlight_lines(std::string_view text, std::size_t first, std::size_t count) const;
};
}  // namespace quorvel_widget_text_editor_core::highlight

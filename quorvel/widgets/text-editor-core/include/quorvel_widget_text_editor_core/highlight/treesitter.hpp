#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "quorvel_widget_text_editor_core/highlight/language.hpp"
#include "quorvel_widget_text_editor_core/highlight/span.hpp"

namespace quorvel_widget_text_editor_core::highlight {
/// A position in a text as the parser counts it: row and byte column.
struct Point {
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

/// One edit of the text, in bytes and points, as the cached parse tree must learn it.
struct InputEdit {
  std::uint32_t start_byte = 0;
  std::uint32_t old_end_byte = 0;
  std::uint32_t new_end_byte = 0;
  Point start_position;
  Point old_end_position;
  Point new_end_position;
  friend bool operator==(const InputEdit&, const InputEdit&) = default;
};

/// Classifies one leaf from its kind, its parent's kind, the field it hangs under and its text; nothing
/// leaves it plain.
using Classifier = std::optional<SpanKind> (*)(std::string_view kind, std::string_view parent,
                                               std::optional<std::string_view> field, std::string_view text);

/// Span lines from a parse with this thread's parser of the language, reusing and replacing its cached
/// tree; plain lines when the language has no grammar or the parse fails.
SpanLines highlight_treesitter(Language language, std::string_view text, Classifier classify);
/// Lines [first, first + count) (clamped) of what `highlight_treesitter` gives, walking the tree only
/// for those lines; lines already worked out since this thread's last parse of the language are kept.
SpanLines highlight_treesitter_lines(Language language, std::string_view text, Classifier classify,
                                     std::size_t first, std::size_t count);
/// Applies edits, in order, to this thread's cached tree of the language (if any).
void apply_pending_edits(Language language, const std::vector<InputEdit>& edits);
/// Drops this thread's cached tree of the language.
void invalidate_tree_cache(Language language);

std::optional<SpanKind> rust_kind(std::string_view kind, std::string_view parent,
                                  std::optional<std::string_view> field, std::string_view text);
std::optional<SpanKind> python_kind(std::string_view kind, std::string_view parent,
                                    std::optional<std::string_view> field, std::string_view text);
/// Punctuation or Operator for an all-ASCII-punctuation kind; nothing otherwise.
std::optional<SpanKind> simbolo(std::string_view kind);
/// Whether the first char is an uppercase letter (ASCII or Unicode).
bool empieza_en_mayuscula(std::string_view text);
}  // namespace quorvel_widget_text_editor_core::highlight

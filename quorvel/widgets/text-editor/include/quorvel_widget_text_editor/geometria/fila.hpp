#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvel_widget_text_editor::geometria {
/// One visual row: its line, the column it starts at, and the column it ends before unless it is its
/// line's last row.
struct RowSpan {
  std::size_t linea = 0;
  std::size_t desde = 0;
  std::optional<std::size_t> hasta{};
  friend bool operator==(const RowSpan&, const RowSpan&) = default;
};

/// Byte offset after `column` chars, or the text's length when it has fewer.
std::size_t byte_de_columna(std::string_view text, std::size_t column);
/// The part of a line (with or without its break) that one row shows; a filler row shows nothing.
std::string_view texto_de_fila(std::string_view line, const RowSpan& row);
}  // namespace quorvel_widget_text_editor::geometria

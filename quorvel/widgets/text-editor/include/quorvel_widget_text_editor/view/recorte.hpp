#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel_compositor/texto_vista.hpp"
#include "quorvel_widget_text_editor/geometria/fila.hpp"
#include "quorvel_widget_text_editor_core/highlight/span.hpp"

namespace quorvel_widget_text_editor::view {
using Color = quorvel_compositor::Color;

/// A styled range of columns [start, end) of one line. Only the columns are read here; the rest is the
/// drawing view's and is carried unchanged.
struct StyledSpan {
  std::optional<std::string> tooltip{};
  Color color{};
  std::size_t start = 0;
  std::size_t end = 0;
  std::optional<Color> background{};
  std::optional<Color> underline{};
  std::uint16_t weight = 400;
  std::uint8_t flags = 0;
  friend bool operator==(const StyledSpan&, const StyledSpan&) = default;
};

/// The items of one row: the line's own items when the row is the whole line, else a clipped copy.
template <class T>
class Recorte {
 public:
  static Recorte prestado(std::span<const T> items) { return Recorte(items, {}, true); }
  static Recorte propio(std::vector<T> items) { return Recorte({}, std::move(items), false); }

  std::span<const T> items() const { return prestado_ ? vista_ : std::span<const T>(propio_); }
  /// Whether `items` is the input itself, not a copy.
  bool es_prestado() const { return prestado_; }

 private:
  Recorte(std::span<const T> vista, std::vector<T> propio, bool prestado)
      : vista_(vista), propio_(std::move(propio)), prestado_(prestado) {}

  std::span<const T> vista_;
  std::vector<T> propio_;
  bool prestado_;
};

/// A line's colour runs (byte ranges of its text) on one row, with bytes relative to the row's text.
Recorte<quorvel_compositor::TextRun> runs_de_fila(std::span<const quorvel_compositor::TextRun> runs,
                                                  std::string_view line, const geometria::RowSpan& row);
/// A line's highlight spans on one row, with columns relative to the row's first column.
Recorte<quorvel_widget_text_editor_core::highlight::Span> spans_de_fila(
    std::span<const quorvel_widget_text_editor_core::highlight::Span> spans, const geometria::RowSpan& row);
/// A line's styled spans on one row, with columns relative to the row's first column.
Recorte<StyledSpan> styled_de_fila(std::span<const StyledSpan> styled, const geometria::RowSpan& row);
}  // namespace quorvel_widget_text_editor::view

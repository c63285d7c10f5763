#pragma once

// The painters a field's view installs; the view's template builds on them.

#include <cstddef>
#include <string>

#include "quorvel_compositor/view_types.hpp"
#include "quorvel_widget_scroll/celda.hpp"
#include "quorvel_widget_text_input/palette.hpp"

namespace quorvel_widget_text_input::detail {
/// What the selection and caret painter of a focused field draws, in chars of the shown string.
struct Marcas {
  std::string shown;
  std::size_t caret = 0;
  std::size_t sel_start = 0;
  std::size_t sel_end = 0;
  /// Horizontal scroll of the shown string.
  float scroll = 0;
  bool show_caret = true;
  Color caret_color{};
  Color selection{};
};

/// The sheen over the box of a field whose background is `background`.
quorvel_compositor::PainterFn pintor_brillo(float radius, const Color& background);
/// Stores the painted box width into `box_width`, then draws the selection band and the caret.
quorvel_compositor::PainterFn pintor_marcas(quorvel_widget_scroll::Celda<float> box_width, Marcas marcas);
}  // namespace quorvel_widget_text_input::detail

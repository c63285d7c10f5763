#pragma once

#include "quorvel_compositor/texto_vista.hpp"

namespace quorvel_widget_text_editor::view {
using Color = quorvel_compositor::Color;

/// The colour with its alpha multiplied by `factor` (clamped to [0, 1]), every channel quantised to 8 bits.
Color with_alpha(Color color, float factor);

/// The editor's colours; a default-made palette holds the editor's defaults.
struct EditorPalette {
  Color fondo = Color::rgba8(16, 20, 28);
  Color fondo_margen = Color::rgba8(22, 26, 36);
  Color seleccion = Color::rgba8(58, 78, 128);
  Color linea_actual = Color::rgba8(18, 22, 30);
  Color texto = Color::rgba8(214, 222, 232);
  Color numero_linea = Color::rgba8(140, 152, 170);
  Color caret = Color::rgba8(214, 222, 232);
  Color numero_linea_actual = Color::rgba8(110, 140, 220);
  Color guia_sangria = Color::rgba8(54, 64, 86);
  Color marca_pliegue = Color::rgba8(54, 64, 86);
  Color error = Color::rgba8(220, 110, 110);
  Color aviso = Color::rgba8(229, 192, 123);
  Color info = Color::rgba8(97, 175, 239);
  Color pista = Color::rgba8(140, 152, 170);
  friend bool operator==(const EditorPalette&, const EditorPalette&) = default;
};
}  // namespace quorvel_widget_text_editor::view

#pragma once

// Where the input test application places its nodes in its window, in window pixels, and the
// text of its selectable line. The program and the test that drives it share these.

namespace entrada_ventana {
struct Rect {
  float x, y, w, h;
  int cx() const { return static_cast<int>(x + w / 2); }
  int cy() const { return static_cast<int>(y + h / 2); }
};

/// Three focusable boxes in a row, in focus order.
inline constexpr Rect kFocos[] = {{20, 20, 100, 40}, {140, 20, 100, 40}, {260, 20, 100, 40}};
inline constexpr Rect kBoton = {20, 100, 160, 50};
inline constexpr Rect kArrastre = {20, 200, 120, 120};
inline constexpr Rect kDesplazable = {300, 200, 240, 240};
inline constexpr Rect kTexto = {20, 500, 700, 50};
inline constexpr const char* kFrase = "Hola pizarra compartida";
}  // namespace entrada_ventana

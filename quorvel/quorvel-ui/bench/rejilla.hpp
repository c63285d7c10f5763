#pragma once

#include <vector>

#include "quorvel_ui/app.hpp"

namespace bench {
/// `filas` rows of `columnas` cells that share each row's space, in a column under a root of style
/// `raiz`: filas × columnas + filas + 1 views. `celda(i, row, column, style)` makes cell i from the
/// cells' style.
template <class Msg, class Celda>
quorvel_ui::View<Msg> rejilla(int filas, int columnas, quorvel_compositor::Style raiz, Celda&& celda) {
  using View = quorvel_ui::View<Msg>;
  raiz.flex_direction = platform::boxlayout::FlexDirection::Column;
  quorvel_compositor::Style fila;
  fila.flex_grow = 1;
  quorvel_compositor::Style estilo;
  estilo.flex_grow = 1;
  std::vector<View> hijos;
  for (int r = 0; r < filas; ++r) {
    std::vector<View> celdas;
    for (int c = 0; c < columnas; ++c) celdas.push_back(celda(r * columnas + c, r, c, estilo));
    hijos.push_back(View(fila).children(std::move(celdas)));
  }
  return View(raiz).children(std::move(hijos));
}
}  // namespace bench

#pragma once

#include <vector>

#include "quorvel_ui/app.hpp"

namespace bench {
/// 40 rows of 49 cells that share each row's space, in a column under a root of style `raiz`:
/// 2,001 views. `celda(i, row, column, style)` makes cell i from the cells' style.
template <class Msg, class Celda>
quorvel_ui::View<Msg> rejilla(quorvel_compositor::Style raiz, Celda&& celda) {
  using View = quorvel_ui::View<Msg>;
  raiz.flex_direction = platform::boxlayout::FlexDirection::Column;
  quorvel_compositor::Style fila;
  fila.flex_grow = 1;
  quorvel_compositor::Style estilo;
  estilo.flex_grow = 1;
  std::vector<View> filas;
  for (int r = 0; r < 40; ++r) {
    std::vector<View> celdas;
    for (int c = 0; c < 49; ++c) celdas.push_back(celda(r * 49 + c, r, c, estilo));
    filas.push_back(View(fila).children(std::move(celdas)));
  }
  return View(raiz).children(std::move(filas));
}
}  // namespace bench

#pragma once

// The drag ghost: a small view that follows the pointer while a payload is dragged. Until it is
// built the ghost is an empty view, so nothing is drawn.

#include "quorvel_compositor/view.hpp"
#include "quorvel_compositor/view_types.hpp"

namespace quorvel_ui::fantasma {
/// Where the ghost goes and how large it is, window pixels.
struct Caja {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
};

inline float ancho_contenido(const quorvel_compositor::CargaArrastre&) { return 0; }
inline Caja caja(float, float, float, float, float) { return {}; }
template <class Msg>
quorvel_compositor::View<Msg> vista(const quorvel_compositor::CargaArrastre&, const Caja&) {
  return {};
}
}  // namespace quorvel_ui::fantasma

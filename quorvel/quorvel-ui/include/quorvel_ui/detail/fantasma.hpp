#pragma once

// The drag ghost: a small label box that follows the pointer while a payload is dragged, with a
// count badge for several items, flipped to the other side of the pointer at the window's edges.

#include <string>
#include <utility>
#include <vector>

#include "platform/boxlayout/style.hpp"
#include "quorvel_compositor/view.hpp"
#include "quorvel_compositor/view_types.hpp"

namespace quorvel_ui::fantasma {
/// Where the ghost goes and how large it is, window pixels.
using Caja = quorvel_compositor::PaintRect;

inline constexpr float kTamEtiqueta = 12;
inline constexpr float kTamCuenta = 11;
inline constexpr float kAlto = 26;
inline constexpr float kDistancia = 14;

/// Width of the label, plus the badge when two or more items are dragged.
float ancho_contenido(const quorvel_compositor::CargaArrastre& carga);
/// The ghost's box for the pointer at (cx, cy) in a window of `ancho` × `alto`.
Caja caja(float cx, float cy, float contenido, float ancho, float alto);

namespace detail {
namespace bl = platform::boxlayout;
using quorvel_compositor::Color;

/// The box's style at its place: absolutely positioned, padded, its children in a centred row.
bl::Style estilo_caja(const Caja& caja);
/// The label's style: it may shrink below its text, which then ends in an ellipsis.
bl::Style estilo_etiqueta();
/// The count badge's style.
bl::Style estilo_insignia();
inline const Color kFondo = Color::rgba8(24, 24, 28, 236);
inline const Color kBorde = Color::rgba8(255, 255, 255, 46);
inline const Color kTexto = Color::rgba8(238, 238, 242, 255);
inline const Color kInsignia = Color::rgba8(86, 148, 246, 255);
inline const Color kBlanco = Color::rgba8(255, 255, 255, 255);
}  // namespace detail

/// The ghost view: a root holding the box with the label and, for several items, the badge.
template <class Msg>
quorvel_compositor::View<Msg> vista(const quorvel_compositor::CargaArrastre& carga, const Caja& caja) {
  using View = quorvel_compositor::View<Msg>;
  std::vector<View> hijos;
  hijos.push_back(
      View(detail::estilo_etiqueta()).text(carga.etiqueta, kTamEtiqueta, detail::kTexto).ellipsis(1));
  if (carga.cuantos >= 2) {
    hijos.push_back(View(detail::estilo_insignia())
                        .text(std::to_string(carga.cuantos), kTamCuenta, detail::kBlanco)
                        .background(detail::kInsignia)
                        .radius(9));
  }
  std::vector<View> raiz;
  raiz.push_back(View(detail::estilo_caja(caja))
                     .background(detail::kFondo)
                     .radius(7)
                     .border(detail::kBorde, 1)
                     .children(std::move(hijos)));
  return View{}.children(std::move(raiz));
}
}  // namespace quorvel_ui::fantasma

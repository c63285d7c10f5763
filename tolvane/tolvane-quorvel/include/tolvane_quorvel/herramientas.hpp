/*
 * Builds the row of tool buttons from a constant table of names and glyphs, indexed by the value
 * of `Herramienta`. It keeps no state: the caller passes the current tool on each build, and a
 * click only yields a message, so the tint moves when the view is rebuilt with another `actual`.
 */
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "quorvel_compositor/view.hpp"
#include "tolvane_quorvel/herramienta.hpp"
#include "tolvane_quorvel/pintura.hpp"

namespace tolvane_quorvel {
/// A tool as the tool strip shows it.
struct Rotulo {
  std::string_view nombre;  ///< label and tooltip
  // Glyph drawn as text inside the button; assistive technology gets `nombre` through the aria
  // label.
  std::string_view icono;
};

/// The tools' labels, in the order of `Herramienta`.
inline constexpr std::array<Rotulo, kNumHerramientas> kHerramientas{{
    {"lápiz", "╱"},
    {"flecha", "→"},
    {"rectángulo", "▭"},
    {"elipse", "◯"},
    {"texto", "T"},
    {"selección", "▢"},
    {"mano", "✥"},
}};

/// The tool strip: one button per tool, the current one tinted; a click sends `mensaje` of its
/// tool's value.
template <class F, class Msg = std::invoke_result_t<const F&, Herramienta>>
quorvel_compositor::View<Msg> herramientas_view(Herramienta actual, const Paleta& paleta, const F& mensaje) {
  using V = quorvel_compositor::View<Msg>;
  using platform::boxlayout::Align;
  using platform::boxlayout::Dimension;
  using platform::boxlayout::LengthPercentage;

  std::vector<V> botones;
  for (std::size_t i = 0; i < kHerramientas.size(); ++i) {
    const Rotulo& h = kHerramientas[i];
    // The index is the tool, so rows must follow the enum: i = 5 gives `Seleccion` and
    // "selección". An enumerator added before `Mano` without its row would shift the later labels
    // and leave the last one empty.
    const auto herramienta = static_cast<Herramienta>(i);
    const bool elegida = herramienta == actual;
    quorvel_compositor::Style estilo;
    estilo.size = {Dimension::length(30), Dimension::length(30)};
    estilo.justify_content = Align::Center;
    estilo.align_items = Align::Center;
    // The ink's own alpha is replaced by 0.25.
    const Color fondo = elegida ? Color{paleta.tinta.r, paleta.tinta.g, paleta.tinta.b, 0.25F} : paleta.fondo;
    std::vector<V> icono;
    icono.push_back(
        V{}.text_aligned(std::string(h.icono), 15, paleta.acento, quorvel_compositor::TextAlign::Centre));
    // `mensaje` runs here, once per tool on every build, not at the click, so it must only make a
    // value.
    botones.push_back(V(std::move(estilo))
                          .radius(6)
                          .background(fondo)
                          .role(quorvel_compositor::Role::Button)
                          .aria_label(std::string(h.nombre))
                          .tooltip(std::string(h.nombre))
                          .aria_pressed(elegida)
                          .on_click(mensaje(herramienta))
                          .children(std::move(icono)));
  }
  quorvel_compositor::Style fila;
  fila.padding = {LengthPercentage::length(8), LengthPercentage::length(8), LengthPercentage::length(6),
                  LengthPercentage::length(6)};
  // Seven buttons of 30 and six gaps of 6 ask for 246 along the strip, before padding.
  fila.gap = {LengthPercentage::length(6), LengthPercentage::length(6)};
  return V(std::move(fila)).children(std::move(botones));
}
}  // namespace tolvane_quorvel

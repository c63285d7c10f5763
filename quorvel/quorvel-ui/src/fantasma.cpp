/*
 * Measures the label and count of a drag payload, places a box near a given point, and supplies
 * the styles for the box, its label and its badge. The widths added while measuring mirror the
 * paddings and gap in those styles, so they must change together.
 */
#include "quorvel_ui/detail/fantasma.hpp"

#include <algorithm>

#include "quorvel_text/medir.hpp"

namespace quorvel_ui::fantasma {
float ancho_contenido(const quorvel_compositor::CargaArrastre& carga) {
  float ancho = quorvel_text::text_width(carga.etiqueta, kTamEtiqueta);
  // The 18 covers the gap of 8 plus the badge's padding of 5 on each side.
  if (carga.cuantos >= 2) ancho += quorvel_text::text_width(std::to_string(carga.cuantos), kTamCuenta) + 18;
  return ancho;
}

Caja caja(float cx, float cy, float contenido, float ancho, float alto) {
  // Adds the box's padding of 10 per side, then limits the width: content of 30 gives 64, and 300
  // gives 260.
  const float w = std::min(std::max(contenido + 20, 64.0f), 260.0f);
  float x = cx + kDistancia;
  float y = cy + kDistancia;
  // Flips to the other side of the point when the box would cross the far edge, stopping at 0.
  if (x + w > ancho) x = std::max(cx - kDistancia - w, 0.0f);
  if (y + kAlto > alto) y = std::max(cy - kDistancia - kAlto, 0.0f);
  return {x, y, w, kAlto};
}

namespace detail {
bl::Style estilo_caja(const Caja& caja) {
  bl::Style s;
  s.position = bl::Position::Absolute;
  s.inset = {bl::LengthPercentageAuto::length(caja.x), bl::LengthPercentageAuto::auto_(),
             bl::LengthPercentageAuto::length(caja.y), bl::LengthPercentageAuto::auto_()};
  s.size = {bl::Dimension::length(caja.w), bl::Dimension::length(caja.h)};
  s.padding = {bl::LengthPercentage::length(10), bl::LengthPercentage::length(10),
               bl::LengthPercentage::length(0), bl::LengthPercentage::length(0)};
  s.gap = {bl::LengthPercentage::length(8), bl::LengthPercentage::length(0)};
  s.align_items = bl::Align::Center;
  return s;
}

bl::Style estilo_etiqueta() {
  bl::Style s;
  // Lets the label shrink below its text width once the box has reached its maximum.
  s.min_size = {bl::Dimension::length(0), bl::Dimension::auto_()};
  return s;
}

bl::Style estilo_insignia() {
  bl::Style s;
  s.size = {bl::Dimension::length(0), bl::Dimension::length(18)};
  s.min_size = {bl::Dimension::length(18), bl::Dimension::length(18)};
  s.padding = {bl::LengthPercentage::length(5), bl::LengthPercentage::length(5),
               bl::LengthPercentage::length(0), bl::LengthPercentage::length(0)};
  // The badge keeps its width, so a tight box squeezes the label instead.
  s.flex_shrink = 0;
  s.justify_content = bl::Align::Center;
  s.align_items = bl::Align::Center;
  return s;
}
}  // namespace detail
}  // namespace quorvel_ui::fantasma

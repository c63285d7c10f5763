#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "quorvel_compositor/view.hpp"
#include "quorvel_widget_button/brillo.hpp"

namespace quorvel_widget_button {
using Color = quorvel_compositor::Color;

/// The colours of a styled button and its corner radius in pixels.
struct ButtonStyle {
  Color fill{};
  /// Background while the pointer is over the button.
  Color hover{};
  Color text{};
  double radius = 0;
  friend bool operator==(const ButtonStyle&, const ButtonStyle&) = default;
};

/// The one-pixel outline of a fill: lightened 16 % toward white on a dark fill (luma below 0.5),
/// darkened 14 % toward black otherwise; the fill's alpha kept.
Color color_borde(const Color& fill);
/// Opacity of the sheen's white top for a fill of luma `l`.
float opacidad_brillo(float l);
/// Opacity of the glint under the top edge for a fill of luma `l`.
float opacidad_destello(float l);

/// Draws the sheen over the whole button and the glint, a strip 1.2 pixels high just under its top edge.
quorvel_compositor::PainterFn pintor_boton(double radius, float luma_fill);

/// A push button: a rounded box of `colours.fill` with a tinted border, a soft drop shadow, a sheen with
/// a glint, the label at 13 pixels aligned by `align`, the button role and `msg` on
/// click. `layout` sizes and places it unchanged.
template <class Msg>
quorvel_compositor::View<Msg> button_styled(std::string label, quorvel_compositor::Style layout,
                                            quorvel_compositor::TextAlign align, const ButtonStyle& colours,
                                            Msg msg);
}  // namespace quorvel_widget_button

namespace quorvel_widget_button {
template <class Msg>
quorvel_compositor::View<Msg> button_styled(std::string label, quorvel_compositor::Style layout,
                                            quorvel_compositor::TextAlign align, const ButtonStyle& colours,
                                            Msg msg) {
  using quorvel_compositor::View;
  // The shadow is the same on every fill: black at 38/255, blurred by 5, 1.5 pixels down, one in.
  const quorvel_compositor::BoxShadow sombra{Color{0, 0, 0, 38 / 255.0f}, 5, {0, 1.5}, -1};
  std::string etiqueta = label;
  return View<Msg>(std::move(layout))
      .background(colours.fill)
      .hover_background(colours.hover)
      .radius(colours.radius)
      .shadow(sombra)
      .border(color_borde(colours.fill), 1)
      .cursor(quorvel_compositor::Cursor::Pointer)
      .text_aligned(std::move(label), 13, colours.text, align)
      .role(quorvel_compositor::Role::Button)
      .aria_label(std::move(etiqueta))
      .on_click(std::move(msg))
      .paint_with(pintor_boton(colours.radius, luma(colours.fill)));
}
}  // namespace quorvel_widget_button

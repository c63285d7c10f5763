/*
 * Derives the border colour and highlight opacities from a fill's luma and packs the opacities
 * into a painter. The painter lays the sheen first and the glint over it.
 */
#include "quorvel_widget_button/button.hpp"

#include <algorithm>
#include <cmath>

#include "platform/vector/geom/affine.hpp"
#include "platform/vector/geom/shapes.hpp"

namespace quorvel_widget_button {
namespace vec = platform::vector;
namespace geom = platform::vector::geom;

namespace {
// Bottom of the sheen: black at 26/255.
constexpr float kSombraBrillo = 26 / 255.0f;
}  // namespace

Color color_borde(const Color& fill) {
  // A luma of exactly 0.5 counts as light and is darkened.
  const bool dark = luma(fill) < 0.5f;
  const float c = dark ? 1.0f : 0.0f;
  const float m = dark ? 0.16f : 0.14f;
  return {fill.r + (c - fill.r) * m, fill.g + (c - fill.g) * m, fill.b + (c - fill.b) * m, fill.a};
}

// Falls from 0.22 at luma 0 to 0.10 at luma 1, so the cap acts only on a negative luma.
float opacidad_brillo(float l) { return std::min(0.22f, 0.12f * (1 - l) + 0.1f); }

float opacidad_destello(float l) { return std::min(0.5f, 0.2f * (1 - l) + 0.22f); }

quorvel_compositor::PainterFn pintor_boton(double radius, float luma_fill) {
  const float sheen = opacidad_brillo(luma_fill);
  const float glint = opacidad_destello(luma_fill);
  return [radius, sheen, glint](vec::Scene& scene, quorvel_text::Typesetter&, quorvel_compositor::PaintRect r) {
    if (!(r.w > 0) || !(r.h > 0)) return;
    pintar_brillo(scene, r, radius, sheen, kSombraBrillo);
    // Square corners give an inset of 0.5, and a radius of 6 gives 1.
    const double inset = std::clamp(radius, 0.5, 1.0);
    const geom::Rect strip{r.x + inset, r.y + 0.6, r.x + r.w - inset, r.y + 1.8};
    scene.fill(vec::Fill::NonZero, geom::Affine::identity(), Color{1, 1, 1, glint}, std::nullopt,
               geom::RoundedRect::make(strip, std::abs(radius) / 2));
  };
}
}  // namespace quorvel_widget_button

/*
 * Makes the painters for a field's shine and for its selection band and caret. The factories
 * settle colors and positions up front, and the returned closures own their captures, so they can
 * run at paint time after the caller's values are gone. The marks painter also sends data back: it
 * stores the painted width in box_width, even for a box too narrow to draw marks in.
 */
#include "quorvel_widget_text_input/detail/pintores.hpp"

#include <algorithm>

#include "platform/vector/geom/affine.hpp"
#include "platform/vector/geom/rect.hpp"
#include "platform/vector/scene.hpp"
#include "quorvel_widget_button/brillo.hpp"
#include "quorvel_widget_text_input/area.hpp"

namespace quorvel_widget_text_input::detail {
namespace geom = platform::vector::geom;
namespace vec = platform::vector;

namespace {
constexpr float kSombraBrillo = 20 / 255.0f;
constexpr float kAltoMarca = 16;
constexpr float kAnchoCaret = 1.5f;
constexpr float kOpacidadSeleccion = 0.4f;
constexpr float kInset = 10;

void rellenar(vec::Scene& scene, double x0, double y0, double x1, double y1, const Color& color) {
  scene.fill(vec::Fill::NonZero, geom::Affine::identity(), color, std::nullopt, geom::Rect{x0, y0, x1, y1});
}
}  // namespace

quorvel_compositor::PainterFn pintor_brillo(float radius, const Color& background) {
  // Darker backgrounds get a stronger shine: luma 0 gives 0.16 and luma 1 gives 0.06.
  const float strength = std::min(0.18f, (1 - quorvel_widget_button::luma(background)) * 0.1f + 0.06f);
  return [radius, strength](vec::Scene& scene, quorvel_text::Typesetter&, quorvel_compositor::PaintRect r) {
    quorvel_widget_button::pintar_brillo(scene, r, radius, strength, kSombraBrillo);
  };
}

quorvel_compositor::PainterFn pintor_marcas(quorvel_widget_scroll::Celda<float> box_width, Marcas m) {
  return [box_width, m = std::move(m)](vec::Scene& scene, quorvel_text::Typesetter& ts,
                                       quorvel_compositor::PaintRect r) {
    // How the state learns the width its scrolling and pointer mapping work with.
    box_width.set(quorvel_widget_scroll::tamano_positivo(r.w));
    const double left = r.x + kInset, right = r.x + r.w - kInset;
    // A box narrower than its insets has no room for a caret.
    if (!(left <= right)) return;
    // Scrolling moves the text left, so the origin may lie outside the box.
    const double origin = left - m.scroll;
    // Prefixes are measured like the state measures them, trailing blanks included, so that the caret
    // follows a typed space.
    const auto x_de = [&](std::size_t k) {
      // Clamping keeps marks inside the insets. With left = 10 and scroll = 30, a prefix of 15
      // pixels falls at -5 and is drawn at 10.
      return std::clamp(origin + area::measure_prefix(ts, m.shown, k, Metricas{}), left, right);
    };
    if (m.sel_start != m.sel_end) {
      const double x0 = x_de(m.sel_start), x1 = x_de(m.sel_end);
      // Centers the band vertically: in a box 32 high it starts 8 below the top.
      const double top = r.y + (r.h - kAltoMarca) / 2;
      const Color band{m.selection.r, m.selection.g, m.selection.b, kOpacidadSeleccion};
      // A selection scrolled wholly out of view has both ends clamped to the same edge, leaving no
      // width to fill.
      if (x1 > x0) rellenar(scene, x0, top, x1, top + kAltoMarca, band);
    }
    if (m.show_caret) {
      const double cx = x_de(m.caret);
      const double mid = r.y + r.h / 2.0;
      rellenar(scene, cx, mid - kAltoMarca / 2, cx + kAnchoCaret, mid + kAltoMarca / 2, m.caret_color);
    }
  };
}
}  // namespace quorvel_widget_text_input::detail

#include "tolvane_quorvel/lienzo.hpp"

#include <cmath>
#include <variant>

#include "platform/overload.hpp"
#include "platform/vector/blend.hpp"
#include "tolvane_core/geom.hpp"

namespace tolvane_quorvel::detail {
namespace {
namespace geom = platform::vector::geom;

/// Pixels a drawing may reach past its element's box besides the stroke: anti-aliasing.
constexpr float kHolguraPx = 2;
/// How far, in board units, an arrow head may reach sideways past its shaft.
constexpr float kAlcancePunta = 10;

/// How far, in board units, the element's drawing may reach past its box; none for what is never
/// culled: plots, whose curves leave their box, and texts, which draw nothing here.
std::optional<float> alcance(const tolvane_core::Elemento& e) {
  return std::visit(
      platform::Overload{
          [](const tolvane_core::Trazo& t) -> std::optional<float> { return t.grosor; },
          [](const tolvane_core::Flecha& f) -> std::optional<float> { return f.grosor + kAlcancePunta; },
          [](const tolvane_core::Rectangulo& r) -> std::optional<float> { return r.grosor; },
          [](const tolvane_core::Elipse& el) -> std::optional<float> { return el.grosor; },
          [](const auto&) -> std::optional<float> { return std::nullopt; },
      },
      e);
}

/// Whether nothing of the element can show inside the canvas rectangle; false for a box that is
/// not a number.
bool fuera(const tolvane_core::Elemento& e, const Vista& v, const quorvel_compositor::PaintRect& r) {
  const auto grosor = alcance(e);
  if (!grosor) return false;
  const auto c = tolvane_core::geom::caja(e);
  const float margen = std::fabs(*grosor) * v.zoom + kHolguraPx;
  const float x0 = r.x + v.offset.x + c.x * v.zoom - margen;
  const float y0 = r.y + v.offset.y + c.y * v.zoom - margen;
  const float x1 = r.x + v.offset.x + (c.x + c.w) * v.zoom + margen;
  const float y1 = r.y + v.offset.y + (c.y + c.h) * v.zoom + margen;
  return x1 < r.x || y1 < r.y || x0 > r.x + r.w || y0 > r.y + r.h;
}

/// What the canvas painter draws, owned by it: documents share their immutable elements, so the
/// copy costs one reference per entry.
struct Lienzo {
  tolvane_core::Documento doc;
  TolvaneUiState ui;
  Paleta paleta;
  std::optional<tolvane_core::geom::Caja> marco;

  void operator()(Scene& scene, quorvel_text::Typesetter&, quorvel_compositor::PaintRect r) const {
    const Punto o{r.x, r.y};
    // Elements panned past the canvas stay inside it, off the toolbar and panels.
    scene.push_layer(platform::vector::BlendMode{}, 1, geom::Affine::identity(),
                     geom::Rect{r.x, r.y, r.x + static_cast<double>(r.w), r.y + static_cast<double>(r.h)});
    for (const auto& [id, elemento] : doc.iter()) {
      if (!fuera(elemento, ui.vista, r)) pintar_elemento(scene, o, elemento, paleta, ui.vista);
    }
    pintar_preview(scene, o, ui, paleta);
    if (marco) pintar_marco(scene, o, *marco, paleta, ui.vista);
    scene.pop_layer();
  }
};
}  // namespace

std::vector<TextoEnLienzo> textos_del_lienzo(const tolvane_core::Documento& doc, const Vista& vista,
                                             const Paleta& paleta) {
  std::vector<TextoEnLienzo> out;
  for (const auto& [id, elemento] : doc.iter()) {
    const auto* t = std::get_if<tolvane_core::Texto>(&elemento);
    if (!t) continue;
    out.push_back({
        .texto = t->texto,
        .tamano = t->tamano * vista.zoom,
        .color = color_de(t->color, paleta.texto),
        .x = t->pos.x * vista.zoom + vista.offset.x,
        .y = t->pos.y * vista.zoom + vista.offset.y,
    });
  }
  return out;
}

quorvel_compositor::PainterFn pintor_lienzo(const tolvane_core::Documento& doc, const TolvaneUiState& ui,
                                            const Paleta& paleta) {
  std::optional<tolvane_core::geom::Caja> marco;
  if (ui.seleccion) {
    if (const auto* e = doc.get(*ui.seleccion)) marco = tolvane_core::geom::caja(*e);
  }
  return Lienzo{.doc = doc, .ui = ui, .paleta = paleta, .marco = marco};
}
}  // namespace tolvane_quorvel::detail

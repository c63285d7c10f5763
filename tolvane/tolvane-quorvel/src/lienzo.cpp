#include "tolvane_quorvel/lienzo.hpp"

#include "platform/vector/blend.hpp"
#include "tolvane_core/geom.hpp"

namespace tolvane_quorvel::detail {
namespace {
namespace geom = platform::vector::geom;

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
    for (const auto& [id, elemento] : doc.iter()) pintar_elemento(scene, o, elemento, paleta, ui.vista);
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

#include "tolvane_quorvel/lienzo.hpp"

#include <cmath>
#include <memory>
#include <variant>

#include "platform/fasthash/hasher.hpp"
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

/// Names the board's drawing at a zoom: the document's revision (which only its copies share), the
/// zoom and the colours.
std::uint64_t clave_tablero(const tolvane_core::Documento& doc, const Paleta& paleta, float zoom) {
  platform::fasthash::Hasher h;
  h.u64(doc.revision());
  h.f32(zoom);
  for (const Color& c : {paleta.tinta, paleta.acento, paleta.ejes}) {
    h.f32(c.r);
    h.f32(c.g);
    h.f32(c.b);
    h.f32(c.a);
  }
  return h.digest();
}

/// The board scene the last frame drew on this thread, with what it was drawn for: a frame of the
/// same board, zoom, colours, offset and canvas draws exactly it again, so it is taken as it is.
struct TableroDibujado {
  std::uint64_t clave = 0;
  Punto offset{};
  quorvel_compositor::PaintRect lienzo{};
  std::shared_ptr<const Scene> escena;

  bool sirve(std::uint64_t c, Punto o, const quorvel_compositor::PaintRect& r) const {
    return escena && clave == c && offset == o && lienzo == r;
  }
};

/// The board drawn at the zoom about its origin, leaving out what cannot reach the canvas.
std::shared_ptr<const Scene> dibujar_tablero(const tolvane_core::Documento& doc, const Paleta& paleta,
                                             const Vista& v, const quorvel_compositor::PaintRect& r,
                                             std::uint64_t clave) {
  thread_local TableroDibujado ultimo;
  if (ultimo.sirve(clave, v.offset, r)) return ultimo.escena;
  auto tablero = std::make_shared<Scene>();
  const Vista escala{.offset = {}, .zoom = v.zoom};
  for (const auto& [id, elemento] : doc.iter()) {
    if (!fuera(elemento, v, r)) pintar_elemento(*tablero, {0, 0}, elemento, paleta, escala);
  }
  ultimo = {.clave = clave, .offset = v.offset, .lienzo = r, .escena = tablero};
  return tablero;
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
    TolvaneUiState visto = ui;
    visto.vista = ui.vista.en_pixeles();
    const Vista& v = visto.vista;
    // Elements panned past the canvas stay inside it, off the toolbar and panels.
    const geom::Rect lienzo{r.x, r.y, r.x + static_cast<double>(r.w), r.y + static_cast<double>(r.h)};
    // The board is drawn at the zoom about its origin and placed by the offset: a pan moves the
    // board's kept pixels, and only what it uncovers is drawn.
    const std::uint64_t clave = clave_tablero(doc, paleta, v.zoom);
    scene.draw_retained(clave, dibujar_tablero(doc, paleta, v, r, clave),
                        geom::Affine::translate({r.x + v.offset.x, r.y + v.offset.y}), geom::Affine::identity(), lienzo);
    Scene encima;
    pintar_preview(encima, o, visto, paleta);
    if (marco) pintar_marco(encima, o, *marco, paleta, v);
    if (encima.encoding().empty()) return;
    scene.push_layer(platform::vector::BlendMode{}, 1, geom::Affine::identity(), lienzo);
    scene.append(encima);
    scene.pop_layer();
  }
};
}  // namespace

std::vector<TextoEnLienzo> textos_del_lienzo(const tolvane_core::Documento& doc, const Vista& vista,
                                             const Paleta& paleta) {
  std::vector<TextoEnLienzo> out;
  const Vista v = vista.en_pixeles();
  for (const auto& [id, elemento] : doc.iter()) {
    const auto* t = std::get_if<tolvane_core::Texto>(&elemento);
    if (!t) continue;
    out.push_back({
        .texto = t->texto,
        .tamano = t->tamano * v.zoom,
        .color = color_de(t->color, paleta.texto),
        .x = t->pos.x * v.zoom + v.offset.x,
        .y = t->pos.y * v.zoom + v.offset.y,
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

#include "tolvane_quorvel/lienzo.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <variant>

#include "platform/fasthash/hasher.hpp"
#include "platform/overload.hpp"
#include "platform/vector/blend.hpp"
#include "quorvel_text/draw.hpp"
#include "tolvane_core/geom.hpp"

namespace tolvane_quorvel::detail {
namespace {
namespace geom = platform::vector::geom;
using quorvel_wire_escena::accesible::ArbolAccesible;
using quorvel_wire_escena::accesible::NodoAccesible;

/// Pixels a drawing may reach past its element's box besides the stroke: anti-aliasing.
constexpr float kHolguraPx = 2;
/// How far, in board units, an arrow head may reach sideways past its shaft.
constexpr float kAlcancePunta = 10;
/// The line height of a board text, in font sizes.
constexpr float kInterlinea = 1.2F;
/// The widest a byte of a board text may draw, in font sizes: no glyph of a character advances
/// more than twice its size, and a character takes at least one byte.
constexpr float kAnchoPorByte = 2;
/// An estimate of a character's advance, in font sizes, for the box screen readers are given.
constexpr float kAvanceMedio = 0.6F;

/// How far, in board units, the element's drawing may reach past its box; none for what is never
/// left out: plots, whose curves leave their box. Texts are placed by their own rule.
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

/// A rectangle of the board's drawing, in its pixels: the board at the zoom about its origin.
struct Zona {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
  bool contiene(const Zona& z) const { return z.x0 >= x0 && z.y0 >= y0 && z.x1 <= x1 && z.y1 <= y1; }
  /// Whether nothing of the box (x0, y0)–(x1, y1) lies inside; false for a box that is not a number.
  bool sin(float bx0, float by0, float bx1, float by1) const { return bx1 < x0 || by1 < y0 || bx0 > x1 || by0 > y1; }
};

/// What of the board's drawing the canvas shows: the drawing is placed by the offset.
Zona a_la_vista(const Vista& v, const quorvel_compositor::PaintRect& r) {
  return {-v.offset.x, -v.offset.y, -v.offset.x + r.w, -v.offset.y + r.h};
}

/// What a board drawing holds: the canvas with half of it again on every side, so that a pan
/// draws the board anew only once it has gone half a canvas.
Zona con_margen(const Zona& z) {
  const float mx = (z.x1 - z.x0) / 2;
  const float my = (z.y1 - z.y0) / 2;
  return {z.x0 - mx, z.y0 - my, z.x1 + mx, z.y1 + my};
}

/// Whether nothing of the element can show inside the zone.
bool fuera(const tolvane_core::Elemento& e, float zoom, const Zona& z) {
  const auto grosor = alcance(e);
  if (!grosor) return false;
  const auto c = tolvane_core::geom::caja(e);
  const float margen = std::fabs(*grosor) * zoom + kHolguraPx;
  return z.sin(c.x * zoom - margen, c.y * zoom - margen, (c.x + c.w) * zoom + margen, (c.y + c.h) * zoom + margen);
}

/// The text's top-left corner in the board's drawing, at whole pixels as the layout places boxes.
Punto esquina_texto(const tolvane_core::Texto& t, float zoom) {
  return {std::round(t.pos.x * zoom), std::round(t.pos.y * zoom)};
}

/// Whether nothing of the text can show inside the zone. A text runs right and down from its
/// corner, one line a hard break; its glyphs may reach past their lines by a size.
bool texto_fuera(const tolvane_core::Texto& t, float tamano, Punto esquina, const Zona& z) {
  const float lineas = static_cast<float>(1 + std::ranges::count(t.texto, '\n'));
  const float ancho = static_cast<float>(t.texto.size()) * kAnchoPorByte * tamano;
  const float margen = std::fabs(tamano) + kHolguraPx;
  return z.sin(esquina.x - margen, esquina.y - margen, esquina.x + ancho + margen,
               esquina.y + lineas * kInterlinea * tamano + margen);
}

/// A text element as a text view of its size times the zoom shows it: start-aligned lines broken
/// only where the text breaks them, in the default family.
void pintar_texto(Scene& scene, quorvel_text::Typesetter& typesetter, const tolvane_core::Texto& t, float tamano,
                  Punto esquina, const Paleta& paleta) {
  const quorvel_text::Layout l =
      typesetter.layout_clamped(t.texto, tamano, std::nullopt, 0, kInterlinea, false, std::nullopt, 400, std::nullopt,
                                false, false, false, 0, 0, false, {}, {}, 100);
  quorvel_text::draw_layout_xf(scene, l, color_de(t.color, paleta.texto),
                               geom::Affine::translate({esquina.x, esquina.y}));
}

/// Names the board's drawing at a zoom: the document's revision (which only its copies share), the
/// zoom and the colours.
std::uint64_t clave_tablero(const tolvane_core::Documento& doc, const Paleta& paleta, float zoom) {
  platform::fasthash::Hasher h;
  h.u64(doc.revision());
  h.f32(zoom);
  for (const Color& c : {paleta.tinta, paleta.acento, paleta.ejes, paleta.texto}) {
    h.f32(c.r);
    h.f32(c.g);
    h.f32(c.b);
    h.f32(c.a);
  }
  return h.digest();
}

/// The board scene the last frame drew on this thread, with what it was drawn for: a frame of the
/// same board, zoom and colours whose canvas shows only what the drawing holds takes it as it is.
struct TableroDibujado {
  std::uint64_t clave = 0;
  Zona zona{};
  std::shared_ptr<const Scene> escena;

  bool sirve(std::uint64_t c, const Zona& vista) const { return escena && clave == c && zona.contiene(vista); }
};

/// The board drawn at the zoom about its origin, its texts over the other elements, leaving out
/// what cannot reach the zone around the canvas.
std::shared_ptr<const Scene> dibujar_tablero(const tolvane_core::Documento& doc, const Paleta& paleta,
                                             const Vista& v, const quorvel_compositor::PaintRect& r,
                                             std::uint64_t clave, quorvel_text::Typesetter& typesetter) {
  thread_local TableroDibujado ultimo;
  const Zona vista = a_la_vista(v, r);
  if (ultimo.sirve(clave, vista)) return ultimo.escena;
  const Zona zona = con_margen(vista);
  auto tablero = std::make_shared<Scene>();
  const Vista escala{.offset = {}, .zoom = v.zoom};
  for (const auto& [id, elemento] : doc.iter()) {
    if (std::holds_alternative<tolvane_core::Texto>(elemento)) continue;
    if (!fuera(elemento, v.zoom, zona)) pintar_elemento(*tablero, {0, 0}, elemento, paleta, escala);
  }
  for (const auto& [id, elemento] : doc.iter()) {
    const auto* t = std::get_if<tolvane_core::Texto>(&elemento);
    if (!t) continue;
    const float tamano = t->tamano * v.zoom;
    const Punto esquina = esquina_texto(*t, v.zoom);
    if (!std::isfinite(esquina.x) || !std::isfinite(esquina.y) || texto_fuera(*t, tamano, esquina, zona)) continue;
    pintar_texto(*tablero, typesetter, *t, tamano, esquina, paleta);
  }
  ultimo = {.clave = clave, .zona = zona, .escena = tablero};
  return tablero;
}

/// The document the canvas painter draws, shared by the frames of one revision: documents share
/// their immutable elements, so a copy costs one reference per entry, and a frame of the same
/// board takes none.
std::shared_ptr<const tolvane_core::Documento> documento_compartido(const tolvane_core::Documento& doc) {
  thread_local std::shared_ptr<const tolvane_core::Documento> ultimo;
  if (!ultimo || ultimo->revision() != doc.revision()) ultimo = std::make_shared<const tolvane_core::Documento>(doc);
  return ultimo;
}

/// What the canvas painter draws, owned by it.
struct Lienzo {
  std::shared_ptr<const tolvane_core::Documento> doc;
  TolvaneUiState ui;
  Paleta paleta;
  std::optional<tolvane_core::geom::Caja> marco;

  void operator()(Scene& scene, quorvel_text::Typesetter& typesetter, quorvel_compositor::PaintRect r) const {
    const Punto o{r.x, r.y};
    TolvaneUiState visto = ui;
    visto.vista = ui.vista.en_pixeles();
    const Vista& v = visto.vista;
    // Elements panned past the canvas stay inside it, off the toolbar and panels.
    const geom::Rect lienzo{r.x, r.y, r.x + static_cast<double>(r.w), r.y + static_cast<double>(r.h)};
    // The board is drawn at the zoom about its origin and placed by the offset: a pan moves the
    // board's kept pixels, and only what it uncovers is drawn.
    const std::uint64_t clave = clave_tablero(*doc, paleta, v.zoom);
    scene.draw_retained(clave, dibujar_tablero(*doc, paleta, v, r, clave, typesetter),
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

/// The texts of a revision at a zoom for screen readers, kept for the frames that show them.
struct TextosVistos {
  std::uint64_t revision = 0;
  float zoom = 0;
  std::shared_ptr<const ArbolAccesible> arbol;
};
}  // namespace

std::shared_ptr<const ArbolAccesible> textos_accesibles(const tolvane_core::Documento& doc, float zoom) {
  thread_local TextosVistos ultimo;
  if (ultimo.revision == doc.revision() && ultimo.zoom == zoom && doc.revision() != 0) return ultimo.arbol;
  auto arbol = std::make_shared<ArbolAccesible>();
  arbol->nodos.emplace_back();
  for (const auto& [id, elemento] : doc.iter()) {
    const auto* t = std::get_if<tolvane_core::Texto>(&elemento);
    if (!t) continue;
    const float tamano = t->tamano * zoom;
    const Punto esquina = esquina_texto(*t, zoom);
    std::size_t lineas = 1, columnas = 0, columna = 0;
    for (const char c : t->texto) {
      if (c == '\n') {
        ++lineas;
        columna = 0;
      } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
        columnas = std::max(columnas, ++columna);
      }
    }
    NodoAccesible nodo;
    nodo.etiqueta = t->texto;
    nodo.rect = {esquina.x, esquina.y, static_cast<float>(columnas) * kAvanceMedio * tamano,
                 static_cast<float>(lineas) * kInterlinea * tamano};
    arbol->nodos[0].hijos.push_back(static_cast<std::uint32_t>(arbol->nodos.size()));
    arbol->nodos.push_back(std::move(nodo));
  }
  ultimo = {.revision = doc.revision(), .zoom = zoom, .arbol = nullptr};
  if (arbol->nodos.size() > 1) ultimo.arbol = std::move(arbol);
  return ultimo.arbol;
}

quorvel_compositor::PainterFn pintor_lienzo(const tolvane_core::Documento& doc, const TolvaneUiState& ui,
                                            const Paleta& paleta) {
  std::optional<tolvane_core::geom::Caja> marco;
  if (ui.seleccion) {
    if (const auto* e = doc.get(*ui.seleccion)) marco = tolvane_core::geom::caja(*e);
  }
  return Lienzo{.doc = documento_compartido(doc), .ui = ui, .paleta = paleta, .marco = marco};
}
}  // namespace tolvane_quorvel::detail

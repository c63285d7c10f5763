#include "tolvane_quorvel/lienzo.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <system_error>
#include <thread>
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
/// How far, in font sizes, a glyph's ink may overhang its line box.
constexpr float kVuelo = 0.25F;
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
  /// Whether the two share a point; true for a box that is not a number.
  bool toca(const Zona& z) const { return !(z.x1 < x0 || z.y1 < y0 || z.x0 > x1 || z.y0 > y1); }
};

/// What of the board's drawing the canvas shows: the drawing is placed by the offset.
Zona a_la_vista(const Vista& v, const quorvel_compositor::PaintRect& r) {
  return {-v.offset.x, -v.offset.y, -v.offset.x + r.w, -v.offset.y + r.h};
}

/// What a board drawing holds: the canvas with `fraccion` of it again on every side, so that a
/// pan draws the board anew only once it has gone that far.
Zona con_margen(const Zona& z, float fraccion) {
  const float mx = (z.x1 - z.x0) * fraccion;
  const float my = (z.y1 - z.y0) * fraccion;
  return {z.x0 - mx, z.y0 - my, z.x1 + mx, z.y1 + my};
}

/// The margin of a drawing, in canvases: half a canvas, but an eighth when only the zoom changed,
/// since wheel steps come in runs, each drawing the board anew.
constexpr float kMargen = 0.5F;
constexpr float kMargenZoom = 0.125F;

/// Where the element's drawing can reach; none for what may reach anywhere: plots.
std::optional<Zona> caja_de(const tolvane_core::Elemento& e, float zoom) {
  const auto grosor = alcance(e);
  if (!grosor) return std::nullopt;
  const auto c = tolvane_core::geom::caja(e);
  const float margen = std::fabs(*grosor) * zoom + kHolguraPx;
  return Zona{c.x * zoom - margen, c.y * zoom - margen, (c.x + c.w) * zoom + margen, (c.y + c.h) * zoom + margen};
}

/// The text's top-left corner in the board's drawing, at whole pixels as the layout places boxes.
Punto esquina_texto(const tolvane_core::Texto& t, float zoom) {
  return {std::round(t.pos.x * zoom), std::round(t.pos.y * zoom)};
}

/// Where a text's glyphs can reach: it runs right and down from its corner, one line a hard break,
/// and its glyphs may reach past their lines by a size.
Zona caja_texto(const tolvane_core::Texto& t, float tamano, Punto esquina) {
  const float lineas = static_cast<float>(1 + std::ranges::count(t.texto, '\n'));
  const float ancho = static_cast<float>(t.texto.size()) * kAnchoPorByte * tamano;
  const float margen = std::fabs(tamano) + kHolguraPx;
  return {esquina.x - margen, esquina.y - margen, esquina.x + ancho + margen, esquina.y + lineas * kInterlinea * tamano + margen};
}

/// A text element as a text view of its size times the zoom shows it: start-aligned lines broken
/// only where the text breaks them, in the default family. Gives where its glyphs reach: its
/// lines, and past them what a glyph may overhang.
Zona pintar_texto(Scene& scene, quorvel_text::Typesetter& typesetter, const tolvane_core::Texto& t, float tamano,
                  Punto esquina, const Paleta& paleta) {
  // A board's texts, laid out when it is drawn anew, are many and seldom laid out again at the same
  // size: the typesetter's kept layouts are left to the views.
  quorvel_text::TextStyle estilo;
  estilo.size = tamano;
  estilo.line_height = kInterlinea;
  const quorvel_text::Layout l = typesetter.layout_uncached(t.texto, std::nullopt, estilo);
  quorvel_text::draw_layout_xf(scene, l, color_de(t.color, paleta.texto),
                               geom::Affine::translate({esquina.x, esquina.y}));
  const float margen = kVuelo * std::fabs(tamano) + kHolguraPx;
  return {esquina.x - margen, esquina.y - margen, esquina.x + std::max(l.full_width(), l.width()) + margen,
          esquina.y + l.height() + margen};
}

/// Names a drawing of the board at a zoom: the revision drawn (which only copies of the document
/// share), the zoom and the colours; `capa` tells its shapes (0) from its texts (1).
std::uint64_t clave_tablero(std::uint64_t revision, const Paleta& paleta, float zoom, std::uint8_t capa) {
  platform::fasthash::Hasher h;
  h.u64(revision);
  h.u64(capa);
  h.f32(zoom);
  for (const Color& c : {paleta.tinta, paleta.acento, paleta.ejes, paleta.texto}) {
    h.f32(c.r);
    h.f32(c.g);
    h.f32(c.b);
    h.f32(c.a);
  }
  return h.digest();
}

/// Elements added to a drawn revision before it is drawn whole again; past this many, the next
/// change draws the board anew.
constexpr std::size_t kEncimaMax = 64;

/// Where a drawing may reach when nothing bounds it.
constexpr Zona kTodo{-INFINITY, -INFINITY, INFINITY, INFINITY};

/// One layer of the board's drawing: what a revision drew, and what was added to it since.
struct Capa {
  std::uint64_t clave = 0;
  std::shared_ptr<const Scene> tablero;
  std::shared_ptr<const Scene> encima;
};

/// The board's drawing for a frame, in its pixels at the zoom about its origin: its shapes, and
/// over them its texts, which show over every other element.
struct Dibujo {
  Capa formas;
  Capa textos;
};

/// An element of a drawing and where it reaches.
struct Dibujado {
  tolvane_core::ElementoId id;
  Zona caja;
};

/// The last drawing made on this thread, with what it was drawn for: a frame of the same zoom and
/// colours whose canvas shows only what the drawing holds takes it, with what was added to its
/// revision since.
struct TableroDibujado {
  float zoom = 0;
  Paleta paleta{};
  Zona zona{};
  /// The revision drawn whole, and the one whose additions are drawn on top.
  std::shared_ptr<const tolvane_core::Documento> base;
  std::shared_ptr<const tolvane_core::Documento> actual;
  /// What the drawing holds, in key order: its shapes, and its texts.
  std::vector<Dibujado> formas;
  std::vector<Dibujado> textos;
  Dibujo dibujo;

  bool sirve(float z, const Paleta& p, const Zona& vista) const {
    return base && zoom == z && paleta == p && zona.contiene(vista);
  }
};

/// A live element added to a drawn revision.
struct Agregado {
  tolvane_core::ElementoId id;
  const tolvane_core::Elemento* elemento;
};

/// The live elements `doc` holds that `base` does not, in key order, when `doc` is `base` with
/// entries of new keys written and nothing else changed; none otherwise or past `kEncimaMax` of them.
/// A revision is a copy of the drawn one with a few writes, so only what they wrote is read.
std::optional<std::vector<Agregado>> agregados(const tolvane_core::Documento& base, const tolvane_core::Documento& doc) {
  const std::size_t antes = base.slots().size(), ahora = doc.slots().size();
  if (ahora < antes || ahora - antes > kEncimaMax) return std::nullopt;
  std::vector<Agregado> nuevos;
  using Entrada = tolvane_core::Documento::Entrada;
  const bool solo_nuevas = doc.cambios_desde(base, [&](const Entrada* previa, const Entrada* e) {
    if (previa == nullptr) {
      if (e->second.valor) nuevos.push_back({e->first, &*e->second.valor});
      return true;
    }
    // An entry of the drawn revision is gone, or was written again with another value.
    return e != nullptr && e->second.ts == previa->second.ts && e->second.actor == previa->second.actor &&
           e->second.valor == previa->second.valor;
  });
  if (!solo_nuevas) return std::nullopt;
  return nuevos;
}

/// Draws a text element into `scene` unless it cannot reach the zone or is not placed by numbers;
/// gives where its glyphs reach when it is drawn.
std::optional<Zona> pintar_texto_en(Scene& scene, quorvel_text::Typesetter& typesetter, const tolvane_core::Texto& t,
                                    float zoom, const Zona& zona, const Paleta& paleta) {
  const float tamano = t.tamano * zoom;
  const Punto esquina = esquina_texto(t, zoom);
  if (!std::isfinite(esquina.x) || !std::isfinite(esquina.y)) return std::nullopt;
  if (!zona.toca(caja_texto(t, tamano, esquina))) return std::nullopt;
  return pintar_texto(scene, typesetter, t, tamano, esquina, paleta);
}

/// Whether one of `dibujados` after `id` in key order reaches into `caja`.
bool tapado(std::span<const Dibujado> dibujados, tolvane_core::ElementoId id, const Zona& caja) {
  const auto desde = std::ranges::upper_bound(dibujados, id, {}, &Dibujado::id);
  return std::any_of(desde, dibujados.end(), [&](const Dibujado& d) { return d.caja.toca(caja); });
}

/// The additions as drawings on top of the last one's two layers, each in key order; none when
/// one of them would show over what the drawing holds that comes after it in key order in its
/// layer.
std::optional<std::pair<std::shared_ptr<const Scene>, std::shared_ptr<const Scene>>> dibujar_encima(
    const TableroDibujado& ultimo, std::span<const Agregado> nuevos, const Paleta& paleta,
    quorvel_text::Typesetter& typesetter) {
  const Vista escala{.offset = {}, .zoom = ultimo.zoom};
  auto formas = std::make_shared<Scene>();
  auto textos = std::make_shared<Scene>();
  for (const auto& [id, e] : nuevos) {
    if (const auto* t = std::get_if<tolvane_core::Texto>(e)) {
      const auto caja = pintar_texto_en(*textos, typesetter, *t, ultimo.zoom, ultimo.zona, paleta);
      if (caja && tapado(ultimo.textos, id, *caja)) return std::nullopt;
      continue;
    }
    if (tapado(ultimo.formas, id, caja_de(*e, ultimo.zoom).value_or(kTodo))) return std::nullopt;
    pintar_elemento(*formas, {0, 0}, *e, paleta, escala);
  }
  const auto hay = [](std::shared_ptr<Scene> s) { return s->encoding().empty() ? nullptr : std::shared_ptr<const Scene>(std::move(s)); };
  return std::pair{hay(std::move(formas)), hay(std::move(textos))};
}

/// A shape of the board to paint: an element other than a text.
struct Forma {
  tolvane_core::ElementoId id;
  const tolvane_core::Elemento* elemento;
};

/// What a run of shapes painted: its drawing, and what it holds.
struct Tramo {
  Scene escena;
  std::vector<Dibujado> dibujados;
};

/// A board's shapes are painted on up to this many threads, each taking at least
/// `kFormasPorHilo` of them; fewer are painted on the thread that draws the board.
constexpr std::size_t kHilosFormas = 3;
constexpr std::size_t kFormasPorHilo = 1024;

/// Paints into `tramo`, in their order, the shapes that can reach the zone.
void pintar_formas(std::span<const Forma> formas, const Zona& zona, const Paleta& paleta, float zoom, Tramo& tramo) {
  const Vista escala{.offset = {}, .zoom = zoom};
  for (const auto& [id, elemento] : formas) {
    const Zona caja = caja_de(*elemento, zoom).value_or(kTodo);
    if (!zona.toca(caja)) continue;
    pintar_elemento(tramo.escena, {0, 0}, *elemento, paleta, escala);
    tramo.dibujados.push_back({id, caja});
  }
}

/// The board drawn for the canvas `r` showing it by `v`: taken from the last frame's drawing when
/// it serves, with the elements written on top since drawn apart, else drawn anew, its texts over
/// its other elements, leaving out what cannot reach the zone around the canvas.
Dibujo dibujar_tablero(const std::shared_ptr<const tolvane_core::Documento>& doc, const Paleta& paleta,
                       const Vista& v, const quorvel_compositor::PaintRect& r, quorvel_text::Typesetter& typesetter) {
  thread_local TableroDibujado ultimo;
  const Zona vista = a_la_vista(v, r);
  if (ultimo.sirve(v.zoom, paleta, vista)) {
    if (ultimo.actual->revision() == doc->revision()) return ultimo.dibujo;
    if (const auto nuevos = agregados(*ultimo.base, *doc)) {
      if (auto encima = dibujar_encima(ultimo, *nuevos, paleta, typesetter)) {
        ultimo.actual = doc;
        ultimo.dibujo.formas.encima = std::move(encima->first);
        ultimo.dibujo.textos.encima = std::move(encima->second);
        return ultimo.dibujo;
      }
    }
  }
  const bool solo_zoom = ultimo.actual && ultimo.actual->revision() == doc->revision() && ultimo.zoom != v.zoom;
  const Zona zona = con_margen(vista, solo_zoom ? kMargenZoom : kMargen);
  std::vector<Forma> por_pintar;
  std::vector<std::pair<tolvane_core::ElementoId, const tolvane_core::Texto*>> textos_vivos;
  bool con_graficas = false;
  for (const auto& [id, elemento] : doc->iter()) {
    if (const auto* t = std::get_if<tolvane_core::Texto>(&elemento)) {
      textos_vivos.emplace_back(id, t);
    } else {
      por_pintar.push_back({id, &elemento});
      con_graficas = con_graficas || std::holds_alternative<tolvane_core::Funcion>(elemento);
    }
  }
  // The shapes are painted in runs of key order on threads of their own while this one lays the
  // texts out; a plot keeps its compiled formula on the thread that paints it, so a board with
  // plots is painted here.
  const std::size_t hilos = con_graficas ? 0 : std::min(kHilosFormas, por_pintar.size() / kFormasPorHilo);
  std::vector<Tramo> tramos(std::max<std::size_t>(hilos, 1));
  const auto tramo = [&](std::size_t i) {
    const std::size_t n = por_pintar.size(), desde = n * i / tramos.size(), hasta = n * (i + 1) / tramos.size();
    pintar_formas(std::span(por_pintar).subspan(desde, hasta - desde), zona, paleta, v.zoom, tramos[i]);
  };
  std::vector<std::jthread> ayudantes;
  std::size_t aparte = 0;
  if (hilos > 0) {
    try {
      for (; aparte < tramos.size(); ++aparte) ayudantes.emplace_back(tramo, aparte);
    } catch (const std::system_error&) {
      // Those no thread was made for are painted here.
    }
  }
  auto dibujo_textos = std::make_shared<Scene>();
  std::vector<Dibujado> textos;
  for (const auto& [id, t] : textos_vivos) {
    if (const auto caja = pintar_texto_en(*dibujo_textos, typesetter, *t, v.zoom, zona, paleta)) {
      textos.push_back({id, *caja});
    }
  }
  for (std::size_t i = aparte; i < tramos.size(); ++i) tramo(i);
  ayudantes.clear();
  auto dibujo_formas = std::make_shared<Scene>(std::move(tramos[0].escena));
  std::vector<Dibujado> formas = std::move(tramos[0].dibujados);
  for (std::size_t i = 1; i < tramos.size(); ++i) {
    dibujo_formas->append(tramos[i].escena);
    formas.insert(formas.end(), tramos[i].dibujados.begin(), tramos[i].dibujados.end());
  }
  ultimo = {.zoom = v.zoom,
            .paleta = paleta,
            .zona = zona,
            .base = doc,
            .actual = doc,
            .formas = std::move(formas),
            .textos = std::move(textos),
            .dibujo = {.formas = {.clave = clave_tablero(doc->revision(), paleta, v.zoom, 0),
                                  .tablero = std::move(dibujo_formas),
                                  .encima = nullptr},
                       .textos = {.clave = clave_tablero(doc->revision(), paleta, v.zoom, 1),
                                  .tablero = std::move(dibujo_textos),
                                  .encima = nullptr}}};
  return ultimo.dibujo;
}

/// The document the canvas painter draws, shared by the frames of one revision: documents share
/// their blocks of entries until one is written, so a copy costs one reference per block, and a
/// frame of the same board takes none.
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
    // board's kept pixels, and only what it uncovers is drawn. What was added to the drawn
    // revision since is drawn over each of its layers.
    const Dibujo d = dibujar_tablero(doc, paleta, v, r, typesetter);
    const geom::Affine lugar = geom::Affine::translate({r.x + v.offset.x, r.y + v.offset.y});
    for (const Capa* capa : {&d.formas, &d.textos}) {
      if (!capa->tablero->encoding().empty()) {
        scene.draw_retained(capa->clave, capa->tablero, lugar, geom::Affine::identity(), lienzo);
      }
      if (capa->encima) {
        scene.push_layer(platform::vector::BlendMode{}, 1, geom::Affine::identity(), lienzo);
        scene.append(*capa->encima, lugar);
        scene.pop_layer();
      }
    }
    Scene encima;
    pintar_preview(encima, o, visto, paleta);
    if (marco) pintar_marco(encima, o, *marco, paleta, v);
    if (encima.encoding().empty()) return;
    scene.push_layer(platform::vector::BlendMode{}, 1, geom::Affine::identity(), lienzo);
    scene.append(encima);
    scene.pop_layer();
  }
};

/// Whether `ahora` holds the very text elements of `antes` under the same keys and no others. Only
/// the entries where the two differ are read, and of them an entry holding the same shared element
/// in both is passed over without reading the element, so a revision that adds a stroke reads only
/// the stroke.
bool mismos_textos(const tolvane_core::Documento& antes, const tolvane_core::Documento& ahora) {
  using Entrada = tolvane_core::Documento::Entrada;
  const auto es_texto = [](const Entrada* e) {
    return e != nullptr && e->second.valor && std::holds_alternative<tolvane_core::Texto>(*e->second.valor);
  };
  return ahora.cambios_desde(antes, [&](const Entrada* previa, const Entrada* e) {
    const bool mismo_elemento = previa != nullptr && e != nullptr && previa->second.valor.mismo(e->second.valor);
    return mismo_elemento || (!es_texto(previa) && !es_texto(e));
  });
}

/// The texts of a revision at a zoom for screen readers, kept for the frames that show them, with
/// the document whose texts they are, which keeps them where they are.
struct TextosVistos {
  std::shared_ptr<const tolvane_core::Documento> doc;
  float zoom = 0;
  std::shared_ptr<const ArbolAccesible> arbol;
};
}  // namespace

std::shared_ptr<const ArbolAccesible> textos_accesibles(const tolvane_core::Documento& doc, float zoom) {
  thread_local TextosVistos ultimo;
  if (ultimo.doc && ultimo.doc->revision() == doc.revision() && ultimo.zoom == zoom) return ultimo.arbol;
  // Elements are shared by every copy of a document: a revision whose texts are the very ones of
  // the last (a new stroke, an undo of one) keeps its tree.
  if (ultimo.doc && ultimo.zoom == zoom && mismos_textos(*ultimo.doc, doc)) {
    ultimo.doc = documento_compartido(doc);
    return ultimo.arbol;
  }
  std::vector<const tolvane_core::Texto*> textos;
  for (const auto& [id, elemento] : doc.iter()) {
    if (const auto* t = std::get_if<tolvane_core::Texto>(&elemento)) textos.push_back(t);
  }
  const auto compartido = documento_compartido(doc);
  auto arbol = std::make_shared<ArbolAccesible>();
  arbol->nodos.reserve(textos.size() + 1);
  arbol->nodos.emplace_back();
  arbol->nodos[0].hijos.reserve(textos.size());
  for (const tolvane_core::Texto* t : textos) {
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
  ultimo = {.doc = compartido, .zoom = zoom, .arbol = nullptr};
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

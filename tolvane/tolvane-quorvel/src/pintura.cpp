/*
 * Turns board elements, the shape being dragged and the selection frame into strokes and fills
 * added to a scene. Positions go through the view first, so paths are built in window pixels and
 * drawn with the identity transform, and line widths must be scaled before they reach the drawing
 * helpers. Painting an element dispatches on its type; texts are passed over, and plots read
 * sampled values. Those samples are the only state kept between calls, one cache per thread, so a
 * second thread painting the same plot evaluates it again.
 */
#include "tolvane_quorvel/pintura.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>
#include <numbers>
#include <utility>

#include "platform/overload.hpp"
#include "tolvane_core/formula.hpp"

namespace tolvane_quorvel {
namespace {
namespace geom = platform::vector::geom;
using platform::vector::Fill;

/// Samples of a function plot, first and last included.
constexpr int kMuestras = 160;
/// How many plots' samples a thread keeps before it starts again.
constexpr std::size_t kPlotsGuardados = 256;
/// Half-height of a plot's vertical axis, and what its horizontal axis extends past the range, in
/// board units.
constexpr float kEjeVertical = 80;
constexpr float kEjeExtra = 12;
/// Longest arrow head in board units, and its share of the shaft beyond which it stops growing.
constexpr float kPuntaMax = 10;
// With a maximum of 10, the head stops growing at a shaft of 25 board units: 20 units give a head
// of 8, 40 units still give 10.
constexpr float kPuntaFraccion = 0.4F;
/// Angle of each head stroke from the shaft direction.
constexpr double kAnguloPunta = 5 * std::numbers::pi / 6;

/// The window point of board point b.
geom::Point ventana(Punto o, const Vista& v, Punto b) {
  // With o.x 100, offset 20 and zoom 2, board x 30 lands at 100 + 20 + 60 = 180; the offset is in
  // pixels and is not scaled.
  return {o.x + v.offset.x + b.x * v.zoom, o.y + v.offset.y + b.y * v.zoom};
}

geom::StrokeStyle redondo(double ancho) {
  geom::StrokeStyle s;
  s.width = ancho;
  s.join = geom::Join::Round;
  s.cap = geom::Cap::Round;
  s.miter_limit = 4;
  return s;
}

// An absent fill stays absent, so the shape is left hollow; color_de, by contrast, falls back to a
// default.
std::optional<Color> relleno_de(const std::optional<tolvane_core::Color>& relleno) {
  if (!relleno) return std::nullopt;
  return Color::rgba8(relleno->r, relleno->g, relleno->b, relleno->a);
}

void trazar(Scene& scene, const geom::StrokeStyle& estilo, Color color, platform::vector::Shape forma) {
  scene.stroke(estilo, geom::Affine::identity(), color, std::nullopt, forma);
}

void rellenar(Scene& scene, Color color, platform::vector::Shape forma) {
  scene.fill(Fill::NonZero, geom::Affine::identity(), color, std::nullopt, forma);
}

/// A rectangle from a window corner spanning a window size, unnormalised; filled first when given.
void rectangulo(Scene& scene, geom::Point origen, double w, double h, std::optional<Color> relleno,
                Color color, double ancho) {
  const geom::Rect r{origen.x, origen.y, origen.x + w, origen.y + h};
  // The stroke is centred on the edge, so a fill painted after it would cover its inner half.
  if (relleno) rellenar(scene, *relleno, r);
  trazar(scene, redondo(ancho), color, r);
}

void elipse(Scene& scene, geom::Point centro, double rx, double ry, std::optional<Color> relleno, Color color,
            double ancho) {
  // Radii may come in negative; their sign is dropped and the same ellipse is drawn.
  const geom::Ellipse e{centro, std::fabs(rx), std::fabs(ry)};
  if (relleno) rellenar(scene, *relleno, e);
  trazar(scene, redondo(ancho), color, e);
}

/// The x of sample `i` of a plot's range.
float x_de_muestra(const tolvane_core::Funcion& f, int i) {
  // For a range of -10 to 10, sample 80 gives 0.5 × 20 - 10 = 0 and sample 160 gives 10.
  // Evaluation and drawing both take x from here, which keeps each stored value paired with its
  // position.
  return static_cast<float>(i) / kMuestras * (f.hasta - f.desde) + f.desde;
}

/// A plot's values at its samples, NaN where its formula fails; none when the formula does not
/// compile. Each formula and range is compiled and evaluated once: every later paint of it, at any
/// view, reads the values kept for it on this thread.
const std::optional<std::vector<float>>& muestras(const tolvane_core::Funcion& f) {
  static const std::optional<std::vector<float>> kNinguna;
  // Checked before the key is built, so an overlong formula is neither copied nor stored.
  if (f.formula.size() > tolvane_core::formula::kLargoMaximo) return kNinguna;
  using Clave = std::tuple<std::string, std::uint32_t, std::uint32_t>;
  thread_local std::map<Clave, std::optional<std::vector<float>>> guardadas;
  // The range ends are compared by their bits: a NaN compared as a float would break the ordering
  // the map relies on.
  Clave clave{f.formula, std::bit_cast<std::uint32_t>(f.desde), std::bit_cast<std::uint32_t>(f.hasta)};
  if (const auto it = guardadas.find(clave); it != guardadas.end()) return it->second;
  // Clearing destroys the vectors handed out by reference, so a caller must finish with one result
  // before asking for another.
  if (guardadas.size() >= kPlotsGuardados) guardadas.clear();
  std::optional<std::vector<float>> valores;
  if (const auto formula = tolvane_core::formula::Formula::compilar(f.formula)) {
    valores.emplace();
    valores->reserve(kMuestras + 1);
    for (int i = 0; i <= kMuestras; ++i) valores->push_back(formula->eval(x_de_muestra(f, i)));
  }
  // A formula that does not compile is stored too, as none, so later paints do not compile it
  // again.
  return guardadas.emplace(std::move(clave), std::move(valores)).first->second;
}

void pintar_funcion(Scene& scene, Punto o, const tolvane_core::Funcion& f, const Paleta& paleta,
                    const Vista& v) {
  const auto& valores = muestras(f);
  if (!valores) return;
  const geom::Point p = ventana(o, v, f.origen);
  // Half the horizontal axis: a range of -5 to 5 at scale 20 gives 100 + 12 = 112 board units, or
  // 224 pixels at zoom 2. The absolute value keeps a reversed range from shortening it.
  const float a = (std::fabs(f.hasta - f.desde) * f.escala * 0.5F + kEjeExtra) * v.zoom;
  geom::BezPath ejes;
  ejes.move_to({p.x - a, p.y});
  ejes.line_to({p.x + a, p.y});
  ejes.move_to({p.x, p.y - kEjeVertical * v.zoom});
  ejes.line_to({p.x, p.y + kEjeVertical * v.zoom});
  trazar(scene, redondo(1.0), paleta.ejes, std::move(ejes));

  geom::BezPath curva;
  // Whether the previous sample was finite. A gap clears it, so the next finite sample starts a
  // new subpath instead of being joined across the gap.
  bool seguida = false;
  for (int i = 0; i <= kMuestras; ++i) {
    const float x = x_de_muestra(f, i);
    const float y = (*valores)[static_cast<std::size_t>(i)];
    if (!std::isfinite(y)) {
      seguida = false;
      continue;
    }
    // Window y grows downwards, so the value is subtracted to make larger ones appear higher.
    const geom::Point q{p.x + x * f.escala * v.zoom, p.y - y * f.escala * v.zoom};
    if (seguida) {
      curva.line_to(q);
    } else {
      curva.move_to(q);
    }
    seguida = true;
  }
  if (!curva.empty()) trazar(scene, redondo(2 * v.zoom), color_de(f.color, paleta.acento), std::move(curva));
  // Drawn last to lie over the curve, with a radius in pixels that does not follow the zoom.
  rellenar(scene, paleta.ejes, geom::Circle{p, 2.0});
}
}  // namespace

Color color_de(const std::optional<tolvane_core::Color>& color, Color defecto) {
  return color ? Color::rgba8(color->r, color->g, color->b, color->a) : defecto;
}

void pintar_polilinea(Scene& scene, Punto o, std::span<const Punto> puntos, Color color, float ancho,
                      const Vista& vista) {
  // Besides having no segment to draw, an empty span must not reach front() or subspan(1).
  if (puntos.size() < 2) return;
  geom::BezPath path;
  path.move_to(ventana(o, vista, puntos.front()));
  for (const Punto& b : puntos.subspan(1)) path.line_to(ventana(o, vista, b));
  trazar(scene, redondo(ancho), color, std::move(path));
}

void pintar_flecha(Scene& scene, Punto o, Punto desde, Punto hasta, Color color, float ancho,
                   const Vista& vista) {
  const geom::Point f = ventana(o, vista, desde);
  const geom::Point t = ventana(o, vista, hasta);
  const double theta = std::atan2(t.y - f.y, t.x - f.x);
  // fmin drops a NaN shaft length, leaving the full head.
  const double largo = std::fmin(kPuntaMax * vista.zoom, kPuntaFraccion * f.distance(t));
  geom::BezPath path;
  path.move_to(f);
  path.line_to(t);
  // Each head stroke leaves the tip at 150 degrees from the shaft direction, so it points
  // backwards. For a shaft from (0, 0) to (100, 0) at zoom 1, they end near (91.3, 5) and (91.3,
  // -5).
  for (const double giro : {kAnguloPunta, -kAnguloPunta}) {
    path.move_to(t);
    path.line_to({t.x + largo * std::cos(theta + giro), t.y + largo * std::sin(theta + giro)});
  }
  trazar(scene, redondo(ancho), color, std::move(path));
}

// The visitor has no catch-all, so an element type added to the variant does not compile until it
// is handled here. Texts draw nothing: the canvas lays them out itself, in a layer above the
// shapes.
void pintar_elemento(Scene& scene, Punto o, const tolvane_core::Elemento& elemento, const Paleta& paleta,
                     const Vista& vista) {
  const float z = vista.zoom;
  std::visit(platform::Overload{
                 [&](const tolvane_core::Trazo& e) {
                   pintar_polilinea(scene, o, e.puntos, color_de(e.color, paleta.tinta), e.grosor * z, vista);
                 },
                 [](const tolvane_core::Texto&) {},
                 [&](const tolvane_core::Flecha& e) {
                   pintar_flecha(scene, o, e.desde, e.hasta, color_de(e.color, paleta.tinta), e.grosor * z,
                                 vista);
                 },
                 [&](const tolvane_core::Rectangulo& e) {
                   rectangulo(scene, ventana(o, vista, e.origen), e.tamano.w * z, e.tamano.h * z,
                              relleno_de(e.relleno), color_de(e.color, paleta.tinta), e.grosor * z);
                 },
                 [&](const tolvane_core::Elipse& e) {
                   elipse(scene, ventana(o, vista, e.centro), e.radios.x * z, e.radios.y * z,
                          relleno_de(e.relleno), color_de(e.color, paleta.tinta), e.grosor * z);
                 },
                 [&](const tolvane_core::Funcion& e) { pintar_funcion(scene, o, e, paleta, vista); },
             },
             elemento);
}

void pintar_preview(Scene& scene, Punto o, const TolvaneUiState& ui, const Paleta& paleta) {
  // Both ends of the drag are needed, even for the pencil, which then draws its collected points
  // instead.
  if (!ui.inicio || !ui.actual) return;
  const Vista& v = ui.vista;
  const float ancho = ui.grosor * v.zoom;
  const Punto s = *ui.inicio;
  const Punto c = *ui.actual;
  const Punto esquina{std::fmin(s.x, c.x), std::fmin(s.y, c.y)};
  // Sides are at least one board unit, so a flat drag still shows: from (30, 50) to (10, 50) the
  // corner is (10, 50) and the sides are 20 by 1.
  const Punto lados{std::fmax(std::fabs(s.x - c.x), 1.0F), std::fmax(std::fabs(s.y - c.y), 1.0F)};
  switch (ui.herramienta) {
    case Herramienta::Lapiz:
      pintar_polilinea(scene, o, ui.puntos, paleta.acento, ancho, v);
      break;
    case Herramienta::Flecha:
      // Takes the raw ends, since the normalised corner would lose the arrow's direction.
      pintar_flecha(scene, o, s, c, paleta.acento, ancho, v);
      break;
    case Herramienta::Rectangulo:
      rectangulo(scene, ventana(o, v, esquina), lados.x * v.zoom, lados.y * v.zoom, std::nullopt,
                 paleta.acento, ancho);
      break;
    case Herramienta::Elipse: {
      const Punto r{lados.x / 2, lados.y / 2};
      elipse(scene, ventana(o, v, {esquina.x + r.x, esquina.y + r.y}), r.x * v.zoom, r.y * v.zoom,
             std::nullopt, paleta.acento, ancho);
      break;
    }
    default:
      break;
  }
}

// Only the box corners follow the zoom; gap, line width and dashes stay in pixels. With no
// offsets, a 20 by 20 box at (10, 10) and zoom 2 spans 20 to 60, and its frame 16 to 64.
void pintar_marco(Scene& scene, Punto o, const tolvane_core::geom::Caja& caja, const Paleta& paleta,
                  const Vista& vista) {
  constexpr double kHolgura = 4;
  const geom::Point a = ventana(o, vista, {caja.x, caja.y});
  const geom::Point b = ventana(o, vista, {caja.x + caja.w, caja.y + caja.h});
  geom::StrokeStyle estilo = redondo(1.5);
  estilo.dash.pattern = {4, 4};
  trazar(scene, estilo, paleta.acento,
         geom::Rect{a.x - kHolgura, a.y - kHolgura, b.x + kHolgura, b.y + kHolgura});
}

void pintar_elementos(Scene& scene, Punto o, std::span<const tolvane_core::Elemento> elementos,
                      const Paleta& paleta) {
  // The default view has no offset and zoom 1, so board units are pixels measured from o.
  pintar_elementos_en(scene, o, elementos, paleta, Vista{});
}

void pintar_elementos_en(Scene& scene, Punto o, std::span<const tolvane_core::Elemento> elementos,
                         const Paleta& paleta, const Vista& vista) {
  // Painted in span order, so later elements cover earlier ones.
  for (const auto& e : elementos) pintar_elemento(scene, o, e, paleta, vista);
}
}  // namespace tolvane_quorvel

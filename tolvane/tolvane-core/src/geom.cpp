/*
 * Answers geometric questions about elements and makes moved or recoloured copies of them. caja is
 * the base: centro derives from it, and contiene falls back on it for the types that are not drawn
 * as lines. Strokes and arrows are hit by their distance to each segment instead, so the empty
 * area inside their box does not count. No function changes its argument or keeps state.
 */
#include "tolvane_core/geom.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "platform/overload.hpp"
#include "platform/unicode/utf8.hpp"

namespace tolvane_core::geom {
namespace {
constexpr float kEpsilon = 1.1920929e-7F;  // 2^-23: shorter segments count as their first point

// Projects p onto the line through a and b, limits the position t to the segment and measures from
// there. For a (0,0) and b (10,0), the point (13,4) gives t = 1.3, cut to 1, and a distance of 5
// from b.
float distancia_a_segmento(Punto p, Punto a, Punto b) {
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  const float largo2 = dx * dx + dy * dy;
  // Avoids dividing by a zero length, and is the branch that measures a stroke of one point. The
  // limit is compared with the squared length, so it corresponds to about 0.00035 board units.
  if (largo2 <= kEpsilon) return std::sqrt((p.x - a.x) * (p.x - a.x) + (p.y - a.y) * (p.y - a.y));
  float t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / largo2;
  t = std::fmax(t, 0.0F);
  t = std::fmin(t, 1.0F);
  const float qx = p.x - (a.x + t * dx);
  const float qy = p.y - (a.y + t * dy);
  return std::sqrt(qx * qx + qy * qy);
}

// A negative extent is turned into a positive one starting at the far corner.
void normalizar(float& origen, float& extension) {
  // The origin must move before the sign is flipped: origin 10 with extent -4 becomes origin 6
  // with extent 4.
  if (extension < 0) {
    origen += extension;
    extension = -extension;
  }
}

bool en_caja(const Caja& c, float x, float y, float tolerancia) {
  return x >= c.x - tolerancia && y >= c.y - tolerancia && x <= (c.x + c.w) + tolerancia &&
         y <= (c.y + c.h) + tolerancia;
}
}  // namespace

Caja caja(const Elemento& elemento) {
  return std::visit(
      platform::Overload{
          [](const Trazo& e) {
            // Without points the extremes below would stay at their starting values and give a
            // meaningless box.
            if (e.puntos.empty()) return Caja{};
            constexpr float kMax = std::numeric_limits<float>::max();
            float min_x = kMax, min_y = kMax, max_x = -kMax, max_y = -kMax;
            for (const Punto p : e.puntos) {
              // A NaN coordinate compares false and leaves the running value, as fmin and fmax
              // would, without their library calls: this walk runs for every stroke each frame.
              min_x = p.x < min_x ? p.x : min_x;
              min_y = p.y < min_y ? p.y : min_y;
              max_x = p.x > max_x ? p.x : max_x;
              max_y = p.y > max_y ? p.y : max_y;
            }
            // Half the width is added on each side: points (0,0) and (10,0) with width 2 give the
            // box (-1,-1) of 12 by 2.
            const float half = e.grosor * 0.5F;
            return Caja{min_x - half, min_y - half, (max_x - min_x) + e.grosor, (max_y - min_y) + e.grosor};
          },
          [](const Texto& e) {
            // The size is an estimate from the number of characters, not bytes, and no font is
            // consulted: 4 characters at size 20 give 44 by 25.
            const auto n = static_cast<float>(platform::unicode::char_count(e.texto));
            return Caja{e.pos.x, e.pos.y, (n * e.tamano) * 0.55F, e.tamano * 1.25F};
          },
          [](const Flecha& e) {
            const float half = e.grosor * 0.5F;
            return Caja{std::fmin(e.desde.x, e.hasta.x) - half, std::fmin(e.desde.y, e.hasta.y) - half,
                        std::fabs(e.desde.x - e.hasta.x) + e.grosor,
                        std::fabs(e.desde.y - e.hasta.y) + e.grosor};
          },
          [](const Rectangulo& e) {
            // The stroke width is left out here and for ellipses, unlike strokes and arrows.
            Caja c{e.origen.x, e.origen.y, e.tamano.w, e.tamano.h};
            normalizar(c.x, c.w);
            normalizar(c.y, c.h);
            return c;
          },
          [](const Elipse& e) {
            const float rx = std::fabs(e.radios.x);
            const float ry = std::fabs(e.radios.y);
            return Caja{e.centro.x - rx, e.centro.y - ry, 2 * rx, 2 * ry};
          },
          [](const Funcion& e) {
            // Only the length of the interval counts, and the height is fixed. From -5 to 5 at
            // scale 30, half is 5 * 30 + 12 = 162, so the box is 324 by 160 around origen.
            const float half = std::fabs(e.hasta - e.desde) * 0.5F * e.escala + 12;
            return Caja{e.origen.x - half, e.origen.y - 80, 2 * half, 160};
          },
      },
      elemento);
}

bool contiene(const Elemento& elemento, float x, float y, float tolerancia) {
  const Punto p{x, y};
  if (const auto* trazo = std::get_if<Trazo>(&elemento)) {
    const float alcance = tolerancia + trazo->grosor * 0.5F;
    const auto& puntos = trazo->puntos;
    for (std::size_t i = 1; i < puntos.size(); ++i) {
      if (alcance >= distancia_a_segmento(p, puntos[i - 1], puntos[i])) return true;
    }
    // A single point forms no segment, so the loop never sees it; it is tested as a segment of no
    // length. An empty stroke is never hit.
    return puntos.size() == 1 && alcance >= distancia_a_segmento(p, puntos[0], puntos[0]);
  }
  if (const auto* flecha = std::get_if<Flecha>(&elemento)) {
    return tolerancia + flecha->grosor * 0.5F >= distancia_a_segmento(p, flecha->desde, flecha->hasta);
  }
  // The remaining types are hit anywhere in their box, whether or not they have a fill.
  return en_caja(caja(elemento), x, y, tolerancia);
}

Elemento trasladar(const Elemento& elemento, float dx, float dy) {
  const auto mueve = [dx, dy](Punto& p) {
    p.x += dx;
    p.y += dy;
  };
  Elemento out = elemento;
  std::visit(platform::Overload{
                 [&](Trazo& e) {
                   for (auto& p : e.puntos) mueve(p);
                 },
                 [&](Texto& e) { mueve(e.pos); },
                 [&](Flecha& e) {
                   mueve(e.desde);
                   mueve(e.hasta);
                 },
                 [&](Rectangulo& e) { mueve(e.origen); },
                 [&](Elipse& e) { mueve(e.centro); },
                 [&](Funcion& e) { mueve(e.origen); },
             },
             out);
  return out;
}

Punto centro(const Elemento& elemento) {
  const Caja c = caja(elemento);
  return Punto{c.w * 0.5F + c.x, c.h * 0.5F + c.y};
}

Elemento recolorear(const Elemento& elemento, std::optional<Color> color) {
  Elemento out = elemento;
  // Compiles only while every alternative of the variant has a color member.
  std::visit([&](auto& e) { e.color = color; }, out);
  return out;
}
}  // namespace tolvane_core::geom

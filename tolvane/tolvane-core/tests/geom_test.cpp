/*
 * Checks the geometry of elements: bounding boxes, hit tests, moving, centres and recolouring,
 * mostly through tables with one row per variant or edge case. The box is the base for much of the
 * rest, since texts, rectangles, ellipses and plots are hit through it and the centre is its
 * middle. Strokes and arrows are instead hit by distance to their segments. NaN coordinates appear
 * in several rows because elements may carry them.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "tolvane_core/geom.hpp"

namespace {
using namespace tolvane_core;
using geom::Caja;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Boxes are x, y, width, height. Strokes and arrows grow by half their width on each side, so
// points from 0 to 10 with width 2 give -1 and 12. Text takes 0.55 of its size per character and
// 1.25 in height: four letters at 20 give 44 by 25. A plot from -5 to 5 at scale 30 around x = 300
// spans 150 to 450, plus 12 on each side, hence 138 and 324. Its height reaches 80 above and below
// the origin.
TEST(Geom, caja_per_variant) {
  const struct {
    std::string_view name;
    Elemento e;
    Caja want;
  } cases[] = {
      {"empty stroke", Trazo{.grosor = 5}, {0, 0, 0, 0}},
      {"two-point stroke", Trazo{.puntos = {{0, 0}, {10, 0}}, .grosor = 2}, {-1, -1, 12, 2}},
      {"stroke ignores NaN coordinates",
       Trazo{.puntos = {{kNaN, 3}, {4, kNaN}, {8, 7}}, .grosor = 0},
       {4, 3, 4, 4}},
      {"four ascii letters", Texto{.pos = {5, 5}, .texto = "hola", .tamano = 20}, {5, 5, 44, 25}},
      {"ñ counts as one character", Texto{.pos = {0, 0}, .texto = "año", .tamano = 20}, {0, 0, 33, 25}},
      {"empty text", Texto{.pos = {1, 2}, .texto = "", .tamano = 20}, {1, 2, 0, 25}},
      {"arrow drawn backwards", Flecha{.desde = {10, 10}, .hasta = {0, 0}, .grosor = 2}, {-1, -1, 12, 12}},
      {"arrow with a NaN end takes the other",
       Flecha{.desde = {kNaN, 4}, .hasta = {2, 8}, .grosor = 0},
       {2, 4, kNaN, 4}},
      {"rectangle as stored", Rectangulo{.origen = {3, 4}, .tamano = {10, 20}, .grosor = 9}, {3, 4, 10, 20}},
      {"rectangle of negative extent is normalised",
       Rectangulo{.origen = {10, 10}, .tamano = {-10, -4}},
       {0, 6, 10, 4}},
      {"ellipse", Elipse{.centro = {50, 50}, .radios = {10, 5}, .grosor = 3}, {40, 45, 20, 10}},
      {"ellipse of negative radii is normalised",
       Elipse{.centro = {50, 50}, .radios = {-10, 5}},
       {40, 45, 20, 10}},
      {"plot",
       Funcion{.formula = "x", .desde = -5, .hasta = 5, .origen = {300, 220}, .escala = 30},
       {138, 140, 324, 160}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Caja got = geom::caja(c.e);
    EXPECT_FLOAT_EQ(got.x, c.want.x);
    EXPECT_FLOAT_EQ(got.y, c.want.y);
    // NaN compares unequal to itself, so an expected NaN width needs its own check. It arises in
    // the arrow row with one NaN end.
    if (std::isnan(c.want.w)) {
      EXPECT_TRUE(std::isnan(got.w));
    } else {
      EXPECT_FLOAT_EQ(got.w, c.want.w);
    }
    EXPECT_FLOAT_EQ(got.h, c.want.h);
  }
}

// Strokes and arrows are hit when the distance is at most half the width plus the tolerance, bound
// included. Width 4 and tolerance 1 reach 3, so a probe 3 away hits and one 3.5 away misses.
// Shapes hit through their box gain the tolerance on each side: "ab" at size 10 is 11 by 12.5, so
// (12, 13.5) still hits with tolerance 1.
TEST(Geom, contiene_per_variant) {
  const Trazo punto{.puntos = {{10, 10}}, .grosor = 4};
  const Trazo repetido{.puntos = {{5, 5}, {5, 5}}, .grosor = 0};
  const Trazo codo{.puntos = {{0, 0}, {10, 0}, {10, 10}}, .grosor = 2};
  // A segment whose squared length is exactly 2^-23 counts as its first point: the probe point is
  // at reach from the far end but not from the first point.
  const float lado = 0x1p-12F;
  // Both sides are 2^-12, so the squared length is 2 * 2^-24 = 2^-23. The probe lies exactly 0.5
  // from the far end but slightly more from the first point, which makes the expected miss depend
  // on the short-segment rule.
  const Trazo minimo{.puntos = {{0, 0}, {lado, lado}}, .grosor = 0};
  const struct {
    std::string_view name;
    Elemento e;
    float x, y, tol;
    bool want;
  } cases[] = {
      {"empty stroke never", Trazo{.grosor = 100}, 0, 0, 1000, false},
      {"single point at reach", punto, 13, 10, 1, true},
      {"single point beyond reach", punto, 13.5F, 10, 1, false},
      {"zero-length segment within reach", repetido, 5, 6, 1, true},
      {"zero-length segment beyond reach", repetido, 5, 7, 1, false},
      {"shortest segment is its first point", minimo, 0.5F + lado, lado, 0.5F, false},
      {"second segment of a bend", codo, 11.5F, 5, 0.5F, true},
      {"inside the bend but off both segments", codo, 5, 5, 1, false},
      {"past the end is clamped to it", codo, 10, 12, 1, true},
      {"arrow body", Flecha{.desde = {0, 0}, .hasta = {10, 10}, .grosor = 2}, 5, 6, 0.5F, true},
      {"arrow beyond head", Flecha{.desde = {0, 0}, .hasta = {10, 10}, .grosor = 2}, 12, 12, 0.5F, false},
      {"degenerate arrow", Flecha{.desde = {3, 3}, .hasta = {3, 3}, .grosor = 0}, 3, 4, 1, true},
      {"ellipse box corner", Elipse{.centro = {50, 50}, .radios = {10, 5}}, 40, 45, 0, true},
      {"text within tolerance of its box", Texto{.pos = {0, 0}, .texto = "ab", .tamano = 10}, 12, 13.5F, 1,
       true},
      {"text outside its box", Texto{.pos = {0, 0}, .texto = "ab", .tamano = 10}, 12.1F, 0, 1, false},
      {"negative rectangle is hit inside", Rectangulo{.origen = {0, 0}, .tamano = {-10, 10}}, -5, 5, 1, true},
      {"negative rectangle misses its mirror", Rectangulo{.origen = {0, 0}, .tamano = {-10, 10}}, 5, 5, 1,
       false},
      {"NaN point never hits a box", Rectangulo{.origen = {0, 0}, .tamano = {10, 10}}, kNaN, 5, 1, false},
      {"NaN point never hits a stroke", codo, kNaN, 0, 100, false},
      {"plot anywhere in its axes box", Funcion{.desde = -1, .hasta = 1, .origen = {0, 0}, .escala = 10}, 21,
       -79, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(geom::contiene(c.e, c.x, c.y, c.tol), c.want);
  }
}

// The offset (5, -1) differs in sign and size between the axes, so swapped or negated components
// would show. Sizes, radii and a plot's x range are extents, not positions, and must come through
// unchanged.
TEST(Geom, trasladar_moves_positions_and_keeps_extents) {
  const Color tinta{1, 2, 3, 4};
  const struct {
    std::string_view name;
    Elemento e;
    Elemento want;
  } cases[] = {
      {"stroke", Trazo{.puntos = {{0, 0}, {1, 2}}, .color = tinta, .grosor = 3},
       Trazo{.puntos = {{5, -1}, {6, 1}}, .color = tinta, .grosor = 3}},
      {"text", Texto{.pos = {1, 1}, .texto = "t", .tamano = 9},
       Texto{.pos = {6, 0}, .texto = "t", .tamano = 9}},
      {"arrow", Flecha{.desde = {0, 0}, .hasta = {2, 2}, .grosor = 1},
       Flecha{.desde = {5, -1}, .hasta = {7, 1}, .grosor = 1}},
      {"rectangle", Rectangulo{.origen = {1, 1}, .tamano = {4, 4}, .relleno = tinta},
       Rectangulo{.origen = {6, 0}, .tamano = {4, 4}, .relleno = tinta}},
      {"ellipse", Elipse{.centro = {1, 1}, .radios = {4, 4}}, Elipse{.centro = {6, 0}, .radios = {4, 4}}},
      {"plot keeps its x range",
       Funcion{.formula = "x", .desde = -5, .hasta = 5, .origen = {0, 0}, .escala = 2},
       Funcion{.formula = "x", .desde = -5, .hasta = 5, .origen = {5, -1}, .escala = 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Elemento original = c.e;
    EXPECT_EQ(geom::trasladar(c.e, 5, -1), c.want);
    // The move returns a new element and must leave its argument as it was.
    EXPECT_EQ(c.e, original);
  }
}

TEST(Geom, centro_is_the_middle_of_the_box) {
  // The box is {-1, -1, 12, 2}, so the middle is -1 + 6 = 5 and -1 + 1 = 0. The growth by the
  // width is symmetric and cancels out.
  const auto c = geom::centro(Trazo{.puntos = {{0, 0}, {10, 0}}, .grosor = 2});
  EXPECT_FLOAT_EQ(c.x, 5);
  EXPECT_FLOAT_EQ(c.y, 0);
  const auto p = geom::centro(Funcion{.desde = -5, .hasta = 5, .origen = {300, 220}, .escala = 30});
  EXPECT_FLOAT_EQ(p.x, 300);
  EXPECT_FLOAT_EQ(p.y, 220);
}

// std::get throws if the variant has changed, so these lines also check that recolouring keeps the
// kind of element. Passing nullopt removes the colour instead of leaving the old one.
TEST(Geom, recolorear_replaces_the_outline_and_keeps_the_fill) {
  const Color rojo{255, 0, 0, 255}, azul{0, 0, 255, 255};
  const Elemento r = geom::recolorear(Rectangulo{.color = azul, .relleno = azul}, rojo);
  EXPECT_EQ(std::get<Rectangulo>(r).color, rojo);
  EXPECT_EQ(std::get<Rectangulo>(r).relleno, azul);
  const Elemento t = geom::recolorear(Texto{.texto = "x", .color = azul}, std::nullopt);
  EXPECT_EQ(std::get<Texto>(t).color, std::nullopt);
  EXPECT_EQ(std::get<Texto>(t).texto, "x");
}
}  // namespace

/*
 * Paints single elements, selection frames and tool previews into vector scenes and checks what
 * came out. Most checks rasterise the scene over a transparent base and read pixels whose
 * positions are worked out by hand from canvas corner + offset + board point × zoom. Where the
 * result is that nothing is drawn, the scene itself is often compared with an empty one, which is
 * stricter than blank pixels. Colours are compared exactly at points well inside a shape, and only
 * by alpha near its edges.
 */
#include "tolvane_quorvel/pintura.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/vector/encoding.hpp"
#include "support.hpp"

namespace tolvane_quorvel {
namespace {
using namespace tolvane_quorvel::testing;

// Side in pixels of the rasters here. Pixels::at computes an index without checking it, so sampled
// coordinates must stay below this.
constexpr std::uint32_t kLado = 200;

// Paints into a fresh scene each time, so the pixels belong to `e` alone and an alpha of 0 means
// that it left that pixel untouched.
Pixels pintado(const tolvane_core::Elemento& e, const Vista& vista = {}, Punto o = {}) {
  Scene scene;
  pintar_elemento(scene, o, e, kPaleta, vista);
  return rasterise(scene, kLado, kLado);
}

// A subpath opens with one Move tag, so counting them in the encoding tells a curve broken in two
// from a whole one without rasterising.
std::size_t subtrazos(const Scene& scene) {
  const auto& tags = scene.encoding().path_tags;
  return static_cast<std::size_t>(std::ranges::count(tags, platform::vector::PathTag::Move));
}

TEST(PintarElemento, a_stroke_follows_its_points_in_its_colour_under_the_view) {
  const tolvane_core::Trazo trazo{.puntos = {{10, 20}, {60, 20}, {60, 70}}, .color = kRojo, .grosor = 3};
  const struct {
    std::string nombre;
    Vista vista;
    Punto o;
  } casos[] = {
      {"identity", {}, {}},
      {
          "zoomed and panned",
          {.offset = {-5, 10}, .zoom = 2},
          {},
      },
      {"canvas corner", {}, {30, 40}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const Pixels p = pintado(trazo, c.vista, c.o);
    // Maps a board point to its pixel, so the same checks serve each case: (35, 20) is read at
    // (35, 20), at (65, 50) when zoomed and panned, and at (65, 60) from the canvas corner.
    const auto en = [&](float bx, float by) {
      return p.at(static_cast<std::uint32_t>(c.o.x + c.vista.offset.x + bx * c.vista.zoom),
                  static_cast<std::uint32_t>(c.o.y + c.vista.offset.y + by * c.vista.zoom));
    };
    EXPECT_EQ(en(35, 20), px(Color::rgba8(214, 73, 73)));
    EXPECT_EQ(en(60, 45), px(Color::rgba8(214, 73, 73)));
    EXPECT_EQ(en(35, 45)[3], 0) << "nothing between the segments";
    // The width scales with the zoom: 3 units each side of the line's centre are out.
    EXPECT_EQ(en(35, 23)[3], 0);
  }
  // The line's centre (35, 20) lands on (140, 80) and half its width is 6 pixels, so row 85 is
  // covered; a width left at 3 pixels would end at y = 81.5.
  const Pixels ancho = pintado(trazo, {.zoom = 4});
  EXPECT_GT(ancho.alpha(140, 85), 0) << "a 12-pixel line at zoom 4 reaches 5 pixels from its centre";
  EXPECT_EQ(pintado(tolvane_core::Trazo{.puntos = {{10, 20}, {60, 20}}, .grosor = 3}).at(35, 20),
            px(kPaleta.tinta))
      << "no colour is the palette's ink";
}

TEST(PintarElemento, a_stroke_of_one_point_draws_nothing) {
  Scene scene;
  // One point and no points at all go into the same scene, which must still equal an empty one.
  pintar_elemento(scene, {}, tolvane_core::Trazo{.puntos = {{10, 10}}, .grosor = 4}, kPaleta, {});
  pintar_elemento(scene, {}, tolvane_core::Trazo{.grosor = 4}, kPaleta, {});
  EXPECT_EQ(scene, Scene{});
}

TEST(PintarElemento, arrow_heads_are_ten_units_or_four_tenths_of_the_shaft) {
  // The head's upper stroke leaves the tip (120, 100) at 150 degrees: at x = 113 it is 4 pixels up.
  const tolvane_core::Flecha larga{.desde = {20, 100}, .hasta = {120, 100}, .grosor = 1};
  // The head is the smaller of 10 and 0.4 × the shaft: min(10, 40) = 10 for the long arrow,
  // min(10, 4) = 4 for this one. Its strokes open 30 degrees from the shaft, so they reach back 10
  // × cos 30° = 8.7 and 4 × cos 30° = 3.5 pixels.
  const tolvane_core::Flecha corta{.desde = {110, 100}, .hasta = {120, 100}, .grosor = 1};
  const Pixels p_larga = pintado(larga);
  const Pixels p_corta = pintado(corta);
  EXPECT_GT(p_larga.alpha(113, 96), 0);
  EXPECT_GT(p_larga.alpha(113, 104), 0);
  EXPECT_EQ(p_larga.alpha(113, 92), 0);
  EXPECT_EQ(p_larga.alpha(109, 93), 0) << "a 10-pixel head ends at x = 111.3";
  EXPECT_EQ(p_corta.alpha(113, 96), 0) << "a 4-pixel head ends at x = 116.5";
  EXPECT_GT(p_corta.alpha(118, 99), 0);
  EXPECT_EQ(p_larga.painted(121, 90, 130, 110), 0u) << "nothing past the tip but the round cap";

  // The offset cancels the doubling at the tip, 120 × 2 − 120 = 120 and 100 × 2 − 100 = 100, so
  // the tip stays on the same pixel and only the sizes change.
  const Pixels p_zoom = pintado(larga, {.offset = {-120, -100}, .zoom = 2});
  // At zoom 2 the head is 20 pixels: at 14 pixels back from the tip it is 8 pixels up.
  EXPECT_GT(p_zoom.alpha(106, 92), 0);
}

TEST(PintarElemento, a_rectangle_is_filled_then_outlined_even_with_a_negative_size) {
  // The origin is the bottom-right corner here: the box runs from (20, 40) to (80, 80). Its
  // 4-pixel outline is centred on the edges, so the left one covers x = 18 to 22, and 15 and 85
  // are clear of it.
  const tolvane_core::Rectangulo r{.origen = {80, 80},
                                   .tamano = {-60, -40},
                                   .color = kRojo,
                                   .grosor = 4,
                                   .relleno = tolvane_core::Color{0, 0, 255, 255}};
  const Pixels p = pintado(r);
  EXPECT_EQ(p.at(50, 60), px(Color::rgba8(0, 0, 255))) << "inside";
  EXPECT_EQ(p.at(20, 60), px(Color::rgba8(214, 73, 73))) << "left edge at x = 20";
  EXPECT_EQ(p.at(50, 80), px(Color::rgba8(214, 73, 73))) << "bottom edge at y = 80";
  EXPECT_EQ(p.alpha(15, 60), 0);
  EXPECT_EQ(p.alpha(85, 60), 0);

  const Pixels hueco = pintado(tolvane_core::Rectangulo{.origen = {20, 40}, .tamano = {60, 40}, .grosor = 2});
  EXPECT_EQ(hueco.alpha(50, 60), 0) << "no fill without one";
  EXPECT_EQ(hueco.at(20, 60), px(kPaleta.tinta));
}

TEST(PintarElemento, an_ellipse_takes_its_radii_in_absolute_value) {
  // The curve spans x = 60 to 140 and y = 80 to 120. The 2-pixel outline reaches one pixel either
  // side of it, so column 139 and row 80 fall within the ink.
  const tolvane_core::Elipse e{
      .centro = {100, 100}, .radios = {-40, 20}, .grosor = 2, .relleno = tolvane_core::Color{0, 255, 0, 255}};
  const Pixels p = pintado(e);
  EXPECT_EQ(p.at(100, 100), px(Color::rgba8(0, 255, 0)));
  EXPECT_EQ(p.at(130, 100), px(Color::rgba8(0, 255, 0)));
  EXPECT_EQ(p.at(139, 100), px(kPaleta.tinta)) << "outline at the horizontal radius";
  EXPECT_EQ(p.at(100, 80), px(kPaleta.tinta)) << "outline at the vertical radius";
  EXPECT_EQ(p.alpha(100, 125), 0);
  // (35 / 40)² + (15 / 20)² = 1.33, more than 1, so the point is outside the curve though inside
  // its box.
  EXPECT_EQ(p.alpha(135, 115), 0) << "outside the curve near the box corner";
  EXPECT_EQ(p.alpha(145, 100), 0);
}

TEST(PintarElemento, a_function_plot_draws_axes_curve_and_origin_dot) {
  // y = x on [-1, 1] at scale 40 from (100.5, 100.5), on pixel centres: the horizontal axis spans
  // x = 100.5 ± 52, the vertical one y = 100.5 ± 80, the curve runs from (60.5, 140.5) to (140.5, 60.5).
  const tolvane_core::Funcion f{
      .formula = "x", .desde = -1, .hasta = 1, .origen = {100.5F, 100.5F}, .escala = 40};
  const Pixels p = pintado(f);
  EXPECT_EQ(p.at(55, 100), px(kPaleta.ejes));
  EXPECT_EQ(p.at(100, 25), px(kPaleta.ejes));
  EXPECT_EQ(p.alpha(45, 100), 0) << "the axis stops 12 units past the range";
  EXPECT_EQ(p.alpha(100, 15), 0);
  // Pixel (120, 80) has its centre at x = 0.5, y = 0.5 of the plot, and (70, 130) at x = −0.75, y
  // = −0.75: positive y goes up, against the canvas axis.
  EXPECT_EQ(p.at(120, 80), px(kPaleta.acento));
  EXPECT_EQ(p.at(70, 130), px(kPaleta.acento));
  EXPECT_EQ(p.alpha(120, 120), 0);
  EXPECT_EQ(p.alpha(150, 50), 0) << "the curve stops at the range";
  // The curve crosses this pixel too, in the accent, so finding the axis colour proves the dot
  // covers it.
  EXPECT_EQ(p.at(100, 100), px(kPaleta.ejes)) << "the origin dot is drawn last";

  auto roja = f;
  roja.color = kRojo;
  EXPECT_EQ(pintado(roja).at(120, 80), px(Color::rgba8(214, 73, 73)));
  const Pixels zoom = pintado(f, {.offset = {-100, -100}, .zoom = 2});
  EXPECT_EQ(zoom.at(140, 60), px(kPaleta.acento)) << "x = 0.5 at zoom 2";
}

TEST(PintarElemento, a_plot_breaks_where_its_formula_is_not_finite_and_needs_to_compile) {
  Scene roto;
  // The 81st of 161 samples is x = 0, where 1/x is infinite.
  pintar_elemento(roto, {}, tolvane_core::Funcion{.formula = "1/x", .desde = -1, .hasta = 1, .escala = 10},
                  kPaleta, {});
  // The 161 samples are 2 / 160 = 0.0125 apart, so the infinite one has 80 finite samples on each
  // side, and each run starts its own subpath.
  EXPECT_EQ(subtrazos(roto), 2u + 2u + 1u) << "two axes, a curve in two pieces, the dot";

  Scene entero;
  pintar_elemento(entero, {}, tolvane_core::Funcion{.formula = "x^2", .desde = -1, .hasta = 1, .escala = 10},
                  kPaleta, {});
  EXPECT_EQ(subtrazos(entero), 2u + 1u + 1u);

  for (const std::string formula : {"y + 1", "2 m", "x +", ""}) {
    SCOPED_TRACE(formula);
    Scene nada;
    pintar_elemento(nada, {},
                    tolvane_core::Funcion{.formula = formula, .desde = -1, .hasta = 1, .escala = 10}, kPaleta,
                    {});
    // A formula that is refused leaves out the axes and the dot as well, not just the curve.
    EXPECT_EQ(nada, Scene{});
  }
}

TEST(PintarElemento, a_plot_painted_again_follows_its_range_and_an_overlong_formula_paints_nothing) {
  const tolvane_core::Funcion f{
      .formula = "x", .desde = -1, .hasta = 1, .origen = {100.5F, 100.5F}, .escala = 40};
  const Pixels antes = pintado(f);
  EXPECT_EQ(antes.at(70, 130), px(kPaleta.acento));
  EXPECT_EQ(pintado(f).at(70, 130), antes.at(70, 130)) << "the same plot again";
  // Only the range changes, the formula stays the same, so sample points kept from the first
  // painting under the formula alone would still show at x = −0.75.
  auto derecha = f;
  derecha.desde = 0;
  const Pixels mitad = pintado(derecha);
  EXPECT_EQ(mitad.alpha(70, 130), 0) << "x = -0.75 is outside the new range";
  EXPECT_EQ(mitad.at(120, 80), px(kPaleta.acento));

  Scene nada;
  pintar_elemento(nada, {},
                  tolvane_core::Funcion{.formula = "x" + std::string(std::size_t{1} << 20, ' '),
                                        .desde = -1, .hasta = 1, .escala = 10},
                  kPaleta, {});
  EXPECT_EQ(nada, Scene{});
}

TEST(PintarElemento, texts_paint_nothing_here) {
  Scene scene;
  pintar_elemento(scene, {}, tolvane_core::Texto{.pos = {10, 10}, .texto = "hola", .tamano = 18}, kPaleta,
                  {});
  EXPECT_EQ(scene, Scene{});
}

TEST(PintarMarco, a_dashed_frame_four_pixels_outside_the_box) {
  Scene scene;
  // The half pixels in the corner put the frame's top edge on the centre of row 96 and its left
  // edge on that of column 46, where the dashes are sampled.
  pintar_marco(scene, {10.5F, 0.5F}, {.x = 20, .y = 50, .w = 50, .h = 30}, kPaleta, {.zoom = 2});
  const Pixels p = rasterise(scene, kLado, kLado);
  // Converted: (50.5, 100.5)–(150.5, 160.5), grown to (46.5, 96.5)–(154.5, 164.5).
  EXPECT_EQ(p.painted(60, 99, 140, 161), 0u) << "nothing inside";
  // Adds up four neighbouring rows because a single one may fall in a gap between dashes.
  EXPECT_GT(p.alpha(46, 130) + p.alpha(46, 131) + p.alpha(46, 132) + p.alpha(46, 133), 0);
  EXPECT_EQ(p.painted(0, 0, 200, 92), 0u);
  // Along the top edge the 4-on, 4-off dashes alternate: count the painted runs.
  int tramos = 0;
  // A run counts when it starts, so one already under way at x = 50 counts too. A dash and its gap
  // take 8 pixels, which gives about 12 runs in these 100; the limits leave room for partly
  // covered ends.
  bool dentro = false;
  for (std::uint32_t x = 50; x < 150; ++x) {
    const bool pintado_x = p.alpha(x, 96) > 128;
    tramos += pintado_x && !dentro ? 1 : 0;
    dentro = pintado_x;
  }
  EXPECT_GE(tramos, 9);
  EXPECT_LE(tramos, 14);
  EXPECT_EQ(p.at(48, 96), px(kPaleta.acento)) << "the top-left corner starts a dash";
}

TEST(PintarPreview, draws_the_element_the_release_would_make_in_the_accent) {
  TolvaneUiState ui;
  // The ink differs from the accent, so a preview painted in the user's colour would fail the
  // checks below.
  ui.tinta = kRojo;
  ui.grosor = 2;
  ui.vista = {.offset = {10, 10}, .zoom = 2};
  ui.inicio = Punto{40, 30};
  ui.actual = Punto{10, 10};
  const auto preview = [&](Herramienta h) {
    ui.herramienta = h;
    Scene scene;
    pintar_preview(scene, {}, ui, kPaleta);
    return rasterise(scene, kLado, kLado);
  };
  // Converted corners (30, 30) and (90, 70).
  const Pixels rect = preview(Herramienta::Rectangulo);
  EXPECT_EQ(rect.at(60, 30), px(kPaleta.acento));
  EXPECT_EQ(rect.at(90, 50), px(kPaleta.acento));
  EXPECT_EQ(rect.alpha(60, 50), 0);
  const Pixels elipse = preview(Herramienta::Elipse);
  EXPECT_EQ(elipse.at(60, 30), px(kPaleta.acento)) << "top of the inscribed ellipse";
  EXPECT_EQ(elipse.alpha(31, 31), 0) << "not its box's corner";
  const Pixels flecha = preview(Herramienta::Flecha);
  EXPECT_EQ(flecha.at(60, 50), px(kPaleta.acento)) << "the shaft's midpoint";

  // The points convert to a line from (30, 30) to (90, 30), while the start and current corners
  // are still set: a line between those would pass through (60, 50) instead.
  ui.puntos = {{10, 10}, {40, 10}};
  const Pixels lapiz = preview(Herramienta::Lapiz);
  EXPECT_EQ(lapiz.at(60, 30), px(kPaleta.acento)) << "the pen's points, not its ink";

  // The corners and the pen's points are all still set, so the blank result depends on the tool
  // alone.
  for (const Herramienta h : {Herramienta::Texto, Herramienta::Seleccion, Herramienta::Mano})
    EXPECT_EQ(preview(h).painted(0, 0, kLado, kLado), 0u);
  ui.herramienta = Herramienta::Rectangulo;
  // The start point stays set: a missing current point is enough to draw nothing.
  ui.actual.reset();
  Scene nada;
  pintar_preview(nada, {}, ui, kPaleta);
  EXPECT_EQ(nada, Scene{}) << "nothing while not drawing";
}

TEST(PintarElementos, paint_in_order_with_or_without_a_view) {
  // The squares overlap from (30, 30) to (50, 50), so (40, 40) shows which was painted last, and
  // (20, 20) belongs to the first alone.
  const std::vector<tolvane_core::Elemento> elementos{
      tolvane_core::Rectangulo{
          .origen = {10, 10}, .tamano = {40, 40}, .relleno = tolvane_core::Color{0, 0, 255, 255}},
      tolvane_core::Rectangulo{
          .origen = {30, 30}, .tamano = {40, 40}, .relleno = tolvane_core::Color{0, 255, 0, 255}},
  };
  Scene uno;
  pintar_elementos(uno, {}, elementos, kPaleta);
  const Pixels p = rasterise(uno, kLado, kLado);
  EXPECT_EQ(p.at(40, 40), px(Color::rgba8(0, 255, 0))) << "the later element on top";
  EXPECT_EQ(p.at(20, 20), px(Color::rgba8(0, 0, 255)));
  Scene dos;
  pintar_elementos_en(dos, {}, elementos, kPaleta, {.offset = {100, 100}, .zoom = 1});
  EXPECT_EQ(rasterise(dos, kLado, kLado).at(120, 120), px(Color::rgba8(0, 0, 255)));
}
}  // namespace
}  // namespace tolvane_quorvel

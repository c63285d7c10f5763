/*
 * Draws laid-out text into a scene, rasterises it onto a white 160 by 80 image and checks single
 * pixels. The tests take a shared typesetter by font configuration name, fill a fresh scene with
 * one of the draw functions, and hand it to render, whose copied bytes are then probed. Expected
 * positions come from the layout's own run and line metrics, so drawing is held to measuring and
 * not to stored images.
 */
#include "quorvel_text/draw.hpp"

#include <gtest/gtest.h>

#include <map>

#include "platform/textlayout/system_fonts.hpp"
#include "platform/vector/rasteriser.hpp"

namespace quorvel_text {
namespace {
namespace vec = platform::vector;
namespace tl = platform::textlayout;

constexpr std::uint32_t kW = 160, kH = 80;

// The first request for a name leaves a null slot in the map and fills it; later ones reuse it.
// The typesetter sits behind a pointer, so the returned reference stays good when other names are
// added.
Typesetter& typesetter(const std::string& which) {
  static std::map<std::string, std::unique_ptr<Typesetter>> made;
  auto& slot = made[which];
  if (slot == nullptr) {
    slot = std::make_unique<Typesetter>(tl::SystemFonts::load(std::string(TEST_FONTS_DIR) + "/" + which + ".conf"));
  }
  return *slot;
}

struct Pixels {
  std::vector<std::uint8_t> rgba;
  std::array<int, 4> at(int x, int y) const {
    // Rows follow one another with four bytes per pixel: (1, 2) starts at (2 * 160 + 1) * 4 =
    // 1284. The index is not checked, and x = 160 would read the first pixel of the next row.
    const std::size_t i = (static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
  // Only red is looked at, so black and blue text count as ink while pure red text does not.
  bool inked(int x, int y) const { return at(x, y)[0] < 128; }  // dark on the white base
};

Pixels render(const vec::Scene& scene) {
  auto rasteriser = vec::make_rasteriser();
  EXPECT_TRUE(rasteriser.has_value());
  auto pixels = (*rasteriser)->render(scene, kW, kH, vec::Color{1, 1, 1, 1});
  EXPECT_TRUE(pixels.has_value());
  // A failed render gives a full-size white image, so the caller's pixel reads stay in range and
  // its ink checks fail normally.
  if (!pixels) return {std::vector<std::uint8_t>(kW * kH * 4, 255)};
  return {std::vector<std::uint8_t>(pixels->begin(), pixels->end())};
}

struct Box {
  // The box starts inside out, so the first inked pixel sets all four edges. With no ink x1 stays
  // -1, which is how a blank image is told apart.
  int x0 = kW, y0 = kH, x1 = -1, y1 = -1;
};

Box ink_box(const Pixels& p) {
  Box b;
  for (int y = 0; y < static_cast<int>(kH); ++y) {
    for (int x = 0; x < static_cast<int>(kW); ++x) {
      if (!p.inked(x, y)) continue;
      b.x0 = std::min(b.x0, x);
      b.y0 = std::min(b.y0, y);
      b.x1 = std::max(b.x1, x);
      b.y1 = std::max(b.y1, y);
    }
  }
  return b;
}

TEST(DrawBlock, a_drawn_word_inks_inside_its_measured_box) {
  for (const char* family : {"Inter", "DejaVu Sans", "Liberation Mono"}) {  // CFF and TrueType outlines
    SCOPED_TRACE(family);
    Typesetter& ts = typesetter("base");
    const TextBlock block{.text = "Hxg", .family = family, .size = 32, .color = {0, 0, 0, 1}, .x = 20, .y = 10};
    // The measured size has no origin in it, so the bounds below add the block's x of 20 and y of
    // 10.
    const auto [width, height] = measure(ts, block);
    vec::Scene scene;
    draw_block(scene, ts, block);
    const Box ink = ink_box(render(scene));
    ASSERT_GE(ink.x1, 0) << "something was drawn";
    EXPECT_GE(ink.x0, 20);
    EXPECT_LE(ink.x1, 20 + width + 1);
    EXPECT_GE(ink.y0, 10);
    EXPECT_LE(ink.y1, 10 + height);
    EXPECT_GT(ink.x1 - ink.x0, width * 0.7f) << "the ink spans most of the advance";
    // The baseline: the H stands on it and the g descends below it.
    const float baseline = 10 + layout_block(ts, block).lines()[0].baseline;
    EXPECT_GT(ink.y1, baseline) << "the g descends below the baseline";
    // The ink must start more than 10 pixels above the baseline.
    EXPECT_LT(ink.y0, baseline - 10) << "the H stands on it";
  }
}

TEST(DrawLayout, underlines_scale_with_the_transform) {
  Typesetter& ts = typesetter("base");
  const Layout layout =
      ts.layout("nn", 20, std::nullopt, TextAlign::Start, 1.2f, false, "DejaVu Sans", 400, true, false, 0, 0);
  const auto& run = layout.lines()[0].runs[0];
  ASSERT_TRUE(run.underline.has_value());
  vec::Scene scene;
  // The transform sends a layout point (x, y) to (4 + 2x, 4 + 2y), which is the mapping the
  // expected positions repeat.
  draw_layout_xf(scene, layout, {0, 0, 0, 1}, vec::geom::Affine{2, 0, 0, 2, 4, 4});
  const Pixels p = render(scene);
  // Centre row of the bar, in device pixels: 4 + 2 * (baseline - offset + size / 2).
  const double bar_y = 4 + 2 * (run.baseline - run.underline->offset + run.underline->size / 2);
  // Points near both ends and in the middle show that the bar runs the whole length; "nn" has no
  // descender that could pass for it.
  for (double t : {0.1, 0.5, 0.9}) {
    const int x = static_cast<int>(4 + 2 * (run.offset + t * run.advance));
    EXPECT_TRUE(p.inked(x, static_cast<int>(bar_y))) << "x " << x;
  }
  EXPECT_FALSE(p.inked(static_cast<int>(4 + 2 * (run.offset + run.advance)) + 3, static_cast<int>(bar_y)));
  // Half of the doubled advance is one advance, so this x is the middle of the bar, 6 device
  // pixels below its centre row.
  EXPECT_FALSE(p.inked(static_cast<int>(4 + 2 * run.offset + run.advance), static_cast<int>(bar_y) + 6))
      << "the bar is about twice the font's thickness, not more";
}

TEST(DrawLayout, each_run_and_its_underline_take_the_run_colour) {
  Typesetter& ts = typesetter("base");
  // The ranges are half open and meet at 3, so equal letters in one font still split into a red
  // run and a blue one.
  const std::vector<ColoredRun> runs{{0, 3, {{1, 0, 0, 1}}}, {3, 6, {{0, 0, 1, 1}}}};
  TextStyle style;
  style.size = 24;
  style.underline = true;
  style.family = "DejaVu Sans";
  const Layout layout = ts.layout_runs("nnnnnn", {{0, 0, 0, 1}}, runs, style);
  ASSERT_EQ(layout.lines()[0].runs.size(), 2u);
  vec::Scene scene;
  draw_layout_runs(scene, layout, 4, 4);
  const Pixels p = render(scene);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& run = layout.lines()[0].runs[i];
    const int x = static_cast<int>(4 + run.offset + run.advance / 2);
    // At this scale of 1 the centre row of the underline is read, where the pixel shows the bar's
    // colour and not a glyph's.
    const int y = static_cast<int>(4 + run.baseline - run.underline->offset + run.underline->size / 2);
    const auto px = p.at(x, y);
    SCOPED_TRACE(i);
    if (i == 0) {
      EXPECT_GT(px[0], 200);
      EXPECT_LT(px[2], 60);
    } else {
      EXPECT_LT(px[0], 60);
      EXPECT_GT(px[2], 200);
    }
  }
}

TEST(DrawLayout, colour_emoji_paint_in_their_own_colours) {
  Typesetter& ts = typesetter("full");
  if (!ts.hay_fuente_de_emoji()) GTEST_SKIP() << "no colour emoji font installed";
  const Layout layout = ts.layout("\U0001F600", 40, std::nullopt, TextAlign::Start, 1.2f, false, std::nullopt,
                                  400, false, false, 0, 0);
  vec::Scene scene;
  // The black passed here must not tint the emoji, or no yellow would be found.
  draw_layout(scene, layout, {0, 0, 0, 1}, 10, 10);
  const Pixels p = render(scene);
  int coloured = 0;
  for (int y = 0; y < static_cast<int>(kH); ++y) {
    for (int x = 0; x < static_cast<int>(kW); ++x) {
      const auto c = p.at(x, y);
      // Each match adds 1. White fails on its blue of 255 and black on its red of 0, so neither
      // background nor plain text is counted.
      coloured += c[0] > 150 && c[1] > 100 && c[2] < 80;  // the yellow face
    }
  }
  EXPECT_GT(coloured, 100);
}
}  // namespace
}  // namespace quorvel_text

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/vector/rasteriser.hpp"
#include "raster_helpers.hpp"

namespace platform::vector {
namespace {
using namespace testing;

// Glyph ids of the test font (1000 units per em).
constexpr std::uint32_t kSquare = 1;  // (0, 0)–(500, 500)
constexpr std::uint32_t kColour = 2;  // red (0, 0)–(1000, 1000), then foreground (250, 250)–(750, 750)
constexpr std::uint32_t kRing = 5;    // (0, 0)–(1000, 1000) with a hole (250, 250)–(750, 750)

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const FontBlob& test_font() {
  static const FontBlob font = FontBlob::make(read_file(TEST_FONT));
  return font;
}

TEST(RasterGlyph, outline_glyphs_fill_at_the_run_size_with_y_up_outlines) {
  ASSERT_FALSE(test_font().bytes->empty());
  Scene s;
  const Glyph glyphs[] = {{kSquare, 10, 40}, {kRing, 20, 60}};
  s.draw_glyphs(test_font()).font_size(32).brush(Color{0, 0, 1, 1}).fill(glyphs);
  const Image img = render(s);
  EXPECT_TRUE(near(img.at(18, 32), {0, 0, 255, 255}));  // square: x 10..26, y 24..40
  EXPECT_TRUE(near(img.at(18, 42), {0, 0, 0, 0}));      // below the baseline
  EXPECT_TRUE(near(img.at(28, 20), {0, 0, 0, 0}));
  EXPECT_TRUE(near(img.at(24, 56), {0, 0, 255, 255}));  // ring: x 20..52, y 28..60
  EXPECT_TRUE(near(img.at(36, 44), {0, 0, 0, 0}));      // its hole, filled non-zero
}

TEST(RasterGlyph, run_and_glyph_transforms) {
  Scene s;
  const Glyph g[] = {{kSquare, 0, 0}};
  // Twice the size through the run transform, and a skew that moves the top right.
  s.draw_glyphs(test_font())
      .font_size(16)
      .transform(geom::Affine::translate({8, 40}) * geom::Affine::scale(2))
      .glyph_transform(geom::Affine{1, 0, -0.5, 1, 0, 0})
      .brush(Color{1, 1, 1, 1})
      .fill(g);
  const Image img = render(s);
  // Unskewed the square would be x 8..24, y 24..40; the skew shifts its top edge right by 8.
  EXPECT_EQ(img.at(10, 38).a, 255);
  EXPECT_EQ(img.at(10, 26).a, 0);
  EXPECT_EQ(img.at(28, 26).a, 255);
}

TEST(RasterGlyph, stroked_runs_and_gradient_brushes) {
  Scene s;
  const Glyph g[] = {{kRing, 10, 50}};
  geom::StrokeStyle st;
  st.width = 2;
  s.draw_glyphs(test_font()).font_size(40).brush(Color{1, 0, 0, 1}).stroke(st, g);
  const Image img = render(s);
  EXPECT_TRUE(near(img.at(10, 30), {255, 0, 0, 255}, 40));  // on the outer edge x = 10
  EXPECT_TRUE(near(img.at(15, 30), {0, 0, 0, 0}));

  Gradient grad;
  grad.kind = LinearGradient{{10, 0}, {50, 0}};
  grad.stops = {{0, Color{1, 0, 0, 1}}, {1, Color{0, 0, 1, 1}}};
  Scene gs;
  gs.draw_glyphs(test_font()).font_size(40).brush(grad).fill(g);
  const Image gi = render(gs);
  EXPECT_GT(gi.at(12, 30).r, 200);
  EXPECT_GT(gi.at(48, 30).b, 200);
}

TEST(RasterGlyph, colr_layers_use_the_palette_and_the_run_brush) {
  Scene s;
  const Glyph g[] = {{kColour, 10, 50}};
  s.draw_glyphs(test_font()).font_size(40).brush(Color{0, 1, 0, 1}).fill(g);
  const Image img = render(s);
  EXPECT_TRUE(near(img.at(14, 14), {255, 0, 0, 255}));  // palette entry 0
  EXPECT_TRUE(near(img.at(30, 30), {0, 255, 0, 255}));  // foreground layer takes the brush
  EXPECT_TRUE(near(img.at(55, 30), {0, 0, 0, 0}));
}

TEST(RasterGlyph, unreadable_fonts_draw_nothing_and_fail_nothing) {
  Scene s;
  const Glyph g[] = {{1, 10, 10}};
  s.draw_glyphs(FontBlob::make({1, 2, 3, 4})).font_size(20).fill(g);
  s.fill(Fill::NonZero, kId, Color{0, 1, 0, 1}, std::nullopt, box(0, 0, 4, 4));
  const Image img = render(s);
  EXPECT_TRUE(near(img.at(1, 1), {0, 255, 0, 255}));
  EXPECT_TRUE(near(img.at(12, 8), {0, 0, 0, 0}));
}

// Glyph masks are kept from frame to frame and dropped once idle; a rasteriser that has dropped
// and reused them must draw exactly what a fresh one draws.
TEST(RasterGlyph, masks_dropped_and_reused_across_frames_draw_as_a_fresh_rasteriser) {
  auto text = [](float size, float dx) {
    Scene s;
    for (int i = 0; i < 6; ++i) {
      const Glyph g[] = {{kSquare, dx + 9.25f * static_cast<float>(i), 20},
                         {kRing, dx + 9.5f * static_cast<float>(i), 44},
                         {kSquare, dx + 9.75f * static_cast<float>(i), 60}};
      s.draw_glyphs(test_font())
          .font_size(size + 0.5f * static_cast<float>(i))
          .brush(Color{0, 0, 1, 1})
          .fill(g);
    }
    return s;
  };
  const Scene first = text(10, 1);
  const Scene second = text(13, 2.5f);
  auto r = make_rasteriser({1});
  ASSERT_TRUE(r.has_value());
  const Image want[] = {render(first), render(second)};
  // Long enough on each scene for the other's masks to go idle and be dropped.
  for (int frame = 0; frame < 400; ++frame) {
    const int which = (frame / 150) % 2;
    const auto px = (*r)->render(which == 0 ? first : second, 64, 64, Color{0, 0, 0, 0});
    ASSERT_TRUE(px.has_value());
    ASSERT_TRUE(std::equal(px->begin(), px->end(), want[which].rgba.begin(), want[which].rgba.end())) << "frame " << frame;
  }
}

// Many runs of masked, outline, colour and stroked glyphs between strokes: the geometry is built
// while the scene is still being decoded, and its lists grow on the first frames and on a larger
// scene. Runs whose glyphs are all cached are built on the workers, the others (all of a fresh
// rasteriser's, the new ones of the larger scene) once the caches are filled: every frame matches
// a fresh rasteriser's.
TEST(RasterGlyph, many_runs_draw_the_same_on_many_threads_frame_after_frame) {
  auto board = [](int runs) {
    Scene s;
    geom::StrokeStyle st;
    st.width = 1.5;
    for (int i = 0; i < runs; ++i) {
      const float x = static_cast<float>((i * 37) % 180);
      const float y = static_cast<float>(12 + (i * 53) % 170);
      const Glyph g[] = {{kSquare, x, y}, {kRing, x + 7, y}, {i % 5 == 0 ? kColour : kSquare, x + 14, y}};
      const float size = i % 4 == 0 ? 40.0f : 8.0f + static_cast<float>(i % 7);
      auto run = s.draw_glyphs(test_font()).font_size(size).brush(Color{0.1f, 0.2f, 0.6f, 0.9f});
      if (i % 6 == 3) run.stroke(st, g);
      else run.fill(g);
      geom::BezPath p;
      p.move_to({x, y + 3});
      p.line_to({x + 25, y + 9});
      p.line_to({x + 5, y + 17});
      s.stroke(st, kId, Color{0.8f, 0.3f, 0.1f, 0.8f}, std::nullopt, p);
    }
    return s;
  };
  const Scene small = board(150);
  const Scene large = board(600);
  auto one = make_rasteriser({1});
  auto many = make_rasteriser({8});
  ASSERT_TRUE(one.has_value() && many.has_value());
  for (int frame = 0; frame < 6; ++frame) {
    const Scene& s = frame < 3 ? small : large;
    const Image want = render(s, 200, 200, Color{1, 1, 1, 1});
    for (auto* r : {&*one, &*many}) {
      auto px = (*r)->render(s, 200, 200, Color{1, 1, 1, 1});
      ASSERT_TRUE(px.has_value());
      EXPECT_TRUE(std::equal(px->begin(), px->end(), want.rgba.begin(), want.rgba.end()))
          << (r == &*one ? "one" : "many") << " thread(s), frame " << frame;
    }
  }
}

TEST(RasterGlyph, bitmap_colour_emoji_scaled_to_the_run_size) {
  const std::filesystem::path path = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no colour emoji font installed";
  const FontBlob font = FontBlob::make(read_file(path));
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Memory_Face(lib, font.bytes->data(), static_cast<FT_Long>(font.bytes->size()), 0, &face), 0);
  const std::uint32_t grin = FT_Get_Char_Index(face, 0x1F600);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  ASSERT_NE(grin, 0u);

  Scene s;
  const Glyph g[] = {{grin, 4, 52}};
  s.draw_glyphs(font).font_size(48).fill(g);
  const Image img = render(s);
  // The face's yellow fills the middle of the em square; the corners stay clear.
  int yellow = 0;
  for (std::uint32_t y = 20; y < 44; ++y) {
    for (std::uint32_t x = 16; x < 40; ++x) {
      const Px p = img.at(x, y);
      yellow += p.a > 250 && p.r > 200 && p.g > 140 && p.b < 120;
    }
  }
  EXPECT_GT(yellow, 200);
  EXPECT_EQ(img.at(63, 0).a, 0);
}
}  // namespace
}  // namespace platform::vector

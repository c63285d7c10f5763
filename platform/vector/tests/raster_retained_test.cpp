#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "raster_helpers.hpp"

// A retained layer's kept pixels, moved or reused, must match the frame a fresh rasteriser draws of
// the same scene, and the same drawing as an ordinary layer.
namespace platform::vector::testing {
namespace {
constexpr std::uint32_t kW = 160;
constexpr std::uint32_t kH = 120;
const geom::Rect kClip{6.5, 9, 150, 113.25};

/// A board in its own coordinates: strokes, outlines, filled shapes and a gradient, scattered over
/// 400 × 300 units so that any pan uncovers some of them and cuts others at the strip's edge.
std::shared_ptr<Scene> board(int elements, unsigned seed = 3) {
  auto s = std::make_shared<Scene>();
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> x(-20, 420), y(-20, 320), d(-30, 30), side(4, 60);
  for (int i = 0; i < elements; ++i) {
    const Color c{static_cast<float>(i % 3) / 2, 0.2f, static_cast<float>(i % 5) / 4,
                  0.6f + 0.1f * static_cast<float>(i % 4)};
    const double px = x(rng), py = y(rng);
    switch (i % 4) {
      case 0: {
        geom::BezPath p;
        p.move_to({px, py});
        for (int k = 1; k < 6; ++k) p.line_to({px + 9 * k, py + d(rng)});
        geom::StrokeStyle st;
        st.width = 2.5;
        s->stroke(st, kId, c, std::nullopt, p);
        break;
      }
      case 1: {
        geom::StrokeStyle st;
        st.width = 1.5;
        s->stroke(st, kId, c, std::nullopt, geom::Ellipse{{px, py}, side(rng) / 2, side(rng) / 3});
        break;
      }
      case 2: s->fill(Fill::NonZero, kId, c, std::nullopt, geom::RoundedRect::make({px, py, px + side(rng), py + side(rng)}, 3)); break;
      default: {
        Gradient g;
        g.kind = LinearGradient{{px, py}, {px + 30, py + 20}};
        g.stops = {{0, Color{1, 0, 0, 1}}, {1, Color{0, 0, 1, 0.5f}}};
        s->fill(Fill::NonZero, kId, g, std::nullopt, geom::Circle{{px, py}, side(rng) / 3});
      }
    }
  }
  // One long diagonal crosses every strip.
  geom::BezPath diagonal;
  diagonal.move_to({-40, -30});
  diagonal.curve_to({100, 400}, {300, -100}, {440, 330});
  geom::StrokeStyle st;
  st.width = 3;
  s->stroke(st, kId, Color{0, 0.6f, 0.2f, 1}, std::nullopt, diagonal);
  return s;
}

/// A frame: a background, the board in a retained layer placed by `place`, and an overlay on top.
Scene frame(std::uint64_t key, const std::shared_ptr<const Scene>& content, const geom::Affine& place) {
  Scene s;
  s.fill(Fill::NonZero, kId, Color{0.95f, 0.95f, 0.9f, 1}, std::nullopt, geom::Rect{0, 0, kW, kH});
  s.draw_retained(key, content, place, kId, kClip);
  geom::StrokeStyle st;
  st.width = 4;
  s.stroke(st, kId, Color{1, 0.5f, 0, 0.8f}, std::nullopt, geom::Circle{{80, 60}, 20});
  return s;
}

/// The same frame with the board in an ordinary layer.
Scene plain(const Scene& content, const geom::Affine& place) {
  Scene s;
  s.fill(Fill::NonZero, kId, Color{0.95f, 0.95f, 0.9f, 1}, std::nullopt, geom::Rect{0, 0, kW, kH});
  s.push_layer({}, 1, kId, kClip);
  s.append(content, place);
  s.pop_layer();
  geom::StrokeStyle st;
  st.width = 4;
  s.stroke(st, kId, Color{1, 0.5f, 0, 0.8f}, std::nullopt, geom::Circle{{80, 60}, 20});
  return s;
}

std::vector<std::uint8_t> draw(Rasteriser& r, const Scene& s, std::uint32_t w = kW, std::uint32_t h = kH) {
  auto px = r.render(s, w, h, Color{0, 0, 0, 0});
  EXPECT_TRUE(px.has_value()) << (px ? "" : to_string(px.error()));
  return px ? std::vector<std::uint8_t>(px->begin(), px->end()) : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> fresh(const Scene& s, unsigned threads, std::uint32_t w = kW, std::uint32_t h = kH) {
  auto r = make_rasteriser({.threads = threads});
  return draw(**r, s, w, h);
}

/// Where the two frames differ by more than the rasteriser's tolerance, as "x,y" of the first.
::testing::AssertionResult same_frame(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want,
                                      std::uint32_t w = kW) {
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (std::abs(got[i] - want[i]) > 2) {
      const std::size_t p = i / 4;
      return ::testing::AssertionFailure() << "pixel " << p % w << "," << p / w << " channel " << i % 4 << ": "
                                           << int{got[i]} << " vs " << int{want[i]};
    }
  }
  return ::testing::AssertionSuccess();
}

geom::Affine at(double x, double y, double zoom = 1) {
  return geom::Affine::translate({x, y}) * geom::Affine::scale(zoom);
}

class RasterRetained : public ::testing::TestWithParam<unsigned> {};

TEST_P(RasterRetained, pans_by_whole_pixels_match_fresh_frames_and_an_ordinary_layer) {
  auto r = make_rasteriser({.threads = GetParam()});
  const auto content = board(120);
  // Both directions on each axis, diagonals, a step back to a kept placement, one past the clip.
  const std::vector<std::pair<double, double>> path{{0, 0},  {-7, -3}, {-14, -6}, {-9, 2},   {-9, 2},  {3, -11},
                                                    {40, 0}, {40, 31}, {-1, 30},  {-300, 30}, {-299, 29}};
  for (const auto& [x, y] : path) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    const Scene s = frame(1, content, at(x, y));
    const auto got = draw(**r, s);
    EXPECT_TRUE(same_frame(got, fresh(s, GetParam())));
    EXPECT_TRUE(same_frame(got, fresh(plain(*content, at(x, y)), GetParam())));
  }
}

TEST_P(RasterRetained, a_new_key_zoom_fraction_or_size_draws_the_layer_again) {
  auto r = make_rasteriser({.threads = GetParam()});
  const auto before = board(60);
  // One more element while panning: a new key over a moved placement.
  auto after = std::make_shared<Scene>(*before);
  after->fill(Fill::NonZero, kId, Color{0, 0, 0, 1}, std::nullopt, geom::Rect{30, 30, 70, 60});
  struct Step {
    const char* what;
    std::uint64_t key;
    std::shared_ptr<const Scene> content;
    geom::Affine place;
    std::uint32_t w = kW, h = kH;
  };
  const std::vector<Step> steps{
      {"first", 1, before, at(0, 0)},
      {"element added while panning", 2, after, at(-5, 4)},
      {"zoom", 2, after, at(-5, 4, 1.25)},
      {"fractional pan", 2, after, at(-5.5, 4.25, 1.25)},
      {"whole pan after the fraction", 2, after, at(-2.5, 1.25, 1.25)},
      {"resize", 2, after, at(-2.5, 1.25, 1.25), kW + 24, kH - 10},
      {"back to the first key", 1, before, at(-2, 1)},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    const Scene s = frame(st.key, st.content, st.place);
    EXPECT_TRUE(same_frame(draw(**r, s, st.w, st.h), fresh(plain(*st.content, st.place), GetParam(), st.w, st.h), st.w));
  }
}

/// Glyph runs of the test font (ids 1 and 5: a square and a ring, 1000 units per em), one of them
/// with a glyph transform, and blurred boxes, over the same 400 × 300 units.
std::shared_ptr<Scene> texts_and_blurs(unsigned seed) {
  static const FontBlob font = [] {
    std::ifstream in(TEST_FONT, std::ios::binary);
    return FontBlob::make(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
  }();
  auto s = std::make_shared<Scene>();
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> x(-20, 420), y(-20, 320);
  for (int i = 0; i < 40; ++i) {
    const float px = x(rng), py = y(rng);
    const Glyph glyphs[] = {{1, px, py}, {5, px + 14, py}, {1, px + 30, py + 3}};
    auto run = s->draw_glyphs(font).font_size(12 + static_cast<float>(i % 3) * 5).brush(Color{0.1f, 0.1f, 0.4f, 1});
    if (i % 13 == 0) run.glyph_transform(geom::Affine{1, 0, -0.3, 1, 0, 0});
    run.fill(glyphs);
  }
  for (int i = 0; i < 3; ++i) {
    const double px = x(rng), py = y(rng);
    s->draw_blurred_rounded_rect(kId, {px, py, px + 30, py + 20}, Color{0, 0, 0, 0.5f}, 4, 6);
  }
  return s;
}

TEST_P(RasterRetained, the_strips_a_pan_uncovers_draw_glyph_runs_and_blurs_reaching_them) {
  auto r = make_rasteriser({.threads = GetParam()});
  const auto content = texts_and_blurs(9);
  content->append(*board(60, 4));
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{
           {0, 0}, {-6, -2}, {-13, -5}, {-13, 7}, {25, 7}, {60, -40}, {59, -39}, {-200, 20}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    const Scene s = frame(7, content, at(x, y));
    EXPECT_TRUE(same_frame(draw(**r, s), fresh(plain(*content, at(x, y)), GetParam())));
  }
}

// A board's shapes and its texts in two layers, as a canvas draws them: every part of both drawn
// anew in a frame (the strips a diagonal pan uncovers, or all of both at a zoom) is painted where
// its own layer keeps it, whatever else is painted with it.
TEST_P(RasterRetained, two_layers_drawn_anew_in_one_frame_each_match_their_own_drawing) {
  auto r = make_rasteriser({.threads = GetParam()});
  const auto shapes = board(120, 5);
  const auto texts = texts_and_blurs(11);
  auto both = [&](const geom::Affine& place, bool retained) {
    Scene s;
    s.fill(Fill::NonZero, kId, Color{0.95f, 0.95f, 0.9f, 1}, std::nullopt, geom::Rect{0, 0, kW, kH});
    for (const auto& [key, content, clip] :
         {std::tuple{std::uint64_t{1}, shapes, kClip},
          std::tuple{std::uint64_t{2}, texts, geom::Rect{0, 20, 120, 120}}}) {
      if (retained) {
        s.draw_retained(key, content, place, kId, clip);
      } else {
        s.push_layer({}, 1, kId, clip);
        s.append(*content, place);
        s.pop_layer();
      }
    }
    return s;
  };
  for (const geom::Affine& place : {at(0, 0), at(-7, -4), at(5, 9), at(5, 9, 1.5), at(-3, 6, 1.5), at(-3, 6, 0.75)}) {
    SCOPED_TRACE(::testing::Message() << place.e << "," << place.f << " ×" << place.a);
    EXPECT_TRUE(same_frame(draw(**r, both(place, true)), fresh(both(place, false), GetParam())));
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, RasterRetained, ::testing::Values(1u, 4u), [](const auto& param_info) {
  return "threads_" + std::to_string(param_info.param);
});

TEST(RasterRetainedLayer, nested_and_appended_layers_draw_their_content_where_placed) {
  const auto inner = board(20, 5);
  auto outer = std::make_shared<Scene>();
  outer->fill(Fill::NonZero, kId, Color{0.2f, 0.2f, 0.8f, 1}, std::nullopt, geom::Rect{0, 0, 50, 40});
  outer->draw_retained(9, inner, geom::Affine::scale(0.5), kId, geom::Rect{10, 10, 120, 90});
  Scene nested_plain;
  nested_plain.fill(Fill::NonZero, kId, Color{0.2f, 0.2f, 0.8f, 1}, std::nullopt, geom::Rect{0, 0, 50, 40});
  nested_plain.push_layer({}, 1, kId, geom::Rect{10, 10, 120, 90});
  nested_plain.append(*inner, geom::Affine::scale(0.5));
  nested_plain.pop_layer();

  Scene framed;
  framed.append(frame(4, outer, at(3, 2)), geom::Affine::translate({-6, 5}));
  Scene expected;
  expected.append(plain(nested_plain, at(3, 2)), geom::Affine::translate({-6, 5}));
  auto r = make_rasteriser();
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(same_frame(draw(**r, framed), fresh(expected, 1)));
}

TEST(RasterRetainedLayer, an_image_marked_dirty_draws_the_layers_showing_it_again) {
  const auto image = ImageData::make(std::vector<std::uint8_t>(16 * 16 * 4, 200), 16, 16);
  const auto with = [&](const ImageData& img) {
    auto content = std::make_shared<Scene>();
    content->draw_image(ImageBrush{img}, geom::Affine::scale(3));
    return frame(1, content, at(20, 10));
  };
  auto r = make_rasteriser();
  (void)draw(**r, with(image));
  const ImageData changed = image.with_pixels(std::vector<std::uint8_t>(16 * 16 * 4, 90));
  (*r)->mark_image_dirty(image.id);
  EXPECT_TRUE(same_frame(draw(**r, with(changed)), fresh(with(changed), 1)));
}

TEST(RasterRetainedLayer, a_layer_inside_its_own_content_is_a_render_error) {
  auto looped = std::make_shared<Scene>();
  looped->draw_retained(1, looped, kId, kId, kClip);
  auto r = make_rasteriser();
  Scene s;
  s.draw_retained(1, looped, kId, kId, kClip);
  EXPECT_FALSE((*r)->render(s, kW, kH, Color{}).has_value());
  // The rasteriser draws the next frame.
  EXPECT_TRUE(same_frame(draw(**r, frame(2, board(10), kId)), fresh(frame(2, board(10), kId), 1)));
  looped->reset();
}
}  // namespace
}  // namespace platform::vector::testing

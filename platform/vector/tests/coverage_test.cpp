#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "platform/vector/geom/shapes.hpp"
#include "platform/vector/rasteriser.hpp"
#include "raster_helpers.hpp"

// Coverage against the exact area, found by supersampling, for shapes whose pieces overlap: stroke
// joins and self-crossing strokes, and fills of self-crossing outlines.
namespace platform::vector {
namespace {
using namespace testing;

constexpr std::uint32_t kSide = 64;

using Inside = std::function<bool(double, double)>;

struct Error {
  double worst = 0;
  double mean = 0;  // over pixels that are neither empty nor full
};

// 16 × 16 samples per pixel: the exact area within about 1/64.
Error against_exact(const Image& img, const Inside& inside) {
  constexpr int kGrid = 16;
  Error e;
  double sum = 0;
  int partial = 0;
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) {
      int hits = 0;
      for (int j = 0; j < kGrid; ++j) {
        for (int i = 0; i < kGrid; ++i) hits += inside(x + (i + 0.5) / kGrid, y + (j + 0.5) / kGrid);
      }
      const double exact = static_cast<double>(hits) / (kGrid * kGrid);
      const double err = std::abs(img.at(x, y).a / 255.0 - exact);
      e.worst = std::max(e.worst, err);
      if (exact > 0 && exact < 1) {
        sum += err;
        ++partial;
      }
    }
  }
  e.mean = partial > 0 ? sum / partial : 0;
  return e;
}

double segment_distance(geom::Point p, geom::Point a, geom::Point b) {
  const geom::Vec2 ab = b - a;
  const double t = std::clamp((p - a).dot(ab) / ab.dot(ab), 0.0, 1.0);
  return p.distance(a + ab * t);
}

// A round-joined, round-capped stroke covers exactly the points within half its width of the line.
Inside near_polyline(const std::vector<geom::Point>& pts, bool closed, double half_width) {
  return [=](double x, double y) {
    const std::size_t n = closed ? pts.size() : pts.size() - 1;
    for (std::size_t i = 0; i < n; ++i) {
      const geom::Point a = pts[i];
      const geom::Point b = pts[(i + 1) % pts.size()];
      if (x < std::min(a.x, b.x) - half_width || x > std::max(a.x, b.x) + half_width ||
          y < std::min(a.y, b.y) - half_width || y > std::max(a.y, b.y) + half_width) {
        continue;
      }
      if (segment_distance({x, y}, a, b) <= half_width) return true;
    }
    return false;
  };
}

geom::BezPath polyline(const std::vector<geom::Point>& pts, bool closed) {
  geom::BezPath p;
  p.move_to(pts[0]);
  for (std::size_t i = 1; i < pts.size(); ++i) p.line_to(pts[i]);
  if (closed) p.close_path();
  return p;
}

std::vector<geom::Point> star(double cx, double cy, double r) {
  std::vector<geom::Point> pts;
  for (int k = 0; k < 5; ++k) {
    const double t = -std::numbers::pi / 2 + k * 4 * std::numbers::pi / 5;
    pts.push_back({cx + r * std::cos(t), cy + r * std::sin(t)});
  }
  return pts;
}

struct StrokeCase {
  const char* name;
  std::vector<geom::Point> pts;
  bool closed;
  double width;
};

// The stroke drawn in white against the exact coverage of the points within half its width.
void expect_exact_stroke(const StrokeCase& c) {
  SCOPED_TRACE(c.name);
  geom::StrokeStyle st;
  st.width = c.width;
  Scene s;
  s.stroke(st, kId, Color{1, 1, 1, 1}, std::nullopt, polyline(c.pts, c.closed));
  const Error e = against_exact(render(s, kSide, kSide), near_polyline(c.pts, c.closed, c.width / 2));
  // Round joins and caps are polygons within 0.1 px of their arcs, which bounds the error.
  EXPECT_LT(e.worst, 0.1);
  EXPECT_LT(e.mean, 0.015);
}

TEST(Coverage, overlapping_stroke_pieces_count_once) {
  std::vector<geom::Point> arc;  // a tight curve in short segments: every join overlaps its neighbours
  for (int k = 0; k <= 40; ++k) {
    const double t = k * 1.5 * std::numbers::pi / 40;
    arc.push_back({32 + 18 * std::cos(t), 32 + 18 * std::sin(t)});
  }
  std::vector<geom::Point> loop;  // crosses itself twice
  for (int k = 0; k <= 60; ++k) {
    const double t = k * 2 * std::numbers::pi / 60;
    loop.push_back({32 + 24 * std::sin(t), 32 + 14 * std::sin(2 * t) + 3 * std::cos(t)});
  }
  const StrokeCase cases[] = {
      {"curve", arc, false, 7},
      {"star", star(32, 33, 26), true, 5},
      {"self-crossing", loop, false, 6},
      {"hairpin", {{8, 20}, {56, 30}, {8, 40}}, false, 9},
  };
  for (const StrokeCase& c : cases) expect_exact_stroke(c);
}

// Strokes whose outlines meet themselves nowhere take their signed area as coverage, row blocks
// and bands cutting them anywhere, some reaching past the sides of the target.
TEST(Coverage, strokes_that_never_meet_themselves_cover_their_exact_area) {
  std::vector<geom::Point> pen;  // bends gently down the whole target and past its ends
  for (int k = 0; k <= 24; ++k) pen.push_back({10 + 36 * std::sin(k * 0.13) + k * 0.4, -8 + k * 3.3});
  const StrokeCase cases[] = {
      {"pen line", pen, false, 3},
      {"thin pen line", pen, false, 1.2},
      {"slanted", {{2, 50}, {61, 9.5}}, false, 4},
      {"off the left side", [&] {
         std::vector<geom::Point> pts = pen;
         for (geom::Point& p : pts) p.x -= 14;
         return pts;
       }(),
       false, 3},
      {"off the right side", {{30, 50}, {70, 20}, {60, 5}}, false, 2.5},
  };
  for (const StrokeCase& c : cases) expect_exact_stroke(c);
}

// The winding number of the closed polygons `loops` round (x, y).
int winding(const std::vector<std::vector<geom::Point>>& loops, double x, double y) {
  int w = 0;
  for (const auto& pts : loops) {
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const geom::Point a = pts[i];
      const geom::Point b = pts[(i + 1) % pts.size()];
      if ((a.y <= y) != (b.y <= y)) {
        const double xc = a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x);
        if (xc > x) w += b.y > a.y ? 1 : -1;
      }
    }
  }
  return w;
}

TEST(Coverage, fills_of_self_crossing_outlines_follow_their_fill_rule) {
  const std::vector<geom::Point> pts = star(32, 34, 28);
  for (const Fill rule : {Fill::NonZero, Fill::EvenOdd}) {
    SCOPED_TRACE(rule == Fill::NonZero ? "non-zero" : "even-odd");
    Scene s;
    s.fill(rule, kId, Color{1, 1, 1, 1}, std::nullopt, polyline(pts, true));
    const Error e = against_exact(render(s, kSide, kSide), [&](double x, double y) {
      const int w = winding({pts}, x, y);
      return rule == Fill::NonZero ? w != 0 : (w & 1) != 0;
    });
    EXPECT_LT(e.worst, 0.05);  // the sampling's own error included
    EXPECT_LT(e.mean, 0.01);
  }
}

// Rows crossed only by vertical edges repeat the row above: edges that end or begin inside a row,
// or on a row's top, must still change it.
TEST(Coverage, rows_of_vertical_edges_change_where_edges_end) {
  struct Case {
    const char* name;
    std::vector<std::vector<geom::Point>> loops;
    Fill rule;
  };
  const Case cases[] = {
      {"staircase", {{{4.3, 3.5}, {20.7, 3.5}, {20.7, 17.25}, {40.2, 17.25}, {40.2, 30}, {58.6, 30}, {58.6, 60.5},
                      {4.3, 60.5}}}, Fill::NonZero},
      {"hole from a row's top", {{{6.5, 4.5}, {57.5, 4.5}, {57.5, 59.5}, {6.5, 59.5}},
                                 {{20.25, 20}, {44.75, 20}, {44.75, 40.6}, {20.25, 40.6}}}, Fill::EvenOdd},
      {"vertical into a slope", {{{4.5, 4.5}, {30.5, 4.5}, {30.5, 30.3}, {50.2, 60.5}, {4.5, 60.5}}}, Fill::NonZero},
      {"notch in the same columns", {{{8.5, 2.5}, {30.5, 2.5}, {30.5, 28.4}, {30.5, 28.4}, {36.5, 28.4}, {36.5, 2.5},
                                      {56.5, 2.5}, {56.5, 61}, {8.5, 61}}}, Fill::NonZero},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    geom::BezPath path;
    for (const auto& loop : c.loops) path.extend(polyline(loop, true));
    Scene s;
    s.fill(c.rule, kId, Color{1, 1, 1, 1}, std::nullopt, path);
    const Error e = against_exact(render(s, kSide, kSide), [&](double x, double y) {
      const int w = winding(c.loops, x, y);
      return c.rule == Fill::NonZero ? w != 0 : (w & 1) != 0;
    });
    EXPECT_LT(e.worst, 0.05);
    EXPECT_LT(e.mean, 0.01);
  }
}

// Strokes, a blend layer with a shadow, and shadowed cards reaching across several bands.
Scene banded_scene() {
  Scene s;
  geom::StrokeStyle st;
  st.width = 3;
  for (int k = 0; k < 40; ++k) {
    s.stroke(st, kId, Color{0.2f, 0.1f * static_cast<float>(k % 10), 0.8f, 0.7f}, std::nullopt,
             polyline({{3.0 * k, 1.0}, {200 - 2.5 * k, 150.0 + k}, {10.0 + k, 299.0}}, false));
  }
  s.push_layer({Mix::Multiply, Compose::SrcOver}, 0.8f, kId, geom::Circle{{100, 150}, 90});
  s.draw_blurred_rounded_rect(kId, box(40, 60, 160, 240), Color{0, 0, 0, 0.5f}, 12, 6);
  s.pop_layer();
  // Shadowed cards with rounded borders, each reaching across several bands.
  for (int k = 0; k < 6; ++k) {
    const geom::Rect card = box(5.3 + 30 * k, 20.6 + 40 * k, 75.8 + 20 * k, 130.2 + 25 * k);
    s.draw_blurred_rounded_rect(kId, card, Color{0, 0, 0, 0.3f}, 9, 5);
    s.fill(Fill::NonZero, kId, Color{0.98f, 0.97f, 0.94f, 1}, std::nullopt, geom::RoundedRect::make(card, 9));
    s.stroke(st, kId, Color{0.1f, 0.5f, 0.3f, 1}, std::nullopt, geom::RoundedRect::make(card, 9).to_path());
  }
  return s;
}

TEST(Coverage, every_thread_count_gives_the_same_pixels) {
  const Scene s = banded_scene();
  std::vector<std::uint8_t> first;
  for (const unsigned threads : {1u, 2u, 3u, 8u}) {
    auto r = make_rasteriser({threads});
    ASSERT_TRUE(r.has_value());
    auto px = (*r)->render(s, 200, 300, Color{1, 1, 1, 1});
    ASSERT_TRUE(px.has_value());
    if (first.empty()) first.assign(px->begin(), px->end());
    else EXPECT_TRUE(std::equal(px->begin(), px->end(), first.begin(), first.end())) << threads << " threads";
  }
}

// Later frames hand the bands out in the order of the last frame's times, and a frame of another
// size starts over: every frame matches one thread's.
TEST(Coverage, frames_after_the_first_give_the_same_pixels_on_many_threads) {
  const Scene s = banded_scene();
  auto one = make_rasteriser({1});
  auto many = make_rasteriser({8});
  ASSERT_TRUE(one.has_value() && many.has_value());
  for (const std::uint32_t height : {300u, 300u, 300u, 240u, 240u, 300u}) {
    auto expected = (*one)->render(s, 200, height, Color{1, 1, 1, 1});
    ASSERT_TRUE(expected.has_value());
    const std::vector<std::uint8_t> want(expected->begin(), expected->end());
    auto px = (*many)->render(s, 200, height, Color{1, 1, 1, 1});
    ASSERT_TRUE(px.has_value());
    EXPECT_TRUE(std::equal(px->begin(), px->end(), want.begin(), want.end())) << "height " << height;
  }
}
// Layers nested inside each other and each clipped to a few bands: a normal layer narrowed to
// its content, a luminance mask inside it and a layer whose content its clip cuts away from most
// of the rows that content reaches, with strokes crossing every band around them.
Scene layered_scene() {
  Scene s;
  geom::StrokeStyle st;
  st.width = 2.5;
  auto strokes = [&](int n, float green) {
    for (int k = 0; k < n; ++k) {
      s.stroke(st, kId, Color{0.7f, green, 0.1f * static_cast<float>(k % 8), 0.8f}, std::nullopt,
               polyline({{7.0 * k, 2.0}, {190 - 4.0 * k, 140.0 + 3 * k}, {5.0 + 3 * k, 297.0}}, false));
    }
  };
  strokes(12, 0.2f);
  s.push_layer({}, 0.9f, kId, box(10, 40, 190, 260));
  strokes(8, 0.5f);
  s.push_luminance_mask_layer(0.7f, kId, geom::Circle{{100, 120}, 50});
  s.fill(Fill::NonZero, kId, Color{1, 1, 1, 1}, std::nullopt, box(60, 90, 150, 140));
  s.pop_layer();
  s.push_layer({}, 1, kId, box(0, 200, 200, 215));
  strokes(6, 0.8f);
  s.pop_layer();
  s.pop_layer();
  strokes(5, 0.9f);
  return s;
}

TEST(Coverage, nested_layers_across_bands_give_the_same_pixels_on_any_thread_count) {
  const Scene s = layered_scene();
  auto one = make_rasteriser({1});
  ASSERT_TRUE(one.has_value());
  auto expected = (*one)->render(s, 200, 300, Color{1, 1, 1, 1});
  ASSERT_TRUE(expected.has_value());
  const std::vector<std::uint8_t> want(expected->begin(), expected->end());
  for (const unsigned threads : {2u, 3u, 8u}) {
    auto r = make_rasteriser({threads});
    ASSERT_TRUE(r.has_value());
    for (int frame = 0; frame < 3; ++frame) {
      auto px = (*r)->render(s, 200, 300, Color{1, 1, 1, 1});
      ASSERT_TRUE(px.has_value());
      EXPECT_TRUE(std::equal(px->begin(), px->end(), want.begin(), want.end())) << threads << " threads, frame " << frame;
    }
  }
}
}  // namespace
}  // namespace platform::vector

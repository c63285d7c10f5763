// Geometry reaching far past the target: drawn right where it shows, at a cost set by what shows.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/vector/geom/flatten.hpp"
#include "platform/vector/geom/stroke.hpp"
#include "raster_helpers.hpp"

namespace platform::vector {
namespace {
using namespace testing;

constexpr std::uint32_t kSide = 48;
const Color kInk{0.1f, 0.3f, 0.8f, 0.7f};

void expect_same_pixels(const Image& got, const Image& want, int tol) {
  int bad = 0;
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) {
      if (!near(got.at(x, y), want.at(x, y), tol) && ++bad <= 5) {
        ADD_FAILURE() << "at " << x << "," << y << ": " << near(got.at(x, y), want.at(x, y), tol).message();
      }
    }
  }
  EXPECT_EQ(bad, 0);
}

geom::BezPath polyline(std::initializer_list<geom::Point> pts, bool closed = false) {
  geom::BezPath p;
  bool first = true;
  for (const geom::Point& q : pts) {
    if (first) p.move_to(q);
    else p.line_to(q);
    first = false;
  }
  if (closed) p.close_path();
  return p;
}

struct FarStroke {
  std::string name;
  geom::BezPath path;
  geom::StrokeStyle style;
  geom::Affine m;
  // The part of a dashed path near the target, its dashes where the whole path has them: the
  // reference (the outline of thousands of overlapping dashes is beyond exact coverage).
  std::optional<geom::BezPath> near_part{};
  bool mostly_away = true;  // most of the outline cannot reach the target
};

std::vector<FarStroke> far_strokes() {
  std::vector<FarStroke> out;
  geom::StrokeStyle dashed;
  dashed.width = 3;
  dashed.dash = {{0.5, 0.5}, 0};
  const geom::Point a{-20000, 20};
  const geom::Point b{20000, 30};
  const geom::Vec2 along = (b - a) * (1 / a.distance(b));
  out.push_back({"dashes_along_a_long_line", polyline({a, b}), dashed, {},
                 polyline({a + along * 19900, a + along * 20100})});
  geom::StrokeStyle miter;
  miter.width = 6;
  miter.join = geom::Join::Miter;
  miter.miter_limit = 10;
  miter.cap = geom::Cap::Square;
  out.push_back({"zigzag_through_the_target",
                 polyline({{-9000, 5}, {-5000, 400}, {20, 24}, {30, 2}, {9000, 300}, {20000, -7000}}), miter, {}, std::nullopt, false});
  geom::BezPath curves;
  curves.move_to({-30000, 10});
  curves.curve_to({-20000, 90000}, {-10000, -90000}, {10, 10});
  curves.quad_to({40, 60}, {30000, 20});
  curves.curve_to({50000, 40000}, {-50000, 40000}, {-30000, 10});
  curves.close_path();
  geom::StrokeStyle round;
  round.width = 2;
  out.push_back({"closed_curves_far_round", curves, round, geom::Affine::rotate(0.3)});
  geom::StrokeStyle thin;
  thin.width = 0.02;
  out.push_back({"a_huge_circle_s_edge", geom::Circle{{24, 1e6 + 24}, 1e6}.to_path(), thin,
                 geom::Affine::scale(100) * geom::Affine::translate({-23.76, -23.76})});
  // Round corners a million units wide, the arc of one crossing the target.
  geom::StrokeStyle vast;
  vast.width = 2e6;
  out.push_back({"a_vast_round_corner_s_arc",
                 polyline({{-3e6, 4e6 + 24}, {24, 1e6 + 24}, {3e6 + 24, 4e6 + 24}, {6e6, 1e6}}), vast, {}});
  // A ring far wider than the target, the target inside it.
  geom::StrokeStyle wide;
  wide.width = 1000;
  out.push_back({"a_ring_hiding_the_target", geom::Circle{{10, 30}, 60}.to_path(), wide, {}});
  // Closed, yet with no segment to join: its butt caps draw nothing.
  geom::StrokeStyle butt = wide;
  butt.cap = geom::Cap::Butt;
  out.push_back({"a_lone_closed_point_with_butt_caps", polyline({{24, 24}}, true), butt, {}, std::nullopt, false});
  // Seen through a shear, the target shows a slanted strip of the path's space: circles inside the
  // strip's bounds yet beside it, and a line across it.
  geom::BezPath beside = polyline({{-60, 2}, {20, 20}});
  for (const geom::Point c : {geom::Point{-44, 6}, {-68, 12}, {-92, 18}, {-64, 6}, {-88, 12}, {-112, 18}, {22, 12}, {-10, 20}, {-34, 26}}) {
    beside.extend(geom::Circle{c, 2}.to_path());
  }
  geom::StrokeStyle fine;
  fine.width = 1;
  out.push_back({"circles_beside_a_sheared_strip", beside, fine, {1, 0, 4, 1, 0, 0}});
  return out;
}

// A stroke drawn by the rasteriser against the fill of its whole outline, made without regard to the
// target (or against the stroke of the part near it): the same pixels.
TEST(RasterReach, strokes_far_past_the_target_keep_the_pixels_it_shows) {
  for (const FarStroke& c : far_strokes()) {
    SCOPED_TRACE(c.name);
    Scene drawn;
    drawn.stroke(c.style, c.m, kInk, std::nullopt, c.path);
    Scene reference;
    if (c.near_part) {
      reference.stroke(c.style, c.m, kInk, std::nullopt, *c.near_part);
    } else {
      // The tolerance the rasteriser strokes with, in the path's own units.
      const double tol = geom::local_tolerance(c.m) * 0.4;
      reference.fill(Fill::NonZero, c.m, kInk, std::nullopt, geom::stroke_outline(c.path, c.style, tol));
    }
    expect_same_pixels(render(drawn, kSide, kSide), render(reference, kSide, kSide), 2);
  }
}

// The outline made for an area holds only what can reach it: the work of a frame follows what it
// shows, not how far the path runs.
TEST(RasterReach, an_outline_made_for_an_area_holds_only_what_reaches_it) {
  const geom::Rect area{-1, -1, kSide + 1.0, kSide + 1.0};
  for (const FarStroke& c : far_strokes()) {
    if (!c.mostly_away) continue;
    SCOPED_TRACE(c.name);
    const double tol = geom::local_tolerance(c.m) * 0.4;
    const geom::BezPath dashed = c.style.dash.pattern.empty() ? c.path : geom::dash(c.path, c.style.dash, geom::local_tolerance(c.m));
    const auto window = geom::Window::through(c.m, area);
    ASSERT_TRUE(window);
    const std::size_t whole = geom::stroke_outline(dashed, c.style, tol).elements().size();
    const std::size_t seen = geom::stroke_outline(dashed, c.style, tol, window).elements().size();
    EXPECT_GT(seen, 0u);
    EXPECT_LT(seen * 20, whole) << seen << " of " << whole;
  }
}

// A map squeezing the whole stroke into a band under 1/256 of a pixel across leaves nothing of it
// to draw; squeezed less, it is drawn.
TEST(RasterReach, a_stroke_squeezed_below_a_256th_of_a_pixel_across_is_left_out) {
  geom::BezPath loop;
  loop.move_to({6.59035063, 0});
  loop.curve_to({0.500015259, 0.878556907}, {0.719832778, 2.3197397e-15}, {2.31971302e-15, 2.31971302e-15});
  loop.close_path();
  geom::StrokeStyle wide;
  wide.width = 26.6607323;
  wide.join = geom::Join::Miter;
  wide.cap = geom::Cap::Butt;
  geom::StrokeStyle two;
  two.width = 2;
  struct Case {
    const char* name;
    geom::BezPath path;
    geom::StrokeStyle style;
    geom::Affine m;
    bool drawn;
  };
  const Case cases[] = {
      // 27 units across, squeezed to 2e-13 pixels along the diagonal.
      {"nearly singular", loop, wide,
       {1.3011015e16, 1.3011015e16, -2.05278198e-14, -2.99320708e-14, -3.11636656e11, -3.11636656e11}, false},
      {"a thousandth", polyline({{-10, 24000}, {60, 24000}}), two, geom::Affine::scale_non_uniform(1, 1e-3), false},
      {"a sixty-fourth", polyline({{-10, 24 * 64}, {60, 24 * 64}}), two, geom::Affine::scale_non_uniform(1, 1.0 / 64), true},
  };
  const geom::Rect area{0, 0, kSide, kSide};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double tol = geom::local_tolerance(c.m) * 0.4;
    EXPECT_EQ(geom::stroke_outline(c.path, c.style, tol, geom::Window::through(c.m, area)).empty(), !c.drawn);
    Scene drawn;
    drawn.stroke(c.style, c.m, kInk, std::nullopt, c.path);
    const Image got = render(drawn, kSide, kSide);
    int inked = 0;
    for (std::uint32_t y = 0; y < kSide; ++y) {
      for (std::uint32_t x = 0; x < kSide; ++x) inked += got.at(x, y).a > 0;
    }
    EXPECT_EQ(inked > 0, c.drawn);
  }
  // Each sub-path on its own: a squeezed one is left out beside one that shows.
  const geom::Affine flat = geom::Affine::scale_non_uniform(1, 1e-3);
  const geom::BezPath across = polyline({{24, -1000}, {24, 49000}});
  geom::BezPath both = polyline({{-10, 24000}, {60, 24000}});
  both.extend(across);
  const auto window = geom::Window::through(flat, area);
  const double tol = geom::local_tolerance(flat) * 0.4;
  EXPECT_EQ(geom::stroke_outline(both, two, tol, window), geom::stroke_outline(across, two, tol, window));
  EXPECT_FALSE(geom::stroke_outline(across, two, tol, window).empty());
}

// A parabola two trillion pixels wide (its points exact in the scene's floats), its vertex in the
// target part way between two of the samples a uniform flattening would take: as flat there as the
// edge of a rectangle.
TEST(RasterReach, a_fill_far_larger_than_the_target_keeps_its_edge_where_it_shows) {
  const geom::Point p0{-0x1p40, 0x1p39};
  const geom::Point p1{0x1p37, -388736057344.0};
  const geom::Point p2{0x1p40 + 0x1p38, 0x1p38};
  const double n = p0.y - p1.y;
  const double d = p0.y - 2 * p1.y + p2.y;
  const geom::Point vertex{p0.x + n / d * (p2.x - p0.x), p0.y - n * n / d};
  const auto m = geom::Affine::translate(
      {static_cast<float>(24 - vertex.x), static_cast<float>(20.5 - vertex.y)});
  geom::BezPath above;
  above.move_to(p0);
  above.quad_to(p1, p2);
  above.line_to({p2.x, -0x1p41});
  above.line_to({p0.x, -0x1p41});
  above.close_path();
  Scene drawn;
  drawn.fill(Fill::NonZero, m, kInk, std::nullopt, above);
  Scene reference;
  reference.fill(Fill::NonZero, kId, kInk, std::nullopt, box(-1, -1, kSide + 1.0, (m * vertex).y));
  expect_same_pixels(render(drawn, kSide, kSide), render(reference, kSide, kSide), 2);
}

// A rotated blur of a rectangle far larger than the target, its corner in view (square, since a
// rounded corner is cut into slices along the rectangle's own axes), against the same
// blur placed without rotation (a quarter turn maps the rectangle onto an axis-aligned one).
TEST(RasterReach, a_rotated_blur_of_a_huge_rectangle_is_as_sharp_as_an_upright_one) {
  for (const double sigma : {2.0, 6.0, 40.0}) {
    SCOPED_TRACE(sigma);
    const geom::Rect r{0, 0, 1e5, 1e5};
    const geom::Affine turn{0, 1, -1, 0, 30, 20};  // (x, y) → (30 - y, 20 + x)
    Scene rotated;
    rotated.draw_blurred_rounded_rect(turn, r, kInk, 0, sigma);
    Scene upright;
    upright.draw_blurred_rounded_rect(kId, {30 - r.y1, 20 + r.x0, 30 - r.y0, 20 + r.x1}, kInk, 0, sigma);
    expect_same_pixels(render(rotated, kSide, kSide), render(upright, kSide, kSide), 2);
  }
}
}  // namespace
}  // namespace platform::vector

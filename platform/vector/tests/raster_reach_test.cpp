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
    const auto inv = c.m.inverse();
    ASSERT_TRUE(inv);
    const std::size_t whole = geom::stroke_outline(dashed, c.style, tol).elements().size();
    const std::size_t seen = geom::stroke_outline(dashed, c.style, tol, inv->transform_rect_bbox(area)).elements().size();
    EXPECT_GT(seen, 0u);
    EXPECT_LT(seen * 20, whole) << seen << " of " << whole;
  }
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

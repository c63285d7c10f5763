/*
 * Checks the geometry layer by exact or hand-computed results: affine maps, rectangles and rounded
 * rectangles, path bounds, and the flattening of curves into line segments. The parts feed each
 * other: shapes turn into paths, paths into polylines, and a map sets either the flattening
 * tolerance or the window a curve is seen through. Tests share no state beyond a point comparison
 * helper, so they can run in any order. Flattening is checked mostly by comparison, such as with
 * and without a window, or into used and fresh storage, so a change to segment counts passes if
 * both sides change alike.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/vector/geom/affine.hpp"
#include "platform/vector/geom/bez_path.hpp"
#include "platform/vector/geom/flatten.hpp"
#include "platform/vector/geom/shapes.hpp"

namespace platform::vector::geom {
namespace {
// The tolerance holds per axis, not for the distance, and a NaN coordinate fails because no
// comparison with it succeeds.
void expect_point(Point got, Point want, double tol = 1e-9) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
}

TEST(Affine, product_applies_the_right_operand_first) {
  const Affine t = Affine::translate({10, 0});
  const Affine s = Affine::scale(2);
  // With t * s the point is scaled to (2, 2) and then moved to (12, 2); with s * t it is moved to
  // (11, 1) and then scaled to (22, 2).
  expect_point((t * s) * Point{1, 1}, {12, 2});
  expect_point((s * t) * Point{1, 1}, {22, 2});
  expect_point(Affine::rotate(std::numbers::pi / 2) * Point{1, 0}, {0, 1});
}

TEST(Affine, inverse_undoes_the_map_and_is_absent_when_singular) {
  const Affine m = Affine::translate({3, -4}) * Affine::rotate(0.7) * Affine::scale_non_uniform(2, 0.5);
  const auto inv = m.inverse();
  ASSERT_TRUE(inv.has_value());
  expect_point(*inv * (m * Point{5, 7}), {5, 7}, 1e-12);
  // Rotation and translation leave areas alone, so the determinant is 2 × 0.5 = 1.
  EXPECT_NEAR(m.determinant(), 1.0, 1e-12);
  // In turn: all zero, parallel columns (1 × 4 − 2 × 2 = 0), a NaN, an infinite translation beside
  // an invertible linear part, and scales whose product 1e-600 underflows to zero.
  for (const Affine& bad : {Affine{0, 0, 0, 0, 1, 1}, Affine{1, 2, 2, 4, 0, 0}, Affine{NAN, 0, 0, 1, 0, 0},
                            Affine{1, 0, 0, 1, INFINITY, 0}, Affine{1e-300, 0, 0, 1e-300, 0, 0}}) {
    EXPECT_FALSE(bad.inverse().has_value());
  }
}

TEST(Affine, max_scale_and_rect_bounds) {
  // A scale is a length, so the mirroring −5 counts as 5.
  EXPECT_NEAR(Affine::scale_non_uniform(3, -5).max_scale(), 5, 1e-12);
  EXPECT_NEAR((Affine::rotate(1.1) * Affine::scale(2)).max_scale(), 2, 1e-12);
  // The square's corners land on (0, 0), (√2, √2), (0, 2√2) and (−√2, √2), which gives the bounds
  // below.
  const Rect r = Affine::rotate(std::numbers::pi / 4).transform_rect_bbox({0, 0, 2, 2});
  EXPECT_NEAR(r.x0, -std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(r.x1, std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(r.y1, 2 * std::sqrt(2.0), 1e-12);
}

// The least stretched direction is what a squeezing map flattens the drawing along; it has to hold
// for maps stretching one way by thirty orders of magnitude more than the other.
TEST(Affine, min_scale_and_the_direction_stretched_least) {
  struct Case {
    const char* name;
    Affine m;
    double min;
  };
  // In the last case the determinant is about −122.4 and the greatest stretch about 1.84e16; their
  // quotient gives the least, 6.65e-15.
  const Case cases[] = {
      {"uneven scale", Affine::scale_non_uniform(3, 0.5), 0.5},
      {"rotated uneven scale", Affine::rotate(0.7) * Affine::scale_non_uniform(0.25, 8), 0.25},
      {"uniform scale", Affine::scale(2), 2},
      {"nearly singular", {1.3011015e16, 1.3011015e16, -2.05278198e-14, -2.99320708e-14, 5, 6}, 6.6498e-15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compared as a ratio: against a minimum near 1e-15, an absolute tolerance of 1e-3 would
    // accept zero.
    EXPECT_NEAR(c.m.min_scale() / c.min, 1, 1e-3);
    const Vec2 v = c.m.least_stretched();
    EXPECT_NEAR(v.length(), 1, 1e-12);
    // Ties the two results together: the unit direction, once mapped, must have the length
    // min_scale reports.
    EXPECT_NEAR(c.m.apply_linear(v).length() / c.m.min_scale(), 1, 1e-3);
  }
}

TEST(Rect, normalise_union_and_inset) {
  EXPECT_EQ((Rect{10, 8, 2, 4}.normalized()), (Rect{2, 4, 10, 8}));
  // The second rectangle has its corners reversed, yet its 5 and 6 must still reach the result;
  // taking x1 and y1 as they stand would give 3 and 2.
  EXPECT_EQ((Rect{0, 0, 1, 1}.union_with({5, 6, 3, 2})), (Rect{0, 0, 5, 6}));
  EXPECT_EQ((Rect{0, 0, 10, 10}.inset(2)), (Rect{2, 2, 8, 8}));
  EXPECT_EQ((Rect{0, 0, 10, 10}.inset(-1)), (Rect{-1, -1, 11, 11}));
  EXPECT_TRUE((Rect{0, 0, 10, 10}.intersect({20, 20, 30, 30}).is_empty()));
}

TEST(RoundedRect, radii_clamp_to_half_the_smaller_side) {
  // Half the smaller side is 5, so 20 drops to 5 and 4 stays; a negative or NaN radius becomes 0.
  const RoundedRect rr = RoundedRect::make({0, 0, 40, 10}, RoundedRectRadii{20, -3, 4, NAN});
  EXPECT_EQ(rr.radii, (RoundedRectRadii{5, 0, 4, 0}));
  const RoundedRect flipped = RoundedRect::make({40, 10, 0, 0}, 2);
  EXPECT_EQ(flipped.rect, (Rect{0, 0, 40, 10}));
}

TEST(RoundedRect, is_found_again_in_its_own_path_and_in_no_other) {
  // Four different radii show a mix-up of corners, radius 5 on a side of 10 leaves no straight
  // edge between corners, and radius 0 has no curve to recognise.
  for (const RoundedRect& rr : {RoundedRect::make({1.5, 2.25, 40, 30}, 6), RoundedRect::make({0, 0, 20, 10}, {4, 0, 3, 5}),
                                RoundedRect::make({-5, -5, 5, 5}, 5), RoundedRect::make({0, 0, 8, 6}, 0)}) {
    const auto found = RoundedRect::from_path(rr.to_path(), 1e-9);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, rr);
  }
  BezPath moved = RoundedRect::make({0, 0, 20, 10}, 4).to_path();
  BezPath bent;
  for (PathEl el : moved.elements()) {
    // The shift of 0.01 is ten times the tolerance of 1e-3 used below, so it cannot pass as
    // rounding.
    if (el.verb == Verb::Cubic) el.p[0].x += 0.01;  // a corner that is not a quarter circle
    bent.push(el);
  }
  BezPath open = moved;
  open.move_to({0, 0});
  // A plain rectangle's path is refused although a RoundedRect with zero radii is found from its
  // own path, so the two must not be built alike.
  for (const BezPath& p : {bent, open, rect_to_path({0, 0, 20, 10}), Circle{{5, 5}, 5}.to_path(), BezPath{}}) {
    EXPECT_FALSE(RoundedRect::from_path(p, 1e-3).has_value());
  }
}

TEST(RoundedRect, path_has_one_cubic_per_round_corner_and_stays_in_the_rect) {
  const BezPath p = RoundedRect::make({0, 0, 20, 10}, RoundedRectRadii{4, 0, 4, 0}).to_path();
  int cubics = 0;
  for (const PathEl& el : p.elements()) cubics += el.verb == Verb::Cubic;
  EXPECT_EQ(cubics, 2);
  const Rect b = p.bounding_box();
  EXPECT_NEAR(b.x0, 0, 1e-12);
  EXPECT_NEAR(b.x1, 20, 1e-12);
  EXPECT_NEAR(b.y1, 10, 1e-12);
  // The corner's midpoint lies on the circle of radius 4 around (4, 4).
  ASSERT_EQ(p.size(), 8u);
  const PathEl& corner = p.elements()[6];
  ASSERT_EQ(corner.verb, Verb::Cubic);
  // An element holds no start point; a cubic starts where the element before it ends.
  const Point start = p.elements()[5].end();
  // A cubic at t = 1/2 weighs its four points 1/8, 3/8, 3/8 and 1/8.
  const Point mid{0.125 * start.x + 0.375 * corner.p[0].x + 0.375 * corner.p[1].x + 0.125 * corner.p[2].x,
                  0.125 * start.y + 0.375 * corner.p[0].y + 0.375 * corner.p[1].y + 0.125 * corner.p[2].y};
  EXPECT_NEAR(mid.distance({4, 4}), 4, 1e-3);
}

TEST(Ellipse, four_arcs_with_tight_bounds) {
  const BezPath p = Ellipse{{10, 20}, 5, 3}.to_path();
  EXPECT_EQ(p.size(), 6u);
  const Rect b = p.bounding_box();
  EXPECT_NEAR(b.x0, 5, 1e-9);
  EXPECT_NEAR(b.x1, 15, 1e-9);
  EXPECT_NEAR(b.y0, 17, 1e-9);
  EXPECT_NEAR(b.y1, 23, 1e-9);
}

TEST(BezPath, bounding_box_ignores_control_points_off_the_curve) {
  BezPath p;
  p.move_to({0, 0});
  // Here y = 30t(1 − t), which is 7.5 at t = 1/2, and the quadratic's y = −20t(1 − t) is −5 there;
  // a box round the control points would reach 10 and −10.
  p.curve_to({0, 10}, {10, 10}, {10, 0});  // peak at y = 7.5
  p.quad_to({15, -10}, {20, 0});           // dip at y = -5
  const Rect b = p.bounding_box();
  EXPECT_NEAR(b.y1, 7.5, 1e-9);
  EXPECT_NEAR(b.y0, -5, 1e-9);
  EXPECT_NEAR(b.x1, 20, 1e-9);
  // A path without points gives the default rectangle, not infinite or inverted bounds.
  EXPECT_EQ(BezPath{}.bounding_box(), Rect{});
  p.translate({1, 1});
  EXPECT_NEAR(p.bounding_box().y1, 8.5, 1e-9);
}

TEST(Flatten, stays_within_tolerance_of_a_circle) {
  const double r = 100;
  for (const double tol : {0.25, 1.0}) {
    const auto lines = flatten(Circle{{0, 0}, r}.to_path(), tol);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].closed);
    for (std::size_t i = 0; i < lines[0].points.size(); ++i) {
      const Point a = lines[0].points[i];
      // The index wraps round so that the chord closing the loop is measured too.
      const Point b = lines[0].points[(i + 1) % lines[0].points.size()];
      // Chord midpoints may sit inside the arc by at most the tolerance (plus κ's own error).
      EXPECT_LT(r - a.lerp(b, 0.5).distance({0, 0}), tol + 0.03);
    }
  }
  // The bound above would also hold if the tolerance were ignored and the finest flattening used;
  // this shows that a looser one saves points.
  EXPECT_GT(flatten(Circle{{0, 0}, r}.to_path(), 0.25)[0].points.size(),
            flatten(Circle{{0, 0}, r}.to_path(), 1.0)[0].points.size());
}

TEST(Flatten, device_tolerance_scales_with_the_transform) {
  // The map magnifies an error four times, so the local tolerance is a quarter of the device's.
  // The all-zero map below has no scale to divide by and keeps the device tolerance.
  EXPECT_NEAR(local_tolerance(Affine::scale(4)), kDeviceTolerance / 4, 1e-12);
  EXPECT_NEAR(local_tolerance(Affine{}), kDeviceTolerance, 1e-12);
  EXPECT_NEAR(local_tolerance(Affine{0, 0, 0, 0, 0, 0}), kDeviceTolerance, 1e-12);
  // Shrunk a trillion times, a circle a trillion units wide costs what it costs at its device size.
  const Affine shrink = Affine::scale(1e-12);
  EXPECT_NEAR(local_tolerance(shrink) / (kDeviceTolerance * 1e12), 1, 1e-12);
  EXPECT_EQ(flatten(Circle{{0, 0}, 1e13}.to_path(), local_tolerance(shrink))[0].points.size(),
            flatten(Circle{{0, 0}, 10}.to_path(), local_tolerance(Affine{}))[0].points.size());
}

// Flattened for an area, a curve costs segments for what of it can meet the area, however far it
// reaches; where it lies within the area, it is flattened as it would be without one.
TEST(Flatten, a_curve_flattened_for_an_area_costs_what_meets_it) {
  const Window area = Window::of({0, 0, 32, 32});
  struct Case {
    const char* name;
    std::vector<Point> curve;
    std::size_t most;
  };
  const Case cases[] = {
      {"a cubic swinging out by 1e27 through the area", {{-5, 10}, {-1e27, 4e26}, {3e26, -1e27}, {40, 20}}, 400},
      {"a quadratic reaching 1e30 away from inside it", {{16, 16}, {1e30, 16}, {1e30, 1e30}}, 400},
      {"a cubic wholly away from it", {{100, -50}, {1e20, -60}, {-1e20, -70}, {-100, -80}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Point> unbounded;
    flatten_curve(c.curve, 0.1, nullptr, unbounded);
    std::vector<Point> within;
    flatten_curve(c.curve, 0.1, &area, within);
    // The count is the same for reaches from 1e20 to 1e30, so it is a ceiling on segments and not
    // what the tolerance asks for.
    EXPECT_EQ(unbounded.size(), 4096u);
    EXPECT_LE(within.size(), c.most);
    ASSERT_FALSE(within.empty());
    // The exact end point has to survive any shortcut, or the next segment of a path would start
    // elsewhere. The start is not written, which is why a curve reduced to its chord yields one
    // point.
    EXPECT_EQ(within.back(), c.curve.back());
  }
  // With its control points inside the area the whole curve is inside as well, so the points must
  // match exactly, not just nearly.
  const std::vector<Point> inside{{2, 2}, {30, 2}, {2, 30}, {30, 30}};
  std::vector<Point> unbounded;
  flatten_curve(inside, 0.1, nullptr, unbounded);
  std::vector<Point> within;
  flatten_curve(inside, 0.1, &area, within);
  EXPECT_EQ(within, unbounded);
}

// Seen through a shear, the part of the plane that shows is a slanted strip: a curve inside the
// strip's bounds but off the strip is its chord, one across it is flattened as without a window.
TEST(Flatten, a_sheared_window_holds_only_the_strip_it_sees) {
  const Affine shear{1, 0, 4, 1, 0, 0};  // (x, y) → (x + 4y, y)
  const auto window = Window::through(shear, {0, 0, 32, 32});
  ASSERT_TRUE(window);
  // The upright box round the strip spans x from −128 to 32 and holds the curve below, so only the
  // slanted sides can rule that curve out.
  const Window bounds = Window::of(window->box);
  const std::vector<Point> beside{{-103, 5}, {-103, 9}, {-97, 9}, {-97, 5}};  // x + 4y in [-83, -61]
  std::vector<Point> seen;
  flatten_curve(beside, 0.01, &*window, seen);
  EXPECT_EQ(seen, std::vector<Point>{beside.back()});
  std::vector<Point> boxed;
  flatten_curve(beside, 0.01, &bounds, boxed);
  EXPECT_GT(boxed.size(), 10u);

  const std::vector<Point> across{{-12, 4}, {12, 4}, {-84, 28}, {-108, 28}};  // x + 4y in [4, 28]
  std::vector<Point> within;
  flatten_curve(across, 0.01, &*window, within);
  std::vector<Point> unbounded;
  flatten_curve(across, 0.01, nullptr, unbounded);
  EXPECT_EQ(within, unbounded);
}

TEST(Window, clip_keeps_the_part_of_a_segment_inside) {
  const auto window = Window::through({1, 0, 4, 1, 0, 0}, {0, 0, 32, 32});
  ASSERT_TRUE(window);
  struct Case {
    const char* name;
    Point a, b;
    bool inside;
    Point ca{}, cb{};
  };
  // The strip is 0 ≤ x + 4y ≤ 32. At y = 10 that leaves x from −40 to −8, where the first segment
  // is cut. The third has x + 4y from −80 to −66, so it misses, though it lies within the box. The
  // last has no length, hence no direction to divide by.
  const Case cases[] = {
      {"across the strip", {-200, 10}, {100, 10}, true, {-40, 10}, {-8, 10}},
      {"inside it", {-30, 10}, {-20, 12}, true, {-30, 10}, {-20, 12}},
      {"beside it, within its bounds", {-100, 5}, {-90, 6}, false},
      {"a point in it", {-20, 10}, {-20, 10}, true, {-20, 10}, {-20, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // clip moves the end points it is given, so it works on copies of the constant case.
    Point a = c.a;
    Point b = c.b;
    ASSERT_EQ(window->clip(a, b), c.inside);
    if (!c.inside) continue;
    EXPECT_NEAR(a.x, c.ca.x, 1e-9);
    EXPECT_NEAR(a.y, c.ca.y, 1e-9);
    EXPECT_NEAR(b.x, c.cb.x, 1e-9);
    EXPECT_NEAR(b.y, c.cb.y, 1e-9);
  }
}

TEST(Flatten, open_sub_paths_and_lone_moves) {
  BezPath p;
  p.move_to({0, 0});
  p.move_to({1, 1});
  p.line_to({2, 1});
  p.move_to({5, 5});
  // A move followed by another move, or by the path's end, leaves no polyline, so only the middle
  // sub-path remains.
  const auto lines = flatten(p, 0.25);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].points, (std::vector<Point>{{1, 1}, {2, 1}}));
  EXPECT_FALSE(lines[0].closed);
}

TEST(Flatten, into_used_polylines_matches_a_fresh_flattening) {
  // Storage left by one path (closed loops, more sub-paths, a curve) must not show in the next.
  BezPath loops;
  loops.move_to({0, 0});
  loops.line_to({4, 0});
  loops.line_to({4, 4});
  loops.close_path();
  loops.move_to({10, 10});
  loops.quad_to({20, 0}, {30, 10});
  loops.move_to({50, 50});
  loops.line_to({60, 50});
  loops.close_path();
  BezPath open;
  open.move_to({1, 1});
  open.line_to({2, 3});
  open.move_to({7, 7});
  open.move_to({8, 8});
  open.line_to({9, 8});
  // Ends in a lone move after a closed loop, which must neither add a polyline nor disturb the
  // last one.
  BezPath closing = loops;
  closing.move_to({5, 5});
  std::vector<Polyline> used;
  // The order makes the storage shrink from three polylines to two, grow back and shrink again; a
  // closed flag left in the first slot by the loops would show in the open path.
  for (const BezPath* p : {&loops, &open, &loops, &closing, &open}) {
    flatten(*p, 0.25, std::nullopt, used);
    EXPECT_EQ(used, flatten(*p, 0.25));
  }
}
}  // namespace
}  // namespace platform::vector::geom

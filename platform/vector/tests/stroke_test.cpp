#include "platform/vector/geom/stroke.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "platform/vector/geom/flatten.hpp"
#include "platform/vector/geom/shapes.hpp"
#include "platform/vector/geom/svg_path.hpp"

namespace platform::vector::geom {
namespace {
struct Piece {
  Point from;
  Point to;
};

// The dashes as (start, end) of each open sub-path, for straight input.
std::vector<Piece> pieces(const BezPath& p) {
  std::vector<Piece> out;
  for (const Polyline& pl : flatten(p, 0.1)) out.push_back({pl.points.front(), pl.points.back()});
  return out;
}

BezPath line(Point a, Point b) {
  BezPath p;
  p.move_to(a);
  p.line_to(b);
  return p;
}

void expect_pieces(const std::vector<Piece>& got, const std::vector<std::pair<double, double>>& xs) {
  ASSERT_EQ(got.size(), xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    EXPECT_NEAR(got[i].from.x, xs[i].first, 1e-9) << i;
    EXPECT_NEAR(got[i].to.x, xs[i].second, 1e-9) << i;
  }
}

TEST(Dash, on_and_off_lengths_with_offset) {
  const BezPath l = line({0, 0}, {20, 0});
  expect_pieces(pieces(dash(l, {{4, 4}, 0}, 0.1)), {{0, 4}, {8, 12}, {16, 20}});
  expect_pieces(pieces(dash(l, {{4, 4}, 2}, 0.1)), {{0, 2}, {6, 10}, {14, 18}});
  expect_pieces(pieces(dash(l, {{4, 4}, -2}, 0.1)), {{2, 6}, {10, 14}, {18, 20}});
  expect_pieces(pieces(dash(l, {{4, 4}, 10}, 0.1)), {{0, 2}, {6, 10}, {14, 18}});  // offset wraps
  // The last gap ends at the end: the dash due there is a zero-length one (caps only).
  expect_pieces(pieces(dash(l, {{5, 1, 2, 2}, 0}, 0.1)), {{0, 5}, {6, 8}, {10, 15}, {16, 18}, {20, 20}});
  // Every zero-length dash is one, the one at the start point included, wherever the offset puts it.
  expect_pieces(pieces(dash(line({20, 0}, {80, 0}), {{0, 25}, 0}, 0.1)), {{20, 20}, {45, 45}, {70, 70}});
  expect_pieces(pieces(dash(l, {{0, 5}, 5}, 0.1)), {{0, 0}, {5, 5}, {10, 10}, {15, 15}, {20, 20}});
  expect_pieces(pieces(dash(l, {{3, 2, 0, 5}, 5}, 0.1)), {{0, 0}, {5, 8}, {10, 10}, {15, 18}, {20, 20}});
  expect_pieces(pieces(dash(l, {{0, 5}, 2}, 0.1)), {{3, 3}, {8, 8}, {13, 13}, {18, 18}});
}

TEST(Dash, odd_pattern_counts_twice) {
  // [3] means 3 on, 3 off; [1, 2, 3] means 1 on 2 off 3 on 1 off 2 on 3 off.
  expect_pieces(pieces(dash(line({0, 0}, {12, 0}), {{3}, 0}, 0.1)), {{0, 3}, {6, 9}, {12, 12}});
  expect_pieces(pieces(dash(line({0, 0}, {12, 0}), {{1, 2, 3}, 0}, 0.1)), {{0, 1}, {3, 6}, {7, 9}, {12, 12}});
}

TEST(Dash, phase_runs_across_segments_and_restarts_per_sub_path) {
  BezPath p;
  p.move_to({0, 0});
  p.line_to({3, 0});
  p.line_to({3, 10});  // the dash that starts on the first segment carries on round the corner
  p.move_to({0, 20});
  p.line_to({6, 20});
  const BezPath d = dash(p, {{4, 2}, 0}, 0.1);
  const auto lines = flatten(d, 0.1);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].points, (std::vector<Point>{{0, 0}, {3, 0}, {3, 1}}));
  EXPECT_EQ(lines[1].points.front(), (Point{3, 3}));
  EXPECT_EQ(lines[1].points.back(), (Point{3, 7}));
  EXPECT_EQ(lines[2].points.front(), (Point{3, 9}));
  EXPECT_EQ(lines[3].points.front(), (Point{0, 20}));  // restarted
  EXPECT_EQ(lines[3].points.back(), (Point{4, 20}));
  EXPECT_EQ(lines[4].points, (std::vector<Point>{{6, 20}, {6, 20}}));  // the next dash, due at the end
}

TEST(Dash, closed_paths_dash_their_closing_edge) {
  const BezPath d = dash(rect_to_path({0, 0, 10, 10}), {{5, 5}, 0}, 0.1);
  const auto lines = flatten(d, 0.1);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3].points.front(), (Point{0, 10}));
  EXPECT_EQ(lines[3].points.back(), (Point{0, 5}));
}

TEST(Dash, a_dash_over_the_start_of_a_closed_path_is_one_dash_round_the_corner) {
  // 40 round, 2 into a [6, 4] pattern: the last dash runs from (0, 2) through the start corner.
  const auto lines = flatten(dash(rect_to_path({0, 0, 10, 10}), {{6, 4}, 2}, 0.1), 0.1);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].points.front(), (Point{8, 0}));
  EXPECT_EQ(lines[3].points, (std::vector<Point>{{0, 2}, {0, 0}, {4, 0}}));
  // A dash longer than the loop leaves it closed, so its seam is joined too.
  const auto whole = flatten(dash(rect_to_path({0, 0, 10, 10}), {{50, 10}, 0}, 0.1), 0.1);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_TRUE(whole[0].closed);
}

TEST(Dash, unusable_patterns_leave_the_path_solid) {
  const BezPath l = line({0, 0}, {20, 0});
  for (const Dash& d : {Dash{{}, 0}, Dash{{0, 0}, 0}, Dash{{4, -1}, 0}, Dash{{NAN, 2}, 0}, Dash{{4, 4}, INFINITY}}) {
    EXPECT_EQ(dash(l, d, 0.1), l);
  }
}

TEST(Dash, a_pattern_too_fine_for_the_path_is_drawn_solid) {
  // 22 million units in dashes of 4: the cut would not end; the line stays whole.
  const BezPath l = line({22, 22}, {22e6, 0});
  EXPECT_EQ(dash(l, {{3, 1}, 0}, 0.5), l);
  EXPECT_NE(dash(line({0, 0}, {1000, 0}), {{3, 1}, 0}, 0.5), line({0, 0}, {1000, 0}));
}

// Coverage of a path drawn by cairo: filled with the non-zero rule, or stroked natively.
std::vector<std::uint8_t> coverage(const BezPath& p, const StrokeStyle* native) {
  constexpr int kSide = 96;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, kSide, kSide);
  cairo_t* cr = cairo_create(s);
  for (const PathEl& el : p.elements()) {
    switch (el.verb) {
      case Verb::Move: cairo_move_to(cr, el.p[0].x, el.p[0].y); break;
      case Verb::Line: cairo_line_to(cr, el.p[0].x, el.p[0].y); break;
      case Verb::Cubic: cairo_curve_to(cr, el.p[0].x, el.p[0].y, el.p[1].x, el.p[1].y, el.p[2].x, el.p[2].y); break;
      case Verb::Close: cairo_close_path(cr); break;
      case Verb::Quad: break;
    }
  }
  if (native) {
    cairo_set_line_width(cr, native->width);
    cairo_set_line_join(cr, native->join == Join::Miter   ? CAIRO_LINE_JOIN_MITER
                            : native->join == Join::Round ? CAIRO_LINE_JOIN_ROUND
                                                          : CAIRO_LINE_JOIN_BEVEL);
    cairo_set_line_cap(cr, native->cap == Cap::Butt    ? CAIRO_LINE_CAP_BUTT
                           : native->cap == Cap::Round ? CAIRO_LINE_CAP_ROUND
                                                       : CAIRO_LINE_CAP_SQUARE);
    cairo_set_miter_limit(cr, native->miter_limit);
    cairo_stroke(cr);
  } else {
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
  }
  cairo_surface_flush(s);
  std::vector<std::uint8_t> out;
  const unsigned char* d = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < kSide; ++y) out.insert(out.end(), d + y * stride, d + y * stride + kSide);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return out;
}

struct StrokeCase {
  const char* path;
  StrokeStyle style;
};

// A width from thin to wide, any join and cap, and a miter limit from 1 to 8.
StrokeStyle random_style(std::mt19937& rng) {
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  const double width = uniform(0.2, 12);
  const auto join = static_cast<Join>(rng() % 3);
  const auto cap = static_cast<Cap>(rng() % 3);
  return {width, join, cap, uniform(1, 8), {}};
}

TEST(Stroker, outline_matches_the_native_stroke) {
  auto style = [](double w, Join j, Cap c, double miter = 4) { return StrokeStyle{w, j, c, miter, {}}; };
  const StrokeCase cases[] = {
      {"M10 80 L40 20 L70 80", style(8, Join::Miter, Cap::Butt)},
      {"M10 80 L40 20 L70 80", style(8, Join::Round, Cap::Round)},
      {"M10 80 L40 20 L70 80", style(8, Join::Bevel, Cap::Square)},
      {"M10 80 L40 20 L70 80", style(8, Join::Miter, Cap::Butt, 1.5)},  // limit exceeded: bevel
      {"M10 50 L80 45 L10 40", style(6, Join::Miter, Cap::Butt, 10)},   // sharp turn: bevel again
      {"M20 20 H70 V70 H20 Z", style(10, Join::Miter, Cap::Butt)},      // closed: the seam is joined
      {"M20 20 H70 V70 H20 Z", style(10, Join::Round, Cap::Butt)},
      {"M10 70 C10 10 80 10 80 70", style(7, Join::Round, Cap::Round)},
      {"M10 10 L50 50 L50 50 L90 10", style(6, Join::Miter, Cap::Square)},  // repeated point skipped
      {"M48 48 L48 48", style(10, Join::Round, Cap::Round)},               // zero length: a dot
      {"M20 48 L70 48 L30 48", style(10, Join::Round, Cap::Butt)},         // full reversal: round end ahead
      // A pen line turning a little at each point: outer corners are the offset lines' meeting points.
      {"M8 60 L18 52 L29 46 L41 43 L53 43 L64 46 L74 52 L82 60", style(6, Join::Round, Cap::Round)},
      {"M8 60 L18 52 L29 46 L41 43 L53 43 L64 46 L74 52 L82 60", style(6, Join::Miter, Cap::Butt)},
      {"M8 60 L9 59 L10 58.5 L11 58.3 L30 20", style(9, Join::Round, Cap::Round)},  // joins too close for one point
  };
  for (const StrokeCase& c : cases) {
    SCOPED_TRACE(c.path);
    const auto path = parse_svg_path(c.path);
    ASSERT_TRUE(path.has_value());
    const auto ours = coverage(stroke_outline(*path, c.style, 0.05), nullptr);
    const auto native = coverage(*path, &c.style);
    int worst = 0;
    long total = 0;
    long covered = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const int d = std::abs(ours[i] - native[i]);
      worst = std::max(worst, d);
      total += d;
      covered += native[i] > 0;
    }
    EXPECT_GT(covered, 0);
    EXPECT_LE(worst, 48);
    EXPECT_LT(static_cast<double>(total) / static_cast<double>(ours.size()), 0.6);
  }
}

TEST(Stroker, a_gently_turning_line_costs_one_outline_point_a_join_a_side) {
  BezPath p;
  Point at{10, 10};
  double heading = 0;
  p.move_to(at);
  constexpr int kPoints = 30;
  for (int k = 1; k < kPoints; ++k) {
    heading += k % 2 ? 0.1 : 0.05;
    at = at + Vec2{5 * std::cos(heading), 5 * std::sin(heading)};
    p.line_to(at);
  }
  for (const Join join : {Join::Round, Join::Miter}) {
    const BezPath outline = stroke_outline(p, StrokeStyle{3, join, Cap::Butt, 4, {}}, 0.1);
    EXPECT_LE(outline.elements().size(), 2u * kPoints + 2) << static_cast<int>(join);
  }
}

TEST(Stroker, polylines_are_outlined_as_the_path_they_flatten) {
  std::mt19937 rng(5);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    BezPath path;
    Point at{uniform(0, 100), uniform(0, 100)};
    double heading = uniform(0, 6.3);
    path.move_to(at);
    const int n = 1 + static_cast<int>(rng() % 40);
    for (int k = 0; k < n; ++k) {
      heading += uniform(round % 2 ? -3 : -0.5, round % 2 ? 3 : 0.5);
      // Some points repeated, some so close that they count as one.
      const double step = rng() % 9 == 0 ? 0 : rng() % 11 == 0 ? 1e-10 : uniform(0.1, 12);
      at = at + Vec2{std::cos(heading) * step, std::sin(heading) * step};
      if (rng() % 13 == 0)
        path.move_to(at);
      else
        path.line_to(at);
    }
    const StrokeStyle style = random_style(rng);
    // Seen whole, and through windows that cut the line into pieces or that it covers.
    const double x0 = uniform(-20, 100);
    const double y0 = uniform(-20, 100);
    const std::optional<Window> areas[] = {std::nullopt,
                                           Window::of({x0, y0, x0 + uniform(0.5, 60), y0 + uniform(0.5, 60)}),
                                           Window::through({0.5, 0.3, -0.2, 0.7, 5, 3}, {10, 10, 40, 30})};
    for (const auto& area : areas) {
      Polygons from_path;
      stroke_polygons(path, style, 0.1, area, from_path);
      Polygons from_lines;
      stroke_polygons(flatten(path, 0.1), style, 0.1, area, from_lines);
      EXPECT_EQ(from_lines.points, from_path.points);
      EXPECT_EQ(from_lines.ends, from_path.ends);
    }
  }
}

// Seen through an area that only its closing edge misses, a closed line is the open line from its
// start round to its last point.
TEST(Stroker, a_closed_line_whose_closing_edge_alone_misses_the_area_is_one_open_piece) {
  const Window area = Window::of({0, 0, 20, 20});
  const std::vector<Point> pts{{-50, 5}, {10, 5}, {10, 15}, {-50, 15}};
  BezPath closed;
  BezPath open;
  for (BezPath* p : {&closed, &open}) {
    p->move_to(pts[0]);
    for (std::size_t i = 1; i < pts.size(); ++i) p->line_to(pts[i]);
  }
  closed.close_path();
  for (const Cap cap : {Cap::Butt, Cap::Round}) {
    const StrokeStyle style{2, Join::Round, cap, 4, {}};
    Polygons from_closed;
    stroke_polygons(closed, style, 0.1, area, from_closed);
    Polygons from_open;
    stroke_polygons(open, style, 0.1, area, from_open);
    EXPECT_EQ(from_closed.ends.size(), 1u);
    EXPECT_EQ(from_closed.points, from_open.points);
  }
}

// The outline `polys` in the form stroke_walks gives it: each polygon in floats, its bounds, its
// first point of the least y, whether it is known simple, and its points up to that one again.
WalkOutlines as_walks(const Polygons& polys) {
  WalkOutlines out;
  for (std::size_t i = 0; i < polys.size(); ++i) {
    WalkOutlines::Outline o;
    o.begin = static_cast<std::uint32_t>(out.points.size());
    o.size = static_cast<std::uint32_t>(polys[i].size());
    o.simple = polys.simple[i];
    for (const Point p : polys[i]) out.points.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
    const std::span<const PointF> pts(out.points.data() + o.begin, o.size);
    o.x0 = o.x1 = pts[0].x;
    o.y0 = o.y1 = pts[0].y;
    for (std::uint32_t k = 0; k < o.size; ++k) {
      if (pts[k].y < o.y0) o.top = k;
      o.x0 = std::min(o.x0, pts[k].x), o.x1 = std::max(o.x1, pts[k].x);
      o.y0 = std::min(o.y0, pts[k].y), o.y1 = std::max(o.y1, pts[k].y);
    }
    for (std::uint32_t k = 0; k <= o.top; ++k) out.points.push_back(out.points[o.begin + k]);
    out.outlines.push_back(o);
  }
  return out;
}

TEST(Stroker, walks_are_the_polygons_in_floats_laid_out_from_their_tops) {
  std::mt19937 rng(9);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    // Open and closed lines, some of one point, some with level or repeated stretches.
    std::vector<Polyline> lines(1 + rng() % 3);
    for (Polyline& pl : lines) {
      Point at{std::round(uniform(0, 100)), std::round(uniform(0, 100))};
      pl.points.push_back(at);
      const int n = static_cast<int>(rng() % 30);
      for (int k = 0; k < n; ++k) {
        const double step = rng() % 7 == 0 ? 0 : uniform(0.1, 12);
        const double heading = rng() % 5 == 0 ? 0 : uniform(0, 6.3);
        at = at + Vec2{std::cos(heading) * step, std::sin(heading) * step};
        pl.points.push_back(at);
      }
      pl.closed = rng() % 3 == 0;
    }
    const StrokeStyle style = random_style(rng);
    // Seen whole, through a window that cuts the lines into pieces, and through one they cover.
    const double x0 = uniform(-20, 100);
    const double y0 = uniform(-20, 100);
    const std::optional<Window> areas[] = {std::nullopt,
                                           Window::of({x0, y0, x0 + uniform(0.5, 60), y0 + uniform(0.5, 60)}),
                                           Window::of({40, 40, 41, 41})};
    for (const auto& area : areas) {
      Polygons polys;
      stroke_polygons(lines, style, 0.1, area, polys);
      WalkOutlines walks;
      stroke_walks(lines, style, 0.1, area, walks);
      const WalkOutlines expected = as_walks(polys);
      EXPECT_EQ(walks.outlines, expected.outlines);
      EXPECT_TRUE(std::ranges::equal(walks.points, expected.points));
    }
  }
}

TEST(Stroker, a_walk_with_a_point_not_finite_has_bounds_of_nan) {
  WalkOutlines walks;
  stroke_walks({Polyline{{{INFINITY, 5}, {10, 5}}, false}}, StrokeStyle{2, Join::Round, Cap::Round, 4, {}}, 0.1,
               std::nullopt, walks);
  ASSERT_EQ(walks.outlines.size(), 1u);
  const WalkOutlines::Outline& o = walks.outlines[0];
  EXPECT_TRUE(std::isnan(o.x0) && std::isnan(o.y0) && std::isnan(o.x1) && std::isnan(o.y1));
}

TEST(Stroker, zero_or_invalid_width_gives_nothing) {
  const BezPath l = line({0, 0}, {10, 0});
  EXPECT_TRUE(stroke_outline(l, StrokeStyle{0, Join::Miter, Cap::Butt, 4, {}}, 0.1).empty());
  EXPECT_TRUE(stroke_outline(l, StrokeStyle{NAN, Join::Miter, Cap::Butt, 4, {}}, 0.1).empty());
  EXPECT_TRUE(stroke_outline(line({5, 5}, {5, 5}), StrokeStyle{4, Join::Miter, Cap::Butt, 4, {}}, 0.1).empty());
}
}  // namespace
}  // namespace platform::vector::geom

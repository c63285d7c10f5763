/*
 * Feeds SVG path texts to `parse_svg_path` and checks the result, mostly through tables of cases
 * that share one loop. Good paths are reduced to a string of verb letters and a list of end
 * points, which are compared apart; smooth curves and arcs also have their control points or curve
 * midpoints checked. Bad texts must yield an error kind and a byte offset.
 */
#include "platform/vector/geom/svg_path.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace platform::vector::geom {
namespace {
// Close elements add no point, so the list can be shorter than the verb string: `M0 0L10 0L10
// 10ZL5 5` gives five verbs but four points.
std::vector<Point> ends(const BezPath& p) {
  std::vector<Point> out;
  for (const PathEl& el : p.elements()) {
    if (el.verb != Verb::Close) out.push_back(el.end());
  }
  return out;
}

std::string verbs(const BezPath& p) {
  std::string out;
  // The enum value indexes the literal, so the letters must stay in the order of `Verb`, with
  // Close at 4.
  for (const PathEl& el : p.elements()) out += "MLQCZ"[static_cast<int>(el.verb)];
  return out;
}

void expect_points(const std::vector<Point>& got, const std::vector<Point>& want, double tol = 1e-9) {
  // Guards the indexing below. A failed ASSERT returns from this helper only, so the calling test
  // carries on.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, tol) << "point " << i;
    EXPECT_NEAR(got[i].y, want[i].y, tol) << "point " << i;
  }
}

struct ParseCase {
  const char* text;
  const char* verbs;
  std::vector<Point> ends;
};

// Expected points are absolute even for relative commands: in `M0,0H10V5h-2v-1` the last two steps
// go from (10, 5) to (8, 5) and then (8, 4).
TEST(SvgPath, parses_every_command_and_number_form) {
  const ParseCase cases[] = {
      {"", "", {}},
      {"M10 20 L30 40", "ML", {{10, 20}, {30, 40}}},
      {"m10 20 l5 5 5 5", "MLL", {{10, 20}, {15, 25}, {20, 30}}},
      {"M0 0 10 0 10 10", "MLL", {{0, 0}, {10, 0}, {10, 10}}},            // implicit lines after a move
      {"m1 1 2 2", "ML", {{1, 1}, {3, 3}}},
      {"M0,0H10V5h-2v-1", "MLLLL", {{0, 0}, {10, 0}, {10, 5}, {8, 5}, {8, 4}}},
      {"M1.5.5L-1-2", "ML", {{1.5, 0.5}, {-1, -2}}},                       // 1.5.5 and -1-2
      {"M1e1 2E-1l+1e+1 0", "ML", {{10, 0.2}, {20, 0.2}}},                  // exponents and plus signs
      {"M0 0C1 1 2 2 3 3S5 5 6 6", "MCC", {{0, 0}, {3, 3}, {6, 6}}},
      {"M0 0Q1 1 2 0T4 0t2 0", "MQQQ", {{0, 0}, {2, 0}, {4, 0}, {6, 0}}},
      {"M0 0L10 0L10 10ZL5 5", "MLLZL", {{0, 0}, {10, 0}, {10, 10}, {5, 5}}},
      {"M0 0L10 0zl1 1", "MLZL", {{0, 0}, {10, 0}, {1, 1}}},               // relative after close: from the start
      {"  M 0 0\n\tL 1,1  ", "ML", {{0, 0}, {1, 1}}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto p = parse_svg_path(c.text);
    // The message is built only on failure, so `error()` is not read from a path that parsed. A
    // failure here also skips the remaining cases.
    ASSERT_TRUE(p.has_value()) << to_string(p.error());
    EXPECT_EQ(verbs(*p), c.verbs);
    expect_points(ends(*p), c.ends);
  }
}

TEST(SvgPath, smooth_curves_reflect_the_previous_control_point) {
  const auto p = parse_svg_path("M0 0C0 10 10 10 10 0S20 -10 20 0");
  ASSERT_TRUE(p.has_value());
  // The reflection is twice the current point minus the last control point: (20, 0) - (10, 10) =
  // (10, -10). For the quadratic below, (20, 0) - (5, 10) = (15, -10).
  expect_points({p->elements()[2].p[0]}, {{10, -10}});
  const auto q = parse_svg_path("M0 0Q5 10 10 0T20 0");
  ASSERT_TRUE(q.has_value());
  expect_points({q->elements()[2].p[0]}, {{15, -10}});
  // Without a matching previous curve the control point is the current point.
  const auto s = parse_svg_path("M3 4S8 8 9 9");
  ASSERT_TRUE(s.has_value());
  expect_points({s->elements()[1].p[0]}, {{3, 4}});
}

struct ArcCase {
  const char* text;
  int cubics;
  std::vector<Point> on_curve;  // points the arc must pass (cubic end points)
};

// A half turn needs two cubics, and the large arc from (10, 0) to (0, 10) covers 270 degrees and
// needs three.
TEST(SvgPath, arcs_become_cubics_of_at_most_a_quarter_turn) {
  const ArcCase cases[] = {
      // Half circle of radius 10 centred at (10, 0), sweeping through (10, 10) (y down, sweep = 1).
      {"M0 0A10 10 0 0 1 20 0", 2, {{10, -10}, {20, 0}}},
      {"M0 0A10 10 0 0 0 20 0", 2, {{10, 10}, {20, 0}}},
      // Radii too small: scaled up to reach, same half circle.
      {"M0 0A1 1 0 0 1 20 0", 2, {{10, -10}, {20, 0}}},
      // Quarter arcs, small and large.
      {"M10 0A10 10 0 0 1 0 10", 1, {{0, 10}}},
      {"M10 0A10 10 0 1 0 0 10", 3, {{0, -10}, {-10, 0}, {0, 10}}},
      // Compact flags and relative end point.
      {"M10 0a10 10 0 00 -10 10", 1, {{0, 10}}},
      // Rotated ellipse, 90 degrees: rx along y, ry along x.
      {"M0 0A10 20 90 0 1 0 20", 2, {{20, 10}, {0, 20}}},
  };
  for (const ArcCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto p = parse_svg_path(c.text);
    ASSERT_TRUE(p.has_value()) << to_string(p.error());
    int cubics = 0;
    std::vector<Point> got;
    for (const PathEl& el : p->elements()) {
      if (el.verb == Verb::Cubic) ++cubics, got.push_back(el.end());
    }
    EXPECT_EQ(cubics, c.cubics);
    expect_points(got, c.on_curve, 1e-9);
  }
}

TEST(SvgPath, arc_midpoints_lie_on_the_circle) {
  const auto p = parse_svg_path("M0 0A10 10 0 0 1 20 0");
  ASSERT_TRUE(p.has_value());
  Point prev{0, 0};
  for (const PathEl& el : p->elements()) {
    if (el.verb != Verb::Cubic) continue;
    // The cubic at t = 1/2, where the weights are 1/8, 3/8, 3/8 and 1/8. Its first point is the
    // previous element's end, hence `prev`.
    const Point mid{0.125 * prev.x + 0.375 * el.p[0].x + 0.375 * el.p[1].x + 0.125 * el.p[2].x,
                    0.125 * prev.y + 0.375 * el.p[0].y + 0.375 * el.p[1].y + 0.125 * el.p[2].y};
    // Cubics only approximate a circle, so the tolerance is wider than the one for end points.
    EXPECT_NEAR(mid.distance({10, 0}), 10, 3e-3);
    prev = el.end();
  }
}

// A zero radius turns the arc into a straight line, and an arc ending where it starts adds no
// element.
TEST(SvgPath, degenerate_arcs) {
  const auto zero_radius = parse_svg_path("M0 0A0 5 0 0 1 10 10");
  ASSERT_TRUE(zero_radius.has_value());
  EXPECT_EQ(verbs(*zero_radius), "ML");
  const auto same_point = parse_svg_path("M3 3A5 5 0 0 1 3 3");
  ASSERT_TRUE(same_point.has_value());
  EXPECT_EQ(verbs(*same_point), "M");
}

// `offset` counts bytes from 0 and equals the text's length when input runs out, as with `M10` and
// 3.
struct ErrorCase {
  const char* text;
  SvgPathErrorKind kind;
  std::size_t offset;
};

// An overflowing number is reported at its first byte (`1e999` at 7). In `1e 0` the `1` is taken
// as x, so the error falls on the `e`, at 8, where y should begin.
TEST(SvgPath, errors_name_the_byte_and_give_no_partial_path) {
  const ErrorCase cases[] = {
      {"L10 10", SvgPathErrorKind::MissingMoveTo, 0},
      {"  10 10", SvgPathErrorKind::MissingMoveTo, 2},
      {"M10", SvgPathErrorKind::ExpectedNumber, 3},
      {"M10 10 L", SvgPathErrorKind::ExpectedNumber, 8},
      {"M10 10 L 5 x", SvgPathErrorKind::ExpectedNumber, 11},
      {"M10 10 X 5 5", SvgPathErrorKind::ExpectedCommand, 7},
      {"M0 0 Z 5", SvgPathErrorKind::ExpectedCommand, 7},
      {"M0 0 A 5 5 0 2 1 3 3", SvgPathErrorKind::ExpectedFlag, 13},
      {"M0 0 A 5 5 0 1", SvgPathErrorKind::ExpectedFlag, 14},
      {"M0 0 L 1e999 0", SvgPathErrorKind::ExpectedNumber, 7},
      {"M0 0 L . 0", SvgPathErrorKind::ExpectedNumber, 7},
      {"M0 0 L 1e 0", SvgPathErrorKind::ExpectedNumber, 8},
      {"M0 0 C 1 1 2 2", SvgPathErrorKind::ExpectedNumber, 14},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto p = parse_svg_path(c.text);
    // Must precede the reads of `error()`, which need a failed parse.
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error().kind, c.kind);
    EXPECT_EQ(p.error().offset, c.offset);
  }
  EXPECT_EQ(to_string(SvgPathError{SvgPathErrorKind::ExpectedNumber, 4}), "expected a number at byte 4");
}
}  // namespace
}  // namespace platform::vector::geom

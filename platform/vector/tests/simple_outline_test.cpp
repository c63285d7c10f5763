// The simple-outline check against an exact one: every two edges of the outline tested for meeting,
// in integers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <tuple>
#include <vector>

#include "platform/vector/geom/flatten.hpp"
#include "platform/vector/geom/stroke.hpp"
#include "raster/chains.hpp"

namespace platform::vector::raster {
namespace {
using Outline = std::vector<geom::Point>;

// Room for every outline here, so none is clipped.
constexpr int kSide = 1024;

bool simple(const Outline& outline) {
  geom::Polygons polys;
  polys.points = outline;
  polys.ends = {static_cast<std::uint32_t>(outline.size())};
  ChainStore store;
  ChainBuilder builder(store, kSide, kSide);
  builder.add_polygons(polys, {});
  return builder.finish(false).simple;
}

// The outlines as one shape.
bool simple_together(const std::vector<Outline>& outlines) {
  geom::Polygons polys;
  for (const Outline& o : outlines) {
    polys.points.insert(polys.points.end(), o.begin(), o.end());
    polys.ends.push_back(static_cast<std::uint32_t>(polys.points.size()));
  }
  ChainStore store;
  ChainBuilder builder(store, kSide, kSide);
  builder.add_polygons(polys, {});
  return builder.finish(false).simple;
}

// A point in units of 2^-24, exact for the floats of at least 1 the outlines here are made of.
struct Fixed {
  std::int64_t x = 0;
  std::int64_t y = 0;
};

Fixed fixed(geom::Point p) {
  const double x = std::ldexp(p.x, 24);
  const double y = std::ldexp(p.y, 24);
  EXPECT_TRUE(static_cast<float>(p.x) == p.x && static_cast<float>(p.y) == p.y && p.x >= 1 && p.y >= 1 &&
              x == std::floor(x) && y == std::floor(y))
      << p.x << ", " << p.y;
  return {static_cast<std::int64_t>(x), static_cast<std::int64_t>(y)};
}

// The sign of the turn from a through b to c.
int turn(Fixed a, Fixed b, Fixed c) {
  const __int128 t =
      static_cast<__int128>(b.x - a.x) * (c.y - a.y) - static_cast<__int128>(b.y - a.y) * (c.x - a.x);
  return (t > 0) - (t < 0);
}

// Whether p, on the line through a and b, lies on the segment between them.
bool within(Fixed a, Fixed b, Fixed p) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

bool meet(Fixed a, Fixed b, Fixed c, Fixed d) {
  const int abc = turn(a, b, c);
  const int abd = turn(a, b, d);
  const int cda = turn(c, d, a);
  const int cdb = turn(c, d, b);
  if (abc * abd < 0 && cda * cdb < 0) return true;
  return (abc == 0 && within(a, b, c)) || (abd == 0 && within(a, b, d)) || (cda == 0 && within(c, d, a)) ||
         (cdb == 0 && within(c, d, b));
}

// Whether the outline, its repeated points dropped, never meets itself but where one edge hands on
// to the next: no two edges meet, and no edge turns straight back along the one before.
bool never_meets_itself(const Outline& outline) {
  std::vector<Fixed> p;
  for (const geom::Point& q : outline) {
    const Fixed f = fixed(q);
    if (p.empty() || f.x != p.back().x || f.y != p.back().y) p.push_back(f);
  }
  while (p.size() > 1 && p.front().x == p.back().x && p.front().y == p.back().y) p.pop_back();
  const std::size_t n = p.size();
  if (n < 3) return false;
  auto at = [&](std::size_t i) { return p[i % n]; };
  for (std::size_t i = 0; i < n; ++i) {
    const Fixed a = at(i), b = at(i + 1), c = at(i + 2);
    const std::int64_t dot = (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y);
    if (turn(a, b, c) == 0 && dot < 0) return false;
    for (std::size_t j = i + 2; j < n; ++j) {
      if (i == 0 && j == n - 1) continue;
      if (meet(a, b, at(j), at(j + 1))) return false;
    }
  }
  return true;
}

// Twice the signed area of the outline, in units of 2^-48.
__int128 doubled_area(const std::vector<Fixed>& p) {
  __int128 sum = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Fixed a = p[i], b = p[(i + 1) % p.size()];
    sum += static_cast<__int128>(a.x) * b.y - static_cast<__int128>(b.x) * a.y;
  }
  return sum;
}

// How many times the outline `p` winds round q, which is on none of its edges.
int winding(const std::vector<Fixed>& p, Fixed q) {
  int w = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Fixed a = p[i], b = p[(i + 1) % p.size()];
    if (a.y <= q.y && q.y < b.y && turn(a, b, q) > 0) ++w;
    if (b.y <= q.y && q.y < a.y && turn(a, b, q) < 0) --w;
  }
  return w;
}

// Whether the outlines never meet themselves or each other and wind round every point at most
// once, all the same way: each outline's inside and outside next to it are wound so.
bool apart_and_wound_once(const std::vector<Outline>& outlines) {
  std::vector<std::vector<Fixed>> fixed_outlines;
  for (const Outline& o : outlines) {
    if (!never_meets_itself(o)) return false;
    std::vector<Fixed>& f = fixed_outlines.emplace_back();
    for (const geom::Point& q : o) f.push_back(fixed(q));
  }
  for (std::size_t a = 0; a < fixed_outlines.size(); ++a) {
    for (std::size_t b = a + 1; b < fixed_outlines.size(); ++b) {
      const std::vector<Fixed>& p = fixed_outlines[a];
      const std::vector<Fixed>& q = fixed_outlines[b];
      for (std::size_t i = 0; i < p.size(); ++i) {
        for (std::size_t j = 0; j < q.size(); ++j) {
          if (meet(p[i], p[(i + 1) % p.size()], q[j], q[(j + 1) % q.size()])) return false;
        }
      }
    }
  }
  int wind = 0;
  auto wound_once = [&](int w) {
    if (wind == 0) wind = w;
    return w == 0 || w == wind;
  };
  for (std::size_t b = 0; b < fixed_outlines.size(); ++b) {
    int outside = 0;
    for (std::size_t a = 0; a < fixed_outlines.size(); ++a) {
      if (a != b) outside += winding(fixed_outlines[a], fixed_outlines[b][0]);
    }
    const int turns = doubled_area(fixed_outlines[b]) > 0 ? 1 : -1;
    if (!wound_once(outside) || !wound_once(outside + turns)) return false;
  }
  return true;
}

float step(float v, int ulps) {
  for (; ulps > 0; --ulps) v = std::nextafter(v, std::numeric_limits<float>::infinity());
  for (; ulps < 0; ++ulps) v = std::nextafter(v, -std::numeric_limits<float>::infinity());
  return v;
}

// An outline down an edge from (30, 10) to (30 + 4 * lean, 50), round to one side (+1 right) and in
// again to a corner `ulps` floats across the edge's x at height 30: the corner crosses the edge,
// touches it or keeps off it.
Outline corner_by_an_edge(int ulps, int lean, int side) {
  const float x = 30.0f + 2.0f * static_cast<float>(lean);
  return {{30, 10},
          {30 + 4.0 * lean, 50},
          {30 + 20.0 * side, 52},
          {step(x, -ulps * side), 30},
          {30 + 22.0 * side, 12}};
}

// An outline down an edge at x = 30 that bends at height 30, with a notch in from the top whose
// bottom is at that height, `ulps` floats right of the edge: the bottom crosses the edge, touches it
// or keeps off it just where both bend.
Outline notch_at_a_bend(int ulps) {
  return {{30, 10}, {30, 30}, {30, 50}, {60, 52}, {62, 12}, {50, 13}, {step(30.0f, ulps), 30}, {36, 12}};
}

// The outline of the line through `points` (closed when `closed`), each polygon rounded to floats
// as chains take them, with whether it is known simple as it was made.
std::vector<std::pair<Outline, bool>> stroked(const std::vector<geom::Point>& points, const geom::StrokeStyle& style,
                                              bool closed = false) {
  geom::BezPath line;
  line.move_to(points[0]);
  for (std::size_t i = 1; i < points.size(); ++i) line.line_to(points[i]);
  if (closed) line.close_path();
  geom::Polygons polys;
  geom::stroke_polygons(line, style, 0.1, std::nullopt, polys);
  std::vector<std::pair<Outline, bool>> out;
  for (std::size_t i = 0; i < polys.size(); ++i) {
    Outline o;
    for (const geom::Point& q : polys[i]) o.push_back({static_cast<float>(q.x), static_cast<float>(q.y)});
    out.emplace_back(o, polys.simple[i]);
  }
  return out;
}

// The outline of a pen stroke along `points`, as `stroked` has it.
std::vector<Outline> stroke(const std::vector<geom::Point>& points, double width, bool closed = false) {
  geom::StrokeStyle style;
  style.width = width;
  std::vector<Outline> out;
  for (auto& [outline, simple] : stroked(points, style, closed)) out.push_back(std::move(outline));
  return out;
}

// A pen's path: its heading turns a little each step.
std::vector<geom::Point> pen_path(std::mt19937& rng, int count, double step_lo, double step_hi) {
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  std::vector<geom::Point> out{{uniform(200, 800), uniform(200, 800)}};
  double heading = uniform(0, 2 * std::numbers::pi);
  for (int k = 1; k < count; ++k) {
    heading += uniform(-0.45, 0.45);
    const double s = uniform(step_lo, step_hi);
    out.push_back({out.back().x + std::cos(heading) * s, out.back().y + std::sin(heading) * s});
  }
  return out;
}

// The outline with teeth half a pixel apart pointing up from the edge out of its last point, over
// the edge's first `teeth` half pixels, back to the edge's far end: a chain or two for each tooth.
Outline with_teeth(Outline o, int teeth) {
  const geom::Point from = o.back();
  const geom::Point to = o.front();
  const double dx = to.x < from.x ? -0.5 : 0.5;
  for (int k = 0; k < teeth; ++k) {
    o.push_back({from.x + (k + 0.5) * dx, from.y - 3});
    o.push_back({from.x + (k + 1) * dx, from.y});
  }
  o.back() = {o.back().x, o.back().y - 1};
  return o;
}

TEST(SimpleOutline, matches_the_exact_check_on_outlines_that_touch_cross_or_keep_off) {
  const struct {
    const char* name;
    Outline outline;
    bool simple;
  } cases[] = {
      {"triangle", {{5, 3}, {60, 20}, {20, 58}}, true},
      {"corner a float across an edge", corner_by_an_edge(1, 0, -1), false},
      {"corner on an edge", corner_by_an_edge(0, 0, -1), false},
      {"corner a float off an edge", corner_by_an_edge(-1, 0, -1), true},
      {"corner two floats off an edge", corner_by_an_edge(-2, 0, -1), true},
      {"corner a float across a leaning edge", corner_by_an_edge(1, 1, -1), false},
      {"corner on a leaning edge", corner_by_an_edge(0, 1, -1), false},
      {"corner a float off a leaning edge", corner_by_an_edge(-1, 1, -1), true},
      {"corner a float across an edge on its left", corner_by_an_edge(1, 0, 1), false},
      {"corner on an edge on its left", corner_by_an_edge(0, 0, 1), false},
      {"corner a float off an edge on its left", corner_by_an_edge(-1, 0, 1), true},
      {"corner a float across a leaning edge on its left", corner_by_an_edge(1, -1, 1), false},
      {"corner on a leaning edge on its left", corner_by_an_edge(0, -1, 1), false},
      {"corner a float off a leaning edge on its left", corner_by_an_edge(-1, -1, 1), true},
      {"notch a float across an edge where both bend", notch_at_a_bend(-1), false},
      {"notch on an edge where both bend", notch_at_a_bend(0), false},
      {"notch a float off an edge where both bend", notch_at_a_bend(1), true},
      {"notch two floats off an edge where both bend", notch_at_a_bend(2), true},
      {"bowtie", {{10, 10}, {40, 40}, {40, 12}, {10, 38}}, false},
      {"two bottoms at one height", {{10, 10}, {20, 50}, {30, 20}, {40, 50}, {50, 10}, {30, 5}}, true},
      {"two bottoms at one point", {{10, 10}, {30, 30}, {50, 10}, {60, 12}, {30, 30}, {20, 5}}, false},
      {"two tops at one point", {{10, 30}, {30, 10}, {50, 30}, {60, 28}, {30, 10}, {20, 35}}, false},
      {"a top where a bottom is", {{10, 10}, {30, 30}, {50, 10}, {60, 50}, {30, 30}, {5, 50}}, false},
      {"a bottom where a top is",
       {{30, 4}, {32, 30}, {50, 10}, {52, 62}, {14, 50}, {32, 30}, {28, 58}, {8, 20}},
       false},
      {"a top and a bottom a float apart",
       {{30, 4}, {32, 30}, {50, 10}, {52, 62}, {14, 50}, {step(32.0f, 1), 30}, {28, 58}, {8, 20}},
       false},
      {"spike back along its edge", {{10, 10}, {40, 30}, {25, 20}, {10, 40}}, false},
      {"spike up and back along its edge", {{10, 40}, {30, 10}, {20, 25}, {40, 45}}, false},
      {"spike up and off its edge", {{10, 40}, {30, 10}, {20, 26}, {40, 45}}, true},
      {"zigzag ribbon",
       {{10, 10}, {20, 20}, {12, 30}, {22, 40}, {25, 40.5}, {15, 30}, {23, 20}, {13, 10.5}},
       true},
      {"ribbon folded onto itself",
       {{10, 10}, {20, 20}, {12, 30}, {22, 40}, {25, 40.5}, {10, 30}, {23, 20}, {13, 10.5}},
       false},
      {"loop inside from one top",
       {{32, 5}, {60, 40}, {32, 60}, {4, 40}, {32, 5}, {40, 30}, {32, 45}, {24, 30}},
       false},
      // More chains than a small table holds.
      {"two bottoms at one height and many teeth",
       with_teeth({{10, 10}, {20, 50}, {30, 20}, {40, 50}, {50, 10}, {30, 5}}, 38), true},
      {"two bottoms at one point and many teeth",
       with_teeth({{10, 10}, {30, 30}, {50, 10}, {60, 12}, {30, 30}, {20, 5}}, 18), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(never_meets_itself(c.outline), c.simple);
    EXPECT_EQ(simple(c.outline), c.simple);
  }
  const struct {
    const char* name;
    std::vector<geom::Point> path;
    double width;
    bool simple;
  } strokes[] = {
      {"stroke crossing itself", {{5, 5}, {50, 40}, {55, 10}, {10, 45}}, 3, false},
      {"stroke folding back over itself", {{5, 5}, {50, 40}, {8, 6.5}}, 2, false},
      {"stroke bending", {{5, 5}, {50, 40}, {60, 10}}, 2, true},
  };
  for (const auto& c : strokes) {
    SCOPED_TRACE(c.name);
    for (const Outline& o : stroke(c.path, c.width)) {
      EXPECT_EQ(never_meets_itself(o), c.simple);
      EXPECT_EQ(simple(o), c.simple);
    }
  }
}

// Outlines with many points in common and many edges through others' points: every one called
// simple never meets itself.
TEST(SimpleOutline, calls_no_outline_that_meets_itself_simple) {
  std::mt19937 rng(5);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int simple_count = 0;
  for (int t = 0; t < 3000; ++t) {
    SCOPED_TRACE(t);
    Outline o;
    const int n = pick(3, 12);
    if (t % 3 == 0) {
      // Points of a small grid.
      const int side = pick(2, 8);
      for (int i = 0; i < n; ++i) o.push_back({10.0 + pick(0, side), 10.0 + pick(0, side) * 0.5});
    } else {
      // Points on a circle, some nudged a float or two off an earlier one.
      for (int i = 0; i < n; ++i) {
        if (i > 1 && pick(0, 2) == 0) {
          const geom::Point& q = o[static_cast<std::size_t>(pick(0, i - 1))];
          o.push_back(
              {step(static_cast<float>(q.x), pick(-2, 2)), step(static_cast<float>(q.y), pick(-2, 2))});
          continue;
        }
        const double a = pick(0, 359) * std::numbers::pi / 180;
        const double r = t % 3 == 1 ? 20 : pick(5, 20);
        o.push_back({static_cast<float>(40 + r * std::cos(a)), static_cast<float>(40 + r * std::sin(a))});
      }
    }
    const bool got = simple(o);
    simple_count += got;
    if (got) {
      ASSERT_TRUE(never_meets_itself(o));
    }
  }
  EXPECT_GT(simple_count, 300);
}

// Pen strokes, wide and thin, long and short, some crossing themselves: called simple just when
// they never meet themselves.
TEST(SimpleOutline, calls_pen_strokes_simple_just_when_they_never_meet_themselves) {
  std::mt19937 rng(7);
  int simple_count = 0;
  int count = 0;
  for (int t = 0; t < 400; ++t) {
    SCOPED_TRACE(t);
    const double width = t % 4 == 0 ? 0.05 : std::uniform_real_distribution<double>(1, 12)(rng);
    const std::vector<geom::Point> path = pen_path(rng, 2 + t % 60, 2, 8);
    for (const Outline& o : stroke(path, width)) {
      const bool want = never_meets_itself(o);
      ASSERT_EQ(simple(o), want);
      simple_count += want;
      ++count;
    }
  }
  EXPECT_GT(simple_count, count / 2);
  EXPECT_LT(simple_count, count);
}

// Pairs and triples of convex outlines about random centres, each turning either way: apart, one
// inside another or crossing. Called simple only when they never meet and wind round every point
// at most once, all the same way, and nearly always then.
TEST(SimpleOutline, several_outlines_are_simple_just_when_apart_and_wound_once) {
  std::mt19937 rng(11);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  int want_count = 0;
  int got_count = 0;
  for (int t = 0; t < 2000; ++t) {
    SCOPED_TRACE(t);
    std::vector<Outline> outlines(t % 3 == 0 ? 3 : 2);
    for (Outline& o : outlines) {
      const geom::Point c{uniform(30, 70), uniform(30, 70)};
      const double r = uniform(3, 28);
      const int n = std::uniform_int_distribution<int>(3, 9)(rng);
      std::vector<double> angles;
      for (int i = 0; i < n; ++i) angles.push_back(uniform(0, 2 * std::numbers::pi));
      std::sort(angles.begin(), angles.end());
      if (rng() % 2 == 0) std::reverse(angles.begin(), angles.end());
      for (const double a : angles) {
        o.push_back({static_cast<float>(c.x + r * std::cos(a)), static_cast<float>(c.y + r * std::sin(a))});
      }
    }
    const bool want = apart_and_wound_once(outlines);
    const bool got = simple_together(outlines);
    if (got) {
      ASSERT_TRUE(want);
    }
    want_count += want;
    got_count += got;
  }
  EXPECT_GT(want_count, 300);
  EXPECT_GT(got_count, want_count * 95 / 100);
}

// Strokes of closed pen paths, an outline each side turning opposite ways, and pen strokes side by
// side as one shape: called simple just when their outlines never meet and wind round every point
// at most once.
TEST(SimpleOutline, strokes_of_several_outlines_are_simple_just_when_apart) {
  std::mt19937 rng(13);
  int simple_count = 0;
  int count = 0;
  for (int t = 0; t < 300; ++t) {
    SCOPED_TRACE(t);
    const double width = std::uniform_real_distribution<double>(1, 8)(rng);
    std::vector<Outline> outlines;
    if (t % 2 == 0) {
      outlines = stroke(pen_path(rng, 4 + t % 26, 2, 8), width, true);
    } else {
      for (int k = 0; k < 2; ++k) {
        for (const Outline& o : stroke(pen_path(rng, 2 + t % 30, 2, 8), width)) outlines.push_back(o);
      }
    }
    const bool want = apart_and_wound_once(outlines);
    ASSERT_EQ(simple_together(outlines), want);
    simple_count += want;
    ++count;
  }
  EXPECT_GT(simple_count, count / 4);
  EXPECT_LT(simple_count, count);
}

// Lines whose headings keep within a cone, in every style: pen lines, zigzags at the cone's edges
// with segments just long enough for their corners to be cut, and segments of any length. Every
// outline known simple as it was made never meets itself.
TEST(SimpleOutline, strokes_known_simple_as_made_never_meet_themselves) {
  std::mt19937 rng(17);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  int known = 0;
  int count = 0;
  for (int t = 0; t < 4000; ++t) {
    SCOPED_TRACE(t);
    const double width = std::exp(uniform(std::log(0.05), std::log(30.0)));
    const double cone = uniform(0.1, 1.5);
    const double base = uniform(0, 2 * std::numbers::pi);
    std::vector<geom::Point> path{{uniform(1900, 2100), uniform(1900, 2100)}};
    double heading = base;
    const int n = 2 + t % 40;
    for (int k = 1; k < n; ++k) {
      double len = 0;
      switch (t % 4) {
        case 0: heading += uniform(-0.45, 0.45), len = uniform(2, 8); break;
        case 1: heading = base + (k % 2 ? cone : -cone), len = width * std::tan(cone) * uniform(1, 1.05); break;
        case 2: heading = base + uniform(-cone, cone), len = std::exp(uniform(std::log(0.01), std::log(40.0))); break;
        default: heading += uniform(-1.5, 1.5), len = width * uniform(0.2, 5); break;
      }
      path.push_back({path.back().x + std::cos(heading) * len, path.back().y + std::sin(heading) * len});
    }
    geom::StrokeStyle style;
    style.width = width;
    style.join = static_cast<geom::Join>(t % 3);
    style.cap = static_cast<geom::Cap>(t / 3 % 3);
    for (const auto& [outline, simple] : stroked(path, style)) {
      ++count;
      if (!simple) continue;
      ++known;
      ASSERT_TRUE(never_meets_itself(outline));
    }
  }
  EXPECT_GT(known, count / 4);
}

TEST(SimpleOutline, strokes_turning_a_half_turn_or_too_sharply_are_not_known_simple) {
  const struct {
    const char* name;
    std::vector<geom::Point> path;
    double width;
    bool known;
  } cases[] = {
      {"one segment", {{10, 10}, {50, 30}}, 4, true},
      {"bending gently", {{10, 10}, {50, 30}, {90, 30}, {130, 60}}, 4, true},
      {"heading back a little past a quarter-turn each way", {{10, 10}, {50, 10}, {52, 60}, {10, 62}}, 2, false},
      {"a corner too sharp for its short segments", {{10, 10}, {50, 10}, {48, 13}}, 4, false},
      {"a loop", {{10, 10}, {50, 10}, {50, 40}, {30, 40}, {30, 5}}, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    geom::StrokeStyle style;
    style.width = c.width;
    const auto outlines = stroked(c.path, style);
    ASSERT_EQ(outlines.size(), 1u);
    EXPECT_EQ(outlines[0].second, c.known);
  }
}
}  // namespace
}  // namespace platform::vector::raster

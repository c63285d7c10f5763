// The scan converter's rows of outlines that cross, touch and overlap themselves against their exact
// coverage, worked out apart from it in doubles: every row is cut at each vertex and at each
// crossing of two edges, and between those heights the edges, straight and apart, are sorted and
// the fill rule taken of the winding between each two.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "platform/vector/geom/stroke.hpp"
#include "raster/boundary.hpp"
#include "raster/chains.hpp"
#include "raster/scan.hpp"

namespace platform::vector::raster {
namespace {
constexpr int kSide = 64;

struct Edge {
  geom::Point a;  // a.y < b.y
  geom::Point b;
  int dir;  // +1 where the outline runs down it
  double x_at(double y) const { return a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y); }
};

// The area of column [c, c + 1] left of the edge between heights y0 and y1 (x0 and x1 there).
double left_of(double c, double x0, double x1, double y0, double y1) {
  // The integral of min(max(u − c, 0), 1) over u.
  auto g = [c](double u) { return u <= c ? 0.0 : u >= c + 1 ? u - c - 0.5 : 0.5 * (u - c) * (u - c); };
  if (std::abs(x1 - x0) < 1e-9) return (y1 - y0) * std::clamp(0.5 * (x0 + x1) - c, 0.0, 1.0);
  return (y1 - y0) * (g(x1) - g(x0)) / (x1 - x0);
}

// Row y's exact coverage, one value a pixel.
std::vector<double> exact_row(const std::vector<Edge>& all, bool even_odd, int y) {
  const double top = y;
  const double bot = y + 1.0;
  std::vector<Edge> edges;
  std::vector<double> cuts{top, bot};
  for (const Edge& e : all) {
    if (e.b.y <= top || e.a.y >= bot) continue;
    edges.push_back(e);
    for (const double v : {e.a.y, e.b.y}) {
      if (v > top && v < bot) cuts.push_back(v);
    }
  }
  for (std::size_t i = 0; i < edges.size(); ++i) {
    for (std::size_t j = i + 1; j < edges.size(); ++j) {
      const double y0 = std::max({top, edges[i].a.y, edges[j].a.y});
      const double y1 = std::min({bot, edges[i].b.y, edges[j].b.y});
      if (!(y1 > y0)) continue;
      const double d0 = edges[i].x_at(y0) - edges[j].x_at(y0);
      const double d1 = edges[i].x_at(y1) - edges[j].x_at(y1);
      if ((d0 < 0) != (d1 < 0) && d0 != d1) cuts.push_back(y0 + (y1 - y0) * d0 / (d0 - d1));
    }
  }
  std::sort(cuts.begin(), cuts.end());
  std::vector<double> cov(kSide, 0.0);
  struct Piece {
    double x0, x1, mid;
    int dir;
  };
  std::vector<Piece> pieces;
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    const double y0 = cuts[k];
    const double y1 = cuts[k + 1];
    if (!(y1 > y0)) continue;
    pieces.clear();
    for (const Edge& e : edges) {
      if (e.a.y <= y0 && e.b.y >= y1) pieces.push_back({e.x_at(y0), e.x_at(y1), e.x_at(0.5 * (y0 + y1)), e.dir});
    }
    std::sort(pieces.begin(), pieces.end(), [](const Piece& l, const Piece& r) { return l.mid < r.mid; });
    int w = 0;
    for (const Piece& p : pieces) {
      const bool was = even_odd ? (w & 1) != 0 : w != 0;
      w += p.dir;
      const bool is = even_odd ? (w & 1) != 0 : w != 0;
      if (was == is) continue;
      // The inside runs from the edges where it starts to those where it ends.
      const double sign = is ? -1 : 1;
      for (int c = 0; c < kSide; ++c)
        cov[static_cast<std::size_t>(c)] += sign * left_of(c, p.x0, p.x1, y0, y1);
    }
  }
  return cov;
}

std::vector<Edge> edges_of(const geom::Polygons& polys) {
  std::vector<Edge> out;
  for (std::size_t i = 0; i < polys.size(); ++i) {
    const auto pts = polys[i];
    for (std::size_t k = 0; k < pts.size(); ++k) {
      const geom::Point p = pts[k];
      const geom::Point q = pts[(k + 1) % pts.size()];
      if (p.y < q.y) out.push_back({p, q, 1});
      else if (q.y < p.y) out.push_back({q, p, -1});
    }
  }
  return out;
}

geom::Polygons polygons(const std::vector<std::vector<geom::Point>>& each) {
  geom::Polygons out;
  for (const auto& pts : each) {
    out.points.insert(out.points.end(), pts.begin(), pts.end());
    out.ends.push_back(static_cast<std::uint32_t>(out.points.size()));
  }
  return out;
}

geom::Polygons stroked(const std::vector<geom::Point>& line, double width) {
  geom::StrokeStyle st;
  st.width = width;
  geom::Polygons out;
  geom::stroke_polygons(std::vector{geom::Polyline{line, false}}, st, kRasterTolerance, std::nullopt, out);
  return out;
}

// A pen's path whose heading turns by up to `turn` each step: with a large one, a random walk.
std::vector<geom::Point> walk(std::mt19937& rng, int points, double step, double turn, double spread = 1) {
  std::uniform_real_distribution<double> unit(0, 1);
  const double x = kSide / 2 + spread * (unit(rng) - 0.5) * 30;
  std::vector<geom::Point> pts{{x, kSide / 2 + spread * (unit(rng) - 0.5) * 30}};
  double heading = 2 * std::numbers::pi * unit(rng);
  for (int k = 1; k < points; ++k) {
    heading += turn * (2 * unit(rng) - 1);
    const double s = step * (0.5 + unit(rng));
    pts.push_back({pts.back().x + s * std::cos(heading), pts.back().y + s * std::sin(heading)});
  }
  return pts;
}

// Spokes through one point: thin triangles from (cx, cy), each overlapping the next.
geom::Polygons fan(double cx, double cy, int spokes) {
  std::vector<std::vector<geom::Point>> each;
  for (int k = 0; k < spokes; ++k) {
    const double a = k * 2 * std::numbers::pi / spokes;
    each.push_back({{cx, cy}, {cx + 40 * std::cos(a), cy + 40 * std::sin(a)},
                    {cx + 40 * std::cos(a + 0.3), cy + 40 * std::sin(a + 0.3)}});
  }
  return polygons(each);
}

// A star polygon {n/k}: every edge crosses many others, all its corners on one circle.
std::vector<geom::Point> star(double cx, double cy, double r, int n, int k) {
  std::vector<geom::Point> pts;
  for (int i = 0; i < n; ++i) {
    const double t = 0.1 + i * k * 2 * std::numbers::pi / n;
    pts.push_back({cx + r * std::cos(t), cy + r * std::sin(t)});
  }
  return pts;
}

struct Case {
  std::string name;
  geom::Polygons polys;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  std::mt19937 rng(5);
  for (int k = 0; k < 12; ++k) {
    std::uniform_real_distribution<double> width(2, 8);
    const double pi = std::numbers::pi;
    out.push_back({"random walk " + std::to_string(k), stroked(walk(rng, 20 + 6 * k, 4, pi), width(rng))});
    out.push_back({"scribble " + std::to_string(k), stroked(walk(rng, 30 + 8 * k, 3, 0.9), width(rng))});
  }
  out.push_back({"thin random walk", stroked(walk(rng, 80, 3, std::numbers::pi), 0.6)});
  out.push_back({"fan through a pixel's middle", fan(32.5, 32.5, 24)});
  out.push_back({"fan through a pixel's corner", fan(32, 32, 17)});
  out.push_back({"star {15/7} round a pixel", polygons({star(32.5, 32.5, 30, 15, 7)})});
  out.push_back({"star {31/15} of tiny cells", polygons({star(31.7, 32.2, 4, 31, 15)})});
  // Many lines crossing at one point and another few pixels away.
  {
    std::vector<geom::Point> pts;
    for (int i = 0; i < 9; ++i) {
      const double a = i * std::numbers::pi / 9;
      pts.push_back({30.25 + 28 * std::cos(a), 30.25 + 28 * std::sin(a)});
      pts.push_back({30.25 - 28 * std::cos(a), 30.25 - 28 * std::sin(a)});
      pts.push_back({33.75 - 28 * std::cos(a + 0.1), 30.25 - 28 * std::sin(a + 0.1)});
    }
    out.push_back({"bundles of lines through two points", polygons({pts})});
  }
  out.push_back({"overlapping rectangles with shared edges",
                 polygons({{{4, 4}, {40, 4}, {40, 30}, {4, 30}},
                           {{20, 4}, {60, 4}, {60, 30}, {20, 30}},
                           {{20.5, 30}, {40, 30}, {40, 60.5}, {20.5, 60.5}},
                           {{10.25, 12.5}, {10.25, 50}, {50.75, 50}, {50.75, 12.5}}})});
  out.push_back({"horizontal and vertical lines drawn back over themselves",
                 stroked({{6, 10.5}, {58, 10.5}, {12, 10.5}, {12, 58}, {12, 20}, {50, 20}, {50, 50.25}, {20, 50.25},
                          {50, 50.25}},
                         3)});
  out.push_back({"a hairline back and forth across a row",
                 polygons({{{3, 20.5}, {61, 20.5}, {61, 20.75}, {5, 20.75}, {5, 20.6}, {59, 20.6}}})});
  out.push_back({"zero-area spikes and loops",
                 polygons({{{10, 10}, {50, 10}, {50, 50}, {30, 30}, {40, 20}, {30, 30}, {10, 50}, {10, 30}, {2, 30},
                            {10, 30}}})});
  out.push_back({"a polygon retracing itself", polygons({{{8, 8}, {56, 20}, {30, 56}, {8, 8}, {56, 20}, {30, 56}}})});
  out.push_back({"huge bow tie clipped",
                 polygons({{{-1e6, -3e5}, {1e6, 4e5}, {1e6, -3.7e5}, {-1e6, 3.1e5}}})});
  out.push_back({"huge star clipped", polygons({star(20, 40, 5e5, 7, 3)})});
  out.push_back({"random walk reaching far off every side",
                 stroked(walk(rng, 60, 25, std::numbers::pi, 3), 7)});
  return out;
}

// Every row of the shape against the exact coverage of `edges`.
void expect_exact_rows(const ChainStore& store, const ShapeRef& shape, const std::vector<Edge>& edges, bool even_odd) {
  ScanConverter scan;
  scan.reset(kSide);
  scan.begin(store, shape);
  RowCoverage rc;
  for (int y = 0; y < kSide; ++y) {
    const std::vector<double> want = exact_row(edges, even_odd, y);
    std::vector<float> got(kSide, 0.0f);
    if (y >= shape.box.y0 && y < shape.box.y1) {
      scan.row(y, 0, kSide, rc);
      for (const raster::Run& r : rc.runs) {
        for (int x = r.x0; x < r.x1; ++x) {
          const auto i = static_cast<std::size_t>(x);
          got[i] = r.varying ? rc.cov[i] : r.cover;
        }
      }
    }
    for (std::size_t x = 0; x < got.size(); ++x) {
      ASSERT_NEAR(got[x], want[x], 2e-4) << "row " << y << " x " << x;
    }
  }
}

TEST(ScanExact, rows_of_crossing_outlines_match_their_exact_coverage) {
  int crossing = 0;
  for (const Case& c : cases()) {
    for (const bool even_odd : {false, true}) {
      SCOPED_TRACE(c.name + (even_odd ? ", even-odd" : ", non-zero"));
      ChainStore store;
      ChainBuilder builder(store, kSide, kSide);
      builder.add_polygons(c.polys, {});
      const ShapeRef shape = builder.finish(even_odd);
      crossing += !shape.simple;
      expect_exact_rows(store, shape, edges_of(c.polys), even_odd);
    }
  }
  EXPECT_GT(crossing, 50);
}

struct LinesCase {
  std::string name;
  std::vector<geom::Polyline> lines;
  double width;
};

std::vector<LinesCase> lines_cases() {
  std::vector<LinesCase> out;
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> width(2, 8);
  const double pi = std::numbers::pi;
  for (int k = 0; k < 16; ++k) {
    out.push_back({"random walk " + std::to_string(k), {{walk(rng, 16 + 4 * k, 3, pi, 0.6), false}}, width(rng)});
    out.push_back({"scribble " + std::to_string(k), {{walk(rng, 20 + 3 * k, 1.5, 0.9, 0.6), false}}, width(rng)});
  }
  // Outlines over one another: the top of each may lie inside another.
  for (int k = 0; k < 6; ++k) {
    std::vector<geom::Polyline> lines;
    for (int i = 0; i < 3; ++i) lines.push_back({walk(rng, 20, 3, pi, 0.6), i == 1});
    out.push_back({"three walks, one closed " + std::to_string(k), lines, width(rng)});
  }
  out.push_back({"thin random walk", {{walk(rng, 60, 2, pi, 0.6), false}}, 0.6});
  out.push_back({"a closed loop round a hole", {{{{12, 12}, {52, 14}, {50, 50}, {14, 48}}, true}}, 6});
  // Spread thin over its box, so checked before it is cut.
  out.push_back({"a wide line crossing itself once", {{{{10, 50}, {54, 10}, {54, 40}, {10, 10}}, false}}, 3});
  // Edges along one another and through one another's ends, which floats cannot cut cleanly.
  out.push_back({"lines drawn back over themselves",
                 {{{{6, 10.5}, {58, 10.5}, {12, 10.5}, {12, 58}, {12, 20}, {50, 20}, {50, 50.25}, {20, 50.25}, {50, 50.25}},
                   false}},
                 3});
  out.push_back({"two strokes along one line", {{{{8, 30}, {40, 30}}, false}, {{{20, 30}, {56, 30}, {30, 8}}, false}}, 4});
  out.push_back({"a line turning straight back", {{{{10, 10}, {50, 40}, {20, 17.5}, {30, 50}}, false}}, 5});
  return out;
}

// The outlines each run the other way round, which turns every winding about.
geom::WalkOutlines reversed(const geom::WalkOutlines& walks) {
  geom::WalkOutlines out;
  for (const geom::WalkOutlines::Outline& o : walks.outlines) {
    std::vector<geom::PointF> pts(walks.points.begin() + o.begin, walks.points.begin() + o.begin + o.size);
    std::ranges::reverse(pts);
    geom::WalkOutlines::Outline r = o;
    r.begin = static_cast<std::uint32_t>(out.points.size());
    r.top = static_cast<std::uint32_t>(
        std::ranges::min_element(pts, [](geom::PointF a, geom::PointF b) { return a.y < b.y; }) - pts.begin());
    out.points.insert(out.points.end(), pts.begin(), pts.end());
    out.points.insert(out.points.end(), pts.begin(), pts.begin() + r.top + 1);
    out.outlines.push_back(r);
  }
  return out;
}

// Strokes cut to their boundary before the scan against the exact coverage of their outlines,
// however they overlap themselves and one another, run either way round.
TEST(ScanExact, walks_cut_to_their_boundary_match_their_exact_coverage) {
  int cut = 0;
  int cases = 0;
  for (const LinesCase& c : lines_cases()) {
    geom::StrokeStyle st;
    st.width = c.width;
    geom::Polygons polys;
    geom::stroke_polygons(c.lines, st, kRasterTolerance, std::nullopt, polys);
    geom::WalkOutlines walks;
    geom::stroke_walks(c.lines, st, kRasterTolerance, std::nullopt, walks);
    for (const bool turned : {false, true}) {
      for (const bool even_odd : {false, true}) {
        SCOPED_TRACE(c.name + (turned ? ", turned round" : "") + (even_odd ? ", even-odd" : ", non-zero"));
        ChainStore store;
        ChainBuilder builder(store, kSide, kSide);
        if (!builder.add_walk_boundary(turned ? reversed(walks) : walks, even_odd)) continue;
        ++cases;
        const ShapeRef shape = builder.finish(even_odd);
        cut += shape.simple;
        expect_exact_rows(store, shape, edges_of(polys), even_odd);
      }
    }
  }
  EXPECT_GT(cases, 140);
  EXPECT_GT(cut, 130);
}

TEST(ScanExact, boundaries_cut_with_avx2_are_those_cut_without) {
  Boundary plain(false);
  Boundary vector;
  for (const LinesCase& c : lines_cases()) {
    SCOPED_TRACE(c.name);
    geom::StrokeStyle st;
    st.width = c.width;
    geom::WalkOutlines walks;
    geom::stroke_walks(c.lines, st, kRasterTolerance, std::nullopt, walks);
    for (const bool even_odd : {false, true}) {
      ASSERT_EQ(plain.cut(walks, even_odd), vector.cut(walks, even_odd));
      EXPECT_TRUE(std::ranges::equal(plain.points(), vector.points()));
      EXPECT_TRUE(std::ranges::equal(plain.ends(), vector.ends()));
    }
  }
}
}  // namespace
}  // namespace platform::vector::raster

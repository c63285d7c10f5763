// The scan converter's rows do not depend on the row a shape is started from: rows that reuse the
// order of the rows above them match rows worked out afresh, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "platform/vector/geom/shapes.hpp"
#include "platform/vector/geom/stroke.hpp"
#include "raster/chains.hpp"
#include "raster/scan.hpp"

namespace platform::vector::raster {
namespace {
constexpr int kSide = 64;

geom::BezPath polygon(const std::vector<geom::Point>& pts) {
  geom::BezPath p;
  p.move_to(pts[0]);
  for (std::size_t i = 1; i < pts.size(); ++i) p.line_to(pts[i]);
  p.close_path();
  return p;
}

geom::BezPath star() {
  std::vector<geom::Point> pts;
  for (int k = 0; k < 5; ++k) {
    const double t = -std::numbers::pi / 2 + k * 4 * std::numbers::pi / 5;
    pts.push_back({32 + 28 * std::cos(t), 34 + 28 * std::sin(t)});
  }
  return polygon(pts);
}

geom::BezPath stroked(const std::vector<geom::Point>& pts, double width) {
  geom::BezPath line;
  line.move_to(pts[0]);
  for (std::size_t i = 1; i < pts.size(); ++i) line.line_to(pts[i]);
  geom::StrokeStyle st;
  st.width = width;
  return geom::stroke_outline(line, st, 0.1);
}

// Row y's coverage over the whole target, one value a pixel.
std::vector<float> dense(const RowCoverage& rc) {
  std::vector<float> v(kSide, 0.0f);
  for (const Run& r : rc.runs) {
    for (int x = r.x0; x < r.x1; ++x) v[static_cast<std::size_t>(x)] = r.varying ? rc.cov[static_cast<std::size_t>(x)] : r.cover;
  }
  return v;
}

// Rows y0 to y1 of `shape`, its scan begun at y0 and told where it stops.
std::vector<std::vector<float>> rows(ScanConverter& scan, const ChainStore& store, const ShapeRef& shape, int y0,
                                     int y1) {
  RowCoverage rc;
  std::vector<std::vector<float>> out;
  scan.begin(store, shape, y1);
  for (int y = y0; y < y1; ++y) {
    scan.row(y, 0, kSide, rc);
    out.push_back(dense(rc));
  }
  return out;
}

struct Case {
  const char* name;
  geom::BezPath path;
  bool even_odd = false;
};

TEST(ScanConverter, rows_match_whatever_row_the_shape_starts_from) {
  std::vector<geom::Point> wiggle;  // a pen line turning back and forth, crossing itself
  for (int k = 0; k <= 60; ++k) {
    const double t = k * 2 * std::numbers::pi / 60;
    wiggle.push_back({32 + 26 * std::sin(t), 32 + 20 * std::sin(2 * t) + 6 * std::cos(3 * t)});
  }
  geom::BezPath fan;  // many edges through one cell
  for (int k = 0; k < 24; ++k) {
    const double a = k * std::numbers::pi / 24;
    fan.move_to({20.5, 20.5});
    fan.line_to({20.5 + 30 * std::cos(a), 20.5 + 30 * std::sin(a)});
    fan.line_to({20.5 + 30 * std::cos(a + 0.05), 20.5 + 30 * std::sin(a + 0.05)});
    fan.close_path();
  }
  std::vector<geom::Point> walk{{30, 34}};  // steps each way at random, crossing itself everywhere
  std::mt19937 rng(11);
  for (int k = 0; k < 40; ++k) {
    const double a = std::uniform_real_distribution<double>(0, 2 * std::numbers::pi)(rng);
    const geom::Point p = walk.back();
    walk.push_back({std::clamp(p.x + 5 * std::cos(a), 4.0, 60.0), std::clamp(p.y + 5 * std::sin(a), 4.0, 60.0)});
  }
  geom::BezPath abutting = geom::rect_to_path({4.25, 3.5, 30, 60.75});  // shared and nearly shared edges
  abutting.extend(geom::rect_to_path({30, 3.5, 50.5, 60.75}));
  abutting.extend(geom::rect_to_path({50.5005, 10, 60, 50}));
  const Case cases[] = {
      {"star non-zero", star()},
      {"star even-odd", star(), true},
      {"upright and level edges", geom::rect_to_path({3.3, 2.7, 40.6, 51.2})},
      {"abutting rectangles", abutting},
      {"sliver", polygon({{10, 1}, {10.05, 1}, {50.03, 63}, {50, 63}})},
      {"shallow edges", polygon({{1, 30}, {63, 30.4}, {62, 31.2}, {2, 30.9}})},
      {"crossing slivers", polygon({{5, 2}, {5.1, 2}, {60, 62}, {59.9, 62}, {60, 2}, {60.1, 2}, {5.1, 62}, {5, 62}})},
      {"fan", fan},
      {"self-crossing stroke", stroked(wiggle, 3)},
      {"random walk non-zero", stroked(walk, 5)},
      {"random walk even-odd", stroked(walk, 5), true},
      {"thin stroke", stroked({{3, 5}, {20, 40}, {24, 41}, {60, 8}, {61, 60}}, 1)},
      {"circle", geom::Circle{{31.7, 32.2}, 25.3}.to_path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChainStore store;
    ChainBuilder builder(store, kSide, kSide);
    builder.add_path(c.path, {});
    const ShapeRef shape = builder.finish(c.even_odd);
    ASSERT_FALSE(shape.box.empty());
    ScanConverter scan;
    scan.reset(kSide);
    RowCoverage rc;
    const std::vector<std::vector<float>> whole = rows(scan, store, shape, shape.box.y0, shape.box.y1);
    for (int from = shape.box.y0 + 1; from < shape.box.y1; ++from) {
      scan.begin(store, shape);
      for (int y = from; y < shape.box.y1; ++y) {
        scan.row(y, 0, kSide, rc);
        ASSERT_EQ(dense(rc), whole[static_cast<std::size_t>(y - shape.box.y0)]) << "row " << y << " from " << from;
      }
    }
  }
}
}  // namespace
}  // namespace platform::vector::raster

namespace platform::vector::raster {
namespace {
ShapeRef shape_of(ChainStore& store, const geom::BezPath& path) {
  ChainBuilder builder(store, kSide, kSide);
  builder.add_path(path, {});
  return builder.finish(false);
}

// Closed outlines, one path.
geom::BezPath outlines(const std::vector<std::vector<geom::Point>>& each) {
  geom::BezPath p;
  for (const std::vector<geom::Point>& pts : each) p.extend(polygon(pts));
  return p;
}

// A square with a square inside it, turning the same way as the outer one or the other way.
geom::BezPath square_with_hole(bool same_way) {
  std::vector<geom::Point> inner{{20, 20}, {44, 20.5}, {43.5, 44}, {20.5, 43.5}};
  if (!same_way) std::reverse(inner.begin(), inner.end());
  return outlines({{{6, 5}, {58, 6}, {57, 58}, {5, 57}}, inner});
}

// The stroke of a circle: a loop each side of it, turning opposite ways; moved `dx` to the side.
geom::BezPath stroked_ring(double dx = 0) {
  geom::StrokeStyle st;
  st.width = 5;
  return geom::stroke_outline(geom::Circle{{32.3 + dx, 31.6}, 22.4}.to_path(), st, 0.1);
}

// A pen line down the whole target, bending gently, so its outline meets itself nowhere; moved
// `dx` to the side.
std::vector<geom::Point> pen_line(double dx = 0) {
  std::vector<geom::Point> pts;
  for (int k = 0; k <= 20; ++k) pts.push_back({dx + 8 + 40 * std::sin(k * 0.15) + k * 0.3, 2 + k * 3.0});
  return pts;
}

TEST(ScanConverter, only_outlines_that_never_meet_themselves_are_simple) {
  const struct {
    const char* name;
    geom::BezPath path;
    bool simple;
  } cases[] = {
      {"triangle", polygon({{5, 3}, {60, 20}, {20, 58}}), true},
      {"circle", geom::Circle{{31.7, 32.2}, 25.3}.to_path(), true},
      {"pen line", stroked(pen_line(), 3), true},
      {"hanging off the top and bottom", polygon({{20, -30}, {60, 20}, {30, 90}, {4, 30}}), true},
      {"star", star(), false},
      {"pen line crossing itself", stroked({{5, 5}, {50, 40}, {55, 10}, {10, 45}}, 3), false},
      {"crossing at a corner", polygon({{32, 32}, {50, 10}, {14, 12}, {32, 32}, {50, 54}, {14, 52}}), false},
      {"touching at a corner", polygon({{32, 32}, {50, 10}, {14, 12}, {32, 32}, {14, 52}, {50, 54}}), false},
      // Turns down at one point and later up from it: a bottom and a top at one point.
      {"turning back at a point it turned at before",
       polygon({{30, 4}, {32, 30}, {50, 10}, {52, 62}, {14, 50}, {32, 30}, {28, 58}, {8, 20}}), false},
      {"corner on an edge", polygon({{10, 10}, {10, 50}, {50, 51}, {10, 30}, {50, 9}}), false},
      // Winds twice round the inner loop, which meets the outer one only at their common top.
      {"loop inside from one top",
       polygon({{32, 5}, {60, 40}, {32, 60}, {4, 40}, {32, 5}, {40, 30}, {32, 45}, {24, 30}}), false},
      {"two outlines apart", outlines({{{5, 3}, {30, 10}, {10, 30}}, {{40, 33}, {60, 40}, {45, 60}}}), true},
      {"a square with a hole turning the other way", square_with_hole(false), true},
      {"a ring", stroked_ring(), true},
      {"two outlines apart turning opposite ways",
       outlines({{{5, 3}, {30, 10}, {10, 30}}, {{40, 33}, {45, 60}, {60, 40}}}), false},
      {"a square inside another turning the same way", square_with_hole(true), false},
      {"two outlines touching at a corner", outlines({{{5, 3}, {30, 10}, {10, 30}}, {{30, 10}, {60, 40}, {45, 60}}}),
       false},
      {"two outlines from one top", outlines({{{30, 3}, {40, 30}, {20, 30}}, {{30, 3}, {60, 40}, {45, 60}}}), false},
      {"two outlines crossing", outlines({{{5, 3}, {40, 20}, {10, 30}}, {{30, 10}, {60, 40}, {45, 60}}}), false},
      {"a corner of one outline on an edge of another",
       outlines({{{5, 3}, {40, 20}, {10, 30}}, {{25, 11.5}, {60, 4}, {45, 30}}}), false},
      {"ring pressed onto the left side", stroked_ring(-20), true},
      {"two outlines apart pressed onto the left side",
       outlines({{{-5, 3}, {30, 10}, {10, 30}}, {{-10, 33}, {60, 40}, {45, 60}}}), true},
      {"a square inside another turning the same way pressed onto the left side", [] {
         geom::BezPath p = square_with_hole(true);
         p.translate({-20, 0});
         return p;
       }(),
       false},
      {"pressed onto the left side", polygon({{-5, 3}, {60, 20}, {20, 58}}), true},
      {"pen line pressed onto both sides", stroked(pen_line(-14), 3), true},
      {"star pressed onto the left side", [] {
         geom::BezPath p = star();
         p.translate({-12, 0});
         return p;
       }(),
       false},
      {"pen line crossing itself pressed onto the right side", stroked({{5, 5}, {70, 40}, {55, 10}, {10, 45}}, 3), false},
      {"far beside the target", polygon({{-100, 3}, {60, 20}, {20, 58}}), false},
  };
  for (const auto& c : cases) {
    ChainStore store;
    EXPECT_EQ(shape_of(store, c.path).simple, c.simple) << c.name;
  }
}

struct Outline {
  const char* name;
  geom::BezPath path;
};

// Outlines that never meet themselves, inside the target and pressed onto its sides.
std::vector<Outline> simple_outlines() {
  return {
      {"triangle", polygon({{5, 3}, {60, 20}, {20, 58}})},
      {"circle", geom::Circle{{31.7, 32.2}, 25.3}.to_path()},
      {"pen line", stroked(pen_line(), 3)},
      {"thin pen line", stroked(pen_line(), 0.7)},
      {"shallow edges", polygon({{1, 30}, {63, 30.4}, {62, 31.2}, {2, 30.9}})},
      {"hanging off the top and bottom", polygon({{20, -30}, {60, 20}, {30, 90}, {4, 30}})},
      {"pressed onto the left side", polygon({{-5, 3}, {60, 20}, {20, 58}})},
      {"pen line pressed onto both sides", stroked(pen_line(-14), 3)},
      {"pen line pressed onto the right side", stroked(pen_line(20), 3)},
      {"upright edges on and between pixel sides", polygon({{3, 2.5}, {40.5, 4}, {40.5, 51}, {3, 49.5}})},
      // Off upright by a step of x a float can hold, far less than a pixel over the whole target.
      {"nearly upright edges", polygon({{30.5, 3}, {45, 4}, {45, 60}, {30.500002, 59}})},
      {"edges about eight pixels across a row", polygon({{2, 6}, {58, 13}, {62, 40}, {6, 33.5}})},
      {"sliver", polygon({{10, 1}, {10.05, 1.1}, {50.03, 63}, {50, 62.9}})},
      {"two outlines apart", outlines({{{5, 3}, {30, 10}, {10, 30}}, {{40, 33}, {60, 40}, {45, 60}}})},
      {"two outlines a pixel apart", outlines({{{5, 3}, {40, 3.5}, {5.5, 38}}, {{42, 3}, {42.5, 42}, {3.5, 41.5}}})},
      {"a square with a hole", square_with_hole(false)},
      {"a ring", stroked_ring()},
      {"ring pressed onto the left side", stroked_ring(-20)},
  };
}

// Rows of the simple shape `simple` match the exact order's to rounding, and match each other bit
// for bit however the rows are cut into bands.
void expect_covers_as_the_exact_order_does(const ChainStore& store, const ShapeRef& simple) {
  ASSERT_TRUE(simple.simple);
  ShapeRef exact = simple;
  exact.simple = false;
  ScanConverter scan;
  scan.reset(kSide);
  const std::vector<std::vector<float>> want = rows(scan, store, exact, simple.box.y0, simple.box.y1);
  std::vector<std::vector<float>> first;
  for (const int band : {64, 25, 7, 1}) {
    std::vector<std::vector<float>> got;
    for (int y0 = simple.box.y0; y0 < simple.box.y1; y0 += band) {
      const std::vector<std::vector<float>> block = rows(scan, store, simple, y0, std::min(y0 + band, simple.box.y1));
      got.insert(got.end(), block.begin(), block.end());
    }
    for (std::size_t r = 0; r < want.size(); ++r) {
      for (std::size_t x = 0; x < std::size_t{kSide}; ++x)
        ASSERT_NEAR(got[r][x], want[r][x], 1e-5f) << "row " << r << " x " << x;
    }
    if (first.empty()) first = got;
    else ASSERT_EQ(got, first) << band << " rows a band";
  }
}

// Simple outlines walk their chains once for a block of rows.
TEST(ScanConverter, simple_outlines_cover_as_the_exact_order_does_in_any_bands) {
  for (const Outline& c : simple_outlines()) {
    SCOPED_TRACE(c.name);
    ChainStore store;
    expect_covers_as_the_exact_order_does(store, shape_of(store, c.path));
  }
}

// Pen lines known simple as their outlines are made, whole and pressed onto the target's sides,
// are simple shapes unchecked.
TEST(ScanConverter, strokes_known_simple_cover_as_the_exact_order_does) {
  for (const double dx : {0.0, -14.0, 20.0}) {
    SCOPED_TRACE(dx);
    geom::Polygons polys;
    geom::StrokeStyle st;
    st.width = 3;
    geom::stroke_polygons(std::vector{geom::Polyline{pen_line(dx), false}}, st, 0.1, std::nullopt, polys);
    ASSERT_EQ(polys.simple, std::vector<bool>{true});
    ChainStore store;
    ChainBuilder builder(store, kSide, kSide);
    builder.add_polygons(polys, {});
    expect_covers_as_the_exact_order_does(store, builder.finish(false));
  }
}

// The running sums of rows of cells, one row a vector, clearing the cells as a reader does.
std::vector<std::vector<float>> sums_of(ScanConverter& scan, const ChainStore& store, const ShapeRef& shape) {
  std::vector<std::vector<float>> out;
  scan.begin(store, shape);
  for (int y = shape.box.y0; y < shape.box.y1;) {
    for (const span::CellRow& cells : scan.cell_rows(y, shape.box.y1 - y)) {
      std::vector<float>& sums = out.emplace_back(kSide + 2, 0.0f);
      float sum = 0;
      for (std::size_t x = 0; x < sums.size(); ++x) {
        sum += cells.area[x];
        cells.area[x] = 0;
        sums[x] = sum;
      }
      ++y;
    }
  }
  return out;
}

// The walk of simple shapes eight cells at a time gives every row the sums a cell at a time does,
// bit for bit, on the outlines above and on pen lines of every heading.
TEST(ScanConverter, simple_outlines_sum_alike_eight_cells_at_a_time) {
  std::vector<Outline> outlines = simple_outlines();
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int k = 0; k < 40; ++k) {
    std::vector<geom::Point> pts{{4 + 56 * unit(rng), 4 + 56 * unit(rng)}};
    double heading = 2 * std::numbers::pi * unit(rng);
    for (int i = 0; i < 12; ++i) {
      heading += unit(rng) - 0.5;
      const double step = 2 + 6 * unit(rng);
      pts.push_back({pts.back().x + step * std::cos(heading), pts.back().y + step * std::sin(heading)});
    }
    outlines.push_back({"random pen line", stroked(pts, 1 + 3 * unit(rng))});
  }
  int compared = 0;
  for (const Outline& c : outlines) {
    SCOPED_TRACE(c.name);
    ChainStore store;
    const ShapeRef shape = shape_of(store, c.path);
    if (!shape.simple) continue;
    ScanConverter one;
    one.reset(kSide, false);
    ScanConverter eight;
    eight.reset(kSide);
    ASSERT_EQ(sums_of(eight, store, shape), sums_of(one, store, shape));
    ++compared;
  }
  EXPECT_GT(compared, 30);
}

// A simple outline's rows read as cells, one at a time or as many as come together: their running
// sums are the rows' coverage, in any bands; no cell outside the row's ranges holds area, and
// reading a row clears its cells for the next. So eight cells at a time and one at a time.
TEST(ScanConverter, cells_of_simple_outlines_sum_to_their_rows) {
  for (const Outline& c : simple_outlines()) {
    for (const bool eight : {true, false}) {
      SCOPED_TRACE(::testing::Message()
                   << c.name << (eight ? ", eight cells at a time" : ", a cell at a time"));
      ChainStore store;
      const ShapeRef shape = shape_of(store, c.path);
      ASSERT_TRUE(shape.simple);
      ScanConverter scan;
      scan.reset(kSide, eight);
      const std::vector<std::vector<float>> want = rows(scan, store, shape, shape.box.y0, shape.box.y1);
      for (const int band : {64, 25, 7, 1}) {
        for (const int ask : {1, 64}) {
          for (int y0 = shape.box.y0; y0 < shape.box.y1; y0 += band) {
            const int y1 = std::min(y0 + band, shape.box.y1);
            scan.begin(store, shape, y1);
            for (int y = y0; y < y1;) {
              const std::span<const span::CellRow> got = scan.cell_rows(y, std::min(ask, y1 - y));
              ASSERT_FALSE(got.empty());
              ASSERT_LE(static_cast<int>(got.size()), std::min(ask, y1 - y));
              for (const span::CellRow& cells : got) {
                std::vector<bool> in_range(kSide + 2, false);
                for (int i = 0; i < cells.count; ++i) {
                  const span::CellRange& t = cells.ranges[i];
                  if (i > 0) {
                    ASSERT_LE(cells.ranges[i - 1].lo, t.lo);
                  }
                  ASSERT_GE(t.lo, 0);
                  ASSERT_LT(t.hi, kSide + 2);
                  for (int x = t.lo; x <= t.hi; ++x) in_range[static_cast<std::size_t>(x)] = true;
                }
                float sum = 0;
                for (int x = 0; x < kSide + 2; ++x) {
                  float& a = cells.area[x];
                  if (!in_range[static_cast<std::size_t>(x)]) {
                    ASSERT_EQ(a, 0.0f) << "row " << y << " x " << x;
                  }
                  sum += a;
                  a = 0;
                  if (x < kSide) {
                    ASSERT_NEAR(std::min(1.0f, std::abs(sum)),
                                want[static_cast<std::size_t>(y - shape.box.y0)][static_cast<std::size_t>(x)],
                                1e-5f)
                        << "row " << y << " x " << x << ", " << band << " rows a band";
                  }
                }
                ++y;
              }
            }
          }
        }
      }
    }
  }
}
}  // namespace
}  // namespace platform::vector::raster

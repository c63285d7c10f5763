// The scan converter's rows do not depend on the row a shape is started from: rows that reuse the
// order of the rows above them match rows worked out afresh, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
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
    std::vector<std::vector<float>> whole;
    scan.begin(store, shape);
    for (int y = shape.box.y0; y < shape.box.y1; ++y) {
      scan.row(y, 0, kSide, rc);
      whole.push_back(dense(rc));
    }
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

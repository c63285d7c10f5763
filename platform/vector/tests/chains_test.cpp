// The chains a shape becomes: as few as the winding inside the target needs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/vector/geom/shapes.hpp"
#include "platform/vector/geom/stroke.hpp"
#include "raster/chains.hpp"
#include "raster_helpers.hpp"

namespace platform::vector::raster {
namespace {
constexpr int kSide = 48;

std::size_t chains_of(const geom::BezPath& path, const geom::Affine& m = {}) {
  ChainStore store;
  ChainBuilder builder(store, kSide, kSide);
  builder.add_path(path, m);
  const ShapeRef shape = builder.finish(false);
  return shape.end - shape.begin;
}

// Round the target `turns` times, clockwise or (negative) not, its corners beside and beyond it.
void go_round(geom::BezPath& p, int turns) {
  const geom::Point corners[4] = {{-100, -10}, {-100, 60}, {200, 60}, {200, -10}};
  for (int t = 0; t < std::abs(turns); ++t) {
    for (int i = 0; i < 4; ++i) p.line_to(corners[turns > 0 ? (i + 1) % 4 : 3 - i]);
  }
}

std::vector<std::uint8_t> pixels(const geom::BezPath& path, Fill rule) {
  Scene scene;
  scene.fill(rule, testing::kId, Color{0, 0, 1, 1}, std::nullopt, path);
  return testing::render(scene, kSide, kSide).rgba;
}

TEST(ChainBuilder, edges_pressed_onto_a_side_sum_to_a_chain_a_side) {
  geom::BezPath zigzag;
  zigzag.move_to({-100, -10});
  for (int i = 0; i < 500; ++i) {
    zigzag.line_to({-50, 60});
    zigzag.line_to({-100, -10});
  }
  geom::BezPath beside = zigzag;
  beside.close_path();
  go_round(zigzag, 1);
  geom::BezPath back_and_forth;
  back_and_forth.move_to({-100, -10});
  go_round(back_and_forth, 300);
  go_round(back_and_forth, -299);
  geom::BezPath even;
  even.move_to({-100, -10});
  go_round(even, 300);
  geom::BezPath odd = even;
  go_round(odd, 1);
  EXPECT_EQ(chains_of(zigzag), 2u);
  EXPECT_EQ(chains_of(back_and_forth), 2u);
  EXPECT_EQ(chains_of(beside), 0u);
  EXPECT_EQ(chains_of(even), 2u);
  // Upright edges at one x inside the target (a shape squeezed flat, say) sum as those on a side.
  geom::BezPath squeezed;
  squeezed.move_to({20.5, -10});
  for (int i = 0; i < 500; ++i) {
    squeezed.line_to({20.5, 60});
    squeezed.line_to({20.5, -10});
  }
  squeezed.line_to({-100, -10});
  squeezed.line_to({-100, 60});
  squeezed.line_to({20.5, 60});
  EXPECT_EQ(chains_of(squeezed), 2u);
  EXPECT_EQ(pixels(squeezed, Fill::NonZero), pixels(geom::rect_to_path({-1, -1, 20.5, 60}), Fill::NonZero));
  // Each keeps the winding of every pixel: once round covers all, even times round none by the
  // even-odd rule.
  const auto all = pixels(geom::rect_to_path({-1, -1, 60, 60}), Fill::EvenOdd);
  const auto none = pixels(geom::BezPath{}, Fill::EvenOdd);
  EXPECT_EQ(pixels(zigzag, Fill::EvenOdd), all);
  EXPECT_EQ(pixels(back_and_forth, Fill::EvenOdd), all);
  EXPECT_EQ(pixels(even, Fill::EvenOdd), none);
  EXPECT_EQ(pixels(odd, Fill::EvenOdd), all);
  EXPECT_EQ(pixels(even, Fill::NonZero), all);
}

TEST(ChainBuilder, upright_edges_inside_a_clipped_shape_sum_as_those_on_its_sides) {
  // Reaching past the target's left side, with corners on its sides and a slit doubling back on an
  // upright edge inside it.
  auto outline = [](bool slit) {
    geom::BezPath p;
    p.move_to({-30, 24});
    p.line_to({0, 5});
    p.line_to({20, 0});
    p.line_to({20, 30});
    if (slit) {
      p.line_to({20, 12});
      p.line_to({20, 30});
    }
    p.line_to({kSide, 30});
    p.line_to({30, kSide});
    p.close_path();
    return p;
  };
  EXPECT_EQ(chains_of(outline(true)), chains_of(outline(false)));
  EXPECT_EQ(pixels(outline(true), Fill::NonZero), pixels(outline(false), Fill::NonZero));
}

TEST(ChainBuilder, a_shape_thinner_than_a_billionth_of_a_pixel_adds_nothing) {
  const geom::BezPath square = geom::rect_to_path({-1e3, -1e3, 1e3, 1e3});
  EXPECT_EQ(chains_of(geom::rect_to_path({10, 10, 10 + 1e-12, 40})), 0u);
  EXPECT_EQ(chains_of(square, geom::Affine::scale_non_uniform(1e-13, 1)), 0u);
  EXPECT_EQ(chains_of(square, geom::Affine{1e-13, 1, 1e-13, 1, 0, 0}), 0u);
  EXPECT_EQ(chains_of(geom::rect_to_path({10, 10, 10 + 1e-3, 40})), 2u);
}
// A store's chains and points, field by field.
std::vector<float> contents(const ChainStore& store) {
  std::vector<float> out;
  for (const Chain& c : store.chains) {
    out.insert(out.end(), {static_cast<float>(c.first), static_cast<float>(c.count), c.y0, c.y1, c.dir});
  }
  for (const ChainPoint& p : store.points) out.insert(out.end(), {p.x, p.y, p.dxdy});
  return out;
}

TEST(ChainBuilder, polygons_add_what_the_path_through_their_points_adds) {
  geom::BezPath pen;
  pen.move_to({-6, 30});
  pen.line_to({12, 4});
  pen.line_to({30, 44});
  pen.line_to({52, 20});
  const geom::StrokeStyle style{3, geom::Join::Round, geom::Cap::Round, 4, {}};
  geom::Polygons outline;
  geom::stroke_polygons(pen, style, 0.1, std::nullopt, outline);
  // Two more: a sliver of two points, which adds nothing, and a triangle hanging off the target.
  outline.points.insert(outline.points.end(), {{5, 5}, {9, 9}, {40, -8}, {60, 30}, {20, 24}});
  outline.ends.insert(outline.ends.end(), {outline.ends.back() + 2, outline.ends.back() + 5});
  geom::BezPath path;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    path.move_to(outline[i][0]);
    for (const geom::Point p : outline[i].subspan(1)) path.line_to(p);
    path.close_path();
  }
  // As they are, slanted, and far off to the right (pressed onto the target's side).
  const geom::Affine maps[] = {{}, {0.5, 0.25, -0.25, 0.75, 10, -3}, geom::Affine::translate({1e300, 0})};
  for (const geom::Affine& m : maps) {
    ChainStore from_path;
    ChainBuilder by_path(from_path, kSide, kSide);
    by_path.add_path(path, m);
    by_path.finish(false);
    ChainStore from_polygons;
    ChainBuilder by_polygons(from_polygons, kSide, kSide);
    by_polygons.add_polygons(outline, m);
    by_polygons.finish(false);
    EXPECT_EQ(contents(from_polygons), contents(from_path));
  }
  // One point that does not map to finite coordinates drops all of them.
  outline.points.back() = {NAN, 24};
  ChainStore store;
  ChainBuilder builder(store, kSide, kSide);
  builder.add_polygons(outline, {});
  const ShapeRef shape = builder.finish(false);
  EXPECT_EQ(shape.end, shape.begin);
}
TEST(ChainBuilder, walks_add_what_the_polygons_they_round_add) {
  // A pen stroke, a closed line, a dot and a sliver that adds nothing.
  const std::vector<geom::Polyline> lines = {
      {{{4, 30}, {12, 4}, {30, 40}, {30, 40}, {40, 20}, {44, 20}}, false},
      {{{20, 34}, {28, 36}, {24, 44}}, true},
      {{{36, 40}}, false},
  };
  for (const geom::Cap cap : {geom::Cap::Butt, geom::Cap::Round}) {
    const geom::StrokeStyle style{3, geom::Join::Round, cap, 4, {}};
    geom::Polygons polys;
    geom::stroke_polygons(lines, style, 0.1, std::nullopt, polys);
    polys.points.insert(polys.points.end(), {{5, 5}, {9, 9}});
    polys.ends.push_back(polys.ends.back() + 2);
    geom::WalkOutlines walks;
    geom::stroke_walks(lines, style, 0.1, std::nullopt, walks);
    walks.outlines.push_back({static_cast<std::uint32_t>(walks.points.size()), 2, 0, 5, 5, 9, 9});
    walks.points.insert(walks.points.end(), {{5, 5}, {9, 9}, {5, 5}});
    ChainStore from_polygons;
    ChainBuilder by_polygons(from_polygons, kSide, kSide);
    by_polygons.add_polygons(polys, {});
    const ShapeRef polygons_shape = by_polygons.finish(false);
    ChainStore from_walks;
    ChainBuilder by_walks(from_walks, kSide, kSide);
    ASSERT_TRUE(by_walks.add_walks(walks));
    const ShapeRef walks_shape = by_walks.finish(false);
    EXPECT_EQ(contents(from_walks), contents(from_polygons));
    EXPECT_EQ(walks_shape.box.x0, polygons_shape.box.x0);
    EXPECT_EQ(walks_shape.box.y0, polygons_shape.box.y0);
    EXPECT_EQ(walks_shape.box.x1, polygons_shape.box.x1);
    EXPECT_EQ(walks_shape.box.y1, polygons_shape.box.y1);
    EXPECT_EQ(walks_shape.simple, polygons_shape.simple);
  }
}

TEST(ChainBuilder, walks_with_one_to_clip_or_not_finite_add_nothing) {
  const geom::StrokeStyle style{3, geom::Join::Round, geom::Cap::Round, 4, {}};
  // Beside the target, far below it, and with a point not finite, after one well inside.
  const geom::Point offs[] = {{-4, 20}, {20, 3 * kSide}, {INFINITY, 20}};
  for (const geom::Point off : offs) {
    const std::vector<geom::Polyline> lines = {{{{20, 20}, {30, 30}}, false}, {{off, {30, 30}}, false}};
    geom::WalkOutlines walks;
    geom::stroke_walks(lines, style, 0.1, std::nullopt, walks);
    ChainStore store;
    ChainBuilder builder(store, kSide, kSide);
    EXPECT_FALSE(builder.add_walks(walks));
    const ShapeRef shape = builder.finish(false);
    EXPECT_EQ(shape.end, shape.begin);
    EXPECT_TRUE(store.points.empty());
  }
}
}  // namespace
}  // namespace platform::vector::raster

/*
 * Checks which nodes are painted above the frame, the box they take up and the origin they are
 * painted from. Small arenas mark nodes as over or give them an over painter; over_bbox reports
 * their region in window coordinates, and the painting functions take the window position that
 * becomes (0, 0) in the scene. These return false where there is nothing to paint.
 */
#include "quorvel_compositor/render/capas.hpp"

#include <gtest/gtest.h>

#include "arena.hpp"

namespace quorvel_compositor::render::capas {
namespace {
using namespace quorvel_compositor::testing;
using Box = std::array<float, 4>;

TEST(OverLayers, BoundingBoxCoversOverSubtreesAndOverPaintersWithShadows) {
  Arena none;
  none.add(Rect{0, 0, 10, 10});
  EXPECT_FALSE(over_bbox(none.mounted, none.layout));
  EXPECT_FALSE(has_over_painter(none.mounted));
  EXPECT_FALSE(over_bbox(Arena{}.mounted, Arena{}.layout));

  Arena one;
  one.add(Rect{100, 50, 20, 10}, [](Node& n) { n.over = true; });
  // The box holds edges, not a size, with a margin of 8 on each side: 100 - 8, 50 - 8, 120 + 8, 60
  // + 8.
  EXPECT_EQ(over_bbox(one.mounted, one.layout), (Box{92, 42, 128, 68}));
  EXPECT_TRUE(has_over_painter(one.mounted));

  one[0].shadow = BoxShadow{kBlack, 2, {0, 4}, 1};
  // The shadow adds 7 on the left and right. Its downward offset of 4 turns that into 3 above and
  // 11 below: 42 - 3 = 39 and 68 + 11 = 79.
  EXPECT_EQ(over_bbox(one.mounted, one.layout), (Box{85, 39, 135, 79}));

  Arena painters;
  painters.add(Rect{0, 0, 10, 10}, [](Node& n) {
    n.over_painter = std::make_shared<const PainterFn>([](auto&, auto&, PaintRect) {});
  });
  painters.add(std::nullopt, [](Node& n) {
    n.over_painter = std::make_shared<const PainterFn>([](auto&, auto&, PaintRect) {});
  });
  // Only the first node counts; the second has no rectangle and so cannot extend the box.
  EXPECT_EQ(over_bbox(painters.mounted, painters.layout), (Box{-8, -8, 18, 18}));
}

TEST(OverLayers, OverPaintersGetTheirRectangleAtTheOffsetAndNeedALayout) {
  Arena a;
  std::vector<PaintRect> calls;
  const auto painter = std::make_shared<const PainterFn>(
      [&](platform::vector::Scene&, quorvel_text::Typesetter&, PaintRect r) { calls.push_back(r); });
  a.add(Rect{100, 50, 20, 10}, [&](Node& n) { n.over_painter = painter; });
  a.add(std::nullopt, [&](Node& n) { n.over_painter = painter; });
  platform::vector::Scene scene;
  // With the origin at (90, 40), the node at (100, 50) is painted at (10, 10). The painter is
  // called once, since its other node has no rectangle.
  EXPECT_TRUE(paint_over_at(scene, a.mounted, a.layout, typesetter(), 90, 40));
  EXPECT_EQ(calls, (std::vector<PaintRect>{{10, 10, 20, 10}}));
  EXPECT_FALSE(paint_over_at(scene, Arena{}.mounted, Arena{}.layout, typesetter(), 0, 0));
}

TEST(OverLayers, NestedOverNodesArePaintedOnceWithTheOutermost) {
  Arena a;
  // The outer node has no background, so any colour at (30, 30) could come only from the nested
  // over node.
  a.open(Rect{0, 0, 40, 40}, [](Node& n) { n.over = true; });
  a.add(Rect{0, 0, 20, 20}, [](Node& n) { n.background = kRed; });
  a.add(Rect{20, 20, 20, 20}, [](Node& n) {
    n.over = true;
    n.background = kGreen;
  });
  a.close();
  platform::vector::Scene scene;
  EXPECT_TRUE(paint_over_layers_at(scene, a.mounted, a.layout, typesetter(), {}, {}, 0, 0));
  const auto px = rasterise(scene, 40, 40);
  EXPECT_EQ(px.at(10, 10), kRedPx);
  EXPECT_EQ(px.alpha(30, 30), 0) << "a nested over node is left out of its outer layer";
  platform::vector::Scene empty;
  Arena plain;
  plain.add(Rect{0, 0, 10, 10});
  EXPECT_FALSE(paint_over_layers_at(empty, plain.mounted, plain.layout, typesetter(), {}, {}, 0, 0));
}

TEST(OverLayers, GpuPaintersAreFoundAndNeedALayout) {
  Arena a;
  a.add(std::nullopt, [](Node& n) {
    n.gpu_painter = std::make_shared<const GpuPainterFn>(
        [](const auto&, const auto&, auto&, const auto&, PaintRect, std::uint32_t, std::uint32_t) {});
  });
  // The node is found although it has no rectangle, as the query takes no layout.
  EXPECT_TRUE(has_gpu_painter(a.mounted));
  EXPECT_FALSE(has_gpu_painter(Arena{}.mounted));
}
}  // namespace
}  // namespace quorvel_compositor::render::capas

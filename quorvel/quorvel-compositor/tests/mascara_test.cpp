/*
 * Renders masked boxes and checks which pixels survive. One-row striped images serve as masks: an
 * outer node carries the mask, a red child gives it something to hide, and the painted scene is
 * rasterised and probed well inside each stripe. The last test skips the arena and calls the layer
 * drawing directly, so that it can watch the draw count and the budget shared between calls.
 */
#include <gtest/gtest.h>

#include "arena.hpp"
#include "quorvel_compositor/render/rango.hpp"

namespace quorvel_compositor::render::pintado {
namespace {
using namespace quorvel_compositor::testing;
namespace vec = platform::vector;

/// An image `w` wide and 1 tall, sampled nearest: white over the pixels [from, to), transparent elsewhere.
vec::ImageBrush stripe(std::uint32_t w, std::uint32_t from, std::uint32_t to) {
  std::vector<std::uint8_t> px;
  for (std::uint32_t x = 0; x < w; ++x) {
    const std::uint8_t v = x >= from && x < to ? 255 : 0;
    px.insert(px.end(), {v, v, v, v});
  }
  vec::ImageBrush brush{vec::ImageData::make(std::move(px), w, 1)};
  // Smooth sampling would blur a 2-pixel image stretched to 100 pixels into a ramp, and the probes
  // need hard stripe edges.
  brush.quality = vec::ImageQuality::Low;
  return brush;
}

/// A red node of `w` × 10 masked by `configure`.
template <class F>
Pixels masked(float w, F&& configure) {
  Arena a;
  // The mask goes on the outer node and the colour on its child, so a red pixel also shows that
  // the mask reaches the descendants.
  a.open(Rect{0, 0, w, 10}, [&](Node& n) { configure(n); });
  a.add(Rect{0, 0, w, 10}, [](Node& n) { n.background = kRed; });
  a.close();
  vec::Scene scene;
  geom::Affine t;
  rango::paint_range(scene, a.mounted, a.layout, typesetter(), {}, {}, 0, a.mounted.nodes.size(), t);
  return rasterise(scene, static_cast<std::uint32_t>(w), 10);
}

TEST(NodeMask, WithoutPlacementTheImageIsStretchedAndMasksByLuminance) {
  const auto px = masked(100, [](Node& n) { n.mask = stripe(2, 0, 1); });
  // The white pixel of two is stretched over x 0 to 50 and the transparent one over 50 to 100.
  EXPECT_EQ(px.at(25, 5), kRedPx);
  EXPECT_EQ(px.alpha(75, 5), 0);
}

TEST(NodeMask, FurtherImagesCombine) {
  const auto add = masked(100, [](Node& n) {
    n.mask = stripe(4, 0, 1);
    n.masks = {{stripe(4, 2, 3), MaskCompose::Add}};
  });
  // Each of the four image pixels covers 25 units: the first mask keeps 0 to 25, the added one 50
  // to 75, and the gap between them stays empty.
  EXPECT_EQ(add.at(10, 5), kRedPx);
  EXPECT_EQ(add.alpha(35, 5), 0);
  EXPECT_EQ(add.at(60, 5), kRedPx);

  const auto intersect = masked(100, [](Node& n) {
    n.mask = stripe(4, 0, 2);
    n.masks = {{stripe(4, 1, 3), MaskCompose::Intersect}};
  });
  // 0 to 50 intersected with 25 to 75 leaves 25 to 50.
  EXPECT_EQ(intersect.alpha(10, 5), 0);
  EXPECT_EQ(intersect.at(35, 5), kRedPx);
  EXPECT_EQ(intersect.alpha(60, 5), 0);

  const auto subtract = masked(100, [](Node& n) {
    n.mask = stripe(4, 0, 2);
    n.masks = {{stripe(4, 1, 2), MaskCompose::Subtract}};
  });
  // 0 to 50 minus 25 to 50 leaves 0 to 25.
  EXPECT_EQ(subtract.at(10, 5), kRedPx);
  EXPECT_EQ(subtract.alpha(35, 5), 0);
  EXPECT_EQ(subtract.alpha(60, 5), 0);
}

TEST(NodeMask, RepeatedTilesStartBeforeTheBox) {
  // Tiles 100 wide from x = 30: −70, 30, … 930; each keeps its first 10 pixels.
  const auto px = masked(1000, [](Node& n) {
    n.mask = stripe(10, 0, 1);
    MaskPlacement p;
    p.size = MaskSize{MaskSize::Kind::Explicit, {MaskLength::Kind::Px, 100}, {MaskLength::Kind::Px, 10}};
    p.x = {MaskLength::Kind::Px, 30};
    p.repeat_x = true;
    n.mask_placement = p;
  });
  for (const std::uint32_t x : {35u, 135u, 935u}) EXPECT_EQ(px.at(x, 5), kRedPx) << x;
  // 25 is offset 95 of the tile at −70, and 45 and 945 are offset 15 of theirs, all past the white
  // first tenth.
  for (const std::uint32_t x : {25u, 45u, 945u}) EXPECT_EQ(px.alpha(x, 5), 0) << x;
}

TEST(NodeMask, TinyTilesDrawNothingAndTilingIsBoundedPerPaint) {
  vec::Scene scene;
  MaskBudget budget;
  MaskPlacement tiny;
  tiny.size = MaskSize{MaskSize::Kind::Explicit, {MaskLength::Kind::Px, 0.4f}, {MaskLength::Kind::Px, 10}};
  draw_mask_layer(scene, stripe(2, 0, 1), geom::Rect{0, 0, 100, 10}, {}, tiny, budget);
  EXPECT_TRUE(scene.encoding().draw_tags.empty());

  // A 1-pixel tile repeated over 4096 × 4096 positions is cut at the per-paint bound.
  MaskPlacement dense;
  dense.size = MaskSize{MaskSize::Kind::Explicit, {MaskLength::Kind::Px, 1}, {MaskLength::Kind::Px, 1}};
  dense.repeat_x = dense.repeat_y = true;
  draw_mask_layer(scene, stripe(2, 0, 1), geom::Rect{0, 0, 8000, 8000}, {}, dense, budget);
  EXPECT_EQ(budget.left, 0u);
  // The budget is already at 0, so the second call must not start a new allowance; the limit below
  // covers both calls together.
  draw_mask_layer(scene, stripe(2, 0, 1), geom::Rect{0, 0, 8000, 8000}, {}, dense, budget);
  EXPECT_LE(scene.encoding().draw_tags.size(), 2 * kMaxMaskTilesPerPaint);
}
}  // namespace
}  // namespace quorvel_compositor::render::pintado

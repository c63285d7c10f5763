// Exact coverage of upright rounded rects, and their strokes drawn from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/vector/geom/shapes.hpp"
#include "raster/ring_cache.hpp"
#include "raster/rounded.hpp"
#include "raster_helpers.hpp"

namespace platform::vector::raster {
namespace {
using testing::box;
using testing::Image;
using testing::kId;

// The box's coverage of pixel (x, y), integrated column by column: its top and bottom at each of
// many x across the pixel.
double exact(const RoundedBox& b, int x, int y) {
  constexpr int kSteps = 160;
  auto dip = [](double r, double d) { return d > 0 ? r - std::sqrt(std::max(0.0, r * r - d * d)) : 0.0; };
  double sum = 0;
  for (int k = 0; k < kSteps; ++k) {
    const double s = x + (k + 0.5) / kSteps;
    if (s < b.x0 || s > b.x1) continue;
    const auto [tl, tr, br, bl] = b.radii;
    const double top = b.y0 + std::max(dip(tl, b.x0 + tl - s), dip(tr, s - (b.x1 - tr)));
    const double bottom = b.y1 - std::max(dip(bl, b.x0 + bl - s), dip(br, s - (b.x1 - br)));
    sum += std::clamp(std::min<double>(y + 1, bottom) - std::max<double>(y, top), 0.0, 1.0);
  }
  return sum / kSteps;
}

// The band between two rounded boxes, cut into masks, against the exact area of each pixel: every
// pixel the band touches lies in exactly one mask.
TEST(RoundedCoverage, ring_masks_match_the_exact_area) {
  constexpr int kW = 48;
  constexpr int kH = 40;
  const struct {
    RoundedBox outer;
    double inset;
  } cases[] = {
      {{3.3, 4.7, 40.2, 30.9, {10, 10, 10, 10}}, 0.75},       // fractional sides
      {{2, 3, 30, 20, {8.5, 8.5, 8.5, 8.5}}, 1},              // whole-pixel sides
      {{5.5, 5.25, 30.75, 22.5, {1.3, 2, 3.5, 4.6}}, 1},      // a different radius per corner
      {{1.1, 1.9, 41.6, 32.4, {10.25, 2, 4, 10.25}}, 2},      // an inner corner that comes out sharp
      {{0.4, 0.6, 19.4, 19.6, {9.5, 9.5, 9.5, 9.5}}, 3},      // a circle
      {{-6.3, -2.2, 30.1, 50.8, {7, 7, 7, 7}}, 1.5},          // off two sides of the target
  };
  for (const auto& c : cases) {
    const RoundedBox& o = c.outer;
    SCOPED_TRACE(::testing::Message() << o.x0 << "," << o.y0 << " " << o.x1 << "," << o.y1 << " r " << o.radii[0]);
    RoundedBox inner{o.x0 + c.inset, o.y0 + c.inset, o.x1 - c.inset, o.y1 - c.inset, {}};
    for (std::size_t i = 0; i < 4; ++i) inner.radii[i] = o.radii[i] - c.inset;
    MaskStore store;
    std::array<PlacedMask, kRingPieces> pieces;
    const auto n = ring_masks(o, inner, kW, kH, store, pieces);
    ASSERT_TRUE(n.has_value());
    std::vector<int> alpha(kW * kH, 0);
    std::vector<int> hits(kW * kH, 0);
    for (std::size_t k = 0; k < *n; ++k) {
      const PlacedMask& p = pieces[k];
      for (int y = 0; y < p.mask->height; ++y) {
        for (int x = 0; x < p.mask->width; ++x) {
          const auto at = static_cast<std::size_t>((p.y + y) * kW + p.x + x);
          alpha[at] += p.mask->alpha[static_cast<std::size_t>(y * p.mask->width + x)];
          ++hits[at];
        }
      }
    }
    double worst = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const auto at = static_cast<std::size_t>(y * kW + x);
        EXPECT_LE(hits[at], 1) << x << "," << y;
        worst = std::max(worst, std::abs(alpha[at] - (exact(o, x, y) - exact(inner, x, y)) * 255));
      }
    }
    EXPECT_LT(worst, 1.0);
  }
}

// The same path the other way round: drawn by the general stroker.
geom::BezPath reversed(const geom::RoundedRect& rr) {
  const geom::BezPath path = rr.to_path();
  const auto& els = path.elements();
  geom::BezPath p;
  p.move_to(els.front().p[0]);
  for (std::size_t i = els.size() - 2; i >= 1; --i) {
    const geom::Point to = els[i - 1].end();
    if (els[i].verb == geom::Verb::Cubic) p.curve_to(els[i].p[1], els[i].p[0], to);
    else p.line_to(to);
  }
  p.close_path();
  return p;
}

// A stroke of a rounded rect placed upright covers the band between its outline grown and shrunk
// by half the width. The general stroker flattens its offset curves, a few hundredths of a pixel
// off the arcs: it agrees only to within its own error.
TEST(RoundedCoverage, strokes_match_the_exact_band_and_the_general_stroker) {
  const struct {
    geom::Rect rect;
    double radius;
    double width;
    geom::Affine place;
  } cases[] = {
      {box(10, 10, 50, 40), 10, 1.5, kId},
      {box(10.3, 9.6, 49.45, 40.2), 10, 1.5, kId},
      {box(12.5, 8.25, 30.75, 50.5), 6, 3, kId},
      {box(5.1, 5.9, 58.7, 20.3), 2, 4, kId},                              // inner corners sharp
      {box(20.2, 20.7, 44.9, 44.1), 12, 1, kId},                           // a circle
      {box(0, 0, 20, 14), 4, 1, geom::Affine::scale(2.5) * geom::Affine::translate({1.3, 3.1})},
      {box(-30, -10, 40, 30), 10, 2, geom::Affine{-1, 0, 0, 1, 30.5, 0}},  // flipped, off the left side
      {box(10, 10, 50, 90), 8, 2, kId},                                    // off the bottom
  };
  const Color ink{0.1f, 0.3f, 0.8f, 1};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rect.x0 << "," << c.rect.y0 << " r " << c.radius << " w " << c.width);
    geom::StrokeStyle st;
    st.width = c.width;
    const geom::RoundedRect rr = geom::RoundedRect::make(c.rect, c.radius);
    Scene fast;
    fast.stroke(st, c.place, ink, std::nullopt, rr.to_path());
    Scene general;
    general.stroke(st, c.place, ink, std::nullopt, reversed(rr));
    const Image a = testing::render(fast, 64, 64);
    const Image b = testing::render(general, 64, 64);

    const double k = std::abs(c.place.a);
    const geom::Rect d = c.place.transform_rect_bbox(rr.rect);
    const double hw = c.width / 2 * k;
    const double r = rr.radii.top_left * k;
    const RoundedBox outer{d.x0 - hw, d.y0 - hw, d.x1 + hw, d.y1 + hw, {r + hw, r + hw, r + hw, r + hw}};
    const RoundedBox inner{d.x0 + hw, d.y0 + hw, d.x1 - hw, d.y1 - hw, {r - hw, r - hw, r - hw, r - hw}};
    double off_exact = 0;
    int off_general = 0;
    for (std::uint32_t y = 0; y < 64; ++y) {
      for (std::uint32_t x = 0; x < 64; ++x) {
        const double want = (exact(outer, static_cast<int>(x), static_cast<int>(y)) -
                             exact(inner, static_cast<int>(x), static_cast<int>(y))) * 255;
        off_exact = std::max(off_exact, std::abs(a.at(x, y).a - want));
        off_general = std::max(off_general, std::abs(a.at(x, y).a - b.at(x, y).a));
      }
    }
    EXPECT_LT(off_exact, 1.0);
    EXPECT_LE(off_general, 26);
  }
}

// Ring masks are kept from frame to frame by where they go on a target of one size, and dropped
// once idle: a rasteriser that keeps, drops and keeps them again, on targets that clip them
// differently, draws exactly what a fresh one draws.
TEST(RoundedCoverage, kept_ring_masks_draw_as_a_fresh_rasteriser) {
  auto cards = [](double dx) {
    Scene s;
    geom::StrokeStyle st;
    st.width = 1.5;
    for (int i = 0; i < 5; ++i) {
      const geom::Rect r = box(dx + 11.3 * i, 4.6 + 9.2 * i, dx + 11.3 * i + 24.5, 4.6 + 9.2 * i + 16.25);
      s.stroke(st, kId, Color{0.2f, 0.1f * static_cast<float>(i), 0.7f, 1}, std::nullopt,
               geom::RoundedRect::make(r, 5).to_path());
    }
    return s;
  };
  const Scene first = cards(0.25);
  const Scene second = cards(3.5);
  // The last cards reach past a 48-pixel target and into a 64-pixel one: masks clipped to the
  // smaller do not do for the larger.
  const struct {
    const Scene* scene;
    std::uint32_t side;
  } frames[] = {{&first, 48}, {&first, 64}, {&second, 64}};
  std::vector<Image> want;
  for (const auto& f : frames) want.push_back(testing::render(*f.scene, f.side, f.side));
  auto r = make_rasteriser({3});
  ASSERT_TRUE(r.has_value());
  // Long enough on each for the others' masks to go idle and be dropped, the first kept again.
  for (int frame = 0; frame < 600; ++frame) {
    const std::size_t which = static_cast<std::size_t>(frame / 150) % 3;
    const auto& f = frames[which];
    const auto px = (*r)->render(*f.scene, f.side, f.side, Color{0, 0, 0, 0});
    ASSERT_TRUE(px.has_value());
    ASSERT_TRUE(std::equal(px->begin(), px->end(), want[which].rgba.begin(), want[which].rgba.end())) << "frame " << frame;
  }
}

// A ring is kept once two frames in a row draw it: one that moves every frame (a board being
// panned) is never copied, and a still one is found from its third frame on.
TEST(RoundedCoverage, rings_are_kept_once_two_frames_in_a_row_draw_them) {
  GlyphMask mask;
  mask.width = 2;
  mask.height = 1;
  mask.alpha = {10, 20};
  const PlacedMask piece[] = {{&mask, 3, 4}};
  auto key = [](double x) {
    RingCache::Key k;
    k.outer = {x, 0, x + 10, 10, {2, 2, 2, 2}};
    k.inner = {x + 1, 1, x + 9, 9, {1, 1, 1, 1}};
    k.width = 64;
    k.height = 64;
    return k;
  };
  RingCache cache;
  for (int frame = 0; frame < 6; ++frame) {
    const RingCache::Key moving = key(0.25 * frame);
    EXPECT_FALSE(cache.find(moving).has_value()) << "frame " << frame;
    cache.keep(moving, piece);
    cache.end_frame();
  }
  const RingCache::Key still = key(20.5);
  for (int frame = 0; frame < 2; ++frame) {
    EXPECT_FALSE(cache.find(still).has_value()) << "frame " << frame;
    cache.keep(still, piece);
    cache.end_frame();
  }
  const auto found = cache.find(still);
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->size(), 1u);
  const PlacedMask& kept = (*found)[0];
  EXPECT_NE(kept.mask, &mask);
  EXPECT_EQ(kept.mask->alpha, mask.alpha);
  EXPECT_EQ(kept.x, 3);
  EXPECT_EQ(kept.y, 4);
}
}  // namespace
}  // namespace platform::vector::raster

/*
 * Checks how a layer combines with what lies under it: compose operators, colour mixes, layer
 * alpha, luminance masks and clips. The tests share one shape: draw a backdrop, push a layer with
 * a blend, mask or clip, draw into it, pop it, then sample the rendered pixels. The layer's
 * content meets the backdrop as a group, so the expected values describe the finished layer, not
 * its single draws. Two tables drive the wide coverage, one pairing operators with three sampled
 * regions and one listing each mix over a grey backdrop.
 */
#include <gtest/gtest.h>

#include "platform/vector/rasteriser.hpp"
#include "raster_helpers.hpp"

namespace platform::vector {
namespace {
using namespace testing;

constexpr Px kRed{255, 0, 0, 255};
constexpr Px kBlue{0, 0, 255, 255};
constexpr Px kMagenta{255, 0, 255, 255};
constexpr Px kNone{0, 0, 0, 0};

// Red square under a layer holding a blue square, overlapping at (24..40)²; the layer clips to
// the whole target so unbounded operators act everywhere.
Image overlapping_squares(BlendMode blend) {
  Scene s;
  s.fill(Fill::NonZero, kId, Color{1, 0, 0, 1}, std::nullopt, box(8, 8, 40, 40));
  // The blend belongs to the layer, not to the blue fill, so it also acts where the layer is
  // empty. That is how Copy can remove the red at (12, 12), where no blue was drawn.
  s.push_layer(blend, 1, kId, box(0, 0, 64, 64));
  s.fill(Fill::NonZero, kId, Color{0, 0, 1, 1}, std::nullopt, box(24, 24, 56, 56));
  s.pop_layer();
  return render(s);
}

// One operator with the pixels expected where just the red square lies, where both lie and where
// just the blue one lies, sampled at (12, 12), (32, 32) and (50, 50).
struct ComposeCase {
  Mix mix;
  Compose compose;
  Px only_dest, overlap, only_src;
};

TEST(RasterBlend, every_compose_operator_on_two_squares) {
  // The mix needs both colours, so it shows in the overlap alone. Lighten with Copy takes the
  // larger of each channel there, red and blue giving magenta, but leaves plain blue where there
  // is no backdrop. Multiply with SrcIn gives red times blue, 0 in each channel, at full alpha:
  // opaque black, not a cleared pixel.
  const ComposeCase cases[] = {
      {Mix::Normal, Compose::Clear, kNone, kNone, kNone},
      {Mix::Normal, Compose::Copy, kNone, kBlue, kBlue},
      {Mix::Normal, Compose::Dest, kRed, kRed, kNone},
      {Mix::Normal, Compose::SrcOver, kRed, kBlue, kBlue},
      {Mix::Normal, Compose::DestOver, kRed, kRed, kBlue},
      {Mix::Normal, Compose::SrcIn, kNone, kBlue, kNone},
      {Mix::Normal, Compose::DestIn, kNone, kRed, kNone},
      {Mix::Normal, Compose::SrcOut, kNone, kNone, kBlue},
      {Mix::Normal, Compose::DestOut, kRed, kNone, kNone},
      {Mix::Normal, Compose::SrcAtop, kRed, kBlue, kNone},
      {Mix::Normal, Compose::DestAtop, kNone, kRed, kBlue},
      {Mix::Normal, Compose::Xor, kRed, kNone, kBlue},
      {Mix::Normal, Compose::Plus, kRed, kMagenta, kBlue},
      {Mix::Normal, Compose::PlusLighter, kRed, kMagenta, kBlue},
      // Pairs cairo has no operator for, composited by our own per-pixel code.
      {Mix::Multiply, Compose::SrcIn, kNone, {0, 0, 0, 255}, kNone},
      {Mix::Screen, Compose::SrcAtop, kRed, kMagenta, kNone},
      {Mix::Screen, Compose::Xor, kRed, kNone, kBlue},
      {Mix::Lighten, Compose::Copy, kNone, kMagenta, kBlue},
      {Mix::Difference, Compose::DestOut, kRed, kNone, kNone},
  };
  for (const ComposeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mix " << static_cast<int>(c.mix) << " compose " << static_cast<int>(c.compose));
    const Image img = overlapping_squares({c.mix, c.compose});
    EXPECT_TRUE(near(img.at(12, 12), c.only_dest));
    EXPECT_TRUE(near(img.at(32, 32), c.overlap));
    EXPECT_TRUE(near(img.at(50, 50), c.only_src));
    EXPECT_TRUE(near(img.at(4, 60), kNone));
  }
}

TEST(RasterBlend, compose_acts_only_inside_the_layer_clip) {
  Scene s;
  s.fill(Fill::NonZero, kId, Color{1, 0, 0, 1}, std::nullopt, box(0, 0, 64, 64));
  // Nothing is drawn into this layer, yet popping it must still apply Clear across its clip, x
  // 0..32, and leave the red beyond.
  s.push_layer({Mix::Normal, Compose::Clear}, 1, kId, box(0, 0, 32, 64));
  s.pop_layer();
  const Image img = render(s);
  EXPECT_TRUE(near(img.at(10, 10), kNone));
  EXPECT_TRUE(near(img.at(50, 10), kRed));
}

struct MixCase {
  Mix mix;
  Px over_grey;  // source (0.9, 0.5, 0.1) over opaque grey 0.4
};

TEST(RasterBlend, every_mix_over_grey_through_both_paths) {
  // Multiply, for one, gives 0.9 * 0.4 = 0.36, or 92 of 255, in red; Screen gives 0.9 + 0.4 - 0.36
  // = 0.94, or 240. Hue and Saturation leave the grey at 102, since a backdrop with equal channels
  // has no saturation to carry a hue or to stretch. Luminosity keeps the grey but takes the
  // source's weight, 0.3 * 0.9 + 0.59 * 0.5 + 0.11 * 0.1 = 0.576, or 147.
  const MixCase cases[] = {
      {Mix::Normal, {230, 128, 26, 255}},     {Mix::Multiply, {92, 51, 10, 255}},
      {Mix::Screen, {240, 179, 117, 255}},    {Mix::Overlay, {184, 102, 20, 255}},
      {Mix::Darken, {102, 102, 26, 255}},     {Mix::Lighten, {230, 128, 102, 255}},
      {Mix::ColorDodge, {255, 204, 113, 255}}, {Mix::ColorBurn, {85, 0, 0, 255}},
      {Mix::HardLight, {224, 102, 20, 255}},  {Mix::SoftLight, {149, 102, 53, 255}},
      {Mix::Difference, {128, 26, 77, 255}},  {Mix::Exclusion, {148, 128, 107, 255}},
      {Mix::Hue, {102, 102, 102, 255}},       {Mix::Saturation, {102, 102, 102, 255}},
      {Mix::Color, {171, 86, 0, 255}},        {Mix::Luminosity, {147, 147, 147, 255}},
  };
  for (const MixCase& c : cases) {
    // Over an opaque backdrop src-atop equals src-over, but it is not a cairo operator with a mix,
    // so it exercises the per-pixel formulas.
    for (const Compose compose : {Compose::SrcOver, Compose::SrcAtop}) {
      SCOPED_TRACE(::testing::Message() << "mix " << static_cast<int>(c.mix) << " compose "
                                        << static_cast<int>(compose));
      Scene s;
      s.fill(Fill::NonZero, kId, Color{0.4f, 0.4f, 0.4f, 1}, std::nullopt, box(0, 0, 64, 64));
      s.push_layer({c.mix, compose}, 1, kId, box(0, 0, 64, 64));
      s.fill(Fill::NonZero, kId, Color{0.9f, 0.5f, 0.1f, 1}, std::nullopt, box(0, 0, 32, 64));
      s.pop_layer();
      const Image img = render(s);
      // The same expected pixel serves both operators, so the two paths must agree to within the
      // tolerance of 3.
      EXPECT_TRUE(near(img.at(16, 16), c.over_grey, 3));
      EXPECT_TRUE(near(img.at(48, 16), {102, 102, 102, 255}, 1));  // no source: backdrop stays
    }
  }
}

TEST(RasterBlend, layer_alpha_scales_a_mixed_layer) {
  Scene s;
  s.fill(Fill::NonZero, kId, Color{1, 1, 1, 1}, std::nullopt, box(0, 0, 64, 64));
  // Multiplying by black gives black, and alpha 0.5 mixes it half and half with the white below:
  // 128 in each channel. The result stays opaque, as 0.5 + 1 * (1 - 0.5) = 1.
  s.push_layer({Mix::Multiply, Compose::SrcOver}, 0.5f, kId, box(0, 0, 64, 64));
  s.fill(Fill::NonZero, kId, Color{0, 0, 0, 1}, std::nullopt, box(0, 0, 64, 64));
  s.pop_layer();
  EXPECT_TRUE(near(render(s).at(5, 5), {128, 128, 128, 255}, 2));
}

TEST(RasterBlend, luminance_mask_keeps_white_and_clears_black) {
  Scene s;
  s.fill(Fill::NonZero, kId, Color{1, 0, 0, 1}, std::nullopt, box(0, 0, 64, 64));
  // The mask's clip ends at y = 48, so the white fill, which runs on to 64, is cut there. Within
  // the clip the right half goes from black to grey to undrawn at y = 16 and 32, and an undrawn
  // part counts as black.
  s.push_luminance_mask_layer(1, kId, box(0, 0, 64, 48));
  s.fill(Fill::NonZero, kId, Color{1, 1, 1, 1}, std::nullopt, box(0, 0, 32, 64));
  s.fill(Fill::NonZero, kId, Color{0, 0, 0, 1}, std::nullopt, box(32, 0, 64, 16));
  s.fill(Fill::NonZero, kId, Color{0.5f, 0.5f, 0.5f, 1}, std::nullopt, box(32, 16, 64, 32));
  s.pop_layer();
  const Image img = render(s);
  EXPECT_TRUE(near(img.at(10, 10), kRed));                // white keeps
  EXPECT_TRUE(near(img.at(40, 8), kNone));                // black clears
  EXPECT_TRUE(near(img.at(40, 24), {128, 0, 0, 128}, 2)); // grey halves
  EXPECT_TRUE(near(img.at(40, 40), kNone));               // nothing drawn: cleared inside the clip
  EXPECT_TRUE(near(img.at(40, 56), kRed));                // outside the mask's clip: untouched
}

TEST(RasterBlend, luminance_mask_alpha_and_nesting) {
  Scene s;
  s.push_layer({}, 1, kId, box(0, 0, 64, 64));
  s.fill(Fill::NonZero, kId, Color{0, 0, 1, 1}, std::nullopt, box(0, 0, 64, 64));
  // The mask acts on what the enclosing layer holds so far, the blue fill. White at mask alpha 0.5
  // keeps half of it, hence 128. The first pop ends the mask and the second puts the masked layer
  // on the target.
  s.push_luminance_mask_layer(0.5f, kId, box(0, 0, 64, 64));
  s.fill(Fill::NonZero, kId, Color{1, 1, 1, 1}, std::nullopt, box(0, 0, 64, 64));
  s.pop_layer();
  s.pop_layer();
  EXPECT_TRUE(near(render(s).at(30, 30), {0, 0, 128, 128}, 2));
}

TEST(RasterBlend, nested_clips_intersect) {
  Scene s;
  s.push_layer({}, 1, kId, box(0, 0, 40, 64));
  // The circle spans x 24..56 on its middle row and the rect ends at x = 40, so the part they
  // share on that row is 24..40.
  s.push_layer({}, 1, kId, geom::Circle{{40, 32}, 16});
  s.fill(Fill::NonZero, kId, Color{0, 1, 0, 1}, std::nullopt, box(0, 0, 64, 64));
  s.pop_layer();
  s.pop_layer();
  const Image img = render(s);
  EXPECT_TRUE(near(img.at(34, 32), {0, 255, 0, 255}));  // in both
  EXPECT_TRUE(near(img.at(46, 32), kNone));             // in the circle only
  EXPECT_TRUE(near(img.at(10, 32), kNone));             // in the rect only
}

TEST(RasterBlend, clip_fill_rule_and_transform) {
  geom::BezPath ring = geom::rect_to_path(box(0, 0, 32, 32));
  ring.extend(geom::rect_to_path(box(8, 8, 24, 24)));
  Scene s;
  // The transform moves the clip, not the content: the ring lands on 16..48 with its hole at
  // 24..40. Unmoved, the hole at 8..24 would hold (20, 20), so the opaque pixel there proves the
  // shift; a non-zero rule would fill (32, 32).
  s.push_layer({}, 1, geom::Affine::translate({16, 16}), ring, Fill::EvenOdd);
  s.fill(Fill::NonZero, kId, Color{1, 1, 1, 1}, std::nullopt, box(0, 0, 64, 64));
  s.pop_layer();
  const Image img = render(s);
  EXPECT_EQ(img.at(20, 20).a, 255);
  EXPECT_EQ(img.at(32, 32).a, 0);  // the hole
  EXPECT_EQ(img.at(8, 8).a, 0);
}
}  // namespace
}  // namespace platform::vector

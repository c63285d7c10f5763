/*
 * Checks the colours that gradients, images and blurred rectangles leave in the target. A typical
 * test builds a small scene, renders it with the shared helper and compares a few pixels with
 * values worked out by hand; the blur tests take theirs from a formula or a numeric integral, and
 * the shadow test compares two whole frames. Samples are taken at pixel centres, which is why many
 * coordinates end in .5. The image cache test alone holds one rasteriser over several frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/vector/geom/shapes.hpp"
#include "platform/vector/rasteriser.hpp"
#include "platform/vector/scene.hpp"
#include "raster_helpers.hpp"

namespace platform::vector {
namespace {
using namespace testing;

// With these stops the colour at t is (255(1 - t), 0, 255t), from which the expected values
// follow: t = 0.25 gives (191, 0, 64).
Gradient red_to_blue(GradientKind kind, Extend extend) {
  Gradient g;
  g.kind = kind;
  g.extend = extend;
  g.stops = {{0, Color{1, 0, 0, 1}}, {1, Color{0, 0, 1, 1}}};
  return g;
}

// Expected colours on either side of the gradient's 0 to 1 range. The sweep test leaves the first
// one empty and checks only the second.
struct ExtendCase {
  Extend extend;
  Px before;  // t = -0.25
  Px after;   // t = 1.25
};

TEST(RasterPaint, linear_gradient_extends) {
  const ExtendCase cases[] = {
      {Extend::Pad, {255, 0, 0, 255}, {0, 0, 255, 255}},
      {Extend::Repeat, {64, 0, 191, 255}, {191, 0, 64, 255}},
      {Extend::Reflect, {191, 0, 64, 255}, {64, 0, 191, 255}},
  };
  for (const ExtendCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.extend));
    Scene s;
    s.fill(Fill::NonZero, kId, red_to_blue(LinearGradient{{16, 0}, {48, 0}}, c.extend), std::nullopt, box(0, 0, 64, 8));
    const Image img = render(s, 64, 8);
    EXPECT_TRUE(near(img.at(32, 4), {124, 0, 131, 255}, 2));  // pixel centre 32.5: t = 0.516
    // The table holds the colours for t = -0.25 and 1.25, but the centres 8.5 and 56.5 give (8.5 -
    // 16) / 32 = -0.234 and 1.266. That is about four levels off, hence the wider tolerance.
    EXPECT_TRUE(near(img.at(8, 4), c.before, 4));
    EXPECT_TRUE(near(img.at(56, 4), c.after, 4));
  }
}

TEST(RasterPaint, brush_transform_moves_the_gradient_not_the_shape) {
  Scene s;
  // The brush transform carries the 0 to 32 ramp to 16 to 48, so the samples match those of a
  // gradient placed there directly.
  s.fill(Fill::NonZero, kId, red_to_blue(LinearGradient{{0, 0}, {32, 0}}, Extend::Pad),
         geom::Affine::translate({16, 0}), box(0, 0, 64, 8));
  const Image img = render(s, 64, 8);
  EXPECT_TRUE(near(img.at(8, 4), {255, 0, 0, 255}, 2));
  EXPECT_TRUE(near(img.at(32, 4), {124, 0, 131, 255}, 2));
  // Had the box moved by 16 with its brush, this pixel would be clear.
  EXPECT_EQ(img.at(0, 4).a, 255);
}

// Stops interpolate in straight alpha and are premultiplied after: halfway from opaque red to
// transparent blue is half-transparent purple, not red at half alpha.
TEST(RasterPaint, stops_with_alpha_interpolate_straight_colours) {
  Scene s;
  // Starting at 10.5 with a length of 40 puts pixel centres exactly on the sampled t: (30.5 -
  // 10.5) / 40 = 0.5.
  Gradient g = red_to_blue(LinearGradient{{10.5, 0}, {50.5, 0}}, Extend::Pad);
  g.stops[1].color.a = 0;
  s.fill(Fill::NonZero, kId, g, std::nullopt, box(0, 0, 64, 8));
  const Image img = render(s, 64, 8);
  EXPECT_TRUE(near(img.at(30, 4), {64, 0, 64, 128}, 2));   // t = 0.5
  // The straight colour is (191, 0, 64) at alpha 0.75; multiplying by the alpha gives (143, 0,
  // 48).
  EXPECT_TRUE(near(img.at(20, 4), {144, 0, 48, 191}, 2));  // t = 0.25
  EXPECT_TRUE(near(img.at(5, 4), {255, 0, 0, 255}, 0));
  EXPECT_TRUE(near(img.at(60, 4), {0, 0, 0, 0}, 0));
}

// A hard stop takes effect at the first pixel centre at or past its offset, and a repeating
// gradient starts over exactly at every whole t, however the ramp's entries fall.
TEST(RasterPaint, hard_stops_and_repeat_seams_fall_on_their_pixels) {
  const Px red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  // The gradient is 255 pixels long, so each value is the stop's position in pixels. The first
  // three lie between the centres 19.5 and 20.5 and must all turn blue at pixel 20.
  for (const float at : {19.6f, 20.0f, 20.4f, 37.5f}) {
    SCOPED_TRACE(at);
    Gradient g = red_to_blue(LinearGradient{{0, 0}, {255, 0}}, Extend::Pad);
    const float s = at / 255;
    // Two stops share the offset s, red first, which makes the step. The colour is constant on
    // both sides, so the comparison can be exact.
    g.stops = {
        {0, Color{1, 0, 0, 1}}, {s, Color{1, 0, 0, 1}}, {s, Color{0, 0, 1, 1}}, {1, Color{0, 0, 1, 1}}};
    Scene scene;
    scene.fill(Fill::NonZero, kId, g, std::nullopt, box(0, 0, 64, 2));
    const Image img = render(scene, 64, 2);
    for (std::uint32_t x = 0; x < 64; ++x) {
      // The comparison uses the rounded float s, because at 37.5 a centre meets the stop to within
      // rounding. 37.5f / 255 rounds slightly up, so pixel 37 still counts as before the stop and
      // is red.
      EXPECT_TRUE(near(img.at(x, 1), (x + 0.5) / 255 < s ? red : blue, 0)) << x;
    }
  }
  // t = (x - 15) / 3: whole at pixels 0, 3, …, 63 (t = -1 at pixel 12), each the start colour again.
  Scene scene;
  scene.fill(Fill::NonZero, kId, red_to_blue(LinearGradient{{15.5, 0}, {18.5, 0}}, Extend::Repeat),
             std::nullopt, box(0, 0, 64, 2));
  const Image img = render(scene, 64, 2);
  for (std::uint32_t x = 0; x < 64; x += 3) {
    EXPECT_TRUE(near(img.at(x, 1), red, 0)) << x;
    // x is unsigned: at pixel 0, x - 1 would wrap round to an index far outside the image.
    if (x > 0) {
      EXPECT_TRUE(near(img.at(x - 1, 1), {85, 0, 170, 255}, 1)) << x - 1;  // t = 2/3 past a whole
    }
  }
}

TEST(RasterPaint, radial_gradient_runs_from_centre_to_rim) {
  Scene s;
  // The centre is that of pixel (32, 32), so t is exactly 0 there. Pixel (60, 60) is 39.6 away,
  // past the radius of 20, and shows the padded end colour.
  s.fill(Fill::NonZero, kId, red_to_blue(RadialGradient{{32.5, 32.5}, 0, {32.5, 32.5}, 20}, Extend::Pad), std::nullopt,
         box(0, 0, 64, 64));
  const Image img = render(s);
  EXPECT_TRUE(near(img.at(32, 32), {255, 0, 0, 255}, 2));
  EXPECT_TRUE(near(img.at(42, 32), {128, 0, 128, 255}, 2));  // radius 10 of 20
  EXPECT_TRUE(near(img.at(60, 60), {0, 0, 255, 255}, 2));
}

TEST(RasterPaint, sweep_gradient_colours_at_0_90_and_180_degrees) {
  Gradient g;
  g.kind = SweepGradient{{32.5, 32.5}, 0, 2 * std::numbers::pi_v<float>};
  // Blue is held from half a turn to the end, so 180° and 270° must look the same.
  g.stops = {{0, Color{1, 0, 0, 1}}, {0.25f, Color{0, 1, 0, 1}}, {0.5f, Color{0, 0, 1, 1}}, {1, Color{0, 0, 1, 1}}};
  Scene s;
  s.fill(Fill::NonZero, kId, g, std::nullopt, box(0, 0, 64, 64));
  const Image img = render(s);
  EXPECT_TRUE(near(img.at(50, 32), {255, 0, 0, 255}));  // 0°
  EXPECT_TRUE(near(img.at(32, 50), {0, 255, 0, 255}));  // 90°, towards +y
  EXPECT_TRUE(near(img.at(14, 32), {0, 0, 255, 255}));  // 180°
  EXPECT_TRUE(near(img.at(32, 14), {0, 0, 255, 255}));  // 270°
}

TEST(RasterPaint, sweep_gradient_extends_past_its_end_angle) {
  // Half turn; 225° is t = 1.25.
  const ExtendCase cases[] = {
      {Extend::Pad, {}, {0, 0, 255, 255}},
      {Extend::Repeat, {}, {191, 0, 64, 255}},
      {Extend::Reflect, {}, {64, 0, 191, 255}},
  };
  for (const ExtendCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.extend));
    Scene s;
    s.fill(Fill::NonZero, kId, red_to_blue(SweepGradient{{32.5, 32.5}, 0, std::numbers::pi_v<float>}, c.extend),
           std::nullopt, box(0, 0, 64, 64));
    // From the centre, pixel (20, 20) lies at (-12, -12), which is 225° with y pointing down.
    // Repeat takes t = 1.25 to 0.25 and Reflect takes it to 0.75.
    EXPECT_TRUE(near(render(s).at(20, 20), c.after, 3));
  }
}

TEST(RasterPaint, sweep_follows_the_draw_and_brush_transforms_and_the_shape) {
  Gradient g;
  g.kind = SweepGradient{{0, 0}, 0, 2 * std::numbers::pi_v<float>};
  g.stops = {{0, Color{1, 0, 0, 1}}, {0.25f, Color{0, 1, 0, 1}}, {0.5f, Color{0, 0, 1, 1}}, {1, Color{0, 0, 1, 1}}};
  Scene s;
  // Centre at (32.5, 32.5) through the brush transform, rotated a quarter turn by the draw transform
  // about that point; only the circle is painted.
  const geom::Affine spin = geom::Affine::translate({32.5, 32.5}) * geom::Affine::rotate(std::numbers::pi / 2) *
                            geom::Affine::translate({-32.5, -32.5});
  s.fill(Fill::NonZero, spin, g, geom::Affine::translate({32.5, 32.5}), geom::Circle{{32.5, 32.5}, 24});
  const Image img = render(s);
  EXPECT_TRUE(near(img.at(32, 50), {255, 0, 0, 255}));  // 0° now points down
  EXPECT_TRUE(near(img.at(14, 32), {0, 255, 0, 255}));
  // About 43 pixels from the centre, outside the circle's radius of 24.
  EXPECT_TRUE(near(img.at(2, 2), {0, 0, 0, 0}));
}

ImageData quad_image(ImageAlphaType alpha_type = ImageAlphaType::Alpha) {
  // red, green / blue, white
  return ImageData::make({255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}, 2, 2, alpha_type);
}

TEST(RasterPaint, image_quality_picks_the_filter) {
  for (const ImageQuality q : {ImageQuality::Low, ImageQuality::Medium}) {
    Scene s;
    // One texel is one unit of the image's space, so scaling by 32 makes each a 32-pixel square
    // and the 2×2 image fills the target.
    s.draw_image(ImageBrush{quad_image(), Extend::Pad, Extend::Pad, q, 1}, geom::Affine::scale(32));
    const Image img = render(s);
    EXPECT_TRUE(near(img.at(4, 4), {255, 0, 0, 255}));
    EXPECT_TRUE(near(img.at(60, 60), {255, 255, 255, 255}));
    // The centre 31.5 is 0.984 texels across: still red for the nearest texel, but nearly halfway
    // between the texel middles 0.5 and 1.5, where a bilinear filter gives about equal red and
    // green.
    const Px mid = img.at(31, 8);  // near the red/green boundary
    if (q == ImageQuality::Low) EXPECT_TRUE(near(mid, {255, 0, 0, 255}));
    else EXPECT_TRUE(mid.r > 100 && mid.g > 60) << mid;
  }
}

TEST(RasterPaint, image_brush_extend_and_alpha) {
  Scene s;
  ImageBrush repeat{quad_image(), Extend::Repeat, Extend::Repeat, ImageQuality::Low, 1};
  // The brush is scaled along with the shape, so a texel covers 8 pixels. Pixel 36 falls in column
  // 4, which repeats as column 0, and pixel 44 in column 5, which repeats as column 1.
  s.fill(Fill::NonZero, geom::Affine::scale(8), repeat, std::nullopt, box(0, 0, 8, 4));
  ImageBrush pad{quad_image(), Extend::Pad, Extend::Pad, ImageQuality::Low, 0.5f};
  s.fill(Fill::NonZero, geom::Affine::translate({0, 32}) * geom::Affine::scale(8), pad, std::nullopt, box(0, 0, 8, 4));
  const Image img = render(s);
  EXPECT_TRUE(near(img.at(4, 4), {255, 0, 0, 255}));
  EXPECT_TRUE(near(img.at(36, 4), {255, 0, 0, 255}));   // repeated after two texels
  EXPECT_TRUE(near(img.at(44, 12), {255, 255, 255, 255}));
  // The second fill starts at y = 32, so this is column 7 of the image's top row, clamped to
  // column 1. Half alpha also halves the premultiplied green.
  EXPECT_TRUE(near(img.at(60, 36), {0, 128, 0, 128}));  // padded green edge at half alpha
}

TEST(RasterPaint, image_extends_differ_per_axis) {
  // Repeat across, pad down: the 2×2 tile recurs every 16 px horizontally, its bottom row runs on below.
  for (const ImageQuality q : {ImageQuality::Low, ImageQuality::Medium}) {
    SCOPED_TRACE(static_cast<int>(q));
    Scene s;
    const ImageBrush brush{quad_image(), Extend::Repeat, Extend::Pad, q, 1};
    s.fill(Fill::NonZero, geom::Affine::scale(8), brush, std::nullopt, box(0, 0, 8, 8));
    const Image img = render(s);
    // The centre 4.5 is 0.5625 texels, a sixteenth past the texel's middle. Each axis then mixes
    // in about 6% of a neighbour, which takes red at (4, 4) down to about 225.
    const int tol = q == ImageQuality::Low ? 2 : 40;  // bilinear mixes in a little of the neighbours
    EXPECT_TRUE(near(img.at(4, 4), {255, 0, 0, 255}, tol));
    EXPECT_TRUE(near(img.at(20, 4), {255, 0, 0, 255}, tol));
    EXPECT_TRUE(near(img.at(28, 4), {0, 255, 0, 255}, tol));
    EXPECT_TRUE(near(img.at(36, 60), {0, 0, 255, 255}, tol));  // padded blue
    EXPECT_TRUE(near(img.at(44, 60), {255, 255, 255, 255}, tol));
  }
  Scene reflect;
  // Going down, the reflected rows run 0, 1, 1, 0: y = 20 is in row 2 and y = 28 in row 3.
  reflect.fill(Fill::NonZero, geom::Affine::scale(8), ImageBrush{quad_image(), Extend::Pad, Extend::Reflect, ImageQuality::Low, 1},
               std::nullopt, box(0, 0, 8, 8));
  const Image img = render(reflect);
  EXPECT_TRUE(near(img.at(4, 20), {0, 0, 255, 255}));   // mirrored: blue row first
  EXPECT_TRUE(near(img.at(4, 28), {255, 0, 0, 255}));
  EXPECT_TRUE(near(img.at(60, 4), {0, 255, 0, 255}));   // padded green column
}

TEST(RasterPaint, premultiplied_images_are_not_premultiplied_again) {
  const ImageData straight = ImageData::make(std::vector<std::uint8_t>{255, 255, 255, 128}, 1, 1);
  const ImageData premul =
      ImageData::make(std::vector<std::uint8_t>{128, 128, 128, 128}, 1, 1, ImageAlphaType::AlphaPremultiplied);
  // Both encode the same half-transparent white. Multiplying the second by its alpha once more
  // would give 64 in the colour channels instead of 128.
  for (const ImageData& img : {straight, premul}) {
    Scene s;
    s.draw_image(ImageBrush{img}, geom::Affine::scale(64));
    EXPECT_TRUE(near(render(s).at(10, 10), {128, 128, 128, 128}, 1));
  }
}

TEST(RasterPaint, image_cache_follows_dirty_marks_and_new_pixels) {
  // Kept for the whole test, since the render helper makes a new rasteriser each time and would
  // never meet an image it had drawn before.
  auto r = make_rasteriser();
  ASSERT_TRUE(r.has_value());
  const ImageData red = ImageData::make(std::vector<std::uint8_t>{255, 0, 0, 255}, 1, 1);
  auto paint = [&](const ImageData& img) {
    Scene s;
    s.draw_image(ImageBrush{img}, geom::Affine::scale(4));
    auto px = (*r)->render(s, 4, 4, {});
    EXPECT_TRUE(px.has_value());
    return px ? Px{(*px)[0], (*px)[1], (*px)[2], (*px)[3]} : Px{};
  };
  EXPECT_EQ(paint(red), (Px{255, 0, 0, 255}));
  // New pixels under the same id are noticed even without a dirty mark.
  EXPECT_EQ(paint(red.with_pixels({0, 255, 0, 255})), (Px{0, 255, 0, 255}));
  (*r)->mark_image_dirty(red.id);
  // The last frame showed green under this id, so the red pixels have to be taken up again.
  EXPECT_EQ(paint(red), (Px{255, 0, 0, 255}));
}

double phi(double x) { return 0.5 * (1 + std::erf(x / std::numbers::sqrt2)); }

TEST(RasterPaint, blurred_rect_matches_the_erf_product) {
  Scene s;
  const double sigma = 4;
  s.draw_blurred_rounded_rect(kId, box(16, 16, 48, 48), Color{0, 0, 0, 1}, 0, sigma);
  const Image img = render(s);
  auto expected = [&](double x, double y) {
    const double cx = x + 0.5;
    const double cy = y + 0.5;
    // A Gaussian blur of an upright rectangle splits into one factor per axis, each the share of
    // the Gaussian between two edges. At (15, 15) each factor is 1 - phi(0.125) = 0.45, and their
    // product gives an alpha of about 52.
    const double v = (phi((48 - cx) / sigma) - phi((16 - cx) / sigma)) * (phi((48 - cy) / sigma) - phi((16 - cy) / sigma));
    return static_cast<int>(std::lround(v * 255));
  };
  for (const auto& [x, y] : {std::pair{32U, 32U}, {16U, 32U}, {15U, 15U}, {8U, 32U}, {2U, 2U}, {47U, 40U}}) {
    SCOPED_TRACE(::testing::Message() << x << "," << y);
    EXPECT_NEAR(img.at(x, y).a, expected(x, y), 2);
  }
}

TEST(RasterPaint, blurred_rounded_rect_corner_against_numeric_integration) {
  const geom::Rect r = box(12, 12, 52, 52);
  const double radius = 10;
  const double sigma = 3;
  Scene s;
  s.draw_blurred_rounded_rect(kId, r, Color{0, 0, 0, 1}, radius, sigma);
  const Image img = render(s);
  auto inside = [&](double x, double y) {
    if (x < r.x0 || x > r.x1 || y < r.y0 || y > r.y1) return false;
    // The nearest point of the rectangle shrunk by the radius; the shape is all that lies within
    // the radius of it. For (14.5, 14.5) that point is (22, 22), 10.6 away, so the sample falls in
    // the cut-off corner.
    const double cx = std::clamp(x, r.x0 + radius, r.x1 - radius);
    const double cy = std::clamp(y, r.y0 + radius, r.y1 - radius);
    return std::hypot(x - cx, y - cy) <= radius;
  };
  auto numeric = [&](double x, double y) {
    double sum = 0;
    const double step = 0.1;
    // Sums the Gaussian's weight over the part of the shape within four sigmas, beyond which
    // almost nothing is left. A point takes about 58,000 samples, so only a few are checked.
    for (double u = -4 * sigma; u <= 4 * sigma; u += step) {
      for (double v = -4 * sigma; v <= 4 * sigma; v += step) {
        if (inside(x + u, y + v)) sum += std::exp(-(u * u + v * v) / (2 * sigma * sigma));
      }
    }
    return sum * step * step / (2 * std::numbers::pi * sigma * sigma);
  };
  for (const auto& [x, y] : {std::pair{14U, 14U}, {16U, 18U}, {12U, 30U}, {20U, 20U}, {8U, 10U}}) {
    SCOPED_TRACE(::testing::Message() << x << "," << y);
    EXPECT_NEAR(img.at(x, y).a / 255.0, numeric(x + 0.5, y + 0.5), 0.02);
  }
}

// A shadow right under an opaque card is painted only where the card leaves it showing; the pixels
// match a frame where a fill drawn between the two keeps them apart.
TEST(RasterPaint, shadow_under_an_opaque_card_matches_the_shadow_painted_whole) {
  // Under the even-odd rule the inner rectangle is a hole, through which the shadow must still
  // show.
  geom::BezPath ring = geom::rect_to_path(box(20, 40, 76, 120));
  ring.extend(geom::rect_to_path(box(36, 60, 60, 100)));
  const struct {
    const char* name;
    Shape card;
    Fill rule;
  } cases[] = {
      {"rounded card inside", geom::RoundedRect::make(box(20.3, 30.6, 75.8, 110.2), 8), Fill::NonZero},
      {"card over all of it", box(0, 0, 90, 160), Fill::NonZero},
      {"card off one side", geom::RoundedRect::make(box(50.5, 70.5, 120, 200), 6), Fill::NonZero},
      {"ring", ring, Fill::EvenOdd},
  };
  // Full alpha is what lets the card hide the shadow; through a translucent card the shadow would
  // still be seen.
  const Color ink{0.2f, 0.4f, 0.9f, 1};
  const Color shade{0, 0, 0, 0.3f};
  const geom::Rect shadow = box(20.3, 34.6, 75.8, 114.2);
  const geom::Rect apart = box(92, 0, 95, 160);  // same rows, away from both
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both scenes hold the same three draws and differ only in where the red strip comes: before
    // the shadow here, between shadow and card in the other.
    Scene under;
    under.fill(Fill::NonZero, kId, Color{1, 0, 0, 1}, std::nullopt, apart);
    under.draw_blurred_rounded_rect(kId, shadow, shade, 8, 6);
    under.fill(c.rule, kId, ink, std::nullopt, c.card);
    Scene whole;
    whole.draw_blurred_rounded_rect(kId, shadow, shade, 8, 6);
    whole.fill(Fill::NonZero, kId, Color{1, 0, 0, 1}, std::nullopt, apart);
    whole.fill(c.rule, kId, ink, std::nullopt, c.card);
    const Image a = render(under, 96, 160, {1, 1, 1, 1});
    const Image b = render(whole, 96, 160, {1, 1, 1, 1});
    // Compared byte for byte, so even the partly covered pixels along the card's edges must agree.
    EXPECT_TRUE(a.rgba == b.rgba);
  }
}

TEST(RasterPaint, zero_sigma_draws_the_sharp_rounded_rect) {
  Scene s;
  s.draw_blurred_rounded_rect(geom::Affine::translate({8, 8}), box(0, 0, 48, 48), Color{0, 0, 1, 1}, 12, 0);
  const Image img = render(s);
  EXPECT_TRUE(near(img.at(32, 32), {0, 0, 255, 255}));
  // The corner's arc is centred on (20, 20) with radius 12, and this pixel's centre is 14.8 away
  // from it.
  EXPECT_TRUE(near(img.at(9, 9), {0, 0, 0, 0}));   // cut off by the corner
  // Only 1.5 pixels inside the straight left edge, yet fully opaque: a blur of a few pixels would
  // leave it partly clear.
  EXPECT_TRUE(near(img.at(9, 32), {0, 0, 255, 255}));
}
}  // namespace
}  // namespace platform::vector

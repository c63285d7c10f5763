/*
 * Checks the scrolling functions against values worked out by hand, then the shared size cells and
 * the palette defaults. The tables mix ordinary inputs with ones beyond their range, such as
 * negative times, offsets past the end and swapped bounds, to pin down where each function clamps
 * or returns early. Tolerances are used where powers, logarithms or decimal fractions round, and
 * exact comparison elsewhere.
 */
#include "quorvel_widget_scroll/scroll.hpp"

#include <cmath>
#include <limits>
#include <string_view>

#include <gtest/gtest.h>

#include "quorvel_widget_scroll/visible.hpp"

namespace quorvel_widget_scroll {
namespace {
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// In the "backwards" case k is 0.5² = 0.25, so the velocity drops from −100 to −25 and the
// distance is −100 × (−0.75) / ln 0.5 ≈ −108.2; the sign of the velocity carries through.
TEST(Fling, decays_exponentially_and_integrates_exactly) {
  const struct {
    std::string_view name;
    float velocity, dt, decay;
    PasoFling want;
  } cases[] = {
      {"half per second", 100, 1, 0.5f, {50, 72.13475f}},
      {"no decay", 40, 0.25f, 1, {40, 10}},
      {"decay above one counts as one", 40, 0.25f, 3, {40, 10}},
      {"no decay keeps a negative dt", 40, -0.5f, 1, {40, -20}},
      {"negative dt stands still", 100, -1, 0.5f, {100, 0}},
      {"backwards", -100, 2, 0.5f, {-25, -108.20212f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PasoFling got = fling_step(c.velocity, c.dt, c.decay);
    EXPECT_NEAR(got.velocity, c.want.velocity, 1e-3);
    EXPECT_NEAR(got.displacement, c.want.displacement, 1e-3);
  }
  // A decay of 0 keeps a millionth per second: almost everything is lost in one second.
  const PasoFling zero = fling_step(100, 1, 0);
  // The lowest decay is a millionth, so 100 becomes 0.0001 rather than 0.
  EXPECT_NEAR(zero.velocity, 1e-4, 1e-6);
  EXPECT_NEAR(zero.displacement, 100 * (1e-6 - 1) / std::log(1e-6), 1e-3);
}

TEST(Scroll, clamps_offsets_and_pull_progress) {
  EXPECT_EQ(clamp_offset(-5, 100, 40), 0);
  EXPECT_EQ(clamp_offset(80, 100, 40), 60);
  EXPECT_EQ(clamp_offset(30, 100, 40), 30);
  // Content shorter than the viewport leaves nothing to scroll, so the offset falls to 0.
  EXPECT_EQ(clamp_offset(30, 20, 40), 0);
  EXPECT_EQ(pull_progress(30, 60), 0.5f);
  EXPECT_EQ(pull_progress(90, 60), 1);
  EXPECT_EQ(pull_progress(-10, 60), 0);
  EXPECT_EQ(pull_progress(30, 0), 0);
  EXPECT_EQ(pull_progress(30, -5), 0);
}

TEST(Scroll, thumb_geometry) {
  // For offset 100, content 400 and viewport 200, half the content is visible, so the thumb is 100
  // long. The offset is half of the 200 scrollable pixels, which puts the thumb at 50 of its 100
  // pixels of travel, with ratio 200 / 100 = 2.
  const struct {
    float offset, content, viewport;
    Thumb want;
  } cases[] = {
      {0, 1000, 100, {28, 0, 12.5f}},
      {900, 1000, 100, {28, 72, 12.5f}},
      {2000, 1000, 100, {28, 72, 12.5f}},
      {-50, 1000, 100, {28, 0, 12.5f}},
      {100, 400, 200, {100, 50, 2}},
      {5, 50, 100, {100, 0, 0}},
      {5, 0, 100, {100, 0, 0}},
      // A viewport shorter than the minimum: the thumb fills it and cannot move.
      {10, 1000, 20, {20, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " " << c.content << " " << c.viewport);
    const Thumb got = thumb_geometry(c.offset, c.content, c.viewport);
    EXPECT_FLOAT_EQ(got.length, c.want.length);
    EXPECT_FLOAT_EQ(got.position, c.want.position);
    EXPECT_FLOAT_EQ(got.ratio, c.want.ratio);
  }
}

TEST(Scroll, collapsing_header) {
  EXPECT_EQ(collapsed_height(30, 120, 56), 90);
  EXPECT_EQ(collapsed_height(100, 120, 56), 56);
  EXPECT_EQ(collapsed_height(-10, 120, 56), 120);
  // Swapped bounds return the larger one whatever the scroll.
  EXPECT_EQ(collapsed_height(10, 50, 80), 80);
  EXPECT_EQ(collapse_fraction(32, 120, 56), 0.5f);
  EXPECT_EQ(collapse_fraction(500, 120, 56), 1);
  EXPECT_EQ(collapse_fraction(-5, 120, 56), 0);
  EXPECT_EQ(collapse_fraction(5, 56, 56), 1);
}

TEST(Scroll, autohide_and_approach) {
  EXPECT_EQ(thumb_autohide_alpha(0), 1);
  EXPECT_EQ(thumb_autohide_alpha(1.2f), 1);
  // 0.2 seconds into the 0.4 second fade leaves half the opacity.
  EXPECT_NEAR(thumb_autohide_alpha(1.4f), 0.5f, 1e-6);
  EXPECT_NEAR(thumb_autohide_alpha(1.6f), 0, 1e-6);
  EXPECT_EQ(thumb_autohide_alpha(60), 0);
  // The step reaches 9.6, which is within half a pixel, so it lands on 10.
  EXPECT_EQ(approach(0, 10, 0.96f), 10);
  EXPECT_EQ(approach(0, 10, 0.5f), 5);
  EXPECT_EQ(approach(0, 10, 2), 10);
  EXPECT_EQ(approach(3, 10, -1), 3);
  // A factor of 0 does not move the value, but 9.7 is already close enough to snap.
  EXPECT_EQ(approach(9.7f, 10, 0), 10);
}

TEST(VisibleSize, copies_share_positive_sizes) {
  // A const object can still be written, because the value lives behind the shared pointer and not
  // in the object.
  const AltoVisible alto;
  EXPECT_EQ(alto.px(), 0);
  const AltoVisible copia = alto;
  copia.escribir(240);
  EXPECT_EQ(alto.px(), 240);
  // NaN fails the greater-than-zero test, so it is stored as 0 like the other two.
  for (const float bad : {-3.0f, 0.0f, kNaN}) {
    alto.escribir(bad);
    EXPECT_EQ(copia.px(), 0);
  }
  const TamanoVisible tamano;
  EXPECT_EQ(tamano.px(), (std::pair<float, float>{0, 0}));
  const TamanoVisible otro = tamano;
  // Width and height are filtered separately: the bad height does not discard the width.
  otro.escribir(320, kNaN);
  EXPECT_EQ(tamano.px(), (std::pair<float, float>{320, 0}));
  // A fresh cell is its own.
  EXPECT_EQ(AltoVisible{}.px(), 0);
}

TEST(ScrollPalette, defaults) {
  const ScrollPalette p;
  EXPECT_EQ(p.track, platform::vector::Color::rgba8(18, 22, 30, 255));
  EXPECT_EQ(p.thumb, platform::vector::Color::rgba8(46, 54, 70, 255));
  EXPECT_EQ(p.thumb_active, platform::vector::Color::rgba8(110, 140, 220, 255));
  EXPECT_EQ(p.thumb_width, 10);
  EXPECT_EQ(p.header_height, 48);
  EXPECT_EQ(p.thumb_alpha, 0.55f);
}
}  // namespace
}  // namespace quorvel_widget_scroll

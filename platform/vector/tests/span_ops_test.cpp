#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "raster/span_ops.hpp"

namespace platform::vector::raster::span {
namespace {
// Blending from coverages gives what blending the alphas they round to gives, in the wide blocks
// and in the tail alike, and leaves the pixels past the run as they were.
TEST(SpanOps, blend_from_coverage_matches_blend_from_alphas) {
  const float covers[] = {0, 1e-4f, 0.002f, 0.25f, 0.5f, 0.501f, 0.75f, 0.998f, 0.99999f, 1};
  const std::uint32_t rgb = pack(200, 30, 90, 0);
  for (const float alpha255 : {255.0f, 254.6f, 127.5f, 3.0f}) {
    for (int n = 0; n <= 19; ++n) {
      SCOPED_TRACE(::testing::Message() << "alpha " << alpha255 << ", " << n << " pixels");
      std::vector<float> cover(static_cast<std::size_t>(n));
      std::vector<std::uint8_t> alpha(cover.size());
      // Pixels past the run, under full coverage that must not reach them.
      constexpr std::size_t kGuards = 9;
      std::vector<std::uint32_t> got(cover.size() + kGuards, pack(1, 2, 3, 4));
      cover.resize(got.size(), 1.0f);
      for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        cover[k] = covers[(k * 7 + static_cast<std::size_t>(n)) % std::size(covers)];
        alpha[k] = static_cast<std::uint8_t>(std::min(static_cast<int>(cover[k] * alpha255 + 0.5f), 255));
        got[k] = pack(10 + static_cast<unsigned>(i) * 10, 100, 0, 128 + static_cast<unsigned>(i) * 10);
      }
      std::vector<std::uint32_t> want = got;
      blend_solid_mask(want.data(), n, rgb, alpha.data());
      blend_solid_cover(got.data(), n, rgb, cover.data(), alpha255);
      EXPECT_EQ(got, want);
    }
  }
}

// Blending from signed areas gives what blending from their running sums gives, starting from the
// sum handed in, for runs of every length; it clears the areas of the run and no others and returns
// the sum past its end. The areas are multiples of 1/64, so any order of adding them is exact.
TEST(SpanOps, blend_from_areas_matches_blend_from_their_running_sums) {
  const float areas[] = {0.25f, 0.5f, -0.125f, 0.375f, -0.75f, 0, 0.015625f, -0.5f, 1, -1, 0.5f, 0.25f};
  const std::uint32_t rgb = pack(40, 220, 10, 0);
  for (const float start : {0.0f, 1.0f, -0.5f}) {
    for (const float alpha255 : {255.0f, 127.5f}) {
      for (int n = 0; n <= 19; ++n) {
        SCOPED_TRACE(::testing::Message() << "from " << start << ", alpha " << alpha255 << ", " << n << " pixels");
        constexpr std::size_t kGuards = 9;
        std::vector<float> area(static_cast<std::size_t>(n) + kGuards, 1.0f);
        std::vector<float> cover(static_cast<std::size_t>(n));
        std::vector<std::uint32_t> got(area.size(), pack(1, 2, 3, 4));
        float sum = start;
        for (int i = 0; i < n; ++i) {
          const auto k = static_cast<std::size_t>(i);
          area[k] = areas[(k * 5 + static_cast<std::size_t>(n)) % std::size(areas)];
          sum += area[k];
          cover[k] = std::min(1.0f, std::abs(sum));
          got[k] = pack(10 + static_cast<unsigned>(i) * 10, 100, 0, 128 + static_cast<unsigned>(i) * 5);
        }
        std::vector<std::uint32_t> want = got;
        blend_solid_cover(want.data(), n, rgb, cover.data(), alpha255);
        EXPECT_EQ(blend_solid_area(got.data(), n, rgb, area.data(), start, alpha255), sum);
        EXPECT_EQ(got, want);
        std::vector<float> cleared(area.size(), 1.0f);
        std::fill(cleared.begin(), cleared.begin() + n, 0.0f);
        EXPECT_EQ(area, cleared);
      }
    }
  }
}

// Blending one alpha per pixel gives what blending each pixel alone gives, for runs of every length
// (wide blocks, a masked last block), and stops at the run's end; alphas past it are not read.
TEST(SpanOps, blend_mask_matches_each_pixel_alone) {
  const std::uint8_t alphas[] = {0, 1, 64, 128, 200, 254, 255};
  const std::uint32_t rgb = pack(12, 240, 77, 0);
  constexpr std::uint32_t kGuard = 0xdeadbeef;
  for (int n = 0; n <= 19; ++n) {
    SCOPED_TRACE(::testing::Message() << n << " pixels");
    std::vector<std::uint8_t> alpha(static_cast<std::size_t>(n));
    std::vector<std::uint32_t> got(alpha.size() + 9, kGuard);
    std::vector<std::uint32_t> want = got;
    for (int i = 0; i < n; ++i) {
      const auto k = static_cast<std::size_t>(i);
      alpha[k] = alphas[(k * 3 + static_cast<std::size_t>(n)) % std::size(alphas)];
      got[k] = pack(20 + static_cast<unsigned>(i) * 9, 5, 90, 100 + static_cast<unsigned>(i) * 7);
      want[k] = blend_pixel(got[k], rgb | 0xff000000u, alpha[k]);
    }
    blend_solid_mask(got.data(), n, rgb, alpha.data());
    EXPECT_EQ(got, want);
  }
}

// Runs of every length fill exactly their own pixels, in the wide blocks and in the tail.
TEST(SpanOps, fill_covers_the_run_and_nothing_past_it) {
  constexpr std::uint32_t kGuard = 0xdeadbeef;
  constexpr std::uint32_t kInk = pack(1, 2, 3, 255);
  for (int start = 0; start < 3; ++start) {
    for (int n = 0; n <= 41; ++n) {
      SCOPED_TRACE(::testing::Message() << n << " pixels from " << start);
      std::vector<std::uint32_t> px(static_cast<std::size_t>(start + n + 3), kGuard);
      fill(px.data() + start, n, kInk);
      for (int i = 0; i < static_cast<int>(px.size()); ++i) {
        EXPECT_EQ(px[static_cast<std::size_t>(i)], i >= start && i < start + n ? kInk : kGuard) << i;
      }
    }
  }
}
}  // namespace
}  // namespace platform::vector::raster::span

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

// Blending from signed areas gives, pixel by pixel, what blending the running sum of the areas up to
// each pixel gives, in the row that has them and in no other: inside ranges of cells, in the runs
// between them (near and far apart), and for pixels left and right of the painted part, whose cells
// still add to the sums. Every cell of the ranges is cleared. The areas are multiples of 1/64, so any
// order of adding them is exact. The row is also the frame's last, so that the sanitizer sees any pixel
// read or written past the frame's end.
TEST(SpanOps, blend_from_cells_matches_blend_from_their_running_sums) {
  constexpr int kWidth = 80;
  const float areas[] = {0.25f, 0.5f, -0.125f, 0.375f, 0, 0.015625f, -0.25f, 0.125f};
  const struct {
    const char* name;
    std::vector<CellRange> ranges;
    int x0, x1;
  } cases[] = {
      {"one range", {{10, 12}}, 0, kWidth},
      {"one long range", {{3, 40}}, 0, kWidth},
      {"one block of cells", {{10, 17}}, 0, kWidth},
      {"one block and a cell", {{10, 18}}, 0, kWidth},
      {"two blocks", {{10, 25}}, 0, kWidth},
      {"two blocks and a cell", {{10, 26}}, 0, kWidth},
      {"inside then out, near", {{10, 13}, {20, 23}}, 0, kWidth},
      {"inside then out, far", {{4, 9}, {60, 66}}, 0, kWidth},
      {"a run of whole blocks between", {{2, 5}, {46, 50}}, 0, kWidth},
      {"a run of whole blocks and a pixel between", {{2, 5}, {47, 50}}, 0, kWidth},
      {"overlapping", {{10, 30}, {12, 14}, {25, 40}}, 0, kWidth},
      {"cut on the left", {{10, 13}, {20, 30}, {50, 55}}, 22, kWidth},
      {"cut on the right", {{10, 13}, {20, 30}, {50, 55}}, 0, 26},
      {"cut inside a far run", {{2, 5}, {70, 75}}, 30, 40},
      {"cut past every range", {{2, 5}, {8, 12}}, 40, 60},
      {"up to the last pixel", {{30, 34}, {70, 79}}, 0, kWidth},
      {"up to the last cell", {{30, 34}, {70, kWidth + 1}}, 0, kWidth},
      {"a block short of the right frame edge", {{30, 34}, {66, 71}}, 0, kWidth},
      {"within a block of the right frame edge", {{30, 34}, {74, 77}}, 0, kWidth},
      {"a block short of the cut on the right", {{10, 13}, {50, 55}}, 0, 64},
      {"within a block of the cut on the right", {{10, 13}, {50, 55}}, 0, 60},
      {"a pixel short of the cut on the right", {{10, 13}, {50, 55}}, 0, 57},
      {"at the cut on the right", {{10, 13}, {50, 55}}, 0, 56},
      {"long, within a block of the cut on the right", {{10, 13}, {40, 56}}, 0, 62},
  };
  const std::uint32_t rgb = pack(40, 220, 10, 0);
  for (const auto& c : cases) {
    for (const float alpha255 : {255.0f, 127.5f}) {
      for (const int at : {1, 2}) {
        SCOPED_TRACE(::testing::Message() << c.name << ", alpha " << alpha255 << ", row " << at);
        // The row's cells and the eight past its last that blending may read.
        std::vector<float> area(kWidth + 2 + 8, 0.0f);
        // The ranges' cells add up to +1 and -1 in turn: the sums between them are whole.
        float step = 1;
        for (const CellRange& r : c.ranges) {
          float rest = step;
          for (int x = r.lo; x < r.hi; ++x) {
            const float v = areas[static_cast<std::size_t>(x) % std::size(areas)] * step;
            area[static_cast<std::size_t>(x)] += v;
            rest -= v;
          }
          area[static_cast<std::size_t>(r.hi)] += rest;
          step = -step;
        }
        // Three rows, the cells' being the second or the last; the others stay as they are.
        std::vector<std::uint32_t> got(3 * kWidth);
        for (unsigned x = 0; x < 3 * kWidth; ++x) {
          got[x] = pack(x % kWidth * 3, 100, x / 2, 128 + x % kWidth);
        }
        std::vector<std::uint32_t> want = got;
        float sum = 0;
        for (int x = 0; x < kWidth; ++x) {
          sum += area[static_cast<std::size_t>(x)];
          const int a = std::min(static_cast<int>(std::min(1.0f, std::abs(sum)) * alpha255 + 0.5f), 255);
          std::uint32_t& px = want[static_cast<std::size_t>(at * kWidth + x)];
          if (x >= c.x0 && x < c.x1) px = blend_pixel(px, rgb | 0xff000000u, static_cast<unsigned>(a));
        }
        CellRow rows[3] = {};
        rows[at] = {area.data(), c.ranges.data(), static_cast<int>(c.ranges.size())};
        blend_solid_cells(got.data(), kWidth, std::span(rows, static_cast<std::size_t>(at) + 1), c.x0, c.x1, rgb,
                          alpha255);
        EXPECT_EQ(got, want);
        EXPECT_EQ(area, std::vector<float>(area.size(), 0.0f));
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

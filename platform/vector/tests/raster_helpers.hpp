/*
 * Renders a scene in one call and compares single pixels of the result within a tolerance, for the
 * raster tests. A rasteriser is made anew for every render, so a test of what is kept between
 * frames has to hold its own.
 */
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <vector>

#include "platform/vector/rasteriser.hpp"

namespace platform::vector::testing {
/// Premultiplied RGBA8.
struct Px {
  int r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Px&, const Px&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Px& p) {
    return os << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
  }
};

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  // Rows are packed, four bytes a pixel: in a 64-wide image (2, 1) starts at byte 264. The
  // coordinates must lie inside the image, as nothing checks them.
  Px at(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
};

inline Image render(const Scene& scene, std::uint32_t w = 64, std::uint32_t h = 64, Color base = {0, 0, 0, 0}) {
  auto r = make_rasteriser();
  EXPECT_TRUE(r.has_value());
  auto pixels = (*r)->render(scene, w, h, base);
  EXPECT_TRUE(pixels.has_value()) << (pixels ? "" : to_string(pixels.error()));
  Image img{w, h, {}};
  // A failed render still yields a full-size clear image, so at() stays in range after the failure
  // is reported.
  if (pixels) img.rgba.assign(pixels->begin(), pixels->end());
  else img.rgba.assign(static_cast<std::size_t>(w) * h * 4, 0);
  return img;
}

// The tolerance is inclusive and holds for each channel separately.
inline ::testing::AssertionResult near(Px got, Px want, int tol = 2) {
  if (std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol && std::abs(got.b - want.b) <= tol &&
      std::abs(got.a - want.a) <= tol) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "got " << got << ", want " << want << " (±" << tol << ")";
}

inline geom::Rect box(double x0, double y0, double x1, double y1) { return {x0, y0, x1, y1}; }
inline const geom::Affine kId{};
}  // namespace platform::vector::testing

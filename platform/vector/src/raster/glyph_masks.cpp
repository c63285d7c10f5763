#include "glyph_masks.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace platform::vector::raster {
std::size_t GlyphMaskCache::Hash::operator()(const Key& k) const {
  std::uint64_t h = reinterpret_cast<std::uintptr_t>(k.face) * 0x9e3779b97f4a7c15ull;
  auto mix = [&](std::uint64_t v) { h = (h ^ v) * 0xff51afd7ed558ccdull; };
  mix(k.glyph);
  mix(std::bit_cast<std::uint32_t>(k.a) | std::uint64_t{std::bit_cast<std::uint32_t>(k.b)} << 32);
  mix(std::bit_cast<std::uint32_t>(k.c) | std::uint64_t{std::bit_cast<std::uint32_t>(k.d)} << 32);
  mix(static_cast<std::uint64_t>(k.sx * kSteps + k.sy));
  return static_cast<std::size_t>(h ^ (h >> 29));
}

std::optional<PlacedMask> GlyphMaskCache::get(const GlyphCache::Face* face, std::uint32_t glyph,
                                              const geom::BezPath& outline, const geom::Affine& m) {
  // Snap the origin to a quarter pixel; the mask holds the outline at that offset.
  const double qx = std::round(m.e * kSteps);
  const double qy = std::round(m.f * kSteps);
  if (!(std::abs(qx) < 1e9 && std::abs(qy) < 1e9)) return std::nullopt;
  const auto ix = static_cast<long long>(std::floor(qx / kSteps));
  const auto iy = static_cast<long long>(std::floor(qy / kSteps));
  const int sx = static_cast<int>(static_cast<long long>(qx) - ix * kSteps);
  const int sy = static_cast<int>(static_cast<long long>(qy) - iy * kSteps);
  const Key key{face, glyph, static_cast<float>(m.a), static_cast<float>(m.b), static_cast<float>(m.c),
                static_cast<float>(m.d), sx, sy};
  auto it = masks_.find(key);
  if (it == masks_.end()) {
    const geom::Affine local{key.a, key.b, key.c, key.d, static_cast<double>(sx) / kSteps, static_cast<double>(sy) / kSteps};
    it = masks_.emplace(key, render(outline, local)).first;
  }
  GlyphMask& mask = it->second;
  mask.last_used = frame_;
  if (mask.width == 0) return std::nullopt;
  const long long x = ix + mask.left;
  const long long y = iy + mask.top;
  if (x < -kMaxSide || y < -kMaxSide || x > (1 << 24) || y > (1 << 24)) return std::nullopt;
  return PlacedMask{&mask, static_cast<int>(x), static_cast<int>(y)};
}

GlyphMask GlyphMaskCache::render(const geom::BezPath& outline, const geom::Affine& m) {
  GlyphMask mask;
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const geom::PathEl& el : outline.elements()) {
    const int n = el.verb == geom::Verb::Close ? 0 : el.verb == geom::Verb::Quad ? 2 : el.verb == geom::Verb::Cubic ? 3 : 1;
    for (int i = 0; i < n; ++i) {
      const geom::Point p = m * el.p[i];
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
  }
  if (!(x1 > x0) || !(y1 > y0) || x1 - x0 > kMaxSide || y1 - y0 > kMaxSide) {
    // Too large (or empty): marked by a zero width, so callers draw the outline instead.
    return mask;
  }
  mask.left = static_cast<int>(std::floor(x0));
  mask.top = static_cast<int>(std::floor(y0));
  mask.width = static_cast<int>(std::ceil(x1)) - mask.left + 1;
  mask.height = static_cast<int>(std::ceil(y1)) - mask.top;
  mask.alpha.assign(static_cast<std::size_t>(mask.width) * static_cast<std::size_t>(mask.height), 0);
  store_.clear();
  ChainBuilder chains(store_, mask.width, mask.height);
  chains.add_path(outline, geom::Affine::translate({-static_cast<double>(mask.left), -static_cast<double>(mask.top)}) * m);
  const ShapeRef shape = chains.finish(false);
  scan_.reset(mask.width);
  scan_.begin(store_, shape);
  for (int y = 0; y < mask.height; ++y) {
    scan_.row(y, 0, mask.width, cov_);
    std::uint8_t* row = mask.alpha.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(mask.width);
    for (const Run& run : cov_.runs) {
      for (int x = run.x0; x < run.x1; ++x) {
        const float c = run.varying ? cov_.cov[static_cast<std::size_t>(x)] : run.cover;
        row[x] = static_cast<std::uint8_t>(c * 255 + 0.5f);
      }
    }
  }
  return mask;
}

void GlyphMaskCache::end_frame() {
  // A text-heavy board holds tens of thousands of masks: sweep now and then, not after every frame.
  if (++frame_ % kSweepFrames != 0) return;
  for (auto it = masks_.begin(); it != masks_.end();) {
    if (frame_ - it->second.last_used >= kIdleFrames) it = masks_.erase(it);
    else ++it;
  }
}
}  // namespace platform::vector::raster

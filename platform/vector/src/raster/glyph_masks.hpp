#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "chains.hpp"
#include "glyph_cache.hpp"
#include "platform/vector/geom/affine.hpp"
#include "scan.hpp"

namespace platform::vector::raster {
/// A glyph's coverage (0–255), `width` × `height`, its top-left corner at (left, top) from the whole
/// device pixel the glyph's origin was snapped to.
struct GlyphMask {
  std::vector<std::uint8_t> alpha;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::uint64_t last_used = 0;
};

/// A mask and where its top-left corner goes in device pixels.
struct PlacedMask {
  const GlyphMask* mask = nullptr;
  int x = 0;
  int y = 0;
};

/// Filled glyph outlines drawn once per device size and quarter-pixel offset, then reused from frame
/// to frame: text costs a blend of its masks instead of scan converting every glyph again. Owned by
/// one thread; masks stay valid until `end_frame`.
class GlyphMaskCache {
 public:
  /// Origins snap to this fraction of a pixel, each way.
  static constexpr int kSteps = 4;
  /// Glyphs larger than this (device pixels, either way) are not cached.
  static constexpr int kMaxSide = 256;

  /// The mask of `outline` mapped to the device by `m`, placed; none when the glyph is too large or
  /// out of range, or has no coverage.
  std::optional<PlacedMask> get(const GlyphCache::Face* face, std::uint32_t glyph, const geom::BezPath& outline,
                                const geom::Affine& m);
  /// Drops (every few frames) masks no frame has used for a while.
  void end_frame();

 private:
  struct Key {
    const GlyphCache::Face* face;
    std::uint32_t glyph;
    float a, b, c, d;
    int sx, sy;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct Hash {
    std::size_t operator()(const Key& k) const;
  };
  static constexpr std::uint64_t kIdleFrames = 120;
  static constexpr std::uint64_t kSweepFrames = 16;

  GlyphMask render(const geom::BezPath& outline, const geom::Affine& m);

  std::unordered_map<Key, GlyphMask, Hash> masks_;
  std::uint64_t frame_ = 0;
  ChainStore store_;
  ScanConverter scan_;
  RowCoverage cov_;
};
}  // namespace platform::vector::raster

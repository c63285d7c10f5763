#pragma once

#include <cstdint>
#include <deque>
#include <optional>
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
};

/// A mask and where its top-left corner goes in device pixels.
struct PlacedMask {
  const GlyphMask* mask = nullptr;
  int x = 0;
  int y = 0;
};

/// What a lookup that leaves the cache as it is found: whether the glyph has been drawn at that
/// offset, and then where its mask goes, none when it has nothing to draw from a mask.
struct CachedMask {
  bool cached = false;
  std::optional<PlacedMask> placed;
};

/// Filled glyph outlines drawn once per device size and quarter-pixel offset, then reused from frame
/// to frame: text costs a blend of its masks instead of scan converting every glyph again. Owned by
/// one thread; masks stay valid until `end_frame`. `find` only reads (but for marking what it finds
/// used): several threads may call it at once while no other call runs.
///
/// A text run's glyphs share one face and one linear map to the device (a strike): it is looked up
/// when it changes, and each glyph is then found in its strike's own small table, close together
/// in memory.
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
  /// What `get` would return, when it needs no mask drawn.
  CachedMask find(const GlyphCache::Face* face, std::uint32_t glyph, const geom::Affine& m);
  /// Drops (every few frames) masks and strikes no frame has used for a while.
  void end_frame();

 private:
  struct StrikeKey {
    const GlyphCache::Face* face = nullptr;
    float a = 0, b = 0, c = 0, d = 0;
    friend bool operator==(const StrikeKey&, const StrikeKey&) = default;
  };
  // A glyph at one quarter-pixel offset: where its mask is and where it goes.
  struct Slot {
    std::uint64_t key = kEmptyKey;  // glyph and offset
    std::uint32_t mask = kNoMask;   // kNoMask: nothing to draw from a mask
    std::uint32_t last_used = 0;
    int left = 0;
    int top = 0;
  };
  // A strike and its glyphs: `slots` is open addressing with linear probing, a power of two long
  // and at most half full, rebuilt without the entries a sweep drops.
  struct Strike {
    StrikeKey key;  // no face: an empty entry of the strike table
    std::uint32_t last_used = 0;
    std::vector<Slot> slots;
    std::size_t used = 0;
  };
  // Where a lookup's glyph goes: its key in its strike, the whole pixel its origin snaps to and the
  // offset from there.
  struct Spot {
    std::uint64_t key = 0;
    long long ix = 0;
    long long iy = 0;
    int sx = 0;  // quarter pixels
    int sy = 0;
  };
  static constexpr std::uint64_t kEmptyKey = ~std::uint64_t{0};
  static constexpr std::uint32_t kNoMask = ~std::uint32_t{0};
  static constexpr std::uint32_t kIdleFrames = 120;
  static constexpr std::uint32_t kSweepFrames = 16;

  // The strike key of `m`; none when it is not finite (such a key never equals itself).
  static std::optional<StrikeKey> strike_key(const GlyphCache::Face* face, const geom::Affine& m);
  // Where `glyph` placed by `m` goes; none out of range.
  static std::optional<Spot> spot(std::uint32_t glyph, const geom::Affine& m);
  static std::optional<PlacedMask> place(const Slot& slot, const Spot& at, const std::deque<GlyphMask>& masks);
  Strike& strike(const StrikeKey& key);
  Strike& probe_strike(const StrikeKey& key);
  static Slot& probe(std::vector<Slot>& slots, std::uint64_t key);
  // Marks a strike or slot used this frame; lookups on several threads may mark the same one.
  void mark(std::uint32_t& last_used) const;
  static void rehash(std::vector<Slot>& slots, std::size_t size);
  void rehash_strikes(std::size_t size);
  GlyphMask render(const geom::BezPath& outline, const geom::Affine& m);
  void free_mask(std::uint32_t mask);
  void sweep();

  std::vector<Strike> strikes_;  // open addressing as in a strike
  std::size_t live_strikes_ = 0;
  // The strike of the last lookup this frame, most often the next one's too; cleared whenever the
  // strike table moves.
  Strike* last_strike_ = nullptr;
  std::deque<GlyphMask> masks_;  // stable: placed masks point into it
  std::vector<std::uint32_t> free_masks_;
  std::uint32_t frame_ = 0;
  ChainStore store_;
  ScanConverter scan_;
  RowCoverage cov_;
};
}  // namespace platform::vector::raster

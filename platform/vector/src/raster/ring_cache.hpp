#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "glyph_masks.hpp"
#include "rounded.hpp"

namespace platform::vector::raster {
/// The masks of rings (rounded rects' strokes) kept from frame to frame by their place on a target
/// of one size: the cards and shapes of a board still from one frame to the next cost a blend of
/// their masks instead of working out their coverage again. A ring is kept once two frames in a row
/// have drawn it, so rings that move (a board being panned or zoomed) are never copied. Owned by
/// one thread; `find` only reads (but for marking what it finds used): several threads may call it
/// at once while no other call runs. Found masks stay valid until `end_frame`.
class RingCache {
 public:
  struct Key {
    RoundedBox outer;
    RoundedBox inner;
    int width = 0;
    int height = 0;
  };

  /// The masks kept for `key`; none when there are none.
  std::optional<std::span<const PlacedMask>> find(const Key& key);
  /// Keeps a copy of `pieces` for `key`, which has none, when the last frame drew it too.
  void keep(const Key& key, std::span<const PlacedMask> pieces);
  /// Drops (every few frames) the rings no frame has used for a while.
  void end_frame();

 private:
  struct Entry {
    Key key;
    std::array<GlyphMask, kRingPieces> masks;
    std::array<PlacedMask, kRingPieces> placed;
    std::size_t count = 0;
    std::uint32_t last_used = 0;
  };
  static constexpr std::uint32_t kEmpty = 0;
  static constexpr std::uint32_t kIdleFrames = 120;
  static constexpr std::uint32_t kSweepFrames = 16;

  // The table slot of `key`: its entry (index + 1), or the empty slot where it would go.
  std::uint32_t& probe(const Key& key);
  void rehash(std::size_t size);

  std::deque<Entry> entries_;  // stable: found masks point into it
  std::vector<std::uint32_t> free_;
  std::vector<std::uint32_t> table_;  // open addressing, a power of two long and at most half full
  std::size_t live_ = 0;
  std::uint32_t frame_ = 0;
  // Hashes of the keys of rings drawn but not kept, in the last frame (sorted) and in this one.
  std::vector<std::uint64_t> seen_;
  std::vector<std::uint64_t> seeing_;
};
}  // namespace platform::vector::raster

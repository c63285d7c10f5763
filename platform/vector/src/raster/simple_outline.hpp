#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::vector::raster {
struct Chain;
struct ChainPoint;

/// Tells whether the chains of closed outlines with no level edges meet only where an outline turns
/// up or down, and wind round every point at most once, all the same way. Such outlines cover by
/// the signed area under them, exactly, under either fill rule.
class SimpleOutline {
 public:
  /// Whether no point ends chains but the two that meet there as an outline turns: both starting
  /// there or both ending there, and next to each other in their outline's order (cyclically).
  /// `in_outline_order` holds the outlines one after another, outline i's chains ending before
  /// `outline_ends[i]`.
  bool ends_pair_up(std::span<const Chain> in_outline_order, std::span<const std::uint32_t> outline_ends,
                    const ChainPoint* points);
  /// Whether every two chains that span common heights keep strictly to one side of each other
  /// there, but at an end both share; asked of chains whose ends pair up. Of `several` outlines,
  /// also whether they wind round every point at most once, all the same way.
  bool kept_apart(std::span<const Chain> by_top, const ChainPoint* points, bool several);

 private:
  // A chain the sweep is crossing: its first point, its segment that holds the height it was last
  // seen at, its last point and where it ends, which way it runs, and whether it has yet to be
  // followed beside its neighbours.
  struct Live {
    const ChainPoint* p;
    const ChainPoint* at;
    const ChainPoint* last;
    float y1;
    float dir;
    bool fresh;
  };
  // Chain `c` of `points` as the sweep first meets it.
  static Live live_of(const Chain& c, const ChainPoint* points, bool fresh);
  // Whether a and b keep strictly to one side of each other from `from` down to where either
  // ends, but at a top or bottom they share.
  static bool apart(Live& a, Live& b, float from);
  // The side of l a chain from p[0], at a height l crosses, starts off to: +1 right, -1 left, 0
  // where they meet there as no two chains but ones from one top may.
  static int side_of(Live& l, const ChainPoint* p);
  // Whether each region between neighbouring live chains from lo to hi is wound 0 or `wind` times,
  // as the runs of the live chains left of it sum; a `wind` of 0 is set by the first region wound.
  bool wound_once(std::size_t lo, std::size_t hi, float& wind) const;
  // Outlines with up to this many chains have their turns told apart in a table of twice as many.
  static constexpr std::size_t kFewTurns = 32;
  // Room for every chain of the outline, those the sweep crosses first, left to right.
  std::vector<Live> live_;
  struct End {
    float x;
    float y;
    std::uint32_t chain;
    std::uint32_t outline;
    bool top;
  };
  std::vector<End> ends_;
  // The table of turning points of outlines with more than kFewTurns chains.
  static constexpr std::uint64_t kFreeSlot = ~std::uint64_t{0};  // a NaN's bits, twice
  std::vector<std::uint64_t> slots_;
};
}  // namespace platform::vector::raster

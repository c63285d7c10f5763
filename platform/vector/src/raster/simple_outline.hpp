#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::vector::raster {
struct Chain;
struct ChainPoint;

/// Tells whether the chains of one closed outline with no level edges meet only where the outline
/// turns up or down. Such an outline winds once round what it holds, so the signed area under it
/// is its exact coverage under either fill rule.
class SimpleOutline {
 public:
  /// Whether no point ends chains but the two that meet there as the outline turns: both starting
  /// there or both ending there, and next to each other in `in_outline_order` (cyclically).
  bool ends_pair_up(std::span<const Chain> in_outline_order, const ChainPoint* points);
  /// Whether every two chains that span common heights keep strictly to one side of each other
  /// there, but at an end both share; asked of chains whose ends pair up.
  bool kept_apart(std::span<const Chain> by_top, const ChainPoint* points);

 private:
  // A chain the sweep is crossing: its first point, its segment that holds the height it was last
  // seen at, its last point and where it ends, and whether it has yet to be followed beside its
  // neighbours.
  struct Live {
    const ChainPoint* p;
    const ChainPoint* at;
    const ChainPoint* last;
    float y1;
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
  // Outlines with up to this many chains have their turns told apart in a table of twice as many.
  static constexpr std::size_t kFewTurns = 32;
  // Room for every chain of the outline, those the sweep crosses first, left to right.
  std::vector<Live> live_;
  struct End {
    float x;
    float y;
    std::uint32_t chain;
    bool top;
  };
  std::vector<End> ends_;
};
}  // namespace platform::vector::raster

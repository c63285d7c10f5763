#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/vector/geom/stroke.hpp"

namespace platform::vector::raster {
/// The boundary of what closed outlines fill: their edges cut where they cross one another, and of
/// the pieces only those between a filled side and an empty one, each turned to have the filled
/// side on its left. Outlines that overlap themselves (a stroke along a line that crosses its own
/// track) so become edges round every point at most once, all the same way: the signed area under
/// them is their coverage, with no sweep to sort out where they overlap.
///
/// The winding beside every piece is followed along each outline from its top, where what lies
/// above is known, changing by one at each crossing. Each crossing is decided once, for both edges,
/// so the windings agree wherever the outlines meet.
class Boundary {
 public:
  /// With `avx2`, where the processor has it, edges are paired eight at a time (to the same cuts).
  explicit Boundary(bool avx2 = true);
  /// Cuts `outlines` under the fill rule; false when two edges meet too nearly for floats to tell
  /// whether they cross (an edge through another's end or along it, an outline turning straight
  /// back), when no pieces are then to be trusted.
  bool cut(const geom::WalkOutlines& outlines, bool even_odd);
  /// The pieces kept, joined into open walks where one ends where the next starts: walk i is
  /// points()[ends()[i - 1], ends()[i]) (from 0 for the first).
  std::span<const geom::PointF> points() const { return out_; }
  std::span<const std::uint32_t> ends() const { return ends_; }

 private:
  struct Edge {
    geom::PointF a;
    geom::PointF b;
    float x0;  // its box
    float x1;
    float y0;
    float y1;
    std::uint32_t next;  // the outline's next edge
    std::uint32_t cuts;  // its last cut found, kNone before the first
    // Its cuts where the winding left of it gains one, and where it loses one.
    std::int32_t gains;
    std::int32_t losses;
  };
  static constexpr std::uint32_t kNone = UINT32_MAX;
  struct Cut {
    float t;  // where along the edge, from a (0) to b (1)
    geom::PointF at;
    int step;             // what the winding left of the edge gains there
    std::uint32_t after;  // the edge's cut found before this one, or kNone
  };
  // Every two edges' crossings into cuts_, each edge's in a list; false when two meet too nearly to
  // tell.
  bool find_crossings();
  // The pieces, from the cuts, under the fill rule.
  bool walk(bool even_odd);
  // Edges i and j cut where they cross; false when they meet too nearly to tell.
  bool cross(std::uint32_t i, std::uint32_t j);
  // The winding just above the top of outline `o` (its first edge's start) that the other outlines
  // make; false when one runs too near that point.
  bool winding_above(std::uint32_t o, int& w) const;
  // Adds the piece from p to q of an edge, its inside on its left (`forward`) or its right.
  void keep(geom::PointF p, geom::PointF q, bool forward);
  void end_walk();

  bool avx2_;
  std::vector<Edge> edges_;
  float x0_, y0_, x1_, y1_;  // the outlines' box
  float extent_;             // the sum of the edges' boxes' longer sides
  double margin_ = 0;        // of every orientation (b − a) × (c − a) of the edges' points
  std::vector<std::uint32_t> outline_ends_;  // where each outline's edges end in edges_
  struct Range {
    int c0, c1, r0, r1;  // the columns and rows of cells an edge's box meets
  };
  std::vector<Range> ranges_;  // each edge's
  // The edges in each cell of a grid: slots, cell c's ending at cell_ends_[c + 1], each with the
  // edge's box and ends, whether the box starts in the cell's column (1) and row (2), and the edge.
  std::vector<std::uint32_t> cell_ends_;
  std::vector<float> slot_at_[8];  // of each slot, as Slots has them
  std::vector<std::int32_t> starts_;
  std::vector<std::uint32_t> slot_edge_;
  std::vector<std::uint32_t> order_;  // where each cell's next slot goes as they are filled
  std::vector<Cut> cuts_;
  std::vector<Cut> along_;  // one edge's cuts, in order along it
  std::vector<geom::PointF> out_;
  std::vector<std::uint32_t> ends_;
  std::uint32_t walk_begin_ = 0;
  int walk_dir_ = 0;  // the open walk's pieces: +1 as the outline runs, -1 turned round, 0 none
};
}  // namespace platform::vector::raster

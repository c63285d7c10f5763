#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/vector/geom/affine.hpp"
#include "platform/vector/geom/bez_path.hpp"
#include "platform/vector/geom/flatten.hpp"
#include "platform/vector/geom/stroke.hpp"
#include "platform/vector/geom/unset_allocator.hpp"
#include "boundary.hpp"
#include "simple_outline.hpp"

namespace platform::vector::raster {
/// Flattening tolerance of the scan converter in device pixels: chords this close to a curve keep
/// edge coverage within a few levels of an exact curve.
inline constexpr double kRasterTolerance = 0.1;

/// A box of whole device pixels, [x0, x1) × [y0, y1).
struct PixelBox {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  PixelBox intersect(const PixelBox& o) const;
  /// The least box holding both; an empty one adds nothing.
  PixelBox unite(const PixelBox& o) const;
  friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

/// A point of a chain, and the slope dx/dy of the segment from it to the next point.
struct ChainPoint {
  float x = 0;
  float y = 0;
  float dxdy = 0;
  /// x at height y on the segment that starts here.
  float x_at(float y_) const { return x + (y_ - y) * dxdy; }
};

/// x kept within the x range of the segment from p[0] to p[1]: steep slopes round far off it (and
/// NaN goes to its left end).
inline float within(const ChainPoint* p, float x) {
  const float lo = std::min(p[0].x, p[1].x);
  const float hi = std::max(p[0].x, p[1].x);
  return x > lo ? (x < hi ? x : hi) : lo;
}

/// x at height y on the segment from p[0] to p[1], which holds y: at its end, the end's own x.
inline float x_on(const ChainPoint* p, float y) { return y == p[1].y ? p[1].x : within(p, p->x_at(y)); }

/// Moves `seg` on to the segment of a chain of `count` points `p` that holds y.
inline void seek(std::uint32_t count, const ChainPoint* p, std::uint32_t& seg, float y) {
  while (seg + 2 < count && p[seg + 1].y <= y) ++seg;
}

/// The same by pointer: the segment that holds y, from the one starting at `seg` on, `last` being
/// where the chain's last segment starts.
inline const ChainPoint* seek(const ChainPoint* seg, const ChainPoint* last, float y) {
  while (seg < last && seg[1].y <= y) ++seg;
  return seg;
}

/// A y-monotone piece of an outline in device pixels: `count` ≥ 2 points with strictly increasing y.
struct Chain {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  float y0 = 0;  // its first point's y
  float y1 = 0;  // its last point's y
  // How many times the outline runs along it towards +y, negative where it runs back up: ±1 but
  // for the upright edges of a clipped shape, summed at each x.
  float dir = 1;
};

using geom::UnsetAllocator;

/// The chains of many shapes, reused from frame to frame.
struct ChainStore {
  std::vector<Chain> chains;
  std::vector<ChainPoint, UnsetAllocator<ChainPoint>> points;
  void clear() {
    chains.clear();
    points.clear();
  }
};

/// One shape: chains [begin, end) of a store, sorted by their top, and the pixels it can touch.
struct ShapeRef {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  PixelBox box;
  bool even_odd = false;
  // Outlines that never cross or touch themselves or each other and wind round every point at most
  // once, all the same way, whole or pressed onto the target's sides: the signed area under them
  // is their coverage.
  bool simple = false;
};

/// Maps paths into device space and cuts them into chains, clipped to the target: parts far above
/// or below it are dropped, parts left or right of it are pressed onto its sides (which keeps the
/// winding of every pixel inside). The upright edges of a clipped shape that share an x (those
/// pressed onto a side, for one) are summed, so an outline zigzagging beside the target adds a
/// chain or two, not one per zigzag.
class ChainBuilder {
 public:
  ChainBuilder(ChainStore& store, int width, int height);
  /// Adds the path mapped through `m`; a path with a point that does not map to finite
  /// coordinates adds nothing.
  void add_path(const geom::BezPath& path, const geom::Affine& m);
  /// Adds the closed polygons mapped through `m`, all or (a point not mapping to finite
  /// coordinates) none of them. One polygon known simple (geom::Polygons::simple) makes a simple
  /// shape unchecked.
  void add_polygons(const geom::Polygons& polys, const geom::Affine& m);
  /// Adds the outlines, in device space, when each lies within the target's columns and not far
  /// above or below it, with finite points; false, adding none of them, when one does not. One
  /// outline known simple (WalkOutlines::Outline::simple) makes a simple shape unchecked.
  [[nodiscard]] bool add_walks(const geom::WalkOutlines& outlines);
  /// The same, but outlines that start the shape, not all known simple and not found simple by the
  /// check finish makes (asked first of outlines spread thin over their boxes), are cut to their
  /// boundary under the fill rule (Boundary) when floats can tell where they cross: then a simple
  /// shape too, as long as nothing else is added to it, and finished with that rule.
  [[nodiscard]] bool add_walk_boundary(const geom::WalkOutlines& outlines, bool even_odd);
  /// Whether a shape within (x0, y0)-(x1, y1) lies within the target's columns and not far above
  /// or below it: one added as it is, with nothing to clip.
  bool unclipped(double x0, double y0, double x1, double y1) const {
    return x0 >= 0 && x1 <= width_ && y0 >= -height_ && y1 <= 2 * height_;
  }
  /// The shape made of everything added since construction or the last `finish`.
  ShapeRef finish(bool even_odd);

 private:
  using Vertex = geom::PointF;
  // How far an outline reaches, and its topmost point (the first of them). Its points start at
  // walk_[walk] as floats, twice over, so that from walk_[walk + top] on they are in the order its
  // walk from the top takes them, back to the top.
  struct Reach {
    std::size_t top = 0;
    std::size_t walk = 0;
    double x0 = INFINITY;
    double y0 = INFINITY;
    double x1 = -INFINITY;
    double y1 = -INFINITY;
    void take(geom::Point p, std::size_t i) {
      if (p.y < y0) top = i, y0 = p.y;
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
  };
  // Takes the `n` points at(k) into `r` and walk_ from r.walk on; false when one is not finite.
  template <class At>
  bool take(std::size_t n, At at, Reach& r);
  // `known`: the polygon is known never to meet itself (geom::Polygons::simple).
  void add_polygon(std::span<const geom::Point> poly, const Reach& r, bool known);
  // Whether the outlines `polys` gives (each a span of points and its topmost one), walked each
  // from that point as they are, meet neither themselves nor each other and wind round every point
  // at most once, all the same way; the chains made to tell are dropped.
  template <class Polys>
  bool simple_unclipped(std::size_t count, Polys polys);
  // Whether the outline whose reach is `r` lies near enough the target for its winding, checked
  // unclipped, to hold once it is pressed onto the target's sides.
  bool pressable(const Reach& r) const {
    return r.x0 >= -width_ && r.x1 <= 2 * width_ && r.y0 >= -height_ && r.y1 <= 2 * height_;
  }
  // Where the outline just walked ends among the store's chains.
  void end_outline(std::vector<std::uint32_t>& ends, std::size_t base) const;
  // Sorts `chains` by their tops; with `check`, whether the outlines they make, outline i's chains
  // ending before `outline_ends[i]`, meet neither themselves nor each other and wind round every
  // point at most once, all the same way.
  bool sort_by_top(std::span<Chain> chains, std::span<const std::uint32_t> outline_ends, bool check);
  void add_clipped(geom::Point a, geom::Point b);
  // An upright edge at x, from ya to yb; the shape's upright edges become chains in
  // `add_uprights`, summed at each x.
  void add_upright(float x, float ya, float yb);
  void add_uprights();
  // An edge inside the target, widening the shape's bounds; `append` leaves them to the caller.
  void add_edge(float ax, float ay, float bx, float by);
  // The edge from a to b onto the open chain where it starts at its last point and heads its way,
  // else onto a new chain; a level edge ends the chain.
  void append(float ax, float ay, float bx, float by);
  // The edges of the closed outline `poly` in order from its point `top`, none clipped.
  void append_outline(std::span<const geom::Point> poly, std::size_t top);
  // The same of the outline of `n` points `walk` in device space, walked in order back to the first.
  void append_walk(const Vertex* walk, std::size_t n);
  // The walk of an unclipped outline whose points' bounds are (x0, y0)-(x1, y1).
  void append_unclipped(const Vertex* walk, std::size_t n, float x0, float y0, float x1, float y1);
  void end_chain();
  // Outlines whose points, squared, are fewer than this times the area of their boxes are spread
  // thin: likely to meet nothing.
  static constexpr double kSpread = 2;

  ChainStore& store_;
  double width_;
  double height_;
  std::uint32_t shape_begin_;
  std::vector<geom::Point> mapped_;  // the path's points in device space
  geom::Polygons polys_;  // the path's polygons in device space
  std::vector<Vertex> walk_;       // the polygons' being added, as their reaches place them
  std::vector<Vertex> unclipped_;  // an outline's points, walked as they are to see if it is simple
  std::vector<float> slopes_;      // the slopes of an outline's edges, walked in order
  std::vector<Reach> reaches_;  // the polygons' being added
  // The chain being built: its points start at chain_first_, in outline order.
  bool open_ = false;
  float dir_ = 1;
  std::uint32_t chain_first_ = 0;
  float x_lo_, x_hi_, y_lo_, y_hi_;
  // The upright edges of the shape, summed at each x when it is finished.
  struct Upright {
    float x, y0, y1;
  };
  struct UprightEvent {
    float y;
    int step;
  };
  std::vector<Upright> uprights_;
  std::vector<UprightEvent> events_;
  float weight_ = 1;  // times the chain being built counts
  // The shape's outlines so far, and whether each lay within the target's columns, not clipped,
  // with no level edge; where each one's chains end, counted from the shape's first, while they do.
  std::uint32_t outlines_ = 0;
  bool plain_ = true;
  std::vector<std::uint32_t> outline_ends_;
  std::uint32_t known_simple_ = 0;  // outlines known simple as they were made
  // Outlines some of which were clipped: how many were checked as they are, unclipped, and whether
  // they were simple so.
  std::uint32_t pressed_for_ = 0;
  bool pressed_simple_ = false;
  std::vector<std::uint32_t> check_ends_;  // the outline ends of those checked
  SimpleOutline simple_;
  Boundary boundary_;
};
}  // namespace platform::vector::raster

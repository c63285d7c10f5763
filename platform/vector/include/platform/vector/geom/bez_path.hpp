#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "platform/vector/geom/affine.hpp"
#include "platform/vector/geom/point.hpp"
#include "platform/vector/geom/rect.hpp"

namespace platform::vector::geom {
enum class Verb : unsigned char { Move, Line, Quad, Cubic, Close };

/// One path element; `p` holds 1 (move, line), 2 (quad) or 3 (cubic) points, the end point last.
struct PathEl {
  Verb verb = Verb::Move;
  std::array<Point, 3> p{};
  friend constexpr bool operator==(const PathEl&, const PathEl&) = default;
  /// The element's end point (meaningless for a close).
  constexpr Point end() const {
    switch (verb) {
      case Verb::Quad: return p[1];
      case Verb::Cubic: return p[2];
      default: return p[0];
    }
  }
};

/// A Bézier path: sub-paths each starting with a move; a line, curve or close without a move before it
/// starts at the end of the previous sub-path (or the origin).
class BezPath {
 public:
  void move_to(Point p) { els_.push_back({Verb::Move, {p, {}, {}}}); }
  void line_to(Point p) { els_.push_back({Verb::Line, {p, {}, {}}}); }
  void quad_to(Point c, Point p) { els_.push_back({Verb::Quad, {c, p, {}}}); }
  void curve_to(Point c1, Point c2, Point p) { els_.push_back({Verb::Cubic, {c1, c2, p}}); }
  void close_path() { els_.push_back({Verb::Close, {}}); }
  void push(const PathEl& el) { els_.push_back(el); }
  void extend(const BezPath& other) { els_.insert(els_.end(), other.els_.begin(), other.els_.end()); }
  void clear() { els_.clear(); }
  /// Room for `n` elements in all, so that adding them does not reallocate.
  void reserve(std::size_t n) { els_.reserve(n); }

  const std::vector<PathEl>& elements() const { return els_; }
  bool empty() const { return els_.empty(); }
  std::size_t size() const { return els_.size(); }

  /// Moves every point by `v`.
  void translate(Vec2 v);
  /// The path with every point mapped through `m`.
  BezPath transformed(const Affine& m) const;
  /// The tight bounding box of the curves (control points outside the curve do not count); the
  /// zero rect for an empty path.
  Rect bounding_box() const;
  /// False when any coordinate is NaN or infinite.
  bool is_finite() const;

  friend bool operator==(const BezPath&, const BezPath&) = default;

 private:
  std::vector<PathEl> els_;
};
}  // namespace platform::vector::geom

/*
 * Builds paths for rectangles, rounded rectangles and ellipses, and recognises a rounded rectangle
 * in an existing path. Recognition reads candidate radii off the path, builds the shape anew and
 * compares the two element by element. It therefore depends on the exact start point, direction
 * and element order of the builder, and a change to one must be matched in the other.
 */
#include "platform/vector/geom/shapes.hpp"

#include <algorithm>
#include <cmath>

namespace platform::vector::geom {
RoundedRect RoundedRect::make(const Rect& rect, const RoundedRectRadii& radii) {
  const Rect r = rect.normalized();
  const double limit = std::min(r.width(), r.height()) / 2.0;
  // Half the shorter side is the most two neighbouring corners can share: in a 100 by 40 rectangle
  // a radius of 30 becomes 20. An infinite radius becomes 0, not the limit.
  auto clamp = [limit](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, limit) : 0.0; };
  return {r, {clamp(radii.top_left), clamp(radii.top_right), clamp(radii.bottom_right), clamp(radii.bottom_left)}};
}

BezPath RoundedRect::to_path() const {
  const Rect& r = rect;
  const auto [tl, tr, br, bl] = radii;
  // The distance of a control point from the square corner, as a fraction of the radius.
  const double k = 1.0 - kKappa;
  BezPath p;
  p.move_to({r.x0 + tl, r.y0});
  p.line_to({r.x1 - tr, r.y0});
  // A square corner adds no curve while the four lines are written even at zero length, so the
  // path has 6 to 10 elements.
  if (tr > 0) p.curve_to({r.x1 - tr * k, r.y0}, {r.x1, r.y0 + tr * k}, {r.x1, r.y0 + tr});
  p.line_to({r.x1, r.y1 - br});
  if (br > 0) p.curve_to({r.x1, r.y1 - br * k}, {r.x1 - br * k, r.y1}, {r.x1 - br, r.y1});
  p.line_to({r.x0 + bl, r.y1});
  if (bl > 0) p.curve_to({r.x0 + bl * k, r.y1}, {r.x0, r.y1 - bl * k}, {r.x0, r.y1 - bl});
  p.line_to({r.x0, r.y0 + tl});
  if (tl > 0) p.curve_to({r.x0, r.y0 + tl * k}, {r.x0 + tl * k, r.y0}, {r.x0 + tl, r.y0});
  p.close_path();
  return p;
}

std::optional<RoundedRect> RoundedRect::from_path(const BezPath& path, double tolerance) {
  const auto& els = path.elements();
  if (els.size() < 6 || els.front().verb != Verb::Move || els.back().verb != Verb::Close) return std::nullopt;
  // The radii read off where the top, right and bottom lines end; then every point checked.
  const Rect b = path.bounding_box();
  std::size_t i = 1;
  auto line_end = [&]() -> std::optional<Point> {
    if (i >= els.size() || els[i].verb != Verb::Line) return std::nullopt;
    const Point p = els[i++].p[0];
    // Steps over the corner's curve, if there is one, to the next side.
    if (i < els.size() && els[i].verb == Verb::Cubic) ++i;
    return p;
  };
  const auto top = line_end();
  const auto right = top ? line_end() : std::nullopt;
  const auto bottom = right ? line_end() : std::nullopt;
  if (!bottom) return std::nullopt;
  // The outline starts where the top left corner ends, so the first point gives that radius; the
  // ends of the three lines give the others.
  const RoundedRect rr = make(b, {els[0].p[0].x - b.x0, b.x1 - top->x, b.y1 - right->y, bottom->x - b.x0});
  const BezPath want = rr.to_path();
  // Clamping can turn a radius into 0 and drop its curve, which makes the lengths differ.
  if (want.size() != els.size()) return std::nullopt;
  for (std::size_t k = 0; k < els.size(); ++k) {
    const PathEl& a = els[k];
    const PathEl& w = want.elements()[k];
    if (a.verb != w.verb) return std::nullopt;
    for (std::size_t j = 0; j < a.p.size(); ++j) {
      // Written as a negated test so that a NaN coordinate is rejected.
      if (!(std::abs(a.p[j].x - w.p[j].x) <= tolerance && std::abs(a.p[j].y - w.p[j].y) <= tolerance)) return std::nullopt;
    }
  }
  return rr;
}

// Closing draws the left side, which leaves five elements, one too few for from_path to accept.
// The corners are used as given, without normalising.
BezPath rect_to_path(const Rect& rect) {
  BezPath p;
  p.move_to({rect.x0, rect.y0});
  p.line_to({rect.x1, rect.y0});
  p.line_to({rect.x1, rect.y1});
  p.line_to({rect.x0, rect.y1});
  p.close_path();
  return p;
}

// Four quarter curves starting at the greatest x and heading towards greater y; each control arm
// is the radius times kKappa, along the tangent at its end.
BezPath Ellipse::to_path() const {
  const double cx = center.x;
  const double cy = center.y;
  const double kx = radius_x * kKappa;
  const double ky = radius_y * kKappa;
  BezPath p;
  p.move_to({cx + radius_x, cy});
  p.curve_to({cx + radius_x, cy + ky}, {cx + kx, cy + radius_y}, {cx, cy + radius_y});
  p.curve_to({cx - kx, cy + radius_y}, {cx - radius_x, cy + ky}, {cx - radius_x, cy});
  p.curve_to({cx - radius_x, cy - ky}, {cx - kx, cy - radius_y}, {cx, cy - radius_y});
  p.curve_to({cx + kx, cy - radius_y}, {cx + radius_x, cy - ky}, {cx + radius_x, cy});
  p.close_path();
  return p;
}
}  // namespace platform::vector::geom

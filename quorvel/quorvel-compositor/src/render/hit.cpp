/*
 * Geometry and ordering helpers for placing nodes and moving focus: transforms about an origin,
 * sticky shifts, a clamp for leftover movement and the next focus target. They keep no state;
 * results depend on the arguments alone.
 */
#include "quorvel_compositor/render/hit.hpp"

#include <algorithm>
#include <limits>

namespace quorvel_compositor::render::hit {
std::optional<Affine> node_transform(const std::optional<Affine>& transform,
                                     const std::optional<std::array<double, 2>>& translate_fraction,
                                     const std::optional<TransformOrigin>& origin, const Rect& rect) {
  if (!transform && !translate_fraction) return std::nullopt;
  Affine a = transform.value_or(Affine::identity());
  const double w = rect.w;
  const double h = rect.h;
  // The fraction is of the node's own size: 0.5 on a width of 200 adds 100 pixels. Adding to `e`
  // and `f` leaves the shift unscaled by the matrix's linear part.
  if (translate_fraction) {
    a.e += w * (*translate_fraction)[0];
    a.f += h * (*translate_fraction)[1];
  }
  const TransformOrigin o = origin.value_or(TransformOrigin{});
  const double px = rect.x + o.offset[0] + w * o.fraction[0];
  const double py = rect.y + o.offset[1] + h * o.fraction[1];
  return Affine::translate({px, py}) * a * Affine::translate({-px, -py});
}

namespace {
/// The offset along one axis: the leading edge first, then the trailing one.
double axis_offset(std::optional<float> lead, std::optional<float> trail, double pos, double size, double v_pos,
                   double v_size) {
  // With `lead` 10, a viewport at 0 and a node at -30, the offset is 40. When both edges apply,
  // the leading one wins.
  if (lead && v_pos + *lead > pos) return v_pos + *lead - pos;
  if (trail && pos + size > v_pos + v_size - *trail) return (v_pos + v_size - *trail) - (pos + size);
  return 0;
}
}  // namespace

std::array<double, 2> sticky_offset(const Sticky& sticky, const Rect& rect, const std::optional<Rect>& viewport) {
  // Without a viewport the area starts at 0 and is practically endless, so leading edges still
  // stick while trailing ones have no edge to reach.
  constexpr float kAll = std::numeric_limits<float>::max();
  const Rect v = viewport.value_or(Rect{0, 0, kAll, kAll});
  return {axis_offset(sticky.left, sticky.right, rect.x, rect.w, v.x, v.w),
          axis_offset(sticky.top, sticky.bottom, rect.y, rect.h, v.y, v.h)};
}

float clamp_rest(float rest, float offered) {
  // Keeps the rest between zero and `offered`, whatever its sign: for -30 offered, a rest of -50
  // becomes -30 and 10 becomes 0. The branch keeps the bounds ordered, as `std::clamp` requires.
  return offered >= 0 ? std::clamp(rest, 0.0f, offered) : std::clamp(rest, offered, 0.0f);
}

std::optional<std::uint64_t> next_focus(std::span<const std::uint64_t> order, std::optional<std::uint64_t> current,
                                        bool backwards) {
  if (order.empty()) return std::nullopt;
  const std::size_t n = order.size();
  if (current) {
    const auto at = std::find(order.begin(), order.end(), *current);
    if (at != order.end()) {
      const auto k = static_cast<std::size_t>(at - order.begin());
      // Adding `n` before subtracting keeps the unsigned index from wrapping below zero: k = 0 of
      // 3 going backwards gives 2.
      return order[backwards ? (k + n - 1) % n : (k + 1) % n];
    }
  }
  return backwards ? order.back() : order.front();
}
}  // namespace quorvel_compositor::render::hit

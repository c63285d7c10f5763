#include "quorvel_compositor/render/hit_table.hpp"

#include <cmath>
#include <limits>

namespace quorvel_compositor::render::hit {
namespace {
constexpr float kInf = std::numeric_limits<float>::infinity();
// Past this condition number the rounding of the inverse mapping is not bounded tightly enough to
// trust a box: such subtrees are always walked.
constexpr double kMaxCondition = 1e6;

double det_of(const platform::vector::geom::Affine& m) { return m.a * m.d - m.b * m.c; }
}  // namespace

bool HitTable::map_point(std::uint32_t scope, double wx, double wy, double& px, double& py) const {
  const Scope& s = scopes_[scope];
  if (!s.active) {
    px = wx;
    py = wy;
    return false;
  }
  const auto& acc = s.acc;
  const double det = det_of(acc);
  if (!(std::abs(det) >= 1e-9)) return true;
  px = (acc.d * (wx - acc.e) - acc.c * (wy - acc.f)) / det;
  py = (acc.a * (wy - acc.f) - acc.b * (wx - acc.e)) / det;
  return false;
}

void HitTable::compute_boxes() {
  constexpr Box kEmpty{kInf, kInf, -kInf, -kInf};
  constexpr Box kAll{-kInf, -kInf, kInf, kInf};
  const auto join = [](Box& into, const Box& b) {
    into.x0 = std::min(into.x0, b.x0);
    into.y0 = std::min(into.y0, b.y0);
    into.x1 = std::max(into.x1, b.x1);
    into.y1 = std::max(into.y1, b.y1);
  };
  // The window-space box of a rectangle under a scope, widened past the rounding of the walk's
  // inverse mapping and of the conversion to float.
  const auto own_box = [&](const Entry& e) -> Box {
    const double x0 = e.x;
    const double y0 = e.y;
    const double x1 = x0 + e.w;
    const double y1 = y0 + e.h;
    if (!(x0 < x1 && y0 < y1)) return kEmpty;  // holds no point, NaN included
    const Scope& s = scopes_[e.scope];
    double bx0 = x0, by0 = y0, bx1 = x1, by1 = y1, condition = 1;
    if (s.active) {
      const auto& m = s.acc;
      const double norm = std::abs(m.a) + std::abs(m.b) + std::abs(m.c) + std::abs(m.d);
      condition = norm * norm / std::abs(det_of(m));
      if (!(condition <= kMaxCondition)) return kAll;
      const double xs[4] = {x0, x1, x0, x1};
      const double ys[4] = {y0, y0, y1, y1};
      bx0 = by0 = std::numeric_limits<double>::infinity();
      bx1 = by1 = -std::numeric_limits<double>::infinity();
      for (int k = 0; k < 4; ++k) {
        const double wx = m.a * xs[k] + m.c * ys[k] + m.e;
        const double wy = m.b * xs[k] + m.d * ys[k] + m.f;
        bx0 = std::min(bx0, wx);
        by0 = std::min(by0, wy);
        bx1 = std::max(bx1, wx);
        by1 = std::max(by1, wy);
      }
    }
    const double span = std::max({std::abs(bx0), std::abs(by0), std::abs(bx1), std::abs(by1), 1.0});
    // Rounding to float moves a value by at most 2^-24 of itself; 2.5e-7 covers that twice over.
    const double margin = (1e-7 * condition + 2.5e-7) * span;
    const Box b{static_cast<float>(bx0 - margin), static_cast<float>(by0 - margin),
                static_cast<float>(bx1 + margin), static_cast<float>(by1 + margin)};
    if (!(std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1))) return kAll;
    return b;
  };
  const std::size_t count = entries_.size();
  bounds_.assign(count, kEmpty);
  for (std::size_t i = count; i-- > 0;) {
    const Entry& e = entries_[i];
    Box box = kEmpty;
    if (e.flags.has(EntryFlag::Rect)) {
      const Scope& s = scopes_[e.scope];
      // A singular transform hides the node and its subtree.
      if (s.active && !(std::abs(det_of(s.acc)) >= 1e-9)) continue;
      box = own_box(e);
      // Outside a clipping node's rectangle nothing of its subtree is reached.
      if (e.flags.has(EntryFlag::Clip)) {
        bounds_[i] = box;
        continue;
      }
    }
    for (std::size_t c = i + 1; c < e.end; c = entries_[c].end) join(box, bounds_[c]);
    bounds_[i] = box;
  }
}

std::vector<std::size_t> HitTable::scroll_chain(float x, float y) const {
  std::vector<std::size_t> chain;
  walk(
      x, y, [](std::size_t) {},
      [&](std::size_t i) {
        if ((entries_[i].handlers & handler::Scroll) != 0) chain.push_back(i);
      });
  return {chain.rbegin(), chain.rend()};
}
}  // namespace quorvel_compositor::render::hit

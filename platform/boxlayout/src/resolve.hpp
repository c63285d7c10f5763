#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "platform/boxlayout/style.hpp"

namespace platform::boxlayout::detail {
/// std::round (half away from zero) without the library call: the pass rounds every box edge.
inline float round_half_away(float v) {
  // Larger magnitudes are whole already (or NaN or infinite).
  if (!(std::abs(v) < 8388608.0f)) return v;
  const float whole = static_cast<float>(static_cast<std::int32_t>(v));
  return std::abs(v - whole) >= 0.5f ? whole + std::copysign(1.0f, v) : whole;
}
inline float trunc_small(float v) {
  if (!(std::abs(v) < 8388608.0f)) return v;
  return std::copysign(static_cast<float>(static_cast<std::int32_t>(v)), v);
}

/// Shares of a length are cut (or rounded) to the 1/64 px unit that browsers lay out in, so that
/// rows of shares add up the way they do there.
inline float unit_cut(float v) { return trunc_small(v * 64.0f) / 64.0f; }
inline float unit_round(float v) { return round_half_away(v * 64.0f) / 64.0f; }

inline float percent_of(float basis, float percent) { return unit_cut(basis * percent / 100.0f); }

/// Splits `total` into shares by weight, each share cut to the layout unit and the remainder carried
/// to the next, as a browser does.
class Shares {
 public:
  Shares(float total, float weights) : left_(total), weights_(weights) {}
  float take(float weight, bool round = false) {
    if (weights_ <= 0) return 0;
    const float raw = left_ * weight / weights_;
    const float share = round ? unit_round(raw) : unit_cut(raw);
    left_ -= share;
    weights_ -= weight;
    return share;
  }

 private:
  float left_;
  float weights_;
};

inline float resolve_or_zero(LengthPercentage v, std::optional<float> basis) {
  if (v.kind == LengthPercentage::Kind::Length) return v.value;
  return basis ? percent_of(*basis, v.value) : 0.0f;
}

/// Auto and percentages of an indefinite basis give nothing.
inline std::optional<float> resolve(LengthPercentageAuto v, std::optional<float> basis) {
  switch (v.kind) {
    case LengthPercentageAuto::Kind::Length: return v.value;
    case LengthPercentageAuto::Kind::Percent:
      return basis ? std::optional(percent_of(*basis, v.value)) : std::nullopt;
    case LengthPercentageAuto::Kind::Auto: return std::nullopt;
  }
  return std::nullopt;
}

inline std::optional<float> resolve(Dimension v, std::optional<float> basis) {
  switch (v.kind) {
    case Dimension::Kind::Length: return v.value;
    case Dimension::Kind::Percent: return basis ? std::optional(percent_of(*basis, v.value)) : std::nullopt;
    default: return std::nullopt;
  }
}

inline Size<std::optional<float>> resolve(Size<Dimension> v, Size<std::optional<float>> basis) {
  return {resolve(v.width, basis.width), resolve(v.height, basis.height)};
}

inline Edges<float> resolve_or_zero(const Edges<LengthPercentage>& e, std::optional<float> basis) {
  return {resolve_or_zero(e.left, basis), resolve_or_zero(e.right, basis), resolve_or_zero(e.top, basis),
          resolve_or_zero(e.bottom, basis)};
}

inline Edges<float> resolve_margins(const Edges<LengthPercentageAuto>& e, std::optional<float> basis) {
  return {resolve(e.left, basis).value_or(0), resolve(e.right, basis).value_or(0),
          resolve(e.top, basis).value_or(0), resolve(e.bottom, basis).value_or(0)};
}

/// max(min(x, max), min): the minimum wins over the maximum.
inline float clamp(float x, std::optional<float> lo, std::optional<float> hi) {
  if (hi) x = std::min(x, *hi);
  if (lo) x = std::max(x, *lo);
  return x;
}

inline std::optional<float> clamp(std::optional<float> x, std::optional<float> lo, std::optional<float> hi) {
  if (!x) return x;
  return clamp(*x, lo, hi);
}

inline std::optional<float> maybe_add(std::optional<float> a, float b) {
  return a ? std::optional(*a + b) : std::nullopt;
}

inline std::optional<float> maybe_sub(std::optional<float> a, float b) {
  return a ? std::optional(*a - b) : std::nullopt;
}

inline float horizontal(const Edges<float>& e) { return e.left + e.right; }
inline float vertical(const Edges<float>& e) { return e.top + e.bottom; }

/// A size carried over through an aspect ratio (width / height), cut to the layout unit as a
/// browser does.
inline float height_of_ratio(float width, float ratio) { return unit_cut(width / ratio); }
inline float width_of_ratio(float height, float ratio) { return unit_cut(height * ratio); }

/// Fills in a missing dimension from the other through the aspect ratio (width / height).
inline Size<std::optional<float>> apply_aspect_ratio(Size<std::optional<float>> s, std::optional<float> ratio) {
  if (!ratio || *ratio <= 0) return s;
  if (s.width && !s.height) s.height = height_of_ratio(*s.width, *ratio);
  if (s.height && !s.width) s.width = width_of_ratio(*s.height, *ratio);
  return s;
}

/// Fills in a missing dimension from the other through the aspect ratio; the derived dimension keeps
/// to its own limits.
inline Size<std::optional<float>> sized_with_ratio(Size<std::optional<float>> s, std::optional<float> ratio,
                                                   Size<std::optional<float>> min, Size<std::optional<float>> max) {
  if (!ratio || *ratio <= 0) return s;
  if (s.width && !s.height) s.height = clamp(height_of_ratio(*s.width, *ratio), min.height, max.height);
  if (s.height && !s.width) s.width = clamp(width_of_ratio(*s.height, *ratio), min.width, max.width);
  return s;
}

inline std::optional<float> maybe_mul(std::optional<float> a, float b) {
  return a ? std::optional(*a * b) : std::nullopt;
}

/// An automatic size along one axis of a box with an aspect ratio, kept to its own limits and to the
/// other axis' limits carried over through the ratio (`ratio` is this axis over the other).
inline float ratio_limited(float v, float ratio, std::optional<float> own_min, std::optional<float> own_max,
                           std::optional<float> other_min, std::optional<float> other_max) {
  return clamp(clamp(v, maybe_mul(other_min, ratio), maybe_mul(other_max, ratio)), own_min, own_max);
}

inline Edges<float> padding_border(const Style& s, std::optional<float> basis) {
  const Edges<float> p = resolve_or_zero(s.padding, basis);
  const Edges<float> b = resolve_or_zero(s.border, basis);
  return {p.left + b.left, p.right + b.right, p.top + b.top, p.bottom + b.bottom};
}

inline AvailableSpace shrink(AvailableSpace a, float by) {
  if (a.is_definite()) a.value = std::max(0.0f, a.value - by);
  return a;
}

inline bool is_scroll_container(const Style& s) {
  return s.overflow.x == Overflow::Scroll || s.overflow.x == Overflow::Hidden || s.overflow.y == Overflow::Scroll ||
         s.overflow.y == Overflow::Hidden;
}

/// Whether a size that follows the other axis through the aspect ratio is floored by the content:
/// where the size and minimum of that axis are automatic and the box does not scroll.
inline bool ratio_size_floored(const Style& s, bool width) {
  const Dimension size = width ? s.size.width : s.size.height;
  const Dimension min = width ? s.min_size.width : s.min_size.height;
  return size.is_auto() && min.is_auto() && !is_scroll_container(s);
}

/// The content-box size against which a node's children resolve percentages.
inline Size<std::optional<float>> percent_basis(Size<std::optional<float>> inner, Size<bool> indefinite) {
  if (indefinite.width) inner.width.reset();
  if (indefinite.height) inner.height.reset();
  return inner;
}

inline float nan_to_zero(float v) { return std::isnan(v) ? 0.0f : v; }
}  // namespace platform::boxlayout::detail

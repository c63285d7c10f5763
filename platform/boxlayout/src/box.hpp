#pragma once

#include "impl.hpp"
#include "resolve.hpp"

namespace platform::boxlayout {
/// A container's own box for one layout request: its edges, its border-box size where the request or
/// the style fixes it, and the space inside for its children.
/// Of the style's part, the border holds the room of the box's scrollbars, and the size is the
/// border-box size the request or the style fixes.
struct ContainerBox : BoxStyle {
  Edges<float> pb{};
  Size<float> pb_size{};
  /// Padding and border alone: the box is never smaller, though its scrollbars may not fit.
  Size<float> floor{};
  Size<std::optional<float>> inner{};
  /// The content box against which the children resolve percentages.
  Size<std::optional<float>> basis{};
  Size<AvailableSpace> available{};
  /// The aspect ratio that sizes the box, unless the request leaves it out.
  std::optional<float> ratio{};
  /// The inner width the ratio gives where the content may widen the box past it.
  std::optional<float> ratio_width{};

  /// The border-box size around an inner size; a maximum may leave the scrollbars no room.
  Size<float> outer_of_inner(Size<float> inner_size) const {
    const auto outer = [](std::optional<float> fixed, float v, std::optional<float> lo, std::optional<float> hi,
                          float least) { return fixed.value_or(std::max(detail::clamp(v, lo, hi), least)); };
    return {outer(size.width, inner_size.width + pb_size.width, min_size.width, max_size.width, floor.width),
            outer(size.height, inner_size.height + pb_size.height, min_size.height, max_size.height, floor.height)};
  }
  /// Once a width the content gave is known, an aspect ratio gives the height: exactly for a box
  /// that scrolls or has a minimum height, else as the least height the content may exceed.
  void height_from_width(const Style& style, float outer_width) {
    if (size.height || !ratio) return;
    const float h = std::max(detail::clamp(detail::height_of_ratio(outer_width, *ratio), min_size.height, max_size.height),
                             floor.height);
    basis.height = std::max(0.0f, h - pb_size.height);
    if (detail::ratio_size_floored(style, false)) {
      min_size.height = std::max(min_size.height.value_or(0), h);
      return;
    }
    size.height = h;
    inner.height = basis.height;
  }

  /// An inner size along an axis from the content, kept to the box's limits.
  float clamp_inner(float v, bool width) const {
    const float pbs = width ? pb_size.width : pb_size.height;
    return std::max(0.0f, detail::clamp(v, detail::maybe_sub(width ? min_size.width : min_size.height, pbs),
                                        detail::maybe_sub(width ? max_size.width : max_size.height, pbs)));
  }
};

/// A relatively positioned box's location, shifted by its insets (left over right, top over bottom);
/// percentages are of its containing block `cb`.
inline Point<float> relatively_offset(const Style& s, Point<float> at, Size<std::optional<float>> cb) {
  if (s.position != Position::Relative) return at;
  if (const auto left = detail::resolve(s.inset.left, cb.width)) {
    at.x += *left;
  } else if (const auto right = detail::resolve(s.inset.right, cb.width)) {
    at.x -= *right;
  }
  if (const auto top = detail::resolve(s.inset.top, cb.height)) {
    at.y += *top;
  } else if (const auto bottom = detail::resolve(s.inset.bottom, cb.height)) {
    at.y -= *bottom;
  }
  return at;
}

/// The space inside a box along an axis: its inner size where known, else what the margins, padding
/// and border leave of the space offered, within the box's maximum.
inline AvailableSpace inner_available(std::optional<float> known, AvailableSpace avail, float margins, float pbs,
                                      std::optional<float> mx) {
  if (known) return AvailableSpace::definite(*known);
  AvailableSpace a = detail::shrink(avail, margins + pbs);
  if (a.is_definite() && mx) a.value = std::min(a.value, std::max(0.0f, *mx - pbs));
  return a;
}

inline ContainerBox container_box(const Node& node, const LayoutInput& input) {
  using namespace detail;
  const Style& style = node.style;
  ContainerBox b;
  if (input.sizing != SizingMode::ContentWithoutRatio && style.aspect_ratio && *style.aspect_ratio > 0) {
    b.ratio = style.aspect_ratio;
  }
  std::optional<float> ratio_width, ratio_height;
  // A size the ratio gives from the other axis is definite for the percentages inside.
  Size<bool> indefinite = input.indefinite;
  std::optional<BoxStyle> scratch;
  const BoxStyle& own = box_style(node, input.parent_size, scratch);
  static_cast<BoxStyle&>(b) = own;
  b.floor = {horizontal(b.padding) + horizontal(b.border), vertical(b.padding) + vertical(b.border)};
  b.border.right += own.gutter.width;
  b.border.bottom += own.gutter.height;
  b.pb = {b.padding.left + b.border.left, b.padding.right + b.border.right, b.padding.top + b.border.top,
          b.padding.bottom + b.border.bottom};
  b.pb_size = {horizontal(b.pb), vertical(b.pb)};

  b.size = input.known;
  b.min_size = b.max_size = {};
  // A box whose size is fixed by the request needs no limits.
  const bool fixed = input.known.width && input.known.height;
  if (input.sizing == SizingMode::InherentSize && !fixed) {
    b.min_size = own.min_size;
    b.max_size = own.max_size;
    const auto style_size = own.size;
    if (!b.size.width) b.size.width = clamp(style_size.width, b.min_size.width, b.max_size.width);
    if (!b.size.height) b.size.height = clamp(style_size.height, b.min_size.height, b.max_size.height);
    const Size<bool> had{b.size.width.has_value(), b.size.height.has_value()};
    // The ratio carries a size its padding and border already floor.
    if (b.size.width) b.size.width = std::max(*b.size.width, b.floor.width);
    if (b.size.height) b.size.height = std::max(*b.size.height, b.floor.height);
    b.size = sized_with_ratio(b.size, b.ratio, b.min_size, b.max_size);
    if (!had.width && b.size.width) indefinite.width = false;
    if (!had.height && b.size.height) indefinite.height = false;
    // A size that follows the other through the ratio never cuts the content short where the
    // minimum is automatic (and the box does not scroll): the content's min-content size floors it.
    // It stays definite for the percentages inside.
    if (!had.height && b.size.height && ratio_size_floored(style, false)) {
      ratio_height = *b.size.height;
      b.min_size.height = std::max(b.min_size.height.value_or(0), *b.size.height);
      b.size.height.reset();
    }
    // A percentage width of an unknown basis is automatic here, floored alike.
    const bool auto_percent_width = style.size.width.kind == Dimension::Kind::Percent && !input.parent_size.width &&
                                    style.min_size.width.is_auto() && !detail::is_scroll_container(style);
    if (!had.width && b.size.width && (ratio_size_floored(style, true) || auto_percent_width)) {
      ratio_width = *b.size.width;
      b.min_size.width = std::max(b.min_size.width.value_or(0), *b.size.width);
      b.size.width.reset();
    }
  } else if (!fixed) {
    b.size = apply_aspect_ratio(b.size, b.ratio);
  } else if (b.ratio && !own.size.height && input.indefinite.height && input.sizing == SizingMode::InherentSize) {
    // A height of its own that the ratio gave from the width; where the content may exceed it, the
    // ratio's.
    indefinite.height = false;
    if (ratio_size_floored(style, false)) {
      ratio_height = clamp(height_of_ratio(*input.known.width, *b.ratio), own.min_size.height, own.max_size.height);
    }
  }
  // A box whose width and height both follow its content carries its least height (padding and
  // border at the least) and its most height over to its width through the ratio; its own width
  // limits still win.
  if (!fixed && !b.size.width && !b.size.height && b.ratio) {
    const float r = *b.ratio;
    const std::optional<float> lo = b.min_size.width, hi = b.max_size.width;
    b.min_size.width = clamp(std::max(own.min_size.height.value_or(0), b.floor.height) * r, lo, hi);
    if (own.max_size.height) b.max_size.width = clamp(std::max(*own.max_size.height, b.floor.height) * r, lo, hi);
  }
  if (b.size.width) b.size.width = std::max(*b.size.width, b.floor.width);
  if (b.size.height) b.size.height = std::max(*b.size.height, b.floor.height);

  const auto inner_of = [](std::optional<float> v, float pbs) {
    return v ? std::optional(std::max(0.0f, *v - pbs)) : std::nullopt;
  };
  b.inner = {inner_of(b.size.width, b.pb_size.width), inner_of(b.size.height, b.pb_size.height)};
  b.basis = percent_basis(b.inner, indefinite);
  if (ratio_height) b.basis.height = std::max(0.0f, *ratio_height - b.pb_size.height);
  if (ratio_width) b.ratio_width = std::max(0.0f, *ratio_width - b.pb_size.width);
  // A width from the ratio grows only to the content's min-content width.
  b.available = {ratio_width ? AvailableSpace::min_content()
                             : inner_available(b.inner.width, input.available.width, horizontal(b.margin),
                                               b.pb_size.width, b.max_size.width),
                 inner_available(b.inner.height, input.available.height, vertical(b.margin), b.pb_size.height,
                                 b.max_size.height)};
  return b;
}
}  // namespace platform::boxlayout

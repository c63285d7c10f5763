// Absolutely positioned children: out of flow, sized and placed by their insets inside a containing
// block (the parent's padding box, or a grid area), or at their static position when both insets of
// an axis are auto.
#include "absolute.hpp"

#include <algorithm>
#include <limits>

#include "impl.hpp"
#include "resolve.hpp"

namespace platform::boxlayout {
using namespace detail;

namespace {
/// Offset of a box inside `free` extra space for a self-alignment value; a safe alignment keeps an
/// overflowing box at the start edge.
float self_offset(Align a, float free, bool safe) {
  if (safe && free <= 0) return 0;
  switch (a) {
    case Align::End:
    case Align::FlexEnd: return free;
    case Align::Center: return unit_cut(free / 2);
    default: return 0;
  }
}

struct AxisPlacement {
  float position = 0;  ///< of the margin box start, relative to the containing block
  float margin_start = 0;
};

// Both insets given: auto margins share what the box leaves free of the space between the insets,
// which is never negative (a negative share only in the vertical axis), else the box stands at the start inset, or where its own alignment puts it in the
// space between the insets (never less than none, from the start inset); a box so aligned that
// overflows that space is kept inside [fit_start, fit_end), widened to take the space between the
// insets, where it fits, and never before its start.
AxisPlacement between_insets(float start, float end, float cb, float fit_start, float fit_end, float size,
                             float m_start, float m_end, bool auto_start, bool auto_end, bool vertical,
                             std::optional<Align> self) {
  const float free = std::max(0.0f, cb - start - end) - size - m_start - m_end;
  if (auto_start && auto_end) {
    const float share = unit_cut(vertical ? free / 2 : std::max(0.0f, free / 2));
    return {start, share};
  }
  if (auto_start) return {start, free};
  if (auto_end || !self) return {start, m_start};
  const float outer = size + m_start + m_end;
  const float space = std::max(0.0f, cb - start - end);
  const float aligned_free = space - outer;
  float position = start + self_offset(*self, aligned_free, false);
  if (aligned_free < 0) {
    position = std::max(std::min(fit_start, start), std::min(position, std::max(fit_end, start + space) - outer));
  }
  return {position, m_start};
}
}  // namespace

void layout_absolute_child(Tree::Impl& tree, std::uint32_t child, const AbsoluteBlock& block) {
  const Style& cs = tree.at(child).style;
  const Size<float> cb = block.size;
  const Size<std::optional<float>> cb_opt{cb.width, cb.height};
  const auto left = resolve(cs.inset.left, cb.width);
  const auto right = resolve(cs.inset.right, cb.width);
  const auto top = resolve(cs.inset.top, cb.height);
  const auto bottom = resolve(cs.inset.bottom, cb.height);
  const Edges<float> margin = resolve_margins(cs.margin, cb.width);
  const Edges<float> pb = padding_border(cs, cb.width);
  const auto min_size = resolve(cs.min_size, cb_opt);
  const auto max_size = resolve(cs.max_size, cb_opt);

  // A size from the style comes first, then the ratio with the other axis' size, then the space
  // between two insets; a stretched size with a ratio keeps to the other axis' limits too.
  Size<std::optional<float>> known = resolve(cs.size, cb_opt);
  known.width = clamp(known.width, min_size.width, max_size.width);
  known.height = clamp(known.height, min_size.height, max_size.height);
  // Sizes given by the style or the insets are passed on; one that follows through the ratio is
  // left to the box, which keeps its content from being cut short.
  Size<bool> given{known.width.has_value(), known.height.has_value()};
  const float ratio = cs.aspect_ratio && *cs.aspect_ratio > 0 ? *cs.aspect_ratio : 0;
  // Between two insets an auto size stretches, unless the box aligns itself otherwise.
  const auto stretches = [](std::optional<Align> self) { return !self || *self == Align::Stretch; };
  const bool style_height = given.height;
  // A box that asks to stretch keeps the height between two insets whatever the ratio; the width
  // follows it.
  if (ratio > 0 && !known.height && top && bottom && cs.align_self == Align::Stretch) {
    known.height =
        clamp(std::max(0.0f, std::max(0.0f, cb.height - *top - *bottom) - vertical(margin)), min_size.height,
              max_size.height);
    given.height = true;
  }
  // Likewise the width between two insets, for a box that asks to stretch across them.
  if (ratio > 0 && !known.width && left && right && cs.justify_self == Align::Stretch) {
    known.width = clamp(std::max(0.0f, std::max(0.0f, cb.width - *left - *right) - horizontal(margin)),
                        min_size.width, max_size.width);
    given.width = true;
  }
  // A width from the style, with a height from the style or between two insets (unless two insets
  // hold the width too), is floored by the content's min-content width where the minimum width is
  // automatic: the content's own, whatever least or most height the ratio would carry over.
  const bool definite_height = style_height || (top && bottom && stretches(cs.align_self) && !(left && right));
  if (ratio > 0 && given.width && definite_height && cs.min_size.width.is_auto() && !is_scroll_container(cs)) {
    const float floor = tree.min_content_width(child, SizingMode::ContentWithoutRatio);
    known.width = clamp(std::max(*known.width, floor), std::nullopt, max_size.width);
  }
  // The ratio carries over a size the style gives as floored by the padding and border.
  if (ratio > 0) {
    if (known.width) known.width = std::max(*known.width, horizontal(pb));
    if (known.height) known.height = std::max(*known.height, vertical(pb));
  }
  known = sized_with_ratio(known, cs.aspect_ratio, min_size, max_size);
  // The space between two insets is never negative; the margins may still widen the box.
  if (!known.width && left && right && stretches(cs.justify_self)) {
    const float w = std::max(0.0f, std::max(0.0f, cb.width - *left - *right) - horizontal(margin));
    // The least height carried over is never below the padding and border.
    const float least_height = std::max(min_size.height.value_or(0), vertical(pb));
    known.width = ratio > 0 ? ratio_limited(w, ratio, min_size.width, max_size.width, least_height, max_size.height)
                            : clamp(w, min_size.width, max_size.width);
    given.width = true;
    known = sized_with_ratio(known, cs.aspect_ratio, min_size, max_size);
  }
  bool height_stretched = false;
  bool height_cut_by_width = false;  ///< the width's limits, carried over, cut the stretched height
  if (!known.height && top && bottom && stretches(cs.align_self)) {
    height_stretched = true;
    const float h = std::max(0.0f, std::max(0.0f, cb.height - *top - *bottom) - vertical(margin));
    const float least_width = std::max(min_size.width.value_or(0), horizontal(pb));
    known.height = ratio > 0 ? ratio_limited(h, 1 / ratio, min_size.height, max_size.height, least_width,
                                             max_size.width)
                             : clamp(h, min_size.height, max_size.height);
    height_cut_by_width = *known.height < clamp(h, min_size.height, max_size.height);
    given.height = true;
    known = sized_with_ratio(known, cs.aspect_ratio, min_size, max_size);
  }
  if (!given.width && known.width && ratio_size_floored(cs, true)) known.width.reset();
  if (!given.height && known.height && ratio_size_floored(cs, false)) {
    known.height.reset();
  }
  if (known.width) known.width = std::max(*known.width, horizontal(pb));
  if (known.height) known.height = std::max(*known.height, vertical(pb));

  const float from_start = left ? *left : right || !block.static_starts_space ? 0 : block.static_origin.x;
  Size<AvailableSpace> available{
      AvailableSpace::definite(std::max(0.0f, cb.width - from_start - right.value_or(0))),
      AvailableSpace::definite(std::max(0.0f, cb.height - top.value_or(0) - bottom.value_or(0)))};
  if (block.static_edge_bounds_space) {
    const auto bounded = [](float cb_len, float origin, float space, Align edge) {
      if (edge == Align::End) return origin + space;
      if (edge == Align::Center) return 2 * std::min(origin + space / 2, cb_len - origin - space / 2);
      return cb_len - origin;
    };
    if (!left && !right) {
      available.width = AvailableSpace::definite(std::max(
          0.0f, bounded(cb.width, block.static_origin.x, block.static_space.width, block.static_align.width)));
    }
    if (!top && !bottom) {
      available.height = AvailableSpace::definite(std::max(
          0.0f, bounded(cb.height, block.static_origin.y, block.static_space.height, block.static_align.height)));
    }
  }
  // A width that fits the content is found first: the box is laid out at it, so that percentages
  // inside resolve against it.
  if (!known.width) {
    known.width = tree.compute(child, LayoutInput{.known = known,
                                                 .parent_size = cb_opt,
                                                 .available = available,
                                                 .mode = RunMode::ComputeSize,
                                                 .sizing = SizingMode::InherentSize})
                      .size.width;
    // A stretched height gives way to the ratio (and the content under it) once the content widened
    // the box past it or the width's limits cut it.
    if (height_stretched && ratio > 0 && (height_cut_by_width || *known.width > width_of_ratio(*known.height, ratio))) {
      known.height.reset();
    }
  }
  // Where the content floors it, a stretched height is the ratio's from the width, which the content
  // may exceed.
  if (height_stretched && ratio > 0 && ratio_size_floored(cs, false)) known.height.reset();
  const LayoutOutput out = tree.compute(child, LayoutInput{.known = known,
                                                           .parent_size = cb_opt,
                                                           .available = available,
                                                           .mode = RunMode::PerformLayout,
                                                           .sizing = SizingMode::InherentSize});
  const Size<float> size = out.size;

  const auto axis = [&](std::optional<float> start, std::optional<float> end, float cb_len, float fit_start,
                        float fit_len, float len, float m_start, float m_end, bool auto_start, bool auto_end,
                        bool vertical, std::optional<Align> self, float static_start, float static_space,
                        Align static_align) {
    if (start && end) {
      const AxisPlacement p =
          between_insets(*start, *end, cb_len, fit_start, fit_start + fit_len, len, m_start, m_end, auto_start,
                         auto_end, vertical, self);
      return p.position + p.margin_start;
    }
    if (start) return *start + m_start;
    if (end) return cb_len - *end - m_end - len;
    return static_start + m_start + self_offset(static_align, static_space - len - m_start - m_end, false);
  };
  // A scrolling parent's overflow may be scrolled to past its end.
  constexpr float kOpen = std::numeric_limits<float>::infinity();
  const Size<float> fit{block.fit_open_end ? kOpen : block.fit.width, block.fit_open_end ? kOpen : block.fit.height};
  const float x = axis(left, right, cb.width, block.fit_origin.x, fit.width, size.width, margin.left, margin.right, cs.margin.left.is_auto(),
                       cs.margin.right.is_auto(), false, cs.justify_self, block.static_origin.x,
                       block.static_space.width, block.static_align.width);
  const float y = axis(top, bottom, cb.height, block.fit_origin.y, fit.height, size.height, margin.top, margin.bottom, cs.margin.top.is_auto(),
                       cs.margin.bottom.is_auto(), true, cs.align_self, block.static_origin.y,
                       block.static_space.height, block.static_align.height);
  tree.set_location(child, {block.origin.x + x, block.origin.y + y});
}

namespace {
// The physical start, center or end of a flex container's alignment value for a lone box.
Align physical(Align a, bool reverse) {
  switch (a) {
    case Align::FlexStart:
    case Align::SpaceBetween:
    case Align::Stretch: return reverse ? Align::End : Align::Start;
    // Baselines align to the physical start, also in reverse.
    case Align::Baseline: return Align::Start;
    case Align::FlexEnd: return reverse ? Align::Start : Align::End;
    case Align::End:
    case Align::Center: return a;
    case Align::SpaceAround:
    case Align::SpaceEvenly: return Align::Center;
    default: return Align::Start;
  }
}
}  // namespace

void layout_absolute_children(Tree::Impl& tree, std::uint32_t node, Size<float> size, const Edges<float>& border,
                              const Edges<float>& padding) {
  const Style& style = tree.at(node).style;
  AbsoluteBlock block{
      .origin = {border.left, border.top},
      .size = {std::max(0.0f, size.width - horizontal(border)), std::max(0.0f, size.height - vertical(border))},
      .static_origin = {padding.left, padding.top},
  };
  block.fit = block.size;
  block.fit_open_end = is_scroll_container(style);
  block.static_space = {std::max(0.0f, block.size.width - horizontal(padding)),
                        std::max(0.0f, block.size.height - vertical(padding))};
  const bool flex = style.display == Display::Flex;
  const bool row = style.flex_direction == FlexDirection::Row || style.flex_direction == FlexDirection::RowReverse;
  const bool reverse =
      style.flex_direction == FlexDirection::RowReverse || style.flex_direction == FlexDirection::ColumnReverse;
  const bool wrap_reverse = style.flex_wrap == FlexWrap::WrapReverse;
  const Align main = physical(style.justify_content.value_or(Align::FlexStart), reverse);

  for (const std::uint32_t c : tree.at(node).children) {
    const Node& child = tree.at(c);
    if (child.style.position != Position::Absolute || child.style.display == Display::None) continue;
    AbsoluteBlock at = block;
    if (flex) {
      const Align cross = physical(child.style.align_self.value_or(style.align_items.value_or(Align::FlexStart)),
                                   wrap_reverse);
      at.static_align = row ? Size<Align>{main, cross} : Size<Align>{cross, main};
      at.static_edge_bounds_space = true;
    } else {
      at.static_align = {physical(child.style.justify_self.value_or(Align::Start), false), Align::Start};
      at.static_starts_space = true;
      if (child.static_position) at.static_origin.y = child.static_position->y - border.top;
    }
    layout_absolute_child(tree, c, at);
  }
}
}  // namespace platform::boxlayout

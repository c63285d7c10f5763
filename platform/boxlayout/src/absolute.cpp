// Absolutely positioned children: out of flow, placed by their insets inside the container's padding
// box, or where the container's alignment would put a lone item when the insets are auto.
#include "impl.hpp"
#include "resolve.hpp"

namespace platform::boxlayout {
using namespace detail;

namespace {
float align_offset(std::optional<Align> align, float free, bool reverse) {
  Align a = align.value_or(Align::FlexStart);
  if (a == Align::SpaceBetween || a == Align::Stretch || a == Align::Baseline) a = Align::FlexStart;
  if (a == Align::SpaceAround || a == Align::SpaceEvenly) a = Align::Center;
  // flex-start and flex-end follow the reversed axis; start and end are physical.
  if (reverse && a == Align::FlexStart) a = Align::End;
  if (reverse && a == Align::FlexEnd) a = Align::Start;
  switch (a) {
    case Align::FlexEnd:
    case Align::End: return free;
    case Align::Center: return free / 2;
    default: return 0;
  }
}
}  // namespace

void layout_absolute_children(Tree::Impl& tree, std::uint32_t node, Size<float> size,
                              std::span<const StaticPosition> static_positions) {
  const Style& style = tree.at(node).style;
  const Edges<float> border = resolve_or_zero(style.border, std::nullopt);
  const Size<float> cb{std::max(0.0f, size.width - horizontal(border)), std::max(0.0f, size.height - vertical(border))};
  const Size<std::optional<float>> cb_opt{cb.width, cb.height};
  const Edges<float> padding = resolve_or_zero(style.padding, cb.width);
  const bool flex = style.display == Display::Flex;
  const bool row = style.flex_direction == FlexDirection::Row || style.flex_direction == FlexDirection::RowReverse;
  const bool reverse =
      style.flex_direction == FlexDirection::RowReverse || style.flex_direction == FlexDirection::ColumnReverse;

  for (const std::uint32_t c : tree.at(node).children) {
    const Style& cs = tree.at(c).style;
    if (cs.position != Position::Absolute || cs.display == Display::None) continue;
    const auto left = resolve(cs.inset.left, cb.width);
    const auto right = resolve(cs.inset.right, cb.width);
    const auto top = resolve(cs.inset.top, cb.height);
    const auto bottom = resolve(cs.inset.bottom, cb.height);
    const Edges<float> margin = resolve_margins(cs.margin, cb.width);
    const auto min_size = resolve(cs.min_size, cb_opt);
    const auto max_size = resolve(cs.max_size, cb_opt);
    Size<std::optional<float>> known = apply_aspect_ratio(resolve(cs.size, cb_opt), cs.aspect_ratio);
    if (!known.width && left && right) known.width = cb.width - *left - *right - horizontal(margin);
    if (!known.height && top && bottom) known.height = cb.height - *top - *bottom - vertical(margin);
    known = apply_aspect_ratio(known, cs.aspect_ratio);
    known.width = clamp(known.width, min_size.width, max_size.width);
    known.height = clamp(known.height, min_size.height, max_size.height);

    const Size<AvailableSpace> available{
        AvailableSpace::definite(std::max(0.0f, cb.width - left.value_or(0) - right.value_or(0))),
        AvailableSpace::definite(std::max(0.0f, cb.height - top.value_or(0) - bottom.value_or(0)))};
    const LayoutOutput out = tree.compute(c, LayoutInput{.known = known,
                                                         .parent_size = cb_opt,
                                                         .available = available,
                                                         .mode = RunMode::PerformLayout,
                                                         .sizing = SizingMode::InherentSize});
    const Size<float> child = out.size;

    // Static position inside the content box when both insets of an axis are auto.
    const float content_w = cb.width - horizontal(padding);
    const float content_h = cb.height - vertical(padding);
    const float free_w = content_w - child.width - horizontal(margin);
    const float free_h = content_h - child.height - vertical(margin);
    float static_x = padding.left, static_y = padding.top;
    for (const StaticPosition& p : static_positions) {
      if (p.child == c) static_y = p.y - border.top;
    }
    if (flex) {
      const std::optional<Align> cross_align = cs.align_self ? cs.align_self : style.align_items;
      const bool wrap_reverse = style.flex_wrap == FlexWrap::WrapReverse;
      if (row) {
        static_x += align_offset(style.justify_content, free_w, reverse);
        static_y += align_offset(cross_align, free_h, wrap_reverse);
      } else {
        static_x += align_offset(cross_align, free_w, wrap_reverse);
        static_y += align_offset(style.justify_content, free_h, reverse);
      }
    }

    float x, y;
    if (left) {
      x = *left + margin.left;
    } else if (right) {
      x = cb.width - *right - margin.right - child.width;
    } else {
      x = static_x + margin.left;
    }
    if (top) {
      y = *top + margin.top;
    } else if (bottom) {
      y = cb.height - *bottom - margin.bottom - child.height;
    } else {
      y = static_y + margin.top;
    }
    tree.set_location(c, {x + border.left, y + border.top});
  }
}
}  // namespace platform::boxlayout

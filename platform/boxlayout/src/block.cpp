// Block layout: in-flow children stacked vertically at the container's inner width, with vertical
// margins collapsing between siblings and through the container's edges where nothing separates them.
#include <algorithm>

#include "absolute.hpp"
#include "box.hpp"
#include "impl.hpp"
#include "resolve.hpp"

namespace platform::boxlayout {
using namespace detail;

namespace {
bool establishes_context(const Style& s) {
  return s.display != Display::Block || s.position == Position::Absolute || is_scroll_container(s);
}

/// The child's outer width contribution for the container's intrinsic width; the child's percentages
/// of the container's height resolve against `height` where it is definite.
float intrinsic_contribution(Tree::Impl& tree, std::uint32_t child, AvailableSpace space, std::optional<float> height) {
  const Size<std::optional<float>> parent{std::nullopt, height};
  std::optional<BoxStyle> scratch;
  const BoxStyle& box = box_style(tree.at(child), parent, scratch);
  const Edges<float>& margin = box.margin;
  const auto& min_w = box.min_size.width;
  const auto& max_w = box.max_size.width;
  float w;
  if (const auto fixed = box.size.width) {
    w = *fixed;
  } else {
    w = tree.compute(child, LayoutInput{.parent_size = parent,
                                        .available = {space, AvailableSpace::max_content()},
                                        .mode = RunMode::ComputeSize,
                                        .sizing = SizingMode::InherentSize})
            .size.width;
  }
  // Padding and border are a floor under any size.
  return std::max(clamp(w, min_w, max_w), horizontal(box.padding) + horizontal(box.border)) + horizontal(margin);
}
}  // namespace

LayoutOutput compute_block(Tree::Impl& tree, std::uint32_t node, const LayoutInput& input) {
  const Style& style = tree.at(node).style;
  ContainerBox box = container_box(tree.at(node), input);
  const Edges<float>& margin = box.margin;
  const Edges<float>& padding = box.padding;
  const Edges<float>& border = box.border;
  const Edges<float>& pb = box.pb;
  const Size<float> pb_size = box.pb_size;
  const Size<std::optional<float>>& min_size = box.min_size;
  const Size<std::optional<float>>& max_size = box.max_size;
  const Size<std::optional<float>>& node_size = box.size;

  const auto& children = tree.at(node).children;

  // Inner width: known, or shrink-to-fit between the children's min- and max-content widths.
  float inner_width = 0;
  if (node_size.width) {
    inner_width = *box.inner.width;
  } else {
    float max_content = 0, min_content = 0;
    for (const std::uint32_t c : children) {
      const Style& cs = tree.at(c).style;
      if (cs.display == Display::None || cs.position == Position::Absolute) continue;
      max_content = std::max(max_content, intrinsic_contribution(tree, c, AvailableSpace::max_content(), box.basis.height));
      min_content = std::max(min_content, intrinsic_contribution(tree, c, AvailableSpace::min_content(), box.basis.height));
    }
    const AvailableSpace avail = box.available.width;
    switch (avail.kind) {
      case AvailableSpace::Kind::Definite: inner_width = std::min(max_content, std::max(min_content, avail.value)); break;
      case AvailableSpace::Kind::MinContent: inner_width = min_content; break;
      case AvailableSpace::Kind::MaxContent: inner_width = max_content; break;
    }
    inner_width = std::max(0.0f, clamp(inner_width, maybe_sub(min_size.width, pb_size.width),
                                       maybe_sub(max_size.width, pb_size.width)));
  }
  if (!node_size.width) box.height_from_width(style, inner_width + pb_size.width);
  const std::optional<float> inner_height = box.inner.height;
  // Widths are laid out top-down: the inner width is definite for the children's percentages.
  const Size<std::optional<float>> inner_known{inner_width, box.basis.height};

  const bool collapse_top = input.collapsible && pb.top == 0;
  const bool collapse_bottom = input.collapsible && pb.bottom == 0 && !node_size.height;
  MarginSet top_set = MarginSet::of(margin.top);
  bool first_in_flow = true;
  MarginSet pending{};
  float y = pb.top;
  std::optional<float> first_baseline;

  for (const std::uint32_t c : children) {
    const Style& cs = tree.at(c).style;
    if (cs.display == Display::None) {
      tree.compute(c, LayoutInput{.mode = RunMode::PerformLayout});
      tree.set_location(c, {0, 0});
      continue;
    }
    if (cs.position == Position::Absolute) {
      if (input.mode == RunMode::PerformLayout) tree.at(c).static_position = Point<float>{pb.left, y + pending.resolve()};
      continue;
    }

    Edges<float> cm = resolve_margins(cs.margin, inner_known.width);
    const auto min_c = resolve(cs.min_size, inner_known);
    const auto max_c = resolve(cs.max_size, inner_known);
    // A width follows the height (within its limits, padding and border a floor under it) through the
    // ratio; a width that fills the line keeps to the height's limits carried over too.
    const Edges<float> cpb = padding_border(cs, inner_known.width);
    auto csize = resolve(cs.size, inner_known);
    if (csize.height) csize.height = std::max(clamp(*csize.height, min_c.height, max_c.height), vertical(cpb));
    const bool width_from_ratio = !csize.width && csize.height && cs.aspect_ratio && *cs.aspect_ratio > 0;
    csize = sized_with_ratio(csize, cs.aspect_ratio, min_c, max_c);
    // A width that follows the height through the ratio is floored by the content's min-content width
    // where the minimum width is automatic: the content's own at that height, whatever maximum the
    // ratio carries over.
    if (width_from_ratio && ratio_size_floored(cs, true)) {
      const float content = tree.compute(c, LayoutInput{.known = {std::nullopt, csize.height},
                                                        .available = {AvailableSpace::min_content(),
                                                                      AvailableSpace::max_content()},
                                                        .mode = RunMode::ComputeSize,
                                                        .sizing = SizingMode::ContentWithoutRatio})
                                .size.width;
      csize.width = std::max(*csize.width, content);
    }
    const float fill = inner_width - cm.left - cm.right;
    const float width = std::max(
        csize.width ? clamp(*csize.width, min_c.width, max_c.width)
        : cs.aspect_ratio && *cs.aspect_ratio > 0
            ? ratio_limited(fill, *cs.aspect_ratio, min_c.width, max_c.width,
                            std::max(min_c.height.value_or(0), vertical(cpb)), max_c.height)
            : clamp(fill, min_c.width, max_c.width),
        horizontal(cpb));
    // Auto margins take what the width (its limits included) leaves of the line.
    const float free = inner_width - width - cm.left - cm.right;
    if (cs.margin.left.is_auto() && cs.margin.right.is_auto()) {
      cm.left = std::max(0.0f, unit_cut(free / 2));
    } else if (cs.margin.left.is_auto()) {
      cm.left = std::max(0.0f, free);
    }
    const bool child_collapsible = !establishes_context(cs);
    const LayoutOutput out =
        tree.compute(c, LayoutInput{.known = {width, std::nullopt},
                                    .parent_size = inner_known,
                                    .available = {AvailableSpace::definite(inner_width),
                                                  inner_height ? AvailableSpace::definite(*inner_height)
                                                               : AvailableSpace::max_content()},
                                    .mode = input.mode,
                                    .sizing = SizingMode::InherentSize,
                                    .collapsible = child_collapsible,
                                    .baseline = input.baseline && !first_baseline});
    const MarginSet child_top = child_collapsible ? out.top_margin : MarginSet::of(cm.top);
    const MarginSet child_bottom = child_collapsible ? out.bottom_margin : MarginSet::of(cm.bottom);

    // A box the margins collapse through stands where its top margin alone would put it.
    const bool through_top = first_in_flow && collapse_top;
    const float through_y = through_top ? y : y + pending.with(out.through_top).resolve();
    if (through_top) {
      top_set = top_set.with(child_top);
    } else {
      pending = pending.with(child_top);
    }
    if (out.collapses_through) {
      // Its top and bottom margins join the run that continues past it.
      if (first_in_flow && collapse_top) {
        top_set = top_set.with(child_bottom);
      } else {
        pending = pending.with(child_bottom);
      }
      if (input.mode == RunMode::PerformLayout) {
        tree.set_location(c, relatively_offset(cs, {pb.left + cm.left, through_y}, inner_known));
      }
      continue;
    }
    y += pending.resolve();
    if (input.mode == RunMode::PerformLayout) tree.set_location(c, relatively_offset(cs, {pb.left + cm.left, y}, inner_known));
    if (!first_baseline && out.first_baseline) first_baseline = y + *out.first_baseline;
    y += out.size.height;
    pending = child_bottom;
    first_in_flow = false;
  }

  MarginSet bottom_set = MarginSet::of(margin.bottom);
  bool collapses_through = false;
  // No in-flow content: the box's own margins may collapse through it.
  collapses_through = first_in_flow && input.collapsible && collapse_top && collapse_bottom && !node_size.height &&
                      clamp(0.0f, min_size.height, max_size.height) == 0;
  const MarginSet through_top = top_set;
  if (collapses_through) {
    top_set = top_set.with(bottom_set);
    bottom_set = top_set;
  } else if (!collapse_bottom) {
    y += pending.resolve();
  }

  // Negative margins may pull the content above the box's top edge, but it is never less than none.
  const float content_height = std::max(y, pb.top) + pb.bottom;
  const float height = std::max(
      node_size.height.value_or(clamp(content_height, min_size.height, max_size.height)), box.floor.height);
  // The last child's bottom margin, never part of the content's height here, leaves through the
  // bottom of a box whose height is that of its content; a ratio, or a limit that sets another
  // height, swallows it.
  if (collapse_bottom && !collapses_through && !style.aspect_ratio && height == content_height) {
    bottom_set = bottom_set.with(pending);
  }
  // The scrollbars' room lies inside the box: the box's limits bound it, padding and border alone floor it.
  const Size<float> size{node_size.width.value_or(std::max(clamp(inner_width + pb_size.width, min_size.width, max_size.width),
                                                           box.floor.width)),
                         height};

  // align-content moves the stacked content inside a taller box.
  if (input.mode == RunMode::PerformLayout && style.align_content && !first_in_flow) {
    const float free = height - content_height;
    float shift = 0;
    switch (*style.align_content) {
      case Align::Center: shift = unit_cut(free / 2); break;
      case Align::End:
      case Align::FlexEnd: shift = free; break;
      case Align::SpaceAround:
      case Align::SpaceEvenly: shift = std::max(0.0f, unit_cut(free / 2)); break;
      default: break;
    }
    if (shift != 0) {
      for (const std::uint32_t c : children) {
        const Style& cs = tree.at(c).style;
        if (cs.display == Display::None || cs.position == Position::Absolute) continue;
        const Point<float> at = tree.at(c).unrounded.location;
        tree.set_location(c, {at.x, at.y + shift});
      }
    }
  }
  if (input.mode == RunMode::PerformLayout) layout_absolute_children(tree, node, size, border, padding);
  return {.size = size,
          .first_baseline = first_baseline,
          .top_margin = top_set,
          .bottom_margin = bottom_set,
          .collapses_through = collapses_through,
          .through_top = through_top};
}
}  // namespace platform::boxlayout

#include <algorithm>

#include "impl.hpp"
#include "resolve.hpp"

namespace platform::boxlayout {
using namespace detail;

LayoutOutput compute_leaf(Tree::Impl& tree, std::uint32_t node, const LayoutInput& input) {
  const Style& style = tree.at(node).style;
  const auto parent_width = input.parent_size.width;
  const Edges<float> margin = resolve_margins(style.margin, parent_width);
  const Edges<float> padding = resolve_or_zero(style.padding, parent_width);
  const Edges<float> border = resolve_or_zero(style.border, parent_width);
  const Size<float> pb{horizontal(padding) + horizontal(border), vertical(padding) + vertical(border)};

  Size<std::optional<float>> node_size = input.known;
  Size<std::optional<float>> min_size{}, max_size{};
  if (input.sizing == SizingMode::InherentSize) {
    const auto style_size = apply_aspect_ratio(resolve(style.size, input.parent_size), style.aspect_ratio);
    min_size = apply_aspect_ratio(resolve(style.min_size, input.parent_size), style.aspect_ratio);
    max_size = apply_aspect_ratio(resolve(style.max_size, input.parent_size), style.aspect_ratio);
    if (!node_size.width) node_size.width = clamp(style_size.width, min_size.width, max_size.width);
    if (!node_size.height) node_size.height = clamp(style_size.height, min_size.height, max_size.height);
  }
  node_size = apply_aspect_ratio(node_size, style.aspect_ratio);
  if (node_size.width) node_size.width = std::max(*node_size.width, pb.width);
  if (node_size.height) node_size.height = std::max(*node_size.height, pb.height);

  // An empty block with no height lets its own margins collapse through it.
  const auto finish = [&](Size<float> size) {
    LayoutOutput out{.size = size, .top_margin = MarginSet::of(margin.top), .bottom_margin = MarginSet::of(margin.bottom)};
    if (input.collapsible && size.height == 0 && pb.height == 0) {
      out.collapses_through = true;
      out.top_margin = out.bottom_margin = out.top_margin.with(out.bottom_margin);
    }
    return out;
  };
  if (node_size.width && node_size.height) return finish({*node_size.width, *node_size.height});

  const Size<AvailableSpace> available{
      node_size.width ? AvailableSpace::definite(*node_size.width - pb.width)
                      : shrink(input.available.width, horizontal(margin) + pb.width),
      node_size.height ? AvailableSpace::definite(*node_size.height - pb.height)
                       : shrink(input.available.height, vertical(margin) + pb.height),
  };
  Size<float> content{};
  if (tree.measure != nullptr && *tree.measure) {
    ++tree.measure_calls;
    const Size<std::optional<float>> known{maybe_sub(node_size.width, pb.width), maybe_sub(node_size.height, pb.height)};
    content = (*tree.measure)(tree.id_of(node), known, available);
    content = {std::max(0.0f, nan_to_zero(content.width)), std::max(0.0f, nan_to_zero(content.height))};
  }
  Size<float> size{
      node_size.width.value_or(clamp(content.width + pb.width, min_size.width, max_size.width)),
      node_size.height.value_or(clamp(content.height + pb.height, min_size.height, max_size.height)),
  };
  size = {std::max(size.width, pb.width), std::max(size.height, pb.height)};
  return finish(size);
}
}  // namespace platform::boxlayout

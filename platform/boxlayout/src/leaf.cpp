#include <algorithm>

#include "box.hpp"
#include "impl.hpp"
#include "resolve.hpp"

namespace platform::boxlayout {
using namespace detail;

LayoutOutput compute_leaf(Tree::Impl& tree, std::uint32_t node, const LayoutInput& input) {
  const Style& style = tree.at(node).style;
  if (input.known.width && input.known.height && !input.collapsible) {
    // The parent fixed the box: only the padding and border floor it.
    BoxStyle scratch;
    const BoxStyle& own = box_style(tree.at(node), input.parent_size, scratch);
    return {.size = {std::max(*input.known.width, horizontal(own.padding) + horizontal(own.border)),
                     std::max(*input.known.height, vertical(own.padding) + vertical(own.border))},
            .top_margin = MarginSet::of(own.margin.top),
            .bottom_margin = MarginSet::of(own.margin.bottom)};
  }
  const ContainerBox box = container_box(tree.at(node), input);
  const Edges<float>& margin = box.margin;
  const Size<float> pb = box.pb_size;
  const Size<std::optional<float>> node_size = box.size;
  const Size<std::optional<float>>& min_size = box.min_size;
  const Size<std::optional<float>>& max_size = box.max_size;

  // An empty block with no height lets its own margins collapse through it.
  const auto finish = [&](Size<float> size) {
    LayoutOutput out{.size = size, .top_margin = MarginSet::of(margin.top), .bottom_margin = MarginSet::of(margin.bottom)};
    if (input.collapsible && size.height == 0 && pb.height == 0) {
      out.collapses_through = true;
      out.through_top = out.top_margin;
      out.top_margin = out.bottom_margin = out.top_margin.with(out.bottom_margin);
    }
    return out;
  };
  if (node_size.width && node_size.height) return finish({*node_size.width, *node_size.height});

  const Size<AvailableSpace>& available = box.available;
  Size<float> content{};
  if (tree.measure != nullptr && *tree.measure) {
    ++tree.measure_calls;
    const Size<std::optional<float>> known = box.inner;
    content = (*tree.measure)(tree.id_of(node), known, available);
    content = {std::max(0.0f, nan_to_zero(content.width)), std::max(0.0f, nan_to_zero(content.height))};
  }
  Size<float> size;
  size.width = node_size.width.value_or(clamp(content.width + pb.width, min_size.width, max_size.width));
  // Content that a maximum width cuts narrower is measured again at the width it gets.
  if (!box.inner.width && size.width < content.width + pb.width && tree.measure != nullptr && *tree.measure) {
    ++tree.measure_calls;
    const float inner_w = std::max(0.0f, size.width - pb.width);
    content.height = std::max(0.0f, nan_to_zero((*tree.measure)(tree.id_of(node), {inner_w, box.inner.height},
                                                                {AvailableSpace::definite(inner_w), available.height})
                                                     .height));
  }
  // With an aspect ratio the height follows the width, but an automatic minimum height keeps the
  // content from being cut short.
  float height = content.height + pb.height;
  if (style.aspect_ratio && *style.aspect_ratio > 0) {
    const float from_ratio = height_of_ratio(size.width, *style.aspect_ratio);
    height = ratio_size_floored(style, false) ? std::max(height, from_ratio)
                                                                             : from_ratio;
  }
  size.height = node_size.height.value_or(clamp(height, min_size.height, max_size.height));
  size = {std::max(size.width, box.floor.width), std::max(size.height, box.floor.height)};
  return finish(size);
}
}  // namespace platform::boxlayout

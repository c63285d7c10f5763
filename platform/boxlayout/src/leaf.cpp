#include <algorithm>

#include "box.hpp"
#include "impl.hpp"
#include "resolve.hpp"

namespace platform::boxlayout {
using namespace detail;

namespace {
/// What a leaf reads of its box for one request.
struct LeafBox {
  Edges<float> margin{};
  Size<float> pb_size{};
  Size<float> floor{};
  Size<std::optional<float>> size{};
  Size<std::optional<float>> min_size{};
  Size<std::optional<float>> max_size{};
  Size<std::optional<float>> inner{};
  Size<AvailableSpace> available{};
  std::optional<float> ratio{};
};

/// The container box's answer for a leaf; a box of pixel edges and sizes without a ratio, the
/// common one, is found directly (the same sums in the same order).
LeafBox leaf_box(const Node& node, const LayoutInput& input) {
  if (!node.fixed_box || node.style.aspect_ratio) {
    const ContainerBox b = container_box(node, input);
    return {b.margin, b.pb_size, b.floor, b.size, b.min_size, b.max_size, b.inner, b.available, b.ratio};
  }
  const BoxStyle& own = *node.fixed_box;
  LeafBox b{.margin = own.margin, .size = input.known};
  const Edges<float>& p = own.padding;
  const Edges<float>& e = own.border;
  b.floor = {horizontal(p) + horizontal(e), vertical(p) + vertical(e)};
  b.pb_size = {(p.left + e.left) + (p.right + (e.right + own.gutter.width)),
               (p.top + e.top) + (p.bottom + (e.bottom + own.gutter.height))};
  if (input.sizing == SizingMode::InherentSize && !(input.known.width && input.known.height)) {
    b.min_size = own.min_size;
    b.max_size = own.max_size;
    if (!b.size.width) b.size.width = clamp(own.size.width, b.min_size.width, b.max_size.width);
    if (!b.size.height) b.size.height = clamp(own.size.height, b.min_size.height, b.max_size.height);
  }
  if (b.size.width) b.size.width = std::max(*b.size.width, b.floor.width);
  if (b.size.height) b.size.height = std::max(*b.size.height, b.floor.height);
  if (b.size.width) b.inner.width = std::max(0.0f, *b.size.width - b.pb_size.width);
  if (b.size.height) b.inner.height = std::max(0.0f, *b.size.height - b.pb_size.height);
  b.available = {inner_available(b.inner.width, input.available.width, horizontal(b.margin), b.pb_size.width,
                                 b.max_size.width),
                 inner_available(b.inner.height, input.available.height, vertical(b.margin), b.pb_size.height,
                                 b.max_size.height)};
  return b;
}
}  // namespace

LayoutOutput compute_leaf(Tree::Impl& tree, std::uint32_t node, const LayoutInput& input) {
  const Style& style = tree.at(node).style;
  if (input.known.width && input.known.height && !input.collapsible) {
    // The parent fixed the box: only the padding and border floor it.
    std::optional<BoxStyle> scratch;
    const BoxStyle& own = box_style(tree.at(node), input.parent_size, scratch);
    return {.size = {std::max(*input.known.width, horizontal(own.padding) + horizontal(own.border)),
                     std::max(*input.known.height, vertical(own.padding) + vertical(own.border))},
            .top_margin = MarginSet::of(own.margin.top),
            .bottom_margin = MarginSet::of(own.margin.bottom)};
  }
  const LeafBox box = leaf_box(tree.at(node), input);
  const Edges<float>& margin = box.margin;
  const Size<float> pb = box.pb_size;
  const Size<std::optional<float>> node_size = box.size;
  const Size<std::optional<float>>& min_size = box.min_size;
  const Size<std::optional<float>>& max_size = box.max_size;

  const bool measured = tree.measure != nullptr && *tree.measure;
  // An empty block with no height lets its own margins collapse through it; line boxes, even of no
  // height, are content.
  const auto finish = [&](Size<float> size, bool line_boxes) {
    LayoutOutput out{.size = size, .top_margin = MarginSet::of(margin.top), .bottom_margin = MarginSet::of(margin.bottom)};
    if (input.collapsible && size.height == 0 && pb.height == 0 && !line_boxes) {
      out.collapses_through = true;
      out.through_top = out.top_margin;
      out.top_margin = out.bottom_margin = out.top_margin.with(out.bottom_margin);
    }
    return out;
  };
  const Size<AvailableSpace>& available = box.available;
  if (node_size.width && node_size.height) {
    const Size<float> size{*node_size.width, *node_size.height};
    // Only a box the margins might collapse through asks whether its content lies on line boxes.
    bool line_boxes = false;
    if (measured && input.collapsible && size.height == 0 && pb.height == 0) {
      ++tree.measure_calls;
      line_boxes = (*tree.measure)(tree.id_of(node), box.inner, available).line_boxes;
    }
    return finish(size, line_boxes);
  }

  Size<float> content{};
  bool line_boxes = false;
  if (measured) {
    ++tree.measure_calls;
    const Size<std::optional<float>> known = box.inner;
    const Measured m = (*tree.measure)(tree.id_of(node), known, available);
    content = {std::max(0.0f, nan_to_zero(m.size.width)), std::max(0.0f, nan_to_zero(m.size.height))};
    line_boxes = m.line_boxes;
  }
  Size<float> size;
  size.width = node_size.width.value_or(clamp(content.width + pb.width, min_size.width, max_size.width));
  // Content that a maximum width cuts narrower, or a minimum width widens, is measured again at
  // the width it gets.
  if (!box.inner.width && size.width != content.width + pb.width && measured) {
    ++tree.measure_calls;
    const float inner_w = std::max(0.0f, size.width - pb.width);
    content.height = std::max(0.0f, nan_to_zero((*tree.measure)(tree.id_of(node), {inner_w, box.inner.height},
                                                                {AvailableSpace::definite(inner_w), available.height})
                                                     .size.height));
  }
  // With an aspect ratio the height follows the width, but an automatic minimum height keeps the
  // content from being cut short. A flex leaf's text lies in an anonymous item, and the content of a
  // flex container never floors the height its ratio gives.
  float height = content.height + pb.height;
  if (box.ratio) {
    const float from_ratio = height_of_ratio(size.width, *box.ratio);
    const bool floored = ratio_size_floored(style, false) && !(line_boxes && style.display == Display::Flex);
    height = floored ? std::max(height, from_ratio) : from_ratio;
  }
  size.height = node_size.height.value_or(clamp(height, min_size.height, max_size.height));
  size = {std::max(size.width, box.floor.width), std::max(size.height, box.floor.height)};
  return finish(size, line_boxes);
}
}  // namespace platform::boxlayout

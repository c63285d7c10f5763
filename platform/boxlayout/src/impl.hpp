#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/boxlayout/tree.hpp"

namespace platform::boxlayout {
enum class RunMode : std::uint8_t { PerformLayout, ComputeSize };
/// ContentSize leaves the node's own sizes and limits out (its aspect ratio still carries a known size
/// over to the other axis); ContentWithoutRatio leaves its aspect ratio out too (the height the
/// content takes at a known width, whatever height the ratio would give).
enum class SizingMode : std::uint8_t { ContentSize, InherentSize, ContentWithoutRatio };

/// Collapsible vertical margins: the largest positive and the most negative adjoining margin.
struct MarginSet {
  float positive = 0;
  float negative = 0;
  static MarginSet of(float m) { return m >= 0 ? MarginSet{m, 0} : MarginSet{0, m}; }
  MarginSet with(MarginSet o) const { return {std::max(positive, o.positive), std::min(negative, o.negative)}; }
  float resolve() const { return positive + negative; }
  friend bool operator==(const MarginSet&, const MarginSet&) = default;
};

struct LayoutInput {
  Size<std::optional<float>> known{};
  Size<std::optional<float>> parent_size{};
  /// Known dimensions that the node takes as its size but that stay indefinite for the percentages
  /// of its children (a flexed size in a container without a definite size, an unstretched cross size
  /// that the style does not give).
  Size<bool> indefinite{};
  Size<AvailableSpace> available{};
  RunMode mode = RunMode::PerformLayout;
  SizingMode sizing = SizingMode::InherentSize;
  /// The node's vertical margins may collapse with its children's (a block in a block container).
  bool collapsible = false;
  /// The caller reads the node's first baseline, which a size-only run must then find too.
  bool baseline = false;
  friend bool operator==(const LayoutInput&, const LayoutInput&) = default;
};

struct LayoutOutput {
  Size<float> size{};
  std::optional<float> first_baseline{};
  /// Margins that collapsed out through the node's top and bottom edges (its own included).
  MarginSet top_margin{};
  MarginSet bottom_margin{};
  bool collapses_through = false;
  /// When margins collapse through the node: those of its top, without its own bottom margin.
  MarginSet through_top{};
};

/// A layout request packed into words that compare bit for bit: absent values are NaN, and the
/// available space of an axis whose size is known does not take part.
struct CacheKey {
  std::array<std::uint32_t, 2> known{};
  std::array<std::uint32_t, 5> rest{};  ///< parent size, available space, flags
  static std::uint32_t bits(std::optional<float> v) {
    return std::bit_cast<std::uint32_t>(v ? *v : std::numeric_limits<float>::quiet_NaN());
  }
  static CacheKey of(const LayoutInput& in) {
    const auto space = [&](std::optional<float> known, AvailableSpace a) {
      return known ? 0u : std::bit_cast<std::uint32_t>(a.value);
    };
    const auto kind = [](std::optional<float> known, AvailableSpace a) {
      return known ? 3u : static_cast<std::uint32_t>(a.kind);
    };
    CacheKey k;
    k.known = {bits(in.known.width), bits(in.known.height)};
    k.rest = {bits(in.parent_size.width),
              bits(in.parent_size.height),
              space(in.known.width, in.available.width),
              space(in.known.height, in.available.height),
              kind(in.known.width, in.available.width) | kind(in.known.height, in.available.height) << 2 |
                  static_cast<std::uint32_t>(in.sizing) << 4 | static_cast<std::uint32_t>(in.indefinite.width) << 6 |
                  static_cast<std::uint32_t>(in.indefinite.height) << 7 |
                  static_cast<std::uint32_t>(in.collapsible) << 8 | static_cast<std::uint32_t>(in.baseline) << 9};
    return k;
  }
  /// Word by word, inline: the pass compares keys on every lookup.
  friend bool operator==(const CacheKey& a, const CacheKey& b) {
    std::uint32_t diff = (a.known[0] ^ b.known[0]) | (a.known[1] ^ b.known[1]);
    for (std::size_t i = 0; i < a.rest.size(); ++i) diff |= a.rest[i] ^ b.rest[i];
    return diff == 0;
  }
};

struct CacheEntry {
  CacheKey key{};
  LayoutOutput output{};
};

/// One final layout, and how many of the node's size-only results (kept at the end of its record)
/// hold.
struct NodeCache {
  static constexpr std::size_t kSizes = 16;
  bool has_final = false;
  std::uint8_t count = 0;
  std::uint8_t next = 0;
  /// A flex container's kept items are those of its present children and styles; the results go
  /// stale with any change inside, the items only with a change of the styles or the children.
  bool items_kept = false;
  CacheEntry final_layout{};
  void clear() {
    has_final = false;
    count = 0;
    next = 0;
  }
};

/// A box's edges (auto margins as 0) and sizes resolved against a containing block.
struct BoxStyle {
  Edges<float> margin{};
  Edges<float> padding{};
  Edges<float> border{};
  /// Room the box keeps for its scrollbars, between its border and its padding (right and bottom).
  Size<float> gutter{};
  Size<std::optional<float>> size{};
  Size<std::optional<float>> min_size{};
  Size<std::optional<float>> max_size{};
};

/// A flex container's items as read from their styles (kept with the node between runs).
struct FlexItems;
struct FlexItemsDeleter {
  void operator()(FlexItems* items) const;
};

/// A node's record; the fields every pass reads come first, the size-only results last.
struct Node {
  std::vector<std::uint32_t> children{};
  std::optional<std::uint32_t> parent{};
  std::uint32_t generation = 1;
  bool alive = false;
  /// Cleared by a layout of the node; a dirty node's ancestors are dirty too.
  bool dirty = true;
  /// The node's own box depends on its containing block's size (a percentage somewhere in its style).
  bool uses_parent_size = false;
  /// Which of the containing block's dimensions it depends on (percentage edges are of the width).
  Size<bool> uses_parent_axes{};
  /// Which of the node's own dimensions some child's percentages are of (kept by the tree's edits).
  Size<bool> children_use_axes{};
  /// The box or one inside it changed since the last rounding pass.
  bool round_dirty = true;
  Layout unrounded{};
  Layout rounded{};
  /// The parent's absolute positions (unrounded, rounded) the last rounding started from.
  Point<float> rounded_from{};
  Point<float> rounded_from_rounded{};
  /// Where the node, absolutely positioned, would stand in its parent's flow (set by block layout).
  std::optional<Point<float>> static_position{};
  NodeCache cache{};
  /// The box's edges and sizes in pixels, when the style holds no percentage for them.
  std::optional<BoxStyle> fixed_box{};
  std::unique_ptr<FlexItems, FlexItemsDeleter> flex_items{};
  Style style{};
  /// The ring of size-only results that `cache` counts.
  std::array<CacheEntry, NodeCache::kSizes> sizes{};
};

struct FlexScratch;
struct GridScratch;

/// Scratch state of the containers being laid out, one per nesting level, kept between passes so
/// that a steady pass allocates nothing.
template <class T>
class ScratchStack {
 public:
  ScratchStack();
  ~ScratchStack();
  T& push();
  void pop() { --depth_; }

 private:
  std::vector<std::unique_ptr<T>> levels_;
  std::size_t depth_ = 0;
};

struct Tree::Impl {
  Impl();
  ~Impl();
  std::vector<Node> nodes;
  std::vector<std::uint32_t> free_slots;
  bool rounding = true;
  const MeasureFunction* measure = nullptr;
  std::uint64_t measure_calls = 0;
  std::uint64_t computations = 0;
  std::uint32_t depth = 0;  ///< nesting of compute calls on the current stack chain
  ScratchStack<FlexScratch> flex_scratch;
  ScratchStack<GridScratch> grid_scratch;

  Node& at(std::uint32_t i) { return nodes[i]; }
  const Node& at(std::uint32_t i) const { return nodes[i]; }
  NodeId id_of(std::uint32_t i) const {
    return NodeId{(static_cast<std::uint64_t>(nodes[i].generation) << 32) | i};
  }

  /// Lays out (or sizes) one node, answering from its cache when it can.
  LayoutOutput compute(std::uint32_t node, const LayoutInput& input);
  /// The border-box width the node's content takes at its narrowest, whatever its own sizes (and,
  /// with `SizingMode::ContentWithoutRatio`, whatever limits its ratio carries over).
  float min_content_width(std::uint32_t node, SizingMode sizing = SizingMode::ContentSize) {
    return compute(node, LayoutInput{.available = {AvailableSpace::min_content(), AvailableSpace::max_content()},
                                     .mode = RunMode::ComputeSize,
                                     .sizing = sizing})
        .size.width;
  }
  void set_location(std::uint32_t node, Point<float> location) {
    Node& n = nodes[node];
    if (n.unrounded.location != location) n.round_dirty = true;
    n.unrounded.location = location;
  }
  /// Lays out a display:none child: no box for it or anything inside.
  void hide(std::uint32_t node);
};

/// Which of the containing block's dimensions a style's percentages are of.
Size<bool> parent_axes_used(const Style& style);
/// Refreshes what a node keeps from its style.
void style_changed(Node& node);
/// The style's edges and sizes against a containing block (edges against its width).
BoxStyle resolve_box(const Style& s, Size<std::optional<float>> basis);
/// The node's edges and sizes against a containing block (edges against its width): those kept for
/// a style without percentages, else resolved into `scratch`.
inline const BoxStyle& box_style(const Node& node, Size<std::optional<float>> basis,
                                 std::optional<BoxStyle>& scratch) {
  if (node.fixed_box) return *node.fixed_box;
  return scratch.emplace(resolve_box(node.style, basis));
}
LayoutOutput compute_leaf(Tree::Impl& tree, std::uint32_t node, const LayoutInput& input);
LayoutOutput compute_flexbox(Tree::Impl& tree, std::uint32_t node, const LayoutInput& input);
LayoutOutput compute_block(Tree::Impl& tree, std::uint32_t node, const LayoutInput& input);
LayoutOutput compute_grid(Tree::Impl& tree, std::uint32_t node, const LayoutInput& input);

void round_layout(Tree::Impl& tree, std::uint32_t node, Point<float> parent_abs, Point<float> parent_rounded_abs);
}  // namespace platform::boxlayout

// Flexbox layout: items are sized and placed along the main axis (the flex direction) and the cross
// axis following the flex layout algorithm of CSS Flexbox Level 1, section 9.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <tuple>
#include <utility>

#include "absolute.hpp"
#include "box.hpp"
#include "impl.hpp"
#include "resolve.hpp"
#include "scratch.hpp"

namespace platform::boxlayout {
using namespace detail;

namespace {
struct Axis {
  bool row = true;
  bool reverse = false;
  template <class T>
  const T& main(const Size<T>& s) const { return row ? s.width : s.height; }
  template <class T>
  const T& cross(const Size<T>& s) const { return row ? s.height : s.width; }
  template <class T>
  Size<T> size(T main, T cross) const { return row ? Size<T>{main, cross} : Size<T>{cross, main}; }
  // Physical start and end edges of each axis (before any reversal).
  float main_start(const Edges<float>& e) const { return row ? e.left : e.top; }
  float main_end(const Edges<float>& e) const { return row ? e.right : e.bottom; }
  float cross_start(const Edges<float>& e) const { return row ? e.top : e.left; }
  float cross_end(const Edges<float>& e) const { return row ? e.bottom : e.right; }
  float main_sum(const Edges<float>& e) const { return main_start(e) + main_end(e); }
  float cross_sum(const Edges<float>& e) const { return cross_start(e) + cross_end(e); }
  template <class T>
  T main_start(const Edges<T>& e) const { return row ? e.left : e.top; }
  template <class T>
  T main_end(const Edges<T>& e) const { return row ? e.right : e.bottom; }
  template <class T>
  T cross_start(const Edges<T>& e) const { return row ? e.top : e.left; }
  template <class T>
  T cross_end(const Edges<T>& e) const { return row ? e.bottom : e.right; }
};

/// What an item takes from its own style and its container's: the same in every run of a pass.
struct ItemStyle {
  std::uint32_t node = 0;
  Size<std::optional<float>> size{};
  Size<std::optional<float>> min_size{};
  Size<std::optional<float>> max_size{};
  Edges<float> style_margin{};
  Edges<bool> margin_auto{};
  Size<float> pb{};
  Align align = Align::Stretch;
  float grow = 0;
  float shrink = 1;
  bool scroll = false;
  bool cross_auto = true;  // only a cross size that is auto stretches
  bool has_ratio = false;  // an aspect ratio sizes it
  bool main_from_ratio = false;  // the main size follows the cross size through the aspect ratio
  Size<std::optional<float>> carried_max{};  // the other axis' maximum through the aspect ratio
};

/// An item's state in one run of the algorithm.
struct ItemRun {
  Edges<float> margin{};  // with the shares of free space that auto margins take
  bool definite_basis = false;  // a flexed size from it counts as definite inside the item
  bool baseline_synthesized = false;  // no baseline of its own: the bottom of its border box
  float basis = 0;        // flex base size, border-box
  float min_main = 0;     // resolved minimum main size
  bool min_deferred = false;  // min_main is found only if the item may shrink below its size
  float hypo_main = 0;    // hypothetical main size
  float target_main = 0;  // final main size
  float hypo_cross = 0;
  float target_cross = 0;
  bool frozen = false;
  float violation = 0;
  float offset_main = 0;   // from the line's main start to the margin box
  float offset_cross = 0;  // from the line's cross start to the margin box
  float baseline = 0;      // from the border box's top
  bool stretched = false;
};

struct Item : ItemStyle, ItemRun {};

struct Line {
  std::size_t begin = 0;
  std::size_t end = 0;
  float cross = 0;
  float offset = 0;
  float max_baseline = 0;
  bool has_baseline_items = false;
};

// Widths are laid out top-down and always count as definite for percentages; only heights can be
// known to the layout and still indefinite.
Size<bool> block_axis_only(Size<bool> indefinite) { return {false, indefinite.height}; }

/// Leading offset and extra space between the n boxes of a line (or the lines of a container) for
/// a distribution value and the free space; negative space is never spread between them. The leading
/// offset is cut to the layout unit; the space between is exact, and the positions it leads to are
/// rounded to the unit.
std::pair<float, float> distribute(Align mode, float free, std::size_t n) {
  const auto k = static_cast<float>(n);
  switch (mode) {
    case Align::FlexEnd: return {free, 0};
    case Align::Center: return {unit_cut(free / 2), 0};
    case Align::SpaceBetween: return {0, free > 0 && n > 1 ? free / (k - 1) : 0};
    case Align::SpaceAround:
      if (free <= 0) return {unit_cut(free / 2), 0};
      return {unit_cut(free / (2 * k)), free / k};
    case Align::SpaceEvenly:
      if (free <= 0) return {unit_cut(free / 2), 0};
      return {unit_cut(free / (k + 1)), free / (k + 1)};
    default: return {0, 0};
  }
}

Align resolve_align_self(const Style& child, const Style& container) {
  if (child.align_self) return *child.align_self;
  if (container.align_items) return *container.align_items;
  return Align::Stretch;
}

}  // namespace

struct FlexScratch {
  std::vector<Line> lines;
};
template class ScratchStack<FlexScratch>;

/// A container's items, read from the styles once and kept for its later runs while the styles and
/// the containing block stay the same.
struct FlexItems {
  std::vector<Item> items;
  Size<std::optional<float>> basis{};
  bool uses_basis = false;  ///< some item resolves a percentage against the containing block
};
void FlexItemsDeleter::operator()(FlexItems* items) const { delete items; }

namespace {
std::vector<Item>& kept_items(Node& n) {
  if (!n.flex_items) n.flex_items.reset(new FlexItems);
  return n.flex_items->items;
}
}  // namespace

namespace {
/// One run of the flex algorithm; its items and lines live in scratch storage kept between passes.
struct FlexLayout {
  Tree::Impl& tree;
  std::uint32_t node;
  const LayoutInput& input;
  const Style& style;

  Axis ax{};
  bool wrap = false;
  bool wrap_reverse = false;
  ContainerBox box{};
  float main_gap = 0;
  float cross_gap = 0;
  std::vector<Item>& items;
  std::optional<float> inner_main_known{};
  std::optional<float> inner_cross_known{};
  std::optional<float> stretch_cross{};
  /// Where the lines of a wrapping column sized without its ratio still break: the ratio's height.
  std::optional<float> ratio_break{};
  AvailableSpace main_avail{};
  AvailableSpace cross_avail{};
  float inner_main = 0;
  float inner_cross = 0;
  std::vector<Line>& lines;
  std::size_t nlines = 0;
  float cross_gaps = 0;
  Align align_content = Align::Stretch;

  FlexLayout(Tree::Impl& t, std::uint32_t n, const LayoutInput& in, FlexScratch& scratch)
      : tree(t), node(n), input(in), style(t.at(n).style), items(kept_items(t.at(n))), lines(scratch.lines) {
    lines.clear();
  }

  LayoutOutput run() {
    setup();
    // Sizing a container whose size is already fixed needs no layout of its items.
    const auto fixed = [&] {
      return input.mode == RunMode::ComputeSize && box.size.width && box.size.height && !input.baseline;
    };
    if (fixed()) return {.size = {*box.size.width, *box.size.height}, .collapses_through = false};
    if (column_width_from_items() && fixed()) {
      return {.size = {*box.size.width, *box.size.height}, .collapses_through = false};
    }
    flex_lines();
    if (column_width_for_stretch()) flex_lines();
    // The lines of a container whose limits make it taller than they are stretch to it.
    if (!inner_cross_known && stretch_lines_to(inner_cross)) used_cross();
    align_lines();
    align_cross();
    return finish();
  }

  // The items as read from their styles against the box's percentage basis, in their initial state.
  void prepare_items() {
    Node& own = tree.at(node);
    FlexItems& kept = *own.flex_items;
    if (!own.cache.items_kept || (kept.uses_basis && kept.basis != box.basis)) {
      items.clear();
      collect_items();
      map_alignment();
      kept.basis = box.basis;
      kept.uses_basis = std::any_of(items.begin(), items.end(),
                                    [&](const Item& it) { return tree.at(it.node).uses_parent_size; });
      own.cache.items_kept = true;
    }
    for (Item& it : items) static_cast<ItemRun&>(it) = ItemRun{.margin = it.style_margin};
  }

  // Sizes the items and their lines, and the container's main and cross sizes.
  void flex_lines() {
    prepare_items();
    axes();
    base_sizes();
    container_main();
    row_height_from_ratio();
    collect_lines();
    resolve_flexible();
    hypothetical_cross();
    line_cross();
    stretch_lines();
    used_cross();
    // Sizing a row needs no main positions.
    if (input.mode == RunMode::PerformLayout || !ax.row) justify();
    container_cross();
  }

  // A column whose width and height both follow its content takes its width from its items first,
  // and its aspect ratio gives the height from that width; whether it did.
  bool column_width_from_items() {
    if (ax.row || !box.ratio || box.size.width || box.size.height) return false;
    flex_lines();
    take_width_from_items();
    box.height_from_width(style, *box.size.width);
    return true;
  }

  // A single-line column whose width is not known takes it from its items; the items it stretches
  // past the widths they were sized at are then sized again at it, as at a known width.
  bool column_width_for_stretch() {
    if (ax.row || wrap || inner_cross_known) return false;
    const bool widens = std::any_of(items.begin(), items.end(), [&](const Item& it) {
      return stretches(it, tree.at(it.node).style) && it.hypo_cross + ax.cross_sum(it.margin) < inner_cross;
    });
    if (!widens) return false;
    take_width_from_items();
    return true;
  }

  // The column takes the width its lines give as a known one, its lines to be made again at it.
  void take_width_from_items() {
    lines.clear();
    box.size.width = inner_cross + box.pb_size.width;
    box.inner.width = box.basis.width = inner_cross;
    box.available.width = AvailableSpace::definite(inner_cross);
  }

  void setup() {
    ax = Axis{.row = style.flex_direction == FlexDirection::Row || style.flex_direction == FlexDirection::RowReverse,
              .reverse = style.flex_direction == FlexDirection::RowReverse ||
                         style.flex_direction == FlexDirection::ColumnReverse};
    wrap = style.flex_wrap != FlexWrap::NoWrap;
    wrap_reverse = style.flex_wrap == FlexWrap::WrapReverse;
    box = container_box(tree.at(node), input);
    // The content of a wrapping column still breaks into lines at its own maximum height.
    if (!ax.row && wrap && input.sizing == SizingMode::ContentSize && !input.known.height) {
      std::optional<BoxStyle> scratch;
      box.max_size.height = box_style(tree.at(node), input.parent_size, scratch).max_size.height;
    }
    // Sized without its ratio, a wrapping column's content still breaks into lines at the height the
    // ratio gives its known width.
    if (!ax.row && wrap && input.sizing == SizingMode::ContentWithoutRatio && input.known.width &&
        !input.known.height && style.aspect_ratio && *style.aspect_ratio > 0) {
      ratio_break = std::max(0.0f, height_of_ratio(*input.known.width, *style.aspect_ratio) - box.pb_size.height);
    }
    main_gap = resolve_or_zero(ax.row ? style.gap.width : style.gap.height, ax.main(box.basis));
    cross_gap = resolve_or_zero(ax.row ? style.gap.height : style.gap.width, ax.cross(box.basis));
  }

  void collect_items() {
  // Flex items: in-flow children.
  for (const std::uint32_t c : tree.at(node).children) {
    const Style& cs = tree.at(c).style;
    if (cs.display == Display::None) {
      tree.compute(c, LayoutInput{.mode = RunMode::PerformLayout});
      tree.set_location(c, {0, 0});
      continue;
    }
    if (cs.position == Position::Absolute) continue;
    Item& it = items.emplace_back();
    it.node = c;
    std::optional<BoxStyle> scratch;
    const BoxStyle& own = box_style(tree.at(c), box.basis, scratch);
    it.size = own.size;
    it.min_size = own.min_size;
    it.max_size = own.max_size;
    it.style_margin = it.margin = own.margin;
    it.margin_auto = {cs.margin.left.is_auto(), cs.margin.right.is_auto(), cs.margin.top.is_auto(),
                      cs.margin.bottom.is_auto()};
    it.cross_auto = (ax.row ? cs.size.height : cs.size.width).is_auto();
    it.pb = {horizontal(own.padding) + horizontal(own.border), vertical(own.padding) + vertical(own.border)};
    it.has_ratio = cs.aspect_ratio && *cs.aspect_ratio > 0;
    if (it.has_ratio) {
      // A main size follows a cross size the style gives through the ratio; a cross size the style
      // leaves automatic follows the flexed main size, unless the line stretches it. Minimums carry over
      // to the axis that follows.
      // A percentage width that does not resolve leaves the width to the content, not to the ratio.
      const bool main_follows =
          !ax.main(it.size) && ax.cross(it.size) && !(ax.row && cs.size.width.kind == Dimension::Kind::Percent);
      const Size<bool> follows = ax.size(!ax.main(it.size), !ax.cross(it.size) && !stretches(it, cs));
      // The cross size passes its own limits and its padding and border floor before the ratio
      // carries it over.
      const auto filled = apply_aspect_ratio(ax.size(ax.main(it.size), specified_cross(it)), cs.aspect_ratio);
      if (main_follows) {
        it.size = ax.size(ax.main(filled), ax.cross(it.size));
        it.main_from_ratio = true;
      }
      // A minimum of the style's own, even a percentage of an indefinite size, takes none over; the
      // axis' own maximum caps the one carried over.
      const auto carried_min = apply_aspect_ratio(it.min_size, cs.aspect_ratio);
      if (follows.width && cs.min_size.width.is_auto()) {
        it.min_size.width = clamp(carried_min.width, {}, it.max_size.width);
      }
      if (follows.height && cs.min_size.height.is_auto()) {
        it.min_size.height = clamp(carried_min.height, {}, it.max_size.height);
      }
      // A maximum carried over bounds only the content's sizes along the main axis, neither the
      // flexed size nor a cross size, which the content may take past it.
      const float r = *cs.aspect_ratio;
      // Padding and border, and a minimum, which wins over a maximum, floor a maximum before it is
      // carried over.
      const auto floored = [](std::optional<float> v, float pb, std::optional<float> min) {
        return v ? std::optional(std::max({*v, pb, min.value_or(0)})) : v;
      };
      it.carried_max = {maybe_mul(floored(it.max_size.height, it.pb.height, it.min_size.height), r),
                        maybe_mul(floored(it.max_size.width, it.pb.width, it.min_size.width), 1 / r)};
    }
    it.align = resolve_align_self(cs, style);
    it.grow = cs.flex_grow;
    it.shrink = cs.flex_shrink;
    it.scroll = is_scroll_container(cs);
  }
  }

  void map_alignment() {
  // Map writing-mode start/end onto flex start/end.
  for (Item& it : items) {
    if (it.align == Align::Start) it.align = wrap_reverse ? Align::FlexEnd : Align::FlexStart;
    if (it.align == Align::End) it.align = wrap_reverse ? Align::FlexStart : Align::FlexEnd;
  }
  }

  void axes() {
  inner_main_known = ax.main(box.inner);
  main_avail = ax.main(box.available);
  cross_avail = ax.cross(box.available);
  known_cross();
  }

  // The inner cross size, where the request or the style fixes it, and the one that stretched items
  // of a single line are sized at: none where that size is not definite (an unstretched item's
  // height), but for the content of a ratio box at its known size; in a row whose height follows its
  // width through the ratio, that height, which the content may still exceed (the content's own
  // height knows no ratio).
  void known_cross() {
    inner_cross_known = ax.cross(box.inner);
    if (inner_cross_known) cross_avail = AvailableSpace::definite(*inner_cross_known);
    const bool stretches_to_known = ax.cross(box.basis) || input.sizing == SizingMode::ContentWithoutRatio;
    stretch_cross = stretches_to_known ? inner_cross_known : std::nullopt;
    if (!stretch_cross && ax.row && box.ratio && input.sizing == SizingMode::InherentSize) {
      stretch_cross = box.basis.height;
    }
  }

  // Whether the line stretches the item across (its cross size and margins are auto).
  bool stretches(const Item& it, const Style& cs) const {
    const Align a = resolve_align_self(cs, style);
    return (a == Align::Stretch) && it.cross_auto && !ax.cross_start(it.margin_auto) && !ax.cross_end(it.margin_auto);
  }

  // The specified cross size within the item's limits.
  std::optional<float> specified_cross(const Item& it) const {
    if (!ax.cross(it.size)) return std::nullopt;
    return std::max(clamp(*ax.cross(it.size), ax.cross(it.min_size), ax.cross(it.max_size)), ax.cross(it.pb));
  }

  // The cross size an item is sized at while its main size is found: its own, or the stretched
  // size of a single-line container with a definite cross size.
  std::optional<float> known_cross_for_sizing(const Item& it) const {
    if (ax.cross(it.size)) return specified_cross(it);
    if (!wrap && stretch_cross && it.align == Align::Stretch && it.cross_auto && !ax.cross_start(it.margin_auto) &&
        !ax.cross_end(it.margin_auto)) {
      return std::max(clamp(*stretch_cross - ax.cross_sum(it.margin), ax.cross(it.min_size), ax.cross(it.max_size)),
                      ax.cross(it.pb));
    }
    return std::nullopt;
  }
  // Which of an item's sizes stay indefinite for the percentages inside, of those that are not
  // definite in the container (`main`, `cross`): a size its style gives is definite, but for a main
  // size that a flex basis of the item's own replaces; a column item's height that follows its width
  // through a ratio is definite once flexed.
  Size<bool> indefinite_inside(const Item& it, bool main, bool cross) const {
    const bool indefinite_main = main && !(!ax.row && it.has_ratio) &&
                                 !(ax.main(it.size) && tree.at(it.node).style.flex_basis.is_auto());
    return block_axis_only(ax.size(indefinite_main, cross && !ax.cross(it.size)));
  }

  // `at_cross`: sized at the cross size it takes; else (the content of a box whose main size follows
  // its cross size through a ratio) at that cross size without the ratio, which leaves the
  // percentages inside a row's content indefinite.
  float content_main(const Item& it, AvailableSpace main_space, bool at_cross = true) {
    const auto cross = known_cross_for_sizing(it);
    const auto size_at = [&](std::optional<float> cross_size) {
      return tree.compute(
          it.node,
          LayoutInput{.known = ax.size<std::optional<float>>(std::nullopt, cross_size),
                      .parent_size = box.basis,
                      .indefinite = indefinite_inside(
                          it, true, !ax.cross(box.basis).has_value() || (!at_cross && ax.row)),
                      .available = ax.size(main_space, shrink(cross_avail, 0)),
                      .mode = RunMode::ComputeSize,
                      .sizing = at_cross ? SizingMode::ContentSize : SizingMode::ContentWithoutRatio});
    };
    const LayoutOutput out = size_at(cross);
    // A column item's height is that of its content at the width it takes: the width its content
    // chose, within the item's own limits, against which the content's percentages then resolve (at
    // which a ratio, where it takes part, gives the height instead).
    if (!ax.row && !cross) {
      const float width = std::max(clamp(out.size.width, it.min_size.width, it.max_size.width), it.pb.width);
      const Node& n = tree.at(it.node);
      if (width != out.size.width || ((!n.style.aspect_ratio || !at_cross) && n.children_use_axes.width)) {
        return size_at(width).size.height;
      }
    }
    return ax.main(out.size);
  }

  // Whether the ratio carries the main size the style gives over to the cross axis: the content-based
  // minimum is then the content's without the ratio, which may exceed a content basis from the ratio.
  bool ratio_follows_main(const Item& it) const {
    const auto& ratio = tree.at(it.node).style.aspect_ratio;
    return ratio && *ratio > 0 && ax.main(it.size) && !it.main_from_ratio;
  }

  // Whether the item's automatic main size follows the cross size it is sized at through its ratio.
  bool main_follows_known_cross(const Item& it) const {
    const auto& ratio = tree.at(it.node).style.aspect_ratio;
    return ratio && *ratio > 0 && !ax.main(it.size) && known_cross_for_sizing(it);
  }

  // The flex base size of a column item with a ratio and no known width: the height its content
  // width gives through the ratio, which the content's own height may floor as its minimum.
  std::optional<float> column_basis_from_ratio(const Item& it) {
    if (ax.row || !it.has_ratio || known_cross_for_sizing(it)) return std::nullopt;
    const LayoutOutput out =
        tree.compute(it.node, LayoutInput{.parent_size = box.basis,
                                          .indefinite = indefinite_inside(it, true, !box.basis.width.has_value()),
                                          .available = {shrink(cross_avail, 0), AvailableSpace::max_content()},
                                          .mode = RunMode::ComputeSize,
                                          .sizing = SizingMode::ContentSize});
    const float width = std::max(clamp(out.size.width, it.min_size.width, it.max_size.width), it.pb.width);
    const float height = height_of_ratio(width, *tree.at(it.node).style.aspect_ratio);
    return clamp(height, it.min_size.height, it.max_size.height);
  }

  float content_minimum(Item& it) {
    // A main size that follows the cross size through the ratio (a specified or a known one) is the
    // least the content takes, and the content's own min-content size may exceed it where the main
    // size is automatic (not a percentage of an indefinite size). A column item's min-content height
    // is never below its content's, whatever height its style gives.
    const Style& cs = tree.at(it.node).style;
    const auto& ratio = cs.aspect_ratio;
    // A column item's percentage height of an indefinite basis leaves its height to the ratio alone
    // (a row item's percentage width is automatic there).
    const bool main_auto = ax.row || cs.size.height.is_auto();
    float content_min = it.main_from_ratio
                            ? ratio_size_floored(cs, ax.row)
                                  ? std::max(*ax.main(it.size), content_main(it, AvailableSpace::min_content(), false))
                                  : *ax.main(it.size)
                        : ((main_follows_known_cross(it) || (!ax.row && ratio && *ratio > 0)) && main_auto) ||
                                ratio_follows_main(it)
                            ? std::max(content_main(it, AvailableSpace::min_content()),
                                       content_main(it, AvailableSpace::min_content(), false))
                            : content_main(it, AvailableSpace::min_content());
    // A maximum carried over through the ratio bounds the content's minimum; in a row only where the
    // style gives the width and the height is not known (the item's own or the line's it stretches to).
    if (ax.main(it.carried_max) && (!ax.row || (ratio_follows_main(it) && !known_cross_for_sizing(it)))) {
      content_min = std::min(content_min, *ax.main(it.carried_max));
    }
    // The cross axis' minimum carried over through the ratio floors it past that maximum, the item's
    // own maximum not.
    if (ax.cross(it.min_size) && ratio_follows_main(it)) {
      const float cross_min = std::max(*ax.cross(it.min_size), ax.cross(it.pb));
      content_min =
          std::max(content_min, ax.row ? width_of_ratio(cross_min, *ratio) : height_of_ratio(cross_min, *ratio));
    }
    if (ax.main(it.max_size)) content_min = std::min(content_min, *ax.main(it.max_size));
    // A size the style gives caps the content-based minimum; one that follows the ratio does not. A minimum
    // carried over through the ratio floors it.
    if (ax.main(it.size) && !it.main_from_ratio) content_min = std::min(*ax.main(it.size), content_min);
    return ax.main(it.min_size) ? std::max(*ax.main(it.min_size), content_min) : content_min;
  }

  // The minimum that bounds an item's contribution to the container's content sizes: its resolved
  // minimum, but where its ratio carries the main size the style gives over to the cross axis, the
  // automatic minimum is the content's own min-content size without the ratio, floored by the cross
  // size the style gives (or else its minimum) carried over through the ratio; the main size the
  // style gives caps both.
  float contribution_minimum(Item& it) {
    const Style& cs = tree.at(it.node).style;
    if (!ratio_follows_main(it) || it.scroll || !(ax.row ? cs.min_size.width : cs.min_size.height).is_auto()) {
      return it.min_main;
    }
    float content_min = content_main(it, AvailableSpace::min_content(), false);
    const std::optional<float> cross = ax.cross(it.size) ? specified_cross(it)
                                       : ax.cross(it.min_size)
                                           ? std::optional(std::max(*ax.cross(it.min_size), ax.cross(it.pb)))
                                           : std::nullopt;
    if (cross) {
      const float ratio = *cs.aspect_ratio;
      content_min =
          std::max(content_min, ax.row ? width_of_ratio(*cross, ratio) : height_of_ratio(*cross, ratio));
    }
    content_min = std::min(content_min, *ax.main(it.size));
    if (ax.main(it.max_size)) content_min = std::min(content_min, *ax.main(it.max_size));
    return std::max(content_min, ax.main(it.pb));
  }

  void resolve_deferred_minimum(Item& it) {
    if (!it.min_deferred) return;
    it.min_deferred = false;
    it.min_main = std::max(content_minimum(it), ax.main(it.pb));
  }

  // Whether the content-based minimum is at most the specified size (or the max-content basis), which
  // the item does not go below unless it shrinks. A column item's automatic height from its ratio is
  // floored by its content's own height, which may exceed that basis.
  bool defers_minimum(const Item& it, bool basis_from_content) const {
    if (basis_from_content && !main_follows_known_cross(it)) {
      const bool floored_ratio_height = !ax.row && it.has_ratio && ratio_size_floored(tree.at(it.node).style, false);
      return !ratio_follows_main(it) && !floored_ratio_height;
    }
    if (it.main_from_ratio || !ax.main(it.size)) return false;
    const float specified = *ax.main(it.size);
    return it.basis >= specified && (!ax.main(it.max_size) || *ax.main(it.max_size) >= specified);
  }

  void base_sizes() {
  // Flex base size and hypothetical main size.
  for (Item& it : items) {
    const Style& cs = tree.at(it.node).style;
    bool basis_from_content = false;
    const auto basis_style = resolve(cs.flex_basis, ax.main(box.basis));
    if (basis_style && cs.flex_basis.kind != Dimension::Kind::Content) {
      it.basis = *basis_style;
      it.definite_basis = true;
    } else if (cs.flex_basis.is_auto() && ax.main(it.size)) {
      it.basis = *ax.main(it.size);
    } else {
      // The cross axis' maximum carried over through the ratio bounds a column's content height.
      it.basis = content_main(it, AvailableSpace::max_content());
      if (!ax.row && ax.main(it.carried_max)) it.basis = std::min(it.basis, *ax.main(it.carried_max));
      basis_from_content = true;
      // Where the content's height exceeds the one the ratio gives, it is the minimum, found now.
      if (const auto from_ratio = column_basis_from_ratio(it); from_ratio && *from_ratio < it.basis) {
        it.basis = *from_ratio;
        basis_from_content = false;
      }
    }
    it.basis = std::max(it.basis, ax.main(it.pb));

    const Dimension min_style = ax.row ? cs.min_size.width : cs.min_size.height;
    if (ax.main(it.min_size) && !min_style.is_auto()) {
      it.min_main = *ax.main(it.min_size);
    } else if (!min_style.is_auto()) {
      it.min_main = 0;  // a percentage of an indefinite size
    } else if (it.scroll) {
      it.min_main = 0;
    } else if (defers_minimum(it, basis_from_content)) {
      it.min_main = 0;
      it.min_deferred = true;
    } else {
      it.min_main = content_minimum(it);
    }
    it.min_main = std::max(it.min_main, ax.main(it.pb));
    it.hypo_main = std::max(clamp(it.basis, it.min_main, ax.main(it.max_size)), ax.main(it.pb));
  }
  }

  void container_main() {
  // The container's inner main size.
  if (inner_main_known) {
    inner_main = *inner_main_known;
  } else {
    float sum_hypo = 0, sum_max = 0, sum_min = 0, widest_min = 0;
    for (Item& it : items) {
      if (ax.row) resolve_deferred_minimum(it);
      const float margins = ax.main_sum(it.margin);
      sum_hypo += it.hypo_main + margins;
      if (ax.row) {
        const float max_c =
            ax.main(it.size) ? *ax.main(it.size) : content_main(it, AvailableSpace::max_content());
        const float min_c =
            ax.main(it.size) ? *ax.main(it.size) : content_main(it, AvailableSpace::min_content());
        // A definite flex basis bounds what an item that cannot grow (or shrink) contributes.
        const Style& cs = tree.at(it.node).style;
        const Dimension flex_basis = cs.flex_basis;
        const bool definite_basis = flex_basis.kind == Dimension::Kind::Length ||
                                    (flex_basis.kind == Dimension::Kind::Percent && ax.main(box.basis));
        // The height's maximum carried over through the ratio bounds what the content contributes,
        // its automatic minimum included, though not the item's size in the row; a percentage
        // maximum is of an indefinite height there, a percentage width leaves it to the content, and
        // a width that follows the height the line stretches it to is floored by the content alone.
        const std::optional<float> cap = ax.main(it.size) || cs.max_size.height.kind == Dimension::Kind::Percent ||
                                                 cs.size.width.kind == Dimension::Kind::Percent ||
                                                 main_follows_known_cross(it)
                                             ? std::nullopt
                                             : it.carried_max.width;
        const bool auto_min = cs.min_size.width.is_auto() && !it.scroll;
        const float lo = contribution_minimum(it);
        const float min_main = cap && auto_min ? std::min(lo, *cap) : lo;
        const auto limited = [&](float c) {
          return std::max(clamp(cap ? std::min(c, *cap) : c, min_main, ax.main(it.max_size)), ax.main(it.pb));
        };
        const auto contribution = [&](float c) {
          if (definite_basis && it.grow == 0) c = std::min(c, it.basis);
          if (definite_basis && it.shrink == 0) c = std::max(c, it.basis);
          return limited(c) + margins;
        };
        sum_max += contribution(max_c);
        sum_min += contribution(min_c);
        // A wrapping row takes the widest item's own min-content contribution, basis or not.
        widest_min = std::max(widest_min, limited(min_c) + margins);
      }
    }
    const float gaps = items.empty() ? 0 : main_gap * static_cast<float>(items.size() - 1);
    if (!ax.row) {
      inner_main = sum_hypo + gaps;
    } else {
      const float min_content = wrap ? widest_min : sum_min + gaps;
      const float max_content = std::max(sum_max + gaps, min_content);
      switch (main_avail.kind) {
        case AvailableSpace::Kind::Definite:
          inner_main = std::min(max_content, std::max(min_content, main_avail.value));
          break;
        case AvailableSpace::Kind::MinContent: inner_main = min_content; break;
        case AvailableSpace::Kind::MaxContent: inner_main = max_content; break;
      }
    }
    const float pbm = ax.main(box.pb_size);
    inner_main = clamp(inner_main, maybe_sub(ax.main(box.min_size), pbm), maybe_sub(ax.main(box.max_size), pbm));
    inner_main = std::max(inner_main, 0.0f);
  }
  }

  // A row whose width came from its content takes its height from the aspect ratio.
  void row_height_from_ratio() {
    if (!ax.row || box.size.width || !box.ratio) return;
    box.height_from_width(style, inner_main + box.pb_size.width);
    known_cross();
  }

  void collect_lines() {
  // Flex lines.
  {
    // A column without a definite height wraps at its maximum height, or at the height its ratio
    // gives, which its content may exceed.
    const std::optional<float> ratio_main =
        !ax.row && !inner_main_known && box.ratio ? box.basis.height : ratio_break;
    const float break_at = ratio_main.value_or(inner_main);
    const bool can_wrap = wrap && (inner_main_known || ax.row || ax.main(box.max_size) || ratio_main);
    Line line;
    float used = 0, longest = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const float outer = items[i].hypo_main + ax.main_sum(items[i].margin);
      if (can_wrap && i > line.begin && used + main_gap + outer > break_at + 0.001f) {
        line.end = i;
        lines.push_back(line);
        line = Line{.begin = i};
        used = 0;
      }
      used += (i > line.begin ? main_gap : 0) + outer;
      longest = std::max(longest, used);
    }
    line.end = items.size();
    lines.push_back(line);
    // A column that wrapped at its maximum height or its ratio's is as tall as its longest line.
    if (!ax.row && !inner_main_known && lines.size() > 1) {
      const float pbm = ax.main(box.pb_size);
      inner_main = std::max(
          0.0f, clamp(longest, maybe_sub(ax.main(box.min_size), pbm), maybe_sub(ax.main(box.max_size), pbm)));
    }
  }
  }

  void resolve_flexible() {
  // Resolve flexible lengths, line by line.
  for (const Line& line : lines) {
    const std::size_t n = line.end - line.begin;
    const float gaps = n > 0 ? main_gap * static_cast<float>(n - 1) : 0;
    float used = gaps;
    for (std::size_t i = line.begin; i < line.end; ++i) used += items[i].hypo_main + ax.main_sum(items[i].margin);
    const bool growing = used < inner_main;
    // Items at their base sizes that fill the line exactly keep them.
    if (used == inner_main &&
        std::all_of(items.begin() + static_cast<std::ptrdiff_t>(line.begin),
                    items.begin() + static_cast<std::ptrdiff_t>(line.end),
                    [](const Item& it) { return it.basis == it.hypo_main; })) {
      for (std::size_t i = line.begin; i < line.end; ++i) items[i].target_main = items[i].hypo_main;
      continue;
    }
    if (used > inner_main) {
      for (std::size_t i = line.begin; i < line.end; ++i) resolve_deferred_minimum(items[i]);
    }
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items[i];
      const float factor = growing ? it.grow : it.shrink;
      it.target_main = it.hypo_main;
      it.frozen = factor == 0 || (growing && it.basis > it.hypo_main) || (!growing && it.basis < it.hypo_main);
    }
    const auto free_space = [&] {
      float s = inner_main - gaps;
      for (std::size_t i = line.begin; i < line.end; ++i) {
        const Item& it = items[i];
        s -= (it.frozen ? it.target_main : it.basis) + ax.main_sum(it.margin);
      }
      return s;
    };
    const float initial_free = free_space();
    for (int round = 0; round < 64; ++round) {
      bool any_unfrozen = false;
      float factors = 0, scaled = 0;
      for (std::size_t i = line.begin; i < line.end; ++i) {
        const Item& it = items[i];
        if (it.frozen) continue;
        any_unfrozen = true;
        factors += growing ? it.grow : it.shrink;
        scaled += it.shrink * (it.basis - ax.main(it.pb));
      }
      if (!any_unfrozen) break;
      float remaining = free_space();
      if (factors < 1) {
        const float candidate = initial_free * factors;
        if (std::abs(candidate) < std::abs(remaining)) remaining = candidate;
      }
      // The shares are taken from the line's last item back to its first.
      Shares shares(remaining, growing ? factors : scaled);
      for (std::size_t i = line.end; i-- > line.begin;) {
        Item& it = items[i];
        if (it.frozen) continue;
        if (remaining == 0 || !std::isfinite(remaining) || (!growing && scaled <= 0)) {
          it.target_main = it.basis;
        } else {
          it.target_main = it.basis + shares.take(growing ? it.grow : it.shrink * (it.basis - ax.main(it.pb)), true);
        }
      }
      float total_violation = 0;
      for (std::size_t i = line.begin; i < line.end; ++i) {
        Item& it = items[i];
        if (it.frozen) continue;
        const float clamped = std::max(clamp(it.target_main, it.min_main, ax.main(it.max_size)), ax.main(it.pb));
        it.violation = clamped - it.target_main;
        it.target_main = clamped;
        total_violation += it.violation;
      }
      for (std::size_t i = line.begin; i < line.end; ++i) {
        Item& it = items[i];
        if (it.frozen) continue;
        if (total_violation > 0) {
          it.frozen = it.violation > 0;
        } else if (total_violation < 0) {
          it.frozen = it.violation < 0;
        } else {
          it.frozen = true;
        }
      }
    }
  }
  }

  // The width of a column's item whose automatic height follows its content and whose width then
  // follows that height through the ratio: its content does not widen it, as it does the width of
  // an item whose style gives its height. A column whose width is not known yet takes its items' content
  // widths instead. In a wrapping column a stretched item sizes its line so, before the line stretches it.
  std::optional<float> width_from_main(const Item& it) const {
    const auto& ratio = tree.at(it.node).style.aspect_ratio;
    if (ax.row || !inner_cross_known || ax.main(it.size) || !ratio || *ratio <= 0 ||
        (!wrap && stretches(it, tree.at(it.node).style))) {
      return std::nullopt;
    }
    return std::max(clamp(width_of_ratio(it.target_main, *ratio), it.min_size.width, it.max_size.width), it.pb.width);
  }

  // The main size an item's cross size is found at: its flexed size, but for the width of a column
  // not known yet, which its items' content widths give: there an item's ratio, or its children's
  // use of its height, carries over the height its style gives within its limits, not the flexed
  // one, and an automatic height takes no part.
  std::optional<float> sized_main(const Item& it) const {
    const auto& ratio = tree.at(it.node).style.aspect_ratio;
    if (!ax.row && !inner_cross_known &&
        ((ratio && *ratio > 0) || tree.at(it.node).children_use_axes.height)) {
      return clamp(ax.main(it.size), ax.main(it.min_size), ax.main(it.max_size));
    }
    return it.target_main;
  }

  void hypothetical_cross() {
  // Hypothetical cross sizes.
  for (Item& it : items) {
    const auto cross_known = specified_cross(it) ? specified_cross(it) : width_from_main(it);
    // A stretched item of a single line with a definite cross size takes that size; only the first
    // item's baseline may still be asked for.
    const auto stretched = known_cross_for_sizing(it);
    const bool takes_stretched = stretched && !cross_known && it.align == Align::Stretch;
    const bool baseline_item = &it == &items[baseline_index()];
    if (takes_stretched && !baseline_item) {
      it.hypo_cross = *stretched;
      it.baseline = it.hypo_cross;
      continue;
    }
    // Sizing a single line of a known cross size needs no cross sizes but those whose baselines
    // may be asked for: the baseline item's and those of the items aligned by their baselines.
    if (input.mode == RunMode::ComputeSize && !wrap && inner_cross_known && !baseline_item &&
        !(input.baseline && it.align == Align::Baseline)) {
      it.hypo_cross = it.baseline = 0;
      continue;
    }
    const LayoutOutput out = tree.compute(
        it.node, LayoutInput{.known = ax.size<std::optional<float>>(sized_main(it), cross_known),
                             .parent_size = box.basis,
                             .indefinite = indefinite_inside(it, !ax.main(box.basis).has_value() && !it.definite_basis, true),
                             .available = ax.size(AvailableSpace::definite(inner_main), cross_avail),
                             .mode = RunMode::ComputeSize,
                             .sizing = SizingMode::InherentSize,
                             .baseline = (ax.row && it.align == Align::Baseline) ||
                                         (input.baseline && baseline_item)});
    it.hypo_cross = takes_stretched ? *stretched
                                    : std::max(clamp(ax.cross(out.size), ax.cross(it.min_size), ax.cross(it.max_size)),
                                               ax.cross(it.pb));
    it.baseline = out.first_baseline.value_or(out.size.height);
    it.baseline_synthesized = !out.first_baseline;
  }
  }

  // The distance from an item's margin edge on the line's cross-start side to its baseline: from the
  // bottom when wrap-reverse puts the cross start there. Items of a column align their left border
  // edges.
  float baseline_ascent(const Item& it) const {
    const float from_start = ax.row ? it.baseline + it.margin.top : it.margin.left;
    return wrap_reverse ? it.hypo_cross + ax.cross_sum(it.margin) - from_start : from_start;
  }

  void line_cross() {
  // Cross size of each line.
  for (Line& line : lines) {
    if (!wrap && inner_cross_known) {
      line.cross = *inner_cross_known;
    } else {
      // Negative margins may leave an item's ascent or descent below zero.
      constexpr float kNone = -std::numeric_limits<float>::infinity();
      float max_outer = 0, max_ascent = kNone, max_descent = kNone;
      for (std::size_t i = line.begin; i < line.end; ++i) {
        const Item& it = items[i];
        const float outer = it.hypo_cross + ax.cross_sum(it.margin);
        // A single column's width from its content takes no account of baselines.
        if (it.align == Align::Baseline && (ax.row || wrap) && !ax.cross_start(it.margin_auto) &&
            !ax.cross_end(it.margin_auto)) {
          const float ascent = baseline_ascent(it);
          max_ascent = std::max(max_ascent, ascent);
          max_descent = std::max(max_descent, outer - ascent);
        } else {
          max_outer = std::max(max_outer, outer);
        }
      }
      if (max_ascent != kNone) line.cross = std::max(max_outer, max_ascent + std::max(max_descent, -max_ascent));
      else line.cross = max_outer;
      if (!wrap) {
        const float pbc = ax.cross(box.pb_size);
        line.cross = std::max(
            0.0f, clamp(line.cross, maybe_sub(ax.cross(box.min_size), pbc), maybe_sub(ax.cross(box.max_size), pbc)));
      }
    }
    for (std::size_t i = line.begin; i < line.end; ++i) {
      const Item& it = items[i];
      // An item with an auto cross margin takes no part in baseline alignment.
      if (it.align != Align::Baseline || ax.cross_start(it.margin_auto) || ax.cross_end(it.margin_auto)) continue;
      const float ascent = baseline_ascent(it);
      line.max_baseline = line.has_baseline_items ? std::max(line.max_baseline, ascent) : ascent;
      line.has_baseline_items = true;
    }
  }
  }

  void stretch_lines() {
  nlines = lines.size();
  cross_gaps = nlines > 0 ? cross_gap * static_cast<float>(nlines - 1) : 0;
  align_content = style.align_content.value_or(Align::Stretch);

  if (inner_cross_known) stretch_lines_to(*inner_cross_known);
  }

  // align-content: stretch shares the leftover cross space between the lines; whether there is any.
  bool stretch_lines_to(float cross) {
    if (!wrap || align_content != Align::Stretch) return false;
    float total = cross_gaps;
    for (const Line& l : lines) total += l.cross;
    const float extra = cross - total;
    if (extra <= 0) return false;
    for (Line& l : lines) l.cross += extra / static_cast<float>(nlines);
    return true;
  }

  // The line and the item whose baseline is the container's: those physically first (top, left),
  // the last ones where the lines or the items run reversed.
  const Line& baseline_line() const { return wrap_reverse ? lines.back() : lines.front(); }
  std::size_t baseline_index() const {
    const Line& l = baseline_line();
    return ax.reverse && l.end > l.begin ? l.end - 1 : l.begin;
  }

  // Sizing needs the cross placement of the baseline's item only.
  bool cross_placed(const Line& line) const {
    return input.mode == RunMode::PerformLayout || &line == &baseline_line();
  }
  std::size_t cross_placed_begin(const Line& line) const {
    return input.mode == RunMode::ComputeSize ? baseline_index() : line.begin;
  }
  std::size_t cross_placed_end(const Line& line) const {
    return input.mode == RunMode::ComputeSize ? std::min(line.end, baseline_index() + 1) : line.end;
  }

  // Whether an item of a wrapping column that does not stretch fits its content to its line's width
  // rather than to the container's, which the line overflows (its height stays the one found at the
  // container's width).
  bool fits_to_line(const Item& it, const Line& line) const {
    return !ax.row && wrap && it.cross_auto && cross_avail.is_definite() && line.cross > cross_avail.value &&
           !width_from_main(it);
  }

  void used_cross() {
  // Used cross sizes.
  for (Line& line : lines) {
    if (!cross_placed(line)) continue;
    for (std::size_t i = cross_placed_begin(line); i < cross_placed_end(line); ++i) {
      Item& it = items[i];
      it.target_cross = it.hypo_cross;
      if (it.align == Align::Stretch && it.cross_auto && !ax.cross_start(it.margin_auto) &&
          !ax.cross_end(it.margin_auto)) {
        it.target_cross = std::max(clamp(line.cross - ax.cross_sum(it.margin), ax.cross(it.min_size), ax.cross(it.max_size)),
                                   ax.cross(it.pb));
        it.stretched = true;
      } else if (fits_to_line(it, line)) {
        const LayoutOutput out = tree.compute(
            it.node, LayoutInput{.known = {std::nullopt, sized_main(it)},
                                 .parent_size = box.basis,
                                 .indefinite = indefinite_inside(it, !ax.main(box.basis).has_value(), true),
                                 .available = {AvailableSpace::definite(line.cross), AvailableSpace::definite(inner_main)},
                                 .mode = RunMode::ComputeSize,
                                 .sizing = SizingMode::InherentSize});
        it.target_cross = std::max(clamp(out.size.width, it.min_size.width, it.max_size.width), it.pb.width);
      }
    }
  }
  }

  // Whether a ratio item's line stretched it to the cross size it took of its own (its content's past
  // the ratio's), found before the line's: it is laid out as unstretched, keeping its own lines, and
  // the percentages inside stay of the ratio's size. A width its flexed height gave stays known.
  bool keeps_own_cross(const Item& it) const {
    return it.stretched && it.has_ratio && it.target_cross == it.hypo_cross && !known_cross_for_sizing(it) &&
           !width_from_main(it);
  }

  void justify() {
  // Main-axis alignment.
  Align justify = style.justify_content.value_or(Align::FlexStart);
  if (justify == Align::Start) justify = ax.reverse ? Align::FlexEnd : Align::FlexStart;
  if (justify == Align::End) justify = ax.reverse ? Align::FlexStart : Align::FlexEnd;
  if (justify == Align::Stretch || justify == Align::Baseline) justify = Align::FlexStart;
  for (const Line& line : lines) {
    const std::size_t n = line.end - line.begin;
    float used = n > 0 ? main_gap * static_cast<float>(n - 1) : 0;
    int auto_margins = 0;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      const Item& it = items[i];
      used += it.target_main + ax.main_sum(it.margin);
      auto_margins += ax.main_start(it.margin_auto) + ax.main_end(it.margin_auto);
    }
    float free = inner_main - used;
    float start = 0, between = 0;
    if (free > 0 && auto_margins > 0) {
      const float share = free / static_cast<float>(auto_margins);
      for (std::size_t i = line.begin; i < line.end; ++i) {
        Item& it = items[i];
        if (ax.main_start(it.margin_auto)) (ax.row ? it.margin.left : it.margin.top) += share;
        if (ax.main_end(it.margin_auto)) (ax.row ? it.margin.right : it.margin.bottom) += share;
      }
      free = 0;
    }
    Align mode = justify;
    // space-around and space-evenly fall back to safe center: an overflowing line aligns to start.
    if (free < 0 && (mode == Align::SpaceAround || mode == Align::SpaceEvenly)) {
      mode = ax.reverse ? Align::FlexEnd : Align::FlexStart;
    }
    std::tie(start, between) = distribute(mode, free, n);
    float cursor = start, spread = 0;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items[i];
      it.offset_main = between == 0 ? cursor : cursor + unit_round(spread);
      cursor += it.target_main + ax.main_sum(it.margin) + main_gap;
      spread += between;
    }
  }
  }

  void container_cross() {
  // The container's cross size.
  if (inner_cross_known) {
    inner_cross = *inner_cross_known;
  } else {
    inner_cross = cross_gaps;
    for (const Line& l : lines) inner_cross += l.cross;
    // A wrapping column's min-content width is that of its widest item, as if on one line; its
    // max-content width that of its lines; in a definite space it fits between the two.
    if (wrap && !ax.row && cross_avail.kind != AvailableSpace::Kind::MaxContent) {
      float widest = 0;
      for (const Item& it : items) widest = std::max(widest, it.hypo_cross + ax.cross_sum(it.margin));
      inner_cross = cross_avail.is_definite() ? std::min(inner_cross, std::max(widest, cross_avail.value)) : widest;
    }
    const float pbc = ax.cross(box.pb_size);
    inner_cross = std::max(0.0f, clamp(inner_cross, maybe_sub(ax.cross(box.min_size), pbc), maybe_sub(ax.cross(box.max_size), pbc)));
  }
  }

  void align_lines() {
  // align-content positions the lines.
  {
    float total = cross_gaps;
    for (const Line& l : lines) total += l.cross;
    const float free = inner_cross - total;
    float start = 0, between = 0;
    if (wrap) {
      Align ac = align_content;
      if (ac == Align::Start) ac = wrap_reverse ? Align::FlexEnd : Align::FlexStart;
      if (ac == Align::End) ac = wrap_reverse ? Align::FlexStart : Align::FlexEnd;
      if (free < 0 && (ac == Align::SpaceAround || ac == Align::SpaceEvenly)) {
        ac = wrap_reverse ? Align::FlexEnd : Align::FlexStart;
      }
      std::tie(start, between) = distribute(ac, free, nlines);
    }
    float cursor = start, spread = 0;
    for (Line& l : lines) {
      l.offset = between == 0 ? cursor : cursor + unit_round(spread);
      cursor += l.cross + cross_gap;
      spread += between;
    }
  }
  }

  void align_cross() {
  // Cross-axis alignment inside each line; sizing only needs the baseline's line.
  for (const Line& line : lines) {
    if (!cross_placed(line)) continue;
    for (std::size_t i = cross_placed_begin(line); i < cross_placed_end(line); ++i) {
      Item& it = items[i];
      const float free = line.cross - it.target_cross - ax.cross_sum(it.margin);
      // Offsets run from the line's cross start, which wrap-reverse puts on the physical end.
      const bool auto_start = wrap_reverse ? ax.cross_end(it.margin_auto) : ax.cross_start(it.margin_auto);
      const bool auto_end = wrap_reverse ? ax.cross_start(it.margin_auto) : ax.cross_end(it.margin_auto);
      if (auto_start || auto_end) {
        if (free > 0) {
          if (auto_start && auto_end) {
            it.offset_cross = unit_cut(free / 2);
          } else if (auto_start) {
            it.offset_cross = free;
          }
        }
        continue;
      }
      switch (it.align) {
        case Align::FlexEnd: it.offset_cross = free; break;
        case Align::Center: it.offset_cross = unit_cut(free / 2); break;
        case Align::Baseline: it.offset_cross = line.max_baseline - baseline_ascent(it); break;
        default: it.offset_cross = 0; break;
      }
    }
  }
  }

  // An item's main and cross positions in the container: forward from the start padding edges, or
  // backward from the end of the content box when reversed (a content box that padding, border and
  // scrollbars leave no room for is empty, at the start).
  std::pair<float, float> place(const Item& it, const Line& line, Size<float> child) const {
    const float main_pos = ax.main_start(box.pb) + (!ax.reverse ? it.offset_main + ax.main_start(it.margin)
                                                                : inner_main - it.offset_main -
                                                                      ax.main_end(it.margin) - ax.main(child));
    const float cross_pos =
        ax.cross_start(box.pb) + (!wrap_reverse ? line.offset + it.offset_cross + ax.cross_start(it.margin)
                                                : inner_cross - line.offset - it.offset_cross -
                                                      ax.cross_end(it.margin) - ax.cross(child));
    return {main_pos, cross_pos};
  }

  LayoutOutput finish() {
  // A known size stands even when padding, border and scrollbars leave no room inside.
  const Size<float> size =
      box.outer_of_inner({ax.row ? inner_main : inner_cross, ax.row ? inner_cross : inner_main});

  std::optional<float> first_baseline;
  const std::size_t baseline_at = baseline_index();
  if (input.mode == RunMode::PerformLayout) {
    for (const Line& line : lines) {
      for (std::size_t i = line.begin; i < line.end; ++i) {
        Item& it = items[i];
        const LayoutOutput out = tree.compute(
            it.node,
            LayoutInput{.known = ax.size<std::optional<float>>(
                            it.target_main, keeps_own_cross(it) ? std::nullopt : std::optional(it.target_cross)),
                        .parent_size = box.basis,
                        .indefinite = indefinite_inside(it, !ax.main(box.basis).has_value() && !it.definite_basis,
                                                        !it.stretched || keeps_own_cross(it)),
                        .available = ax.size(AvailableSpace::definite(inner_main), AvailableSpace::definite(inner_cross)),
                        .mode = RunMode::PerformLayout,
                        .sizing = SizingMode::InherentSize});
        const Size<float> child = out.size;
        const auto [main_pos, cross_pos] = place(it, line, child);
        tree.set_location(it.node, relatively_offset(tree.at(it.node).style,
                                                     ax.row ? Point<float>{main_pos, cross_pos}
                                                            : Point<float>{cross_pos, main_pos},
                                                     box.basis));
        if (i == baseline_at && &line == &baseline_line()) {
          first_baseline = (ax.row ? cross_pos : main_pos) + out.first_baseline.value_or(child.height);
        }
      }
    }
    layout_absolute_children(tree, node, size, box.border, box.padding);
  } else if (!items.empty()) {
    const Line& line = baseline_line();
    const Item& it = items[baseline_at];
    const Size<float> child = ax.size(it.target_main, it.target_cross);
    const auto [main_pos, cross_pos] = place(it, line, child);
    // A scroll container's baseline stays within the height its line gives it.
    const float baseline = it.scroll ? std::min(it.baseline, child.height) : it.baseline;
    first_baseline = (ax.row ? cross_pos : main_pos) + (it.baseline_synthesized ? child.height : baseline);
  }
  // A row whose first line aligns items by their baselines has that shared baseline.
  if (ax.row && !wrap_reverse && !lines.empty() && lines.front().has_baseline_items) {
    first_baseline = box.pb.top + lines.front().offset + lines.front().max_baseline;
  }
  return {.size = size, .first_baseline = first_baseline, .collapses_through = false};
  }
};
}  // namespace

LayoutOutput compute_flexbox(Tree::Impl& tree, std::uint32_t node, const LayoutInput& input) {
  return run_with_scratch<FlexLayout>(tree, tree.flex_scratch, node, input);
}
}  // namespace platform::boxlayout

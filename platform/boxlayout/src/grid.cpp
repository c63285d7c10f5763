// Grid layout: items are placed on the grid's lines (explicitly or by auto-placement), the columns
// and then the rows are sized by the track sizing algorithm of CSS Grid Layout Level 1, and each
// item is aligned inside its grid area.
#include <algorithm>
#include <cmath>
#include <limits>

#include "absolute.hpp"
#include "box.hpp"
#include "grid_placement.hpp"
#include "impl.hpp"
#include "resolve.hpp"
#include "scratch.hpp"

namespace platform::boxlayout {
using namespace detail;

namespace {
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kImplicit = -1;
using Kind = TrackSize::Kind;

bool intrinsic_min(const TrackSize& t) {
  return t.kind == Kind::Auto || t.kind == Kind::MinContent || t.kind == Kind::MaxContent;
}
bool intrinsic_max(const TrackSize& t) {
  return t.kind == Kind::Auto || t.kind == Kind::MinContent || t.kind == Kind::MaxContent ||
         t.kind == Kind::FitContent;
}
bool max_content_max(const TrackSize& t) {
  return t.kind == Kind::Auto || t.kind == Kind::MaxContent || t.kind == Kind::FitContent;
}

struct Track {
  GridTrack fn{};
  float base = 0;
  float limit = 0;  ///< growth limit; kInf while unknown
  float fit_limit = kInf;  ///< the fit-content() argument
  bool collapsed = false;
  bool growable = false;  ///< "infinitely growable" while sizing spanning items
  float planned = 0;
  float incurred = 0;
  bool touched = false;  ///< affected by an item of the group being distributed
  float offset = 0;  ///< start, from the content box edge
  /// The track list entry it comes from, or kImplicit.
  int range = 0;
  bool flexible() const { return fn.max.kind == Kind::Fr; }
};

struct Item {
  std::uint32_t node = 0;
  grid::Span span[2]{};  ///< columns, rows
  Align align[2]{Align::Stretch, Align::Stretch};  ///< justify-self, align-self (resolved)
  bool stretch[2]{};
  /// Stretched across its columns while the rows are sized, when no row stretches it yet.
  bool stretch_sizing_rows = false;
  bool normal_width = false;  ///< stretched across its columns by normal alignment, not on purpose
  bool normal_height = false;  ///< stretched across its rows by normal alignment, not on purpose
  /// Its width follows the height its rows stretched it to, through the ratio, and its height that width.
  bool width_from_stretch = false;
  bool auto_margin[2][2]{};
  bool scroll = false;
  bool auto_min_height = true;
  bool crosses_flexible[2]{};
  // Contributions along the axis being sized: min-content, max-content and minimum, outer.
  float min_content = 0;
  float max_content = 0;
  float minimum = 0;
  float shim = 0;  ///< extra space above a baseline-aligned item
  float left_shim = 0;  ///< extra space left of an item of a column that aligns baselines
  float ascent = 0;
  Edges<float> margin{};
  Size<float> size{};
  Point<float> area_origin{};
  Size<float> area{};
};
}  // namespace

struct GridScratch {
  std::vector<Item> items;
  std::vector<grid::PlacementItem> placement;
  std::vector<grid::ExplicitTrack> explicit_tracks[2];
  std::vector<Track> tracks[2];
  std::vector<std::uint8_t> occupied;
  std::vector<int> cursors;
  std::vector<std::uint8_t> inflexible;
  std::vector<grid::Span> sets;  ///< of tracks that size as one
  std::vector<std::uint8_t> edges[2];  ///< lines where an item's span starts or ends
};
template class ScratchStack<GridScratch>;

namespace {
/// A track's sizing functions, with percentages of an indefinite size taken as auto and a flexible
/// minimum as auto.
GridTrack normalised(GridTrack t, std::optional<float> basis) {
  const auto fix = [&](TrackSize& s, bool is_min) {
    if (s.kind == Kind::Percent && !basis) s.kind = Kind::Auto;
    if (is_min && (s.kind == Kind::Fr || s.kind == Kind::FitContent)) s.kind = Kind::Auto;
  };
  fix(t.min, true);
  fix(t.max, false);
  return t;
}

std::optional<float> fixed(const TrackSize& t, std::optional<float> basis) {
  if (t.kind == Kind::Length) return t.value;
  if (t.kind == Kind::Percent && basis) return detail::percent_of(*basis, t.value);
  return std::nullopt;
}

float fit_argument(const TrackSize& t) { return t.kind == Kind::FitContent ? t.value : kInf; }

Align self_or_items(std::optional<Align> self, std::optional<Align> items) {
  if (self) return *self;
  if (items) return *items;
  return Align::Stretch;
}

/// One grid layout run.
struct GridLayout {
  Tree::Impl& tree;
  std::uint32_t node;
  const LayoutInput& input;
  const Style& style;
  GridScratch& s;
  ContainerBox box;  // its height may follow the width through an aspect ratio
  float gap[2]{};
  int explicit_count[2]{};
  grid::PlacementResult placed{};
  bool rows_sized = false;  ///< the rows have been sized once
  bool widths_from_rows = false;  ///< some item's width follows its rows' height
  /// The grid's limit that the flexible tracks were sized in, where their content broke it.
  std::optional<float> flex_space[2];
  bool positioned[2]{};  ///< the tracks' offsets follow their sizes
  /// What the tracks' percentages resolve against while they are sized (the height the rows first
  /// gave a grid of automatic height, when they are sized again in it).
  std::optional<float> track_basis[2];
  /// Flexible columns keep the grid within its width limits (not while they first give the rows
  /// that widths following the rows are found at).
  bool flex_within_limits = true;
  float lone_line[2]{};   ///< where the one line of an axis without tracks stands, once aligned

  GridLayout(Tree::Impl& t, std::uint32_t n, const LayoutInput& in, GridScratch& scratch)
      : tree(t), node(n), input(in), style(t.at(n).style), s(scratch), box(container_box(t.at(n), in)) {}

  std::optional<float> inner_basis(int axis) const { return axis == 0 ? box.basis.width : box.basis.height; }

  LayoutOutput run() {
    if (input.mode == RunMode::ComputeSize && box.size.width && box.size.height && !input.baseline) {
      return {.size = {*box.size.width, *box.size.height}};
    }
    place();
    widths_from_rows = std::any_of(s.items.begin(), s.items.end(),
                                   [&](const Item& it) { return width_from_rows(it) || height_limit_of_rows(it); });
    const float inner_w = size_columns();
    // Widths that follow the rows are found at the rows their content gave, before their
    // percentages resolve against the height these give the grid.
    const float inner_h = size_rows(std::nullopt, false, !widths_from_rows);
    // Items whose width follows their rows' height through a ratio contribute that width once the
    // rows are known: the columns and then the rows are sized again, in the width and the height the
    // first tracks gave the grid. Rows that filled that height are sized again in it as a definite
    // height; those that a maximum of the grid cut too where an item outside fixed rows takes its
    // width from them through its ratio, else they are sized again as content.
    if (widths_from_rows) {
      const bool ratio_from_rows = std::any_of(s.items.begin(), s.items.end(), [&](const Item& it) {
        return width_from_rows(it) && tree.at(it.node).style.aspect_ratio.value_or(0) > 0 &&
               !in_fixed_tracks(it, 1, inner_basis(1));
      });
      const bool rows_filled = inner_h == total(1) || (ratio_from_rows && inner_h < total(1));
      rows_sized = true;
      size_columns(inner_w);
      size_rows(inner_h, rows_filled);
    }
    position_tracks(1, inner_h, style.align_content);

    const Size<float> size = box.outer_of_inner({inner_w, inner_h});
    std::optional<float> baseline;
    if (input.mode == RunMode::PerformLayout) {
      layout_items();
      layout_absolute(size);
    }
    baseline = first_baseline();
    return {.size = size, .first_baseline = baseline};
  }

  /// Sizes the columns, for a definite width or for the width the content asks within the available
  /// space, and places them; returns the inner width. Columns sized again keep the width `kept` that
  /// the first columns gave a grid of automatic width.
  float size_columns(std::optional<float> kept = std::nullopt) {
    float inner_w;
    if (box.inner.width) {
      inner_w = *box.inner.width;
      size_axis(0, AvailableSpace::definite(inner_w), box.basis.width);
    } else {
      const AvailableSpace avail = box.available.width;
      if (kept) {
        inner_w = *kept;
      } else if (avail.is_definite()) {
        const float min_c = intrinsic_width(AvailableSpace::min_content());
        const float max_c = intrinsic_width(AvailableSpace::max_content());
        inner_w = box.clamp_inner(std::min(max_c, std::max(min_c, avail.value)), true);
      } else {
        inner_w = box.clamp_inner(intrinsic_width(avail), true);
      }
      // Percentages of the columns and gaps resolve against the width the content gave.
      size_axis(0, AvailableSpace::definite(inner_w), inner_w);
    }
    position_tracks(0, inner_w, style.justify_content);
    if (!box.size.width) box.height_from_width(style, inner_w + box.pb_size.width);
    return inner_w;
  }

  /// The columns' total under a min- or max-content constraint. Items whose width follows their rows
  /// contribute it at the height of rows sized in these columns, their percentages automatic; the
  /// max-content width is then no narrower than the min-content one, which such an item may widen.
  /// A height that the parent gives the grid, not its own nor its ratio's, is the space its rows are
  /// sized in there, their percentages resolved against it, but for the stretched height a flex line
  /// of definite height sizes the grid's content at, in which the rows are sized fully.
  float intrinsic_width(AvailableSpace constraint) {
    flex_within_limits = !widths_from_rows;
    size_axis(0, constraint, std::nullopt);
    flex_within_limits = true;
    if (!widths_from_rows) return total(0);
    // Rows of a grid without a height are sized by their content here, their percentages (gaps
    // included) left for once the grid's height is known. Those of a grid whose height the parent
    // gives (other than a flex line's that its content is sized at) are sized in that height, their
    // percentages resolved against it. A grid with a ratio takes that height only from a parent that
    // makes it definite, and only for rows without percentages.
    const bool height_of_its_own =
        (box.inner.height || box.basis.height) &&
        !(box.inner.height && style.size.height.is_auto() && input.sizing != SizingMode::ContentSize);
    if (height_of_its_own) {
      size_rows();
    } else {
      const bool definite_from_parent = input.known.height && !input.indefinite.height && !rows_use_percentages();
      const bool in_height = box.inner.height && (style.aspect_ratio.value_or(0) <= 0 || definite_from_parent);
      size_axis(1, in_height ? AvailableSpace::definite(*box.inner.height) : AvailableSpace::max_content(),
                in_height ? box.inner.height : std::nullopt);
    }
    rows_sized = true;
    size_axis(0, constraint, std::nullopt);
    rows_sized = false;
    const float width = total(0);
    if (constraint.kind != AvailableSpace::Kind::MaxContent) return width;
    return std::max(width, intrinsic_width(AvailableSpace::min_content()));
  }

  /// Sizes the rows; returns the inner height. Rows sized again keep the height `kept` that the
  /// first rows gave a grid of automatic height, sized in it where it is `definite`. Rows whose
  /// percentages do not `resolve_percentages` keep the sizes their content gave.
  float size_rows(std::optional<float> kept = std::nullopt, bool definite = false, bool resolve_percentages = true) {
    // A height that the parent's layout gives but does not stretch, the grid's own being automatic
    // and not following the width through a ratio, leaves the rows sized by their content; only
    // their percentages and flexible rows take that height, and all of them where some item's width
    // follows the rows.
    if (box.inner.height && input.indefinite.height && style.size.height.is_auto() &&
        style.aspect_ratio.value_or(0) <= 0) {
      size_axis(1, AvailableSpace::max_content(), std::nullopt);
      if (!resolve_percentages && rows_use_percentages()) return *box.inner.height;
      if (any_flexible(1) || rows_use_percentages() || widths_from_rows) {
        size_axis(1, AvailableSpace::definite(*box.inner.height), box.inner.height);
      } else {
        // Auto rows still fill a height that the grid's minimum gave.
        stretch_auto(1, AvailableSpace::definite(*box.inner.height));
      }
      return *box.inner.height;
    }
    if (box.inner.height) {
      // A height the parent gives resolves the rows' percentages even where it is no basis for
      // the items' percentages.
      size_axis(1, AvailableSpace::definite(*box.inner.height), box.inner.height);
      return *box.inner.height;
    }
    float inner_h;
    if (box.basis.height) {
      // A height from the ratio sizes the rows; rows that need more make the grid taller.
      size_axis(1, AvailableSpace::definite(*box.basis.height), box.basis.height);
      inner_h = box.clamp_inner(std::max(total(1), *box.basis.height), false);
      if (inner_h == *box.basis.height) return inner_h;
    } else {
      // The height is taken to the layout unit, which the rows' float sum may fall short of.
      size_axis(1, kept && definite ? AvailableSpace::definite(unit_round(*kept)) : AvailableSpace::max_content(),
                std::nullopt);
      inner_h = kept ? *kept : box.clamp_inner(total(1), false);
    }
    // Percentages and flexible rows are sized again in the height the rows gave.
    if (any_flexible(1) || (resolve_percentages && rows_use_percentages())) size_axis(1, AvailableSpace::definite(inner_h), inner_h);
    return inner_h;
  }

  bool any_flexible(int axis) const {
    return std::any_of(s.tracks[axis].begin(), s.tracks[axis].end(),
                       [](const Track& t) { return t.flexible() && !t.collapsed; });
  }

  /// An item with no size of its own that fills its rows by default, in columns sized by their items,
  /// whose width may follow its height: through its ratio or its children's, or through children's
  /// percentages of its height.
  bool width_from_rows(const Item& it) const {
    const Style& cs = tree.at(it.node).style;
    // A percentage of its area's width, which the columns are to give, is automatic here, flexible
    // columns and a definite grid width included.
    const bool width_auto = cs.size.width.is_auto() || cs.size.width.kind == Dimension::Kind::Percent;
    // Its height fills its rows, or is a percentage of them.
    const bool height_from_rows =
        (cs.size.height.is_auto() && it.align[1] == Align::Stretch && !it.auto_margin[1][0] && !it.auto_margin[1][1]) ||
        cs.size.height.kind == Dimension::Kind::Percent;
    return width_auto && height_from_rows && !in_fixed_tracks(it, 0, inner_basis(0)) &&
           (cs.aspect_ratio.value_or(0) > 0 || tree.at(it.node).children_use_axes.height ||
            row_of_stretched_ratio_items(it.node));
  }

  /// A flex row or a grid whose children include one with a ratio and no size of its own that its
  /// line or its rows stretch: that child's width, and so the container's own, follows the
  /// container's height.
  bool row_of_stretched_ratio_items(std::uint32_t n) const {
    const Style& fs = tree.at(n).style;
    if (fs.display != Display::Grid && (fs.display != Display::Flex || fs.flex_direction == FlexDirection::Column ||
                                        fs.flex_direction == FlexDirection::ColumnReverse)) {
      return false;
    }
    return std::any_of(tree.at(n).children.begin(), tree.at(n).children.end(), [&](std::uint32_t c) {
      const Style& cs = tree.at(c).style;
      return cs.aspect_ratio.value_or(0) > 0 && cs.display != Display::None && cs.position != Position::Absolute &&
             cs.size.width.is_auto() && cs.size.height.is_auto() && !cs.margin.top.is_auto() &&
             !cs.margin.bottom.is_auto() && self_or_items(cs.align_self, fs.align_items) == Align::Stretch;
    });
  }

  /// An item with a ratio and an automatic width (or a percentage one, automatic while the columns
  /// are sized) that its rows do not stretch, whose least or most height is a percentage of them:
  /// once they are known, that limit carried over bounds its width.
  bool height_limit_of_rows(const Item& it) const {
    const Style& cs = tree.at(it.node).style;
    const bool width_auto = cs.size.width.is_auto() || cs.size.width.kind == Dimension::Kind::Percent;
    return cs.aspect_ratio.value_or(0) > 0 && width_auto && !it.stretch[1] &&
           (cs.max_size.height.kind == Dimension::Kind::Percent || cs.min_size.height.kind == Dimension::Kind::Percent) &&
           !in_fixed_tracks(it, 0, inner_basis(0));
  }

  bool rows_use_percentages() const {
    if (style.gap.height.kind == LengthPercentage::Kind::Percent) return true;
    const auto percent = [](const GridTrack& t) {
      return t.min.kind == Kind::Percent || t.max.kind == Kind::Percent;
    };
    for (const grid::ExplicitTrack& t : s.explicit_tracks[1]) {
      if (percent(t.size)) return true;
    }
    return std::any_of(style.grid_auto_rows.begin(), style.grid_auto_rows.end(), percent);
  }

  // --- placement ------------------------------------------------------------------------------

  void place() {
    const Size<std::optional<float>> basis = box.basis;
    // A size the request fixes leaves the box no limits, nor does sizing for the content alone; the
    // repetitions still count within the style's own.
    const bool request_fixed = input.known.width && input.known.height && input.sizing == SizingMode::InherentSize;
    const bool own_limits = request_fixed || input.sizing == SizingMode::ContentSize;
    std::optional<BoxStyle> scratch;
    const BoxStyle& limits = own_limits ? box_style(tree.at(node), input.parent_size, scratch) : box;
    for (int axis = 0; axis < 2; ++axis) {
      const auto b = axis == 0 ? basis.width : basis.height;
      gap[axis] = resolve_or_zero(axis == 0 ? style.gap.width : style.gap.height, b);
      // A width the ratio gives counts the repetitions as the box's own width would.
      const grid::RepeatSpace space{
          .size = axis == 0 && !b ? box.ratio_width : b,
          .max = maybe_sub(axis == 0 ? limits.max_size.width : limits.max_size.height,
                           axis == 0 ? box.pb_size.width : box.pb_size.height),
          .min = maybe_sub(axis == 0 ? limits.min_size.width : limits.min_size.height,
                           axis == 0 ? box.pb_size.width : box.pb_size.height),
          .gap = gap[axis]};
      grid::expand_tracks(axis == 0 ? style.grid_template_columns : style.grid_template_rows, space, b,
                          s.explicit_tracks[axis]);
      int count = static_cast<int>(s.explicit_tracks[axis].size());
      for (const GridArea& a : style.grid_template_areas) {
        count = std::max(count, (axis == 0 ? a.column_end : a.row_end) - 1);
      }
      explicit_count[axis] = count;
    }
    s.items.clear();
    s.placement.clear();
    for (const std::uint32_t c : tree.at(node).children) {
      const Style& cs = tree.at(c).style;
      if (cs.display == Display::None) {
        tree.hide(c);
        continue;
      }
      if (cs.position == Position::Absolute) continue;
      Item it;
      it.node = c;
      s.items.push_back(it);
      s.placement.push_back({grid::resolve_lines(cs.grid_column, explicit_count[0], style.grid_template_areas, false),
                             grid::resolve_lines(cs.grid_row, explicit_count[1], style.grid_template_areas, true)});
    }
    placed = grid::place_items(s.placement, explicit_count[0], explicit_count[1], style.grid_auto_flow, s.occupied, s.cursors);
    for (std::size_t i = 0; i < s.items.size(); ++i) {
      Item& it = s.items[i];
      it.span[0] = s.placement[i].column_span;
      it.span[1] = s.placement[i].row_span;
      const Style& cs = tree.at(it.node).style;
      it.align[0] = self_or_items(cs.justify_self, style.justify_items);
      it.align[1] = self_or_items(cs.align_self, style.align_items);
      it.auto_margin[0][0] = cs.margin.left.is_auto();
      it.auto_margin[0][1] = cs.margin.right.is_auto();
      it.auto_margin[1][0] = cs.margin.top.is_auto();
      it.auto_margin[1][1] = cs.margin.bottom.is_auto();
      // Auto margins keep an item out of its track's baseline alignment.
      for (int axis = 0; axis < 2; ++axis) {
        if (it.align[axis] == Align::Baseline && (it.auto_margin[axis][0] || it.auto_margin[axis][1])) {
          it.align[axis] = Align::Start;
        }
      }
      it.scroll = is_scroll_container(cs);
      it.auto_min_height = cs.min_size.height.is_auto();
      // "stretch" stretches any auto-sized box; "normal" stretches a box without an aspect ratio, and
      // one with a ratio along one axis only (across its rows only where it does not stretch across
      // its columns), where the other axis' size is auto too and not stretched on purpose.
      const bool ratio = cs.aspect_ratio.value_or(0) > 0;
      bool on_purpose[2], normal[2];
      for (int axis = 0; axis < 2; ++axis) {
        const auto self = axis == 0 ? cs.justify_self : cs.align_self;
        const auto items = axis == 0 ? style.justify_items : style.align_items;
        // Auto margins keep an axis from stretching, so the other may stretch as normal alignment asks.
        const bool stretch = it.align[axis] == Align::Stretch && !it.auto_margin[axis][0] && !it.auto_margin[axis][1];
        on_purpose[axis] = stretch && (self ? *self == Align::Stretch : items == Align::Stretch);
        normal[axis] = stretch && !on_purpose[axis];
      }
      for (int axis = 0; axis < 2; ++axis) {
        const int other = 1 - axis;
        const Dimension size = axis == 0 ? cs.size.width : cs.size.height;
        const Dimension other_size = other == 0 ? cs.size.width : cs.size.height;
        const bool stretching =
            on_purpose[axis] ||
            (normal[axis] && (!ratio || (other_size.is_auto() && !on_purpose[other] && (axis == 0 || !normal[0]))));
        it.stretch[axis] = stretching && size.is_auto() && !it.auto_margin[axis][0] && !it.auto_margin[axis][1];
      }
      // While the rows are sized a percentage height is automatic and no row stretches the item.
      const bool height_auto = cs.size.height.is_auto() || cs.size.height.kind == Dimension::Kind::Percent;
      it.normal_width = normal[0];
      it.normal_height = normal[1];
      it.stretch_sizing_rows = (on_purpose[0] || (normal[0] && (!ratio || height_auto))) && cs.size.width.is_auto() &&
                               !it.auto_margin[0][0] && !it.auto_margin[0][1];
    }
    build_tracks(0, placed.columns, placed.columns_before, style.grid_auto_columns);
    build_tracks(1, placed.rows, placed.rows_before, style.grid_auto_rows);
    for (Item& it : s.items) {
      for (int axis = 0; axis < 2; ++axis) {
        it.crosses_flexible[axis] = false;
        for (int t = it.span[axis].start; t < it.span[axis].end; ++t) {
          if (s.tracks[axis][static_cast<std::size_t>(t)].fn.max.kind == Kind::Fr) it.crosses_flexible[axis] = true;
        }
      }
    }
  }

  // The implicit grid's tracks: implicit ones repeat the auto track list, backwards before the
  // explicit grid; an auto-fit track that no item occupies collapses.
  void build_tracks(int axis, int count, int before, const std::vector<GridTrack>& auto_tracks) {
    std::vector<Track>& tracks = s.tracks[axis];
    tracks.assign(static_cast<std::size_t>(count), Track{});
    const auto& ex = s.explicit_tracks[axis];
    const int n_auto = static_cast<int>(auto_tracks.size());
    const GridTrack fallback{{Kind::Auto, 0}, {Kind::Auto, 0}};
    for (int i = 0; i < count; ++i) {
      const int e = i - before;
      Track& t = tracks[static_cast<std::size_t>(i)];
      t.range = kImplicit;
      if (e >= 0 && e < static_cast<int>(ex.size())) {
        t.fn = ex[static_cast<std::size_t>(e)].size;
        t.collapsed = ex[static_cast<std::size_t>(e)].auto_fit;
        t.range = ex[static_cast<std::size_t>(e)].entry;
      } else if (n_auto == 0) {
        t.fn = fallback;
      } else if (e >= 0) {
        t.fn = auto_tracks[static_cast<std::size_t>((e - static_cast<int>(ex.size())) % n_auto)];
      } else {
        const int k = ((e % n_auto) + n_auto) % n_auto;
        t.fn = auto_tracks[static_cast<std::size_t>(k)];
      }
    }
    std::vector<std::uint8_t>& edges = s.edges[axis];
    edges.assign(static_cast<std::size_t>(count) + 1, 0);
    for (const Item& it : s.items) {
      for (int t = it.span[axis].start; t < it.span[axis].end; ++t) tracks[static_cast<std::size_t>(t)].collapsed = false;
      edges[static_cast<std::size_t>(it.span[axis].start)] = 1;
      edges[static_cast<std::size_t>(it.span[axis].end)] = 1;
    }
  }

  /// Whether track `i` sizes as one with the track before it: of one range and sizing function,
  /// with no item's edge between them.
  bool joined(int axis, int i) const {
    if (i == 0 || s.edges[axis][static_cast<std::size_t>(i)]) return false;
    const Track& a = s.tracks[axis][static_cast<std::size_t>(i - 1)];
    const Track& b = s.tracks[axis][static_cast<std::size_t>(i)];
    return a.range == b.range && a.fn == b.fn && !a.collapsed && !b.collapsed;
  }

  /// Sets `field` of the tracks of a set, which size as one, to their shares of `total`: equal in
  /// layout units, the units left over going to the first tracks.
  static void spread(std::vector<Track>& tracks, grid::Span set, float total, float Track::*field) {
    const int n = set.end - set.start;
    if (n == 1 || !(total < kInf)) {
      for (int i = set.start; i < set.end; ++i) tracks[static_cast<std::size_t>(i)].*field = total;
      return;
    }
    const std::int64_t units = std::llround(static_cast<double>(total) * 64.0);
    for (int k = 0; k < n; ++k) {
      const std::int64_t own = units / n + (k < units % n ? 1 : 0);
      tracks[static_cast<std::size_t>(set.start + k)].*field = static_cast<float>(own) / 64.0f;
    }
  }

  // --- contributions --------------------------------------------------------------------------

  /// The size of the item's grid area: once the tracks are placed, with the space that the content
  /// alignment puts between them.
  float area_size(const Item& it, int axis) const {
    if (positioned[axis]) return span_box(axis, it.span[axis]).second;
    const auto& tracks = s.tracks[axis];
    float size = 0;
    int shown = 0;
    for (int t = it.span[axis].start; t < it.span[axis].end; ++t) {
      const Track& tr = tracks[static_cast<std::size_t>(t)];
      if (tr.collapsed) continue;
      size += tr.base;
      ++shown;
    }
    return size + gap[axis] * static_cast<float>(std::max(0, shown - 1));
  }

  /// The item's width for sizing the rows: stretched into its columns, or fitted into them.
  std::optional<float> known_width(const Item& it, float area_w, const Edges<float>& margin) const {
    if (!it.stretch_sizing_rows) return std::nullopt;
    std::optional<BoxStyle> scratch;
    const BoxStyle& own = box_style(tree.at(it.node), {area_w, std::nullopt}, scratch);
    return stretched_width(it, area_w - horizontal(margin), own, false);
  }

  /// A width stretched into `space`, kept to the item's limits and, where normal alignment
  /// stretches it and its height follows the width through a ratio, to its height limits carried over
  /// (its vertical padding and border the least height).
  float stretched_width(const Item& it, float space, const BoxStyle& own, bool height_stretched) const {
    const auto ratio = tree.at(it.node).style.aspect_ratio;
    float w;
    if (ratio.value_or(0) > 0 && it.normal_width && !height_stretched && !own.size.height) {
      const float least = std::max(own.min_size.height.value_or(0), vertical(own.padding) + vertical(own.border));
      w = ratio_limited(space, *ratio, own.min_size.width, own.max_size.width, least, own.max_size.height);
    } else {
      w = clamp(space, own.min_size.width, own.max_size.width);
    }
    return std::max(w, horizontal(own.padding) + horizontal(own.border));
  }

  /// Contributions of an item along the axis: its outer min-content, max-content and minimum sizes.
  void contributions(Item& it, int axis) {
    const Style& cs = tree.at(it.node).style;
    if (axis == 0) {
      it.margin = resolve_margins(cs.margin, std::nullopt);
      const float m = horizontal(it.margin);
      // Once the rows are known, an item whose width follows them is sized at their height, or
      // within height limits of theirs.
      std::optional<float> height;
      Size<std::optional<float>> parent{};
      if (rows_sized && height_limit_of_rows(it)) parent.height = area_size(it, 1);
      // Rows of fixed maximum sizes give it their height before they are sized.
      const bool from_rows = width_from_rows(it);
      const bool fixed_rows = !rows_sized && from_rows && in_fixed_max_tracks(it, 1, inner_basis(1));
      if (from_rows && (rows_sized || fixed_rows)) {
        const Size<std::optional<float>> area{rows_sized ? area_size(it, 0) : std::optional<float>{},
                                              rows_sized ? area_size(it, 1) : fixed_span(it, 1)};
        std::optional<BoxStyle> scratch;
        const BoxStyle& own = box_style(tree.at(it.node), area, scratch);
        height = std::max(clamp(own.size.height.value_or(*area.height - vertical(own.margin)), own.min_size.height,
                                own.max_size.height),
                          vertical(own.padding) + vertical(own.border));
      }
      const auto size_at = [&](AvailableSpace w) {
        return tree
            .compute(it.node, LayoutInput{.known = {std::nullopt, height},
                                          .parent_size = parent,
                                          .available = {w, AvailableSpace::max_content()},
                                          .mode = RunMode::ComputeSize,
                                          .sizing = SizingMode::InherentSize})
            .size.width;
      };
      // A percentage width counts as automatic here, so the width the ratio gives never falls below
      // the content's min-content width where the minimum width is automatic.
      const float floor = height && cs.size.width.kind == Dimension::Kind::Percent && cs.min_size.width.is_auto() &&
                                  !it.scroll
                              ? tree.min_content_width(it.node, SizingMode::ContentWithoutRatio)
                              : 0.0f;
      it.min_content = std::max(size_at(AvailableSpace::min_content()), floor) + m + it.left_shim;
      it.max_content = std::max(size_at(AvailableSpace::max_content()), floor) + m + it.left_shim;
      it.minimum = minimum_contribution(it, cs, 0, it.min_content - m - it.left_shim, std::nullopt) + m +
                   (cs.min_size.width.is_auto() ? it.left_shim : 0.0f);
    } else {
      const float area_w = area_size(it, 0);
      it.margin = resolve_margins(cs.margin, area_w);
      const float m = vertical(it.margin);
      auto w = known_width(it, area_w, it.margin);
      // The content's percentages of the item's width resolve against the width it then takes.
      if (!w && tree.at(it.node).children_use_axes.width) {
        w = tree.compute(it.node, LayoutInput{.parent_size = {area_w, std::nullopt},
                                              .available = {AvailableSpace::definite(area_w), AvailableSpace::max_content()},
                                              .mode = RunMode::ComputeSize,
                                              .sizing = SizingMode::InherentSize})
                .size.width;
      }
      const LayoutOutput out = tree.compute(
          it.node, LayoutInput{.known = {w, std::nullopt},
                               .parent_size = {area_w, std::nullopt},
                               .available = {AvailableSpace::definite(area_w), AvailableSpace::max_content()},
                               .mode = RunMode::ComputeSize,
                               .sizing = SizingMode::InherentSize,
                               .baseline = it.align[1] == Align::Baseline});
      it.min_content = it.max_content = out.size.height + m + it.shim;
      // A minimum height of its own keeps the item's minimum contribution clear of the baseline shim.
      it.minimum = minimum_contribution(it, cs, 1, out.size.height, area_w) + m +
                   (cs.min_size.height.is_auto() ? it.shim : 0.0f);
      it.ascent = it.margin.top + out.first_baseline.value_or(out.size.height);
    }
  }

  // The automatic minimum size of an item is its content-based minimum where it spans an auto
  // minimum track and no flexible one (or only one track), else zero.
  float minimum_contribution(const Item& it, const Style& cs, int axis, float content_min,
                             std::optional<float> area_w) const {
    const Dimension min_style = axis == 0 ? cs.min_size.width : cs.min_size.height;
    const float pbs = axis == 0 ? horizontal(padding_border(cs, area_w)) : vertical(padding_border(cs, area_w));
    // A box with a definite preferred size contributes its min-content size.
    const Dimension preferred = axis == 0 ? cs.size.width : cs.size.height;
    if (preferred.kind == Dimension::Kind::Length) return std::max(content_min, pbs);
    if (!min_style.is_auto()) {
      return std::max(resolve(min_style, axis == 0 ? area_w : std::nullopt).value_or(0), pbs);
    }
    if (it.scroll) return pbs;
    const auto& tracks = s.tracks[axis];
    bool spans_auto = false;
    bool all_fixed_max = true;
    float fixed_max_sum = 0;
    for (int t = it.span[axis].start; t < it.span[axis].end; ++t) {
      const Track& tr = tracks[static_cast<std::size_t>(t)];
      if (tr.fn.min.kind == Kind::Auto) spans_auto = true;
      if (const auto f = fixed(tr.fn.max, track_basis[axis])) {
        fixed_max_sum += *f;
      } else {
        all_fixed_max = false;
      }
    }
    const int span = it.span[axis].end - it.span[axis].start;
    if (!spans_auto || (span > 1 && it.crosses_flexible[axis])) return pbs;
    const Dimension size_style = axis == 0 ? cs.size.width : cs.size.height;
    const Dimension max_style = axis == 0 ? cs.max_size.width : cs.max_size.height;
    float v = size_style.kind == Dimension::Kind::Length ? size_style.value : content_min;
    if (max_style.kind == Dimension::Kind::Length) v = std::min(v, max_style.value);
    if (all_fixed_max) {
      const float margins = axis == 0 ? horizontal(it.margin) : vertical(it.margin);
      v = std::min(v, std::max(0.0f, fixed_max_sum + gap[axis] * static_cast<float>(span - 1) - margins));
    }
    return std::max(v, pbs);
  }

  // --- track sizing ---------------------------------------------------------------------------

  float total(int axis) const {
    float sum = 0;
    int shown = 0;
    for (const Track& t : s.tracks[axis]) {
      if (t.collapsed) continue;
      sum += t.base;
      ++shown;
    }
    return sum + gap[axis] * static_cast<float>(std::max(0, shown - 1));
  }

  float gaps(int axis) const {
    int shown = 0;
    for (const Track& t : s.tracks[axis]) shown += t.collapsed ? 0 : 1;
    return gap[axis] * static_cast<float>(std::max(0, shown - 1));
  }

  void size_axis(int axis, AvailableSpace avail, std::optional<float> basis) {
    std::vector<Track>& tracks = s.tracks[axis];
    positioned[axis] = false;
    track_basis[axis] = basis;
    gap[axis] = resolve_or_zero(axis == 0 ? style.gap.width : style.gap.height, basis);
    const std::vector<grid::ExplicitTrack>& ex = s.explicit_tracks[axis];
    const int before = axis == 0 ? placed.columns_before : placed.rows_before;
    const auto& auto_tracks = axis == 0 ? style.grid_auto_columns : style.grid_auto_rows;
    const int n_auto = static_cast<int>(auto_tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      Track& t = tracks[i];
      const int e = static_cast<int>(i) - before;
      GridTrack fn{{Kind::Auto, 0}, {Kind::Auto, 0}};
      if (e >= 0 && e < static_cast<int>(ex.size())) {
        fn = ex[static_cast<std::size_t>(e)].size;
      } else if (n_auto > 0) {
        const int k = e >= 0 ? (e - static_cast<int>(ex.size())) % n_auto : ((e % n_auto) + n_auto) % n_auto;
        fn = auto_tracks[static_cast<std::size_t>(k)];
      }
      t.fn = normalised(fn, basis);
      t.fit_limit = fit_argument(fn.max);
      t.growable = false;
      if (t.collapsed) {
        t.base = t.limit = 0;
        continue;
      }
      t.base = fixed(t.fn.min, basis).value_or(0);
      t.limit = fixed(t.fn.max, basis).value_or(kInf);
      if (t.limit < t.base) t.limit = t.base;
    }

    if (axis == 1) {
      // A height that follows rows sized by their items (a percentage of them) aligns to the start,
      // unless the content gives the item a baseline of its own.
      for (Item& it : s.items) {
        if (it.align[1] == Align::Baseline && sized_by_percent(it, 1) && !in_fixed_tracks(it, 1, basis) &&
            !own_baseline(it)) {
          it.align[1] = Align::Start;
        }
      }
      baseline_shims();
    } else {
      left_shims();
    }
    for (Item& it : s.items) {
      if (it.align[axis] == Align::Baseline || !in_fixed_tracks(it, axis, basis)) contributions(it, axis);
    }
    resolve_intrinsic(axis, avail);
    maximize(axis, avail);
    expand_flexible(axis, avail);
    stretch_auto(axis, avail);
  }

  /// The size of the fixed tracks an item spans, with the gaps between them.
  float fixed_span(const Item& it, int axis) const {
    const std::optional<float> basis = inner_basis(axis);
    float size = resolve_or_zero(axis == 0 ? style.gap.width : style.gap.height, basis) *
                 static_cast<float>(it.span[axis].end - it.span[axis].start - 1);
    for (int t = it.span[axis].start; t < it.span[axis].end; ++t) {
      size += *fixed(s.tracks[axis][static_cast<std::size_t>(t)].fn.max, basis);
    }
    return size;
  }

  bool in_fixed_max_tracks(const Item& it, int axis, std::optional<float> basis) const {
    for (int t = it.span[axis].start; t < it.span[axis].end; ++t) {
      if (!fixed(s.tracks[axis][static_cast<std::size_t>(t)].fn.max, basis)) return false;
    }
    return true;
  }

  // Tracks of fixed sizes take nothing from their items.
  bool in_fixed_tracks(const Item& it, int axis, std::optional<float> basis) const {
    if (!in_fixed_max_tracks(it, axis, basis)) return false;
    for (int t = it.span[axis].start; t < it.span[axis].end; ++t) {
      if (!fixed(s.tracks[axis][static_cast<std::size_t>(t)].fn.min, basis)) return false;
    }
    return true;
  }

  /// Whether auto minimum tracks take the item's min-content contribution (limited by the track's
  /// fixed maximum) rather than its minimum contribution: in rows sized without a definite height,
  /// for items that do not scroll and whose minimum height is automatic.
  static bool content_minimum(const Item& it, int axis, bool indefinite) {
    return indefinite && axis == 1 && !it.scroll && it.auto_min_height;
  }

  void resolve_intrinsic(int axis, AvailableSpace avail) {
    std::vector<Track>& tracks = s.tracks[axis];
    const bool indefinite = !avail.is_definite();
    // Items in a single track that is not flexible.
    for (const Item& it : s.items) {
      const grid::Span sp = it.span[axis];
      if (sp.end - sp.start != 1 || it.crosses_flexible[axis]) continue;
      Track& t = tracks[static_cast<std::size_t>(sp.start)];
      switch (t.fn.min.kind) {
        case Kind::MinContent: t.base = std::max(t.base, it.min_content); break;
        case Kind::MaxContent: t.base = std::max(t.base, it.max_content); break;
        case Kind::Auto:
          if (content_minimum(it, axis, indefinite)) {
            float limited = it.min_content;
            if (const auto f = fixed(t.fn.max, inner_basis(axis))) limited = std::min(limited, *f);
            if (t.fit_limit < kInf) limited = std::min(limited, t.fit_limit);
            t.base = std::max(t.base, std::max(limited, it.minimum));
          } else {
            t.base = std::max(t.base, it.minimum);
          }
          break;
        default: break;
      }
      switch (t.fn.max.kind) {
        case Kind::MinContent: t.limit = t.limit == kInf ? it.min_content : std::max(t.limit, it.min_content); break;
        case Kind::MaxContent:
        case Kind::Auto: t.limit = t.limit == kInf ? it.max_content : std::max(t.limit, it.max_content); break;
        case Kind::FitContent: {
          const float v = std::min(it.max_content, t.fit_limit);
          t.limit = t.limit == kInf ? v : std::max(t.limit, v);
          break;
        }
        default: break;
      }
    }
    for (Track& t : tracks) {
      if (t.limit != kInf && t.limit < t.base) t.limit = t.base;
      // A fit-content track grows to its content but not past its argument.
      if (t.fn.max.kind == Kind::FitContent && t.limit != kInf) t.limit = std::max(t.base, std::min(t.limit, t.fit_limit));
    }

    // Items spanning several tracks, by increasing span, and then those crossing flexible tracks.
    int widest = 1;
    for (const Item& it : s.items) widest = std::max(widest, it.span[axis].end - it.span[axis].start);
    for (int span = 2; span <= widest; ++span) spanning(axis, span, false, indefinite);
    // Items crossing flexible tracks give them only their minimum contributions, under a content
    // constraint too: the flexible tracks take the rest of the content when they expand.
    spanning(axis, 0, true, false);
    for (Track& t : tracks) {
      if (t.limit == kInf) t.limit = t.base;
    }
  }

  enum class Step { IntrinsicMin, ContentMin, MaxContentMin, IntrinsicMax, MaxContentMax };

  bool affected(const Track& t, Step step, bool flexible_pass) const {
    if (t.collapsed) return false;
    if (flexible_pass && !t.flexible()) return false;
    switch (step) {
      case Step::IntrinsicMin: return intrinsic_min(t.fn.min);
      case Step::ContentMin: return t.fn.min.kind == Kind::MinContent || t.fn.min.kind == Kind::MaxContent;
      // Under a max-content constraint too, an auto minimum takes no max-content contribution.
      case Step::MaxContentMin: return t.fn.min.kind == Kind::MaxContent;
      case Step::IntrinsicMax: return intrinsic_max(t.fn.max);
      case Step::MaxContentMax: return max_content_max(t.fn.max);
    }
    return false;
  }

  void spanning(int axis, int span, bool flexible_pass, bool indefinite) {
    bool any = false;
    for (const Item& it : s.items) {
      const int n = it.span[axis].end - it.span[axis].start;
      if (flexible_pass ? it.crosses_flexible[axis] : (n == span && !it.crosses_flexible[axis])) any = true;
    }
    if (!any) return;
    const auto in_group = [&](const Item& it) {
      const int n = it.span[axis].end - it.span[axis].start;
      return flexible_pass ? it.crosses_flexible[axis] : (n == span && !it.crosses_flexible[axis]);
    };
    const auto contribution_for = [&](const Item& it, Step step) {
      switch (step) {
        case Step::IntrinsicMin: {
          if (!content_minimum(it, axis, indefinite)) return it.minimum;
          return std::max(it.min_content, it.minimum);
        }
        case Step::ContentMin:
        case Step::IntrinsicMax: return it.min_content;
        default: return it.max_content;
      }
    };
    const Step base_steps[] = {Step::IntrinsicMin, Step::ContentMin, Step::MaxContentMin};
    for (const Step step : base_steps) {
      distribute(axis, step, flexible_pass, in_group, contribution_for, false);
    }
    std::vector<Track>& tracks = s.tracks[axis];
    for (Track& t : tracks) {
      if (t.limit != kInf && t.limit < t.base) t.limit = t.base;
    }
    if (flexible_pass) return;
    distribute(axis, Step::IntrinsicMax, false, in_group, contribution_for, true);
    distribute(axis, Step::MaxContentMax, false, in_group, contribution_for, true);
  }

  /// The size a step grows: the base size, or the growth limit (the base size while infinite).
  static float affected_size(const Track& t, bool limits) {
    return limits ? (t.limit == kInf ? t.base : t.limit) : t.base;
  }

  /// How far a step may grow a track before going past its limit.
  static float cap(const Track& t, bool limits) {
    if (!limits) return t.limit;
    if (t.limit != kInf && !t.growable) return t.limit;
    return t.fit_limit;
  }

  /// Gives the item-incurred increases of `extra` space to the tracks of the span that the step
  /// affects; returns whether some of them size as one.
  bool share_out(int axis, grid::Span sp, Step step, bool limits, float extra) {
    std::vector<Track>& tracks = s.tracks[axis];
    const auto affected_size = [&](const Track& t) { return GridLayout::affected_size(t, limits); };
    const auto cap = [&](const Track& t) { return GridLayout::cap(t, limits); };
    // Up to the limits, equally, then past them to the tracks that may grow further. Tracks that
    // size as one take their share together; each share is cut to the layout unit, the tracks
    // nearest their limits served first.
    std::vector<grid::Span>& sets = s.sets;
    sets.clear();
    bool joined_tracks = false;
    for (int i = sp.start; i < sp.end;) {
      int j = i + 1;
      while (j < sp.end && joined(axis, j)) ++j;
      if (affected(tracks[static_cast<std::size_t>(i)], step, false)) {
        sets.push_back({i, j});
        joined_tracks = joined_tracks || j - i > 1;
      }
      i = j;
    }
    const auto potential = [&](grid::Span set) {
      float p = 0;
      for (int i = set.start; i < set.end; ++i) {
        const Track& t = tracks[static_cast<std::size_t>(i)];
        p += cap(t) - affected_size(t) - t.incurred;
      }
      return std::max(0.0f, p);
    };
    if (sets.size() > 1) {
      std::stable_sort(sets.begin(), sets.end(),
                       [&](grid::Span a, grid::Span b) { return potential(a) < potential(b); });
    }
    const auto beyond = [&](const Track& t) {
      switch (step) {
        case Step::IntrinsicMin:
        case Step::ContentMin: return intrinsic_max(t.fn.max);
        case Step::MaxContentMin:
          return max_content_max(t.fn.max) &&
                 (t.fn.max.kind != Kind::FitContent || affected_size(t) + t.incurred < t.fit_limit);
        // A fit-content() limit that reached its argument is fixed at it.
        default: return t.fn.max.kind != Kind::FitContent || affected_size(t) + t.incurred < t.fit_limit;
      }
    };
    enum class Takes { UpToLimit, Beyond, Any };
    const auto takes = [&](grid::Span set, Takes who) {
      switch (who) {
        case Takes::UpToLimit: return potential(set) > 0;
        case Takes::Beyond: return beyond(tracks[static_cast<std::size_t>(set.start)]);
        case Takes::Any: return true;
      }
      return false;
    };
    for (const Takes who : {Takes::UpToLimit, Takes::Beyond, Takes::Any}) {
      if (who != Takes::UpToLimit && extra <= 1e-6f) break;
      // Past the limits, the tracks that may grow further take it all, else (for base sizes) every
      // affected track.
      if (who == Takes::Any && limits) break;
      int growable = 0;
      for (const grid::Span set : sets) growable += takes(set, who) ? set.end - set.start : 0;
      if (growable == 0) continue;
      for (const grid::Span set : sets) {
        if (growable == 0) break;
        if (!takes(set, who)) continue;
        const int n = set.end - set.start;
        float part = n == growable ? extra : unit_cut(extra * static_cast<float>(n) / static_cast<float>(growable));
        if (who == Takes::UpToLimit) part = std::min(part, potential(set));
        growable -= n;
        extra -= part;
        float had = 0;
        for (int i = set.start; i < set.end; ++i) had += tracks[static_cast<std::size_t>(i)].incurred;
        spread(tracks, set, had + part, &Track::incurred);
      }
      if (who == Takes::Beyond) break;
    }
    return joined_tracks;
  }

  template <class InGroup, class Contribution>
  void distribute(int axis, Step step, bool flexible_pass, const InGroup& in_group,
                  const Contribution& contribution_for, bool limits) {
    std::vector<Track>& tracks = s.tracks[axis];
    for (Track& t : tracks) {
      t.planned = 0;
      t.touched = false;
    }
    bool joined_tracks = false;
    for (const Item& it : s.items) {
      if (!in_group(it)) continue;
      const grid::Span sp = it.span[axis];
      float sum = 0;
      int n_affected = 0;
      float flex_sum = 0;
      for (int i = sp.start; i < sp.end; ++i) {
        Track& t = tracks[static_cast<std::size_t>(i)];
        if (t.collapsed) continue;
        sum += affected_size(t, limits);
        t.incurred = 0;
        if (affected(t, step, flexible_pass)) {
          ++n_affected;
          t.touched = true;
          if (flexible_pass) flex_sum += t.fn.max.value;
        }
      }
      int shown = 0;
      for (int i = sp.start; i < sp.end; ++i) shown += tracks[static_cast<std::size_t>(i)].collapsed ? 0 : 1;
      sum += gap[axis] * static_cast<float>(std::max(0, shown - 1));
      if (n_affected == 0) continue;
      float extra = contribution_for(it, step) - sum;
      if (extra <= 0) continue;
      if (flexible_pass) {
        // Space goes to the flexible tracks in proportion to their factors.
        Shares shares(extra, flex_sum > 0 ? flex_sum : static_cast<float>(n_affected));
        for (int i = sp.start; i < sp.end; ++i) {
          Track& t = tracks[static_cast<std::size_t>(i)];
          if (!affected(t, step, true)) continue;
          t.incurred = shares.take(flex_sum > 0 ? t.fn.max.value : 1.0f);
        }
      } else {
        joined_tracks = share_out(axis, sp, step, limits, extra) || joined_tracks;
      }
      for (int i = sp.start; i < sp.end; ++i) {
        Track& t = tracks[static_cast<std::size_t>(i)];
        t.planned = std::max(t.planned, t.incurred);
      }
    }
    // Every affected track takes its planned increase; an infinite growth limit becomes finite even
    // when nothing is added to it.
    for (Track& t : tracks) {
      if (!t.touched) continue;
      if (!limits) {
        t.base += t.planned;
      } else {
        if (t.limit == kInf) {
          t.limit = t.base + t.planned;
          if (step == Step::IntrinsicMax) t.growable = true;
        } else {
          t.limit += t.planned;
        }
        // A fit-content track grows to its content but not past its argument.
        if (t.fn.max.kind == Kind::FitContent) t.limit = std::max(t.base, std::min(t.limit, t.fit_limit));
      }
    }
    // Tracks that size as one share their sizes out again.
    const int n = joined_tracks ? static_cast<int>(tracks.size()) : 0;
    for (int i = 0; i < n;) {
      int j = i + 1;
      while (j < n && joined(axis, j)) ++j;
      if (j - i > 1 && tracks[static_cast<std::size_t>(i)].touched) {
        float sum = 0;
        for (int k = i; k < j; ++k) sum += limits ? tracks[static_cast<std::size_t>(k)].limit : tracks[static_cast<std::size_t>(k)].base;
        spread(tracks, {i, j}, sum, limits ? &Track::limit : &Track::base);
      }
      i = j;
    }
    if (limits && step == Step::MaxContentMax) {
      for (Track& t : tracks) t.growable = false;
    }
  }

  std::optional<float> inner_limit(int axis, bool max) const {
    const auto v = axis == 0 ? (max ? box.max_size.width : box.min_size.width)
                             : (max ? box.max_size.height : box.min_size.height);
    return maybe_sub(v, axis == 0 ? box.pb_size.width : box.pb_size.height);
  }

  void grow_bases(int axis, float free) {
    std::vector<Track>& tracks = s.tracks[axis];
    for (int round = 0; round < 64 && free > 1e-6f; ++round) {
      int open = 0;
      for (const Track& t : tracks) open += (!t.collapsed && t.base < t.limit) ? 1 : 0;
      if (open == 0) break;
      const float share = free / static_cast<float>(open);
      for (Track& t : tracks) {
        if (t.collapsed || t.base >= t.limit) continue;
        const float add = std::min(share, t.limit - t.base);
        t.base += add;
        free -= add;
      }
    }
  }

  void maximize(int axis, AvailableSpace avail) {
    std::vector<Track>& tracks = s.tracks[axis];
    if (avail.kind == AvailableSpace::Kind::MinContent) return;
    if (avail.is_definite()) {
      grow_bases(axis, avail.value - total(axis));
      return;
    }
    // Free space is infinite: a maximum size of the grid does not bound it.
    for (Track& t : tracks) t.base = t.limit;
  }

  // The size of one fr for `space` shared by the tracks in [begin, end); a flexible track whose
  // base size exceeds its share is treated as inflexible, and the share found again.
  float fr_size(int axis, int begin, int end, float space) {
    const std::vector<Track>& tracks = s.tracks[axis];
    std::vector<std::uint8_t>& inflexible = s.inflexible;
    inflexible.assign(static_cast<std::size_t>(end - begin), 0);
    float hypothetical = 0;
    for (;;) {
      float leftover = space;
      float flex_sum = 0;
      for (int i = begin; i < end; ++i) {
        const Track& t = tracks[static_cast<std::size_t>(i)];
        if (t.collapsed) continue;
        if (!t.flexible() || inflexible[static_cast<std::size_t>(i - begin)]) {
          leftover -= t.base;
        } else {
          flex_sum += t.fn.max.value;
        }
      }
      if (flex_sum <= 0) return 0;
      hypothetical = leftover / std::max(flex_sum, 1.0f);
      bool changed = false;
      for (int i = begin; i < end; ++i) {
        const Track& t = tracks[static_cast<std::size_t>(i)];
        if (t.collapsed || !t.flexible() || inflexible[static_cast<std::size_t>(i - begin)]) continue;
        if (t.base > hypothetical * t.fn.max.value) {
          inflexible[static_cast<std::size_t>(i - begin)] = 1;
          changed = true;
        }
      }
      if (!changed) return hypothetical;
    }
  }

  void expand_flexible(int axis, AvailableSpace avail) {
    std::vector<Track>& tracks = s.tracks[axis];
    flex_space[axis].reset();
    bool any = false;
    for (const Track& t : tracks) any = any || (t.flexible() && !t.collapsed);
    if (!any || avail.kind == AvailableSpace::Kind::MinContent) return;
    const int n = static_cast<int>(tracks.size());
    float fraction = 0;
    if (avail.is_definite()) {
      fraction = fr_size(axis, 0, n, avail.value - gaps(axis));
    } else {
      for (const Track& t : tracks) {
        if (!t.flexible() || t.collapsed) continue;
        fraction = std::max(fraction, t.fn.max.value > 1 ? t.base / t.fn.max.value : t.base);
      }
      for (const Item& it : s.items) {
        if (!it.crosses_flexible[axis]) continue;
        const grid::Span sp = it.span[axis];
        int shown = 0;
        for (int i = sp.start; i < sp.end; ++i) shown += tracks[static_cast<std::size_t>(i)].collapsed ? 0 : 1;
        fraction = std::max(fraction, fr_size(axis, sp.start, sp.end,
                                              it.max_content - gap[axis] * static_cast<float>(std::max(0, shown - 1))));
      }
      // The grid keeps within the container's limits.
      float grown = gaps(axis);
      for (const Track& t : tracks) {
        if (!t.collapsed) grown += t.flexible() ? std::max(t.base, fraction * t.fn.max.value) : t.base;
      }
      const auto mn = axis == 1 || flex_within_limits ? inner_limit(axis, false) : std::nullopt;
      const auto mx = axis == 1 || flex_within_limits ? inner_limit(axis, true) : std::nullopt;
      if (mx && grown > *mx) {
        fraction = fr_size(axis, 0, n, *mx - gaps(axis));
        flex_space[axis] = *mx;
      } else if (mn && grown < *mn) {
        fraction = fr_size(axis, 0, n, *mn - gaps(axis));
        flex_space[axis] = *mn;
      }
    }
    // Each share is cut to the layout unit, what is cut off carried to the next.
    double carry = 0;
    for (Track& t : tracks) {
      if (!t.flexible() || t.collapsed) continue;
      const double share = static_cast<double>(fraction) * t.fn.max.value + carry;
      const float cut = unit_cut(static_cast<float>(share));
      if (cut <= t.base) continue;
      carry = share - cut;
      t.base = cut;
    }
  }

  void stretch_auto(int axis, AvailableSpace avail) {
    const std::optional<Align> content = axis == 0 ? style.justify_content : style.align_content;
    if (content && *content != Align::Stretch) return;
    std::optional<float> space = avail.as_definite();
    if (!space) space = flex_space[axis];
    if (!space) space = inner_limit(axis, false);
    // The content of a grid sized without its own limits still stretches its auto tracks to its minimum.
    if (!space && input.sizing == SizingMode::ContentSize) {
      std::optional<BoxStyle> scratch;
      const BoxStyle& own = box_style(tree.at(node), input.parent_size, scratch);
      space = maybe_sub(axis == 0 ? own.min_size.width : own.min_size.height,
                        axis == 0 ? box.pb_size.width : box.pb_size.height);
    }
    if (!space) return;
    std::vector<Track>& tracks = s.tracks[axis];
    int count = 0;
    for (const Track& t : tracks) count += (!t.collapsed && t.fn.max.kind == Kind::Auto) ? 1 : 0;
    const float free = *space - total(axis);
    if (count == 0 || free <= 0) return;
    Shares shares(free, static_cast<float>(count));
    for (Track& t : tracks) {
      if (!t.collapsed && t.fn.max.kind == Kind::Auto) t.base += shares.take(1);
    }
  }

  /// The largest ascent of the baseline-aligned items that start in the item's row (it among them).
  float shared_ascent(const Item& it) const {
    float top = it.ascent;
    for (const Item& o : s.items) {
      if (o.align[1] == Align::Baseline && o.span[1].start == it.span[1].start) top = std::max(top, o.ascent);
    }
    return top;
  }

  // Rows that hold baseline-aligned items get room above the items whose baseline sits higher.
  void baseline_shims() {
    for (Item& it : s.items) it.shim = 0;
    bool any = false;
    for (const Item& it : s.items) any = any || it.align[1] == Align::Baseline;
    if (!any) return;
    for (Item& it : s.items) {
      if (it.align[1] != Align::Baseline) continue;
      contributions(it, 1);
    }
    for (Item& it : s.items) {
      if (it.align[1] != Align::Baseline) continue;
      it.shim = shared_ascent(it) - it.ascent;
    }
  }

  // Columns that align baselines get room left of the items whose left margin is narrower.
  void left_shims() {
    for (Item& it : s.items) {
      it.left_shim = 0;
      if (!left_baseline(it)) continue;
      const float own = resolve_margins(tree.at(it.node).style.margin, std::nullopt).left;
      float left = own;
      for (const Item& o : s.items) {
        if (left_baseline(o) && o.span[0].start == it.span[0].start) {
          left = std::max(left, resolve_margins(tree.at(o.node).style.margin, std::nullopt).left);
        }
      }
      it.left_shim = left - own;
    }
  }

  // --- alignment and layout -------------------------------------------------------------------

  /// Where the content alignment puts the first of `shown` tracks and the space it adds between
  /// them, for `free` space left.
  static std::pair<float, float> distribution(std::optional<Align> content, float free, int shown) {
    float start = 0, between = 0;
    switch (content.value_or(Align::Start)) {
      case Align::End:
      case Align::FlexEnd: start = free; break;
      case Align::Center: start = unit_cut(free / 2); break;
      case Align::SpaceBetween:
        if (free > 0 && shown > 1) between = unit_cut(free / static_cast<float>(shown - 1));
        break;
      // The distributed alignments fall back to the start edge when the tracks overflow.
      case Align::SpaceAround:
        if (free > 0 && shown > 0) {
          between = unit_cut(free / static_cast<float>(shown));
          start = unit_cut(between / 2);
        } else if (free > 0) {
          start = unit_cut(free / 2);  // the one line of an axis without tracks
        }
        break;
      case Align::SpaceEvenly:
        if (free > 0) {
          between = unit_cut(free / static_cast<float>(shown + 1));
          start = between;
        }
        break;
      default: break;
    }
    return {start, between};
  }

  /// Whether the rows are aligned twice, the space the first alignment put between them kept as
  /// gap by the second: in a grid with a ratio whose automatic minimum height follows its content
  /// (whatever height it takes), unless flexible rows or percentages have the rows sized again in
  /// the final height.
  bool rows_aligned_twice() const {
    return style.aspect_ratio.value_or(0) > 0 && input.sizing != SizingMode::ContentWithoutRatio &&
           style.min_size.height.is_auto() && !is_scroll_container(style) && !any_flexible(1) &&
           !rows_use_percentages();
  }

  void position_tracks(int axis, float inner, std::optional<Align> content) {
    std::vector<Track>& tracks = s.tracks[axis];
    positioned[axis] = true;
    int shown = 0;
    for (const Track& t : tracks) shown += t.collapsed ? 0 : 1;
    const float free = inner - total(axis);
    auto [start, between] = distribution(content, free, shown);
    if (axis == 1 && between > 0 && rows_aligned_twice()) {
      const float kept = between;
      std::tie(start, between) = distribution(content, free - kept * static_cast<float>(shown - 1), shown);
      between += kept;
    }
    float at = (axis == 0 ? box.pb.left : box.pb.top) + start;
    lone_line[axis] = at;
    bool first = true;
    for (Track& t : tracks) {
      // A collapsed track sits where the next track would start, past the gap but not the space
      // the content alignment puts between tracks.
      if (t.collapsed) {
        t.offset = first ? at : at + gap[axis];
        continue;
      }
      if (!first) at += gap[axis] + between;
      first = false;
      t.offset = at;
      at += t.base;
    }
  }

  /// Start and size of a span of tracks, gaps between them included.
  std::pair<float, float> span_box(int axis, grid::Span sp) const {
    const std::vector<Track>& tracks = s.tracks[axis];
    const Track& first = tracks[static_cast<std::size_t>(sp.start)];
    const Track& last = tracks[static_cast<std::size_t>(sp.end - 1)];
    const float start = first.offset;
    return {start, std::max(0.0f, last.offset + last.base - start)};
  }

  /// Whether the item aligns its baseline across the columns: a width that follows columns which
  /// follow their items (a percentage of such columns) leaves it at the start.
  bool left_baseline(const Item& it) const {
    return it.align[0] == Align::Baseline && (!sized_by_percent(it, 0) || in_fixed_tracks(it, 0, inner_basis(0)));
  }

  /// Whether the item's content gives it a first baseline, at the width of its columns.
  bool own_baseline(const Item& it) {
    const float area_w = area_size(it, 0);
    const Edges<float> margin = resolve_margins(tree.at(it.node).style.margin, area_w);
    return tree
        .compute(it.node, LayoutInput{.known = {known_width(it, area_w, margin), std::nullopt},
                                      .parent_size = {area_w, std::nullopt},
                                      .available = {AvailableSpace::definite(area_w), AvailableSpace::max_content()},
                                      .mode = RunMode::ComputeSize,
                                      .sizing = SizingMode::InherentSize,
                                      .baseline = true})
        .first_baseline.has_value();
  }

  /// Whether the item's size, least or most size along the axis is a percentage.
  bool sized_by_percent(const Item& it, int axis) const {
    const Style& cs = tree.at(it.node).style;
    const auto percent = [&](const Size<Dimension>& d) {
      return (axis == 0 ? d.width : d.height).kind == Dimension::Kind::Percent;
    };
    return percent(cs.size) || percent(cs.min_size) || percent(cs.max_size);
  }

  float align_offset(Align a, float free) const {
    switch (a) {
      case Align::End:
      case Align::FlexEnd: return free;
      case Align::Center: return unit_cut(free / 2);
      default: return 0;
    }
  }

  /// The item's area and final size, and the ascent of a baseline-aligned one.
  void size_item(Item& it) {
    const auto [x, w] = span_box(0, it.span[0]);
    const auto [y, h] = span_box(1, it.span[1]);
    it.area_origin = {x, y};
    it.area = {w, h};
    const Size<std::optional<float>> area{w, h};
    // Percentages of a grid item resolve against its area (its margins and padding against the width).
    std::optional<BoxStyle> scratch;
    const BoxStyle& own = box_style(tree.at(it.node), area, scratch);
    it.margin = own.margin;
    Size<std::optional<float>> known{};
    const Size<float> pb{horizontal(own.padding) + horizontal(own.border), vertical(own.padding) + vertical(own.border)};
    if (it.stretch[0]) known.width = stretched_width(it, w - horizontal(it.margin), own, it.stretch[1]);
    if (it.stretch[1]) known.height = std::max(clamp(h - vertical(it.margin), own.min_size.height, own.max_size.height), pb.height);
    // An automatic width follows a height that normal alignment stretched through the ratio, its
    // content no floor, and the height then follows that width.
    const auto ratio = tree.at(it.node).style.aspect_ratio;
    it.width_from_stretch =
        known.height && !known.width && it.normal_height && !own.size.width && ratio.value_or(0) > 0;
    if (it.width_from_stretch) {
      known.width = std::max(clamp(width_of_ratio(*known.height, *ratio), own.min_size.width, own.max_size.width), pb.width);
      known.height.reset();
    }
    // The content's percentages of an automatic width resolve against the width the item then takes.
    if (!known.width && tree.at(it.node).children_use_axes.width) {
      known.width = tree.compute(it.node, LayoutInput{.known = known,
                                                      .parent_size = area,
                                                      .available = {AvailableSpace::definite(w), AvailableSpace::definite(h)},
                                                      .mode = RunMode::ComputeSize,
                                                      .sizing = SizingMode::InherentSize})
                        .size.width;
    }
    // The final layout gives the size and baseline, unless the row aligns baselines first.
    if (known.width && known.height && it.align[1] != Align::Baseline) {
      it.size = {*known.width, *known.height};
      return;
    }
    const LayoutOutput sized = tree.compute(
        it.node, LayoutInput{.known = known,
                             .parent_size = area,
                             .available = {AvailableSpace::definite(w), AvailableSpace::definite(h)},
                             .mode = RunMode::ComputeSize,
                             .sizing = SizingMode::InherentSize,
                             .baseline = it.align[1] == Align::Baseline});
    it.size = sized.size;
    it.ascent = it.margin.top + sized.first_baseline.value_or(sized.size.height);
  }

  /// Where auto margins put the item in `free` space along the axis, if it has any there.
  static std::optional<float> auto_margin_offset(const Item& it, int axis, float free) {
    if (!it.auto_margin[axis][0] && !it.auto_margin[axis][1]) return std::nullopt;
    const float f = std::max(0.0f, free);
    if (it.auto_margin[axis][0] && it.auto_margin[axis][1]) return unit_cut(f / 2);
    return it.auto_margin[axis][0] ? f : 0.0f;
  }

  void layout_items() {
    // Baselines of each row's baseline-aligned items, from their final sizes.
    for (Item& it : s.items) size_item(it);
    for (Item& it : s.items) {
      // A height that follows the width through a ratio is definite (the ratio's, where the content
      // may exceed it), as a stretched one or one the style gives; so is one that follows a width the
      // stretched height gave.
      const Style& cs = tree.at(it.node).style;
      const bool own_height = resolve(cs.size.height, it.area.height).has_value();
      const LayoutOutput out = tree.compute(
          it.node, LayoutInput{.known = {it.size.width, it.size.height},
                               .parent_size = {it.area.width, it.area.height},
                               .indefinite = {false, (!it.stretch[1] && !own_height) ||
                                                         it.width_from_stretch},
                               .available = {AvailableSpace::definite(it.area.width), AvailableSpace::definite(it.area.height)},
                               .mode = RunMode::PerformLayout,
                               .sizing = SizingMode::InherentSize});
      if (it.align[1] != Align::Baseline) it.ascent = it.margin.top + out.first_baseline.value_or(it.size.height);
      float pos[2];
      for (int axis = 0; axis < 2; ++axis) {
        const float area = axis == 0 ? it.area.width : it.area.height;
        const float size = axis == 0 ? it.size.width : it.size.height;
        float m_start = axis == 0 ? it.margin.left : it.margin.top;
        const float m_end = axis == 0 ? it.margin.right : it.margin.bottom;
        const float free = area - size - m_start - m_end;
        float offset = 0;
        if (const auto by_margins = auto_margin_offset(it, axis, free)) {
          offset = *by_margins;
        } else if (axis == 1 && it.align[1] == Align::Baseline) {
          offset = shared_ascent(it) - it.ascent;
        } else if (axis == 0 && left_baseline(it)) {
          // Items of a column that align their baselines line up their left border edges.
          float left = it.margin.left;
          for (const Item& o : s.items) {
            if (left_baseline(o) && o.span[0].start == it.span[0].start) left = std::max(left, o.margin.left);
          }
          offset = left - it.margin.left;
        } else {
          offset = align_offset(it.align[axis], free);
        }
        pos[axis] = (axis == 0 ? it.area_origin.x : it.area_origin.y) + m_start + offset;
      }
      tree.set_location(it.node, relatively_offset(cs, {pos[0], pos[1]},
                                                   {it.area.width, it.area.height}));
    }
  }

  // From the first row that holds an item: its first baseline-aligned item, else its first item, in
  // the order of the columns.
  std::optional<float> first_baseline() {
    const auto before = [](const Item& a, const Item* b) {
      return !b || a.span[1].start < b->span[1].start ||
             (a.span[1].start == b->span[1].start && a.span[0].start < b->span[0].start);
    };
    Item* pick = nullptr;
    for (Item& it : s.items) {
      if (before(it, pick)) pick = &it;
    }
    if (!pick) return std::nullopt;
    Item* base = nullptr;
    for (Item& it : s.items) {
      if (it.span[1].start == pick->span[1].start && it.align[1] == Align::Baseline && before(it, base)) base = &it;
    }
    if (!base) base = pick;
    if (input.mode == RunMode::PerformLayout) {
      return tree.at(base->node).unrounded.location.y - base->margin.top + base->ascent;
    }
    if (base->align[1] != Align::Baseline && input.baseline) {
      // Sized alone, the item takes the size and place its final layout gives it.
      Item& it = *base;
      size_item(it);
      const LayoutOutput out = tree.compute(
          it.node, LayoutInput{.known = {it.size.width, it.size.height},
                               .parent_size = {it.area.width, it.area.height},
                               .available = {AvailableSpace::definite(it.area.width), AvailableSpace::definite(it.area.height)},
                               .mode = RunMode::ComputeSize,
                               .sizing = SizingMode::InherentSize,
                               .baseline = true});
      const float free = it.area.height - it.size.height - vertical(it.margin);
      const float offset = auto_margin_offset(it, 1, free).value_or(align_offset(it.align[1], free));
      return it.area_origin.y + offset + it.margin.top + out.first_baseline.value_or(it.size.height);
    }
    return s.tracks[1][static_cast<std::size_t>(base->span[1].start)].offset + base->shim + base->ascent;
  }

  void layout_absolute(Size<float> size) {
    // Horizontal padding that a scrollbar leaves no room for still counts in full.
    const Size<float> padding_box{
        std::max(0.0f, size.width - horizontal(box.border) - horizontal(box.padding)) + horizontal(box.padding),
        std::max(0.0f, size.height - vertical(box.border))};
    for (const std::uint32_t c : tree.at(node).children) {
      const Style& cs = tree.at(c).style;
      if (cs.position != Position::Absolute || cs.display == Display::None) continue;
      AbsoluteBlock block{.origin = {box.border.left, box.border.top},
                          .size = padding_box,
                          .fit = padding_box,
                          .fit_open_end = is_scroll_container(style)};
      for (int axis = 0; axis < 2; ++axis) {
        const auto lines = grid::resolve_absolute_lines(axis == 0 ? cs.grid_column : cs.grid_row, explicit_count[axis],
                                                        style.grid_template_areas, axis == 1);
        const int before = axis == 0 ? placed.columns_before : placed.rows_before;
        const auto& tracks = s.tracks[axis];
        const int count = static_cast<int>(tracks.size());
        // Lines outside the grid stand for the padding edges.
        const auto edge = [&](std::optional<int> line, bool start) -> std::optional<float> {
          if (!line) return std::nullopt;
          const int index = *line - 1 + before;
          if (index < 0 || index > count) return std::nullopt;
          // Without tracks the grid's one line is where the content alignment puts it.
          if (tracks.empty()) return lone_line[axis];
          if (index == count) {
            for (auto t = tracks.rbegin(); t != tracks.rend(); ++t) {
              if (!t->collapsed) return t->offset + t->base;
            }
            return tracks.front().offset;
          }
          const Track& t = tracks[static_cast<std::size_t>(index)];
          if (start || index == 0) return t.offset;
          // An end line sits before the gap that follows the previous shown track.
          for (int i = index - 1; i >= 0; --i) {
            const Track& prev = tracks[static_cast<std::size_t>(i)];
            if (!prev.collapsed) return prev.offset + prev.base;
          }
          return t.offset;
        };
        const float border_start = axis == 0 ? box.border.left : box.border.top;
        const float padding_len = axis == 0 ? padding_box.width : padding_box.height;
        const float from = edge(lines.start, true).value_or(border_start) - border_start;
        const float to = edge(lines.end, false).value_or(border_start + padding_len) - border_start;
        (axis == 0 ? block.origin.x : block.origin.y) += from;
        (axis == 0 ? block.size.width : block.size.height) = std::max(0.0f, to - from);
        (axis == 0 ? block.fit_origin.x : block.fit_origin.y) = -from;
      }
      block.static_space = block.size;
      block.static_align = {self_or_items(cs.justify_self, style.justify_items),
                            self_or_items(cs.align_self, style.align_items)};
      layout_absolute_child(tree, c, block);
    }
  }
};
}  // namespace

LayoutOutput compute_grid(Tree::Impl& tree, std::uint32_t node, const LayoutInput& input) {
  return run_with_scratch<GridLayout>(tree, tree.grid_scratch, node, input);
}
}  // namespace platform::boxlayout

// Grid placement: the explicit grid's tracks from the track lists, line references resolved against
// it and the named areas, and the auto-placement of the remaining items.
#include "grid_placement.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "resolve.hpp"

namespace platform::boxlayout::grid {
namespace {
constexpr int kMaxRepeat = 10000;

std::optional<float> fixed_size(const TrackSize& t, std::optional<float> basis) {
  if (t.kind == TrackSize::Kind::Length) return t.value;
  if (t.kind == TrackSize::Kind::Percent && basis) return detail::percent_of(*basis, t.value);
  return std::nullopt;
}

// A track counts by its maximum when that is fixed, else by its minimum.
float repeat_size(const GridTrack& t, std::optional<float> basis) {
  if (const auto m = fixed_size(t.max, basis)) return std::max(*m, fixed_size(t.min, basis).value_or(0));
  return fixed_size(t.min, basis).value_or(0);
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() > suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Lines named by the areas: "a-start" and "a-end" for each area "a", in increasing order.
std::vector<int> named_lines(std::string_view name, std::span<const GridArea> areas, bool rows) {
  std::vector<int> lines;
  for (const GridArea& a : areas) {
    const std::string_view n = a.name;
    if (name.size() == n.size() + 6 && name.starts_with(n) && ends_with(name, "-start")) {
      lines.push_back(rows ? a.row_start : a.column_start);
    }
    if (name.size() == n.size() + 4 && name.starts_with(n) && ends_with(name, "-end")) {
      lines.push_back(rows ? a.row_end : a.column_end);
    }
  }
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  return lines;
}

// The nth line with the name, counting from the end when negative; every implicit line past the
// explicit grid counts as having the name when there are too few.
int nth_named(const std::vector<int>& lines, int n, int explicit_tracks) {
  const int count = static_cast<int>(lines.size());
  if (n > 0) return n <= count ? lines[static_cast<std::size_t>(n - 1)] : explicit_tracks + 1 + (n - count);
  const int back = -n;
  return back <= count ? lines[static_cast<std::size_t>(count - back)] : 1 - (back - count);
}

struct Edge {
  enum class Kind { Auto, Line, Span } kind = Kind::Auto;
  int value = 0;
};

Edge resolve_edge(const GridPlacement& p, int explicit_tracks, std::span<const GridArea> areas, bool rows,
                  bool start) {
  switch (p.kind) {
    case GridPlacement::Kind::Auto: return {};
    case GridPlacement::Kind::Span: return {Edge::Kind::Span, std::max(1, static_cast<int>(p.span))};
    case GridPlacement::Kind::Line:
      if (p.line == 0) return {};
      return {Edge::Kind::Line, p.line > 0 ? p.line : explicit_tracks + 2 + p.line};
    case GridPlacement::Kind::Named: {
      if (p.line == 0) {
        // An area name stands for its start or end line; any other name for the first such line.
        const auto own = named_lines(p.name + (start ? "-start" : "-end"), areas, rows);
        if (!own.empty()) return {Edge::Kind::Line, own.front()};
      }
      const auto lines = named_lines(p.name, areas, rows);
      return {Edge::Kind::Line, nth_named(lines, p.line == 0 ? 1 : p.line, explicit_tracks)};
    }
  }
  return {};
}
}  // namespace

void expand_tracks(std::span<const TrackListEntry> list, const RepeatSpace& space, std::optional<float> basis,
                   std::vector<ExplicitTrack>& out) {
  out.clear();
  int repeats = 1;
  const auto auto_entry = std::find_if(list.begin(), list.end(), [](const TrackListEntry& e) {
    return e.repeat == TrackListEntry::Repeat::AutoFill || e.repeat == TrackListEntry::Repeat::AutoFit;
  });
  if (auto_entry != list.end() && !auto_entry->tracks.empty()) {
    // Without a size of its own, the count resolves percentages against the minimum.
    if (!basis && !space.size) basis = space.min;
    float fixed = 0;
    int fixed_count = 0;
    for (const TrackListEntry& e : list) {
      if (&e == &*auto_entry) continue;
      const int times = e.repeat == TrackListEntry::Repeat::Count ? e.count : 1;
      for (int i = 0; i < times; ++i) {
        for (const GridTrack& t : e.tracks) {
          fixed += repeat_size(t, basis);
          ++fixed_count;
        }
      }
    }
    float per_repeat = 0;
    for (const GridTrack& t : auto_entry->tracks) per_repeat += repeat_size(t, basis) + space.gap;
    // n repetitions take fixed + n * per_repeat + (fixed_count - 1) * gap.
    const auto room = [&](float limit) { return limit - fixed - static_cast<float>(fixed_count) * space.gap + space.gap; };
    if (per_repeat > 0 && (space.size || space.max)) {
      const float limit = space.size ? *space.size : *space.max;
      float n = std::floor(room(limit) / per_repeat + 1e-4f);
      // The minimum may ask for more than the maximum allows: it wins.
      if (!space.size && space.min) n = std::max(n, std::ceil(room(*space.min) / per_repeat - 1e-4f));
      repeats = static_cast<int>(std::clamp(n, 1.0f, static_cast<float>(kMaxRepeat)));
    } else if (per_repeat > 0 && space.min) {
      repeats = static_cast<int>(std::clamp(std::ceil(room(*space.min) / per_repeat - 1e-4f), 1.0f,
                                            static_cast<float>(kMaxRepeat)));
    }
  }
  int entry = 0;
  for (const TrackListEntry& e : list) {
    const bool is_auto = &e == &*auto_entry;
    const int times = is_auto ? repeats : e.repeat == TrackListEntry::Repeat::Count ? e.count : 1;
    const bool fit = is_auto && e.repeat == TrackListEntry::Repeat::AutoFit;
    for (int i = 0; i < times; ++i) {
      for (const GridTrack& t : e.tracks) out.push_back({t, fit, entry});
    }
    ++entry;
  }
}

AxisRequest resolve_lines(const GridLine& line, int explicit_tracks, std::span<const GridArea> areas, bool rows) {
  const Edge s = resolve_edge(line.start, explicit_tracks, areas, rows, true);
  const Edge e = resolve_edge(line.end, explicit_tracks, areas, rows, false);
  using K = Edge::Kind;
  if (s.kind == K::Line && e.kind == K::Line) {
    const int a = std::min(s.value, e.value), b = std::max(s.value, e.value);
    return {true, a, std::max(1, b - a)};
  }
  if (s.kind == K::Line) return {true, s.value, e.kind == K::Span ? e.value : 1};
  if (e.kind == K::Line) {
    const int span = s.kind == K::Span ? s.value : 1;
    return {true, e.value - span, span};
  }
  if (s.kind == K::Span) return {false, 0, s.value};
  if (e.kind == K::Span) return {false, 0, e.value};
  return {false, 0, 1};
}

AbsoluteLines resolve_absolute_lines(const GridLine& line, int explicit_tracks, std::span<const GridArea> areas,
                                     bool rows) {
  const Edge s = resolve_edge(line.start, explicit_tracks, areas, rows, true);
  const Edge e = resolve_edge(line.end, explicit_tracks, areas, rows, false);
  using K = Edge::Kind;
  AbsoluteLines out;
  if (s.kind == K::Line) out.start = s.value;
  if (e.kind == K::Line) out.end = e.value;
  if (out.start && !out.end && e.kind == K::Span) out.end = *out.start + e.value;
  if (out.end && !out.start && s.kind == K::Span) out.start = *out.end - s.value;
  if (out.start && out.end && *out.start > *out.end) std::swap(out.start, out.end);
  if (out.start && out.end && *out.start == *out.end) out.end = *out.start + 1;
  return out;
}

namespace {
// The occupancy of the implicit grid: `minor` cells a row of the growing `major` axis.
struct Occupancy {
  std::vector<std::uint8_t>& cells;
  int minor = 0;
  int majors() const { return minor == 0 ? 0 : static_cast<int>(cells.size()) / minor; }
  void grow(int major_end) {
    if (major_end > majors()) cells.resize(static_cast<std::size_t>(major_end) * static_cast<std::size_t>(minor), 0);
  }
  bool free(Span major, Span minor_span) {
    grow(major.end);
    for (int m = major.start; m < major.end; ++m) {
      for (int n = minor_span.start; n < minor_span.end; ++n) {
        if (cells[static_cast<std::size_t>(m) * static_cast<std::size_t>(minor) + static_cast<std::size_t>(n)]) {
          return false;
        }
      }
    }
    return true;
  }
  /// Adds minor tracks, keeping what each major track holds.
  void widen(int to) {
    const int rows = majors();
    std::vector<std::uint8_t> wider(static_cast<std::size_t>(rows) * static_cast<std::size_t>(to), 0);
    for (int m = 0; m < rows; ++m) {
      for (int n = 0; n < minor; ++n) {
        wider[static_cast<std::size_t>(m * to + n)] = cells[static_cast<std::size_t>(m * minor + n)];
      }
    }
    cells.swap(wider);
    minor = to;
  }
  void take(Span major, Span minor_span) {
    grow(major.end);
    for (int m = major.start; m < major.end; ++m) {
      for (int n = minor_span.start; n < minor_span.end; ++n) {
        cells[static_cast<std::size_t>(m) * static_cast<std::size_t>(minor) + static_cast<std::size_t>(n)] = 1;
      }
    }
  }
};
}  // namespace

PlacementResult place_items(std::span<PlacementItem> items, int explicit_columns, int explicit_rows,
                            GridAutoFlow flow, std::vector<std::uint8_t>& occupied, std::vector<int>& cursor) {
  const bool column_flow = flow == GridAutoFlow::Column || flow == GridAutoFlow::ColumnDense;
  const bool dense = flow == GridAutoFlow::RowDense || flow == GridAutoFlow::ColumnDense;
  // The major axis grows as items are placed (rows in a row flow); the minor axis is sized first.
  const auto major_of = [&](PlacementItem& it) -> AxisRequest& { return column_flow ? it.column : it.row; };
  const auto minor_of = [&](PlacementItem& it) -> AxisRequest& { return column_flow ? it.row : it.column; };
  const int explicit_major = column_flow ? explicit_columns : explicit_rows;
  const int explicit_minor = column_flow ? explicit_rows : explicit_columns;

  // Implicit tracks before the explicit grid come from lines before its first line.
  int major_first = 1, minor_first = 1, major_last = explicit_major + 1, minor_last = explicit_minor + 1;
  int widest_auto_minor = 0;  // a grid without items has no implicit tracks
  for (PlacementItem& it : items) {
    const AxisRequest& ma = major_of(it);
    const AxisRequest& mi = minor_of(it);
    if (ma.definite) {
      major_first = std::min(major_first, ma.start_line);
      major_last = std::max(major_last, ma.start_line + ma.span);
    }
    if (mi.definite) {
      minor_first = std::min(minor_first, mi.start_line);
      minor_last = std::max(minor_last, mi.start_line + mi.span);
    } else {
      widest_auto_minor = std::max(widest_auto_minor, mi.span);
    }
  }
  const int major_before = 1 - major_first;
  const int minor_before = 1 - minor_first;
  const int minor_count = std::max(minor_last - minor_first, widest_auto_minor);
  occupied.clear();
  Occupancy occ{occupied, minor_count};
  occ.grow(major_last - major_first);
  const auto major_span = [&](const AxisRequest& r) {
    return Span{r.start_line - 1 + major_before, r.start_line - 1 + major_before + r.span};
  };
  const auto minor_span = [&](const AxisRequest& r) {
    return Span{r.start_line - 1 + minor_before, r.start_line - 1 + minor_before + r.span};
  };
  const auto set = [&](PlacementItem& it, Span ma, Span mi) {
    (column_flow ? it.column_span : it.row_span) = ma;
    (column_flow ? it.row_span : it.column_span) = mi;
    occ.take(ma, mi);
  };

  // 1. Items with both positions definite.
  for (PlacementItem& it : items) {
    if (major_of(it).definite && minor_of(it).definite) set(it, major_span(major_of(it)), minor_span(minor_of(it)));
  }
  // 2. Items locked to a major track: along it, past the previous such item that starts in the
  // same track unless dense.
  {
    cursor.clear();  // per major track, for the sparse flow
    for (PlacementItem& it : items) {
      const AxisRequest& ma = major_of(it);
      const AxisRequest& mi = minor_of(it);
      if (!ma.definite || mi.definite) continue;
      const Span major = major_span(ma);
      if (cursor.size() < static_cast<std::size_t>(major.end)) cursor.resize(static_cast<std::size_t>(major.end), 0);
      int start = dense ? 0 : cursor[static_cast<std::size_t>(major.start)];
      // Past the last minor track the grid grows new ones.
      for (;; ++start) {
        if (start + mi.span > occ.minor) occ.widen(start + mi.span);
        if (occ.free(major, {start, start + mi.span})) break;
      }
      set(it, major, {start, start + mi.span});
      cursor[static_cast<std::size_t>(major.start)] = start + mi.span;
    }
  }
  // 3. The rest, with the auto-placement cursor.
  int cursor_major = 0, cursor_minor = 0;
  for (PlacementItem& it : items) {
    const AxisRequest& ma = major_of(it);
    const AxisRequest& mi = minor_of(it);
    if (ma.definite) continue;
    if (mi.definite) {
      const Span minor = minor_span(mi);
      if (dense) {
        cursor_major = 0;
      } else if (minor.start < cursor_minor) {
        ++cursor_major;
      }
      cursor_minor = minor.start;
      while (!occ.free({cursor_major, cursor_major + ma.span}, minor)) ++cursor_major;
      set(it, {cursor_major, cursor_major + ma.span}, minor);
      continue;
    }
    if (dense) cursor_major = cursor_minor = 0;
    for (;;) {
      bool found = false;
      while (cursor_minor + mi.span <= occ.minor) {
        if (occ.free({cursor_major, cursor_major + ma.span}, {cursor_minor, cursor_minor + mi.span})) {
          found = true;
          break;
        }
        ++cursor_minor;
      }
      if (found) break;
      ++cursor_major;
      cursor_minor = 0;
    }
    set(it, {cursor_major, cursor_major + ma.span}, {cursor_minor, cursor_minor + mi.span});
  }

  PlacementResult r;
  int majors = std::max(occ.majors(), major_last - major_first);
  // Without explicit tracks along an axis the grid ends with the last item there: no empty
  // tracks are left between the items before the first line and that line.
  const auto trim = [&](int& count, bool major, int explicit_tracks) {
    if (explicit_tracks > 0) return;
    int end = 0;
    for (const PlacementItem& it : items) end = std::max(end, (major == column_flow ? it.column_span : it.row_span).end);
    count = std::min(count, end);
  };
  int minors = occ.minor;
  trim(majors, true, explicit_major);
  trim(minors, false, explicit_minor);
  (column_flow ? r.columns : r.rows) = majors;
  (column_flow ? r.rows : r.columns) = minors;
  (column_flow ? r.columns_before : r.rows_before) = major_before;
  (column_flow ? r.rows_before : r.columns_before) = minor_before;
  return r;
}
}  // namespace platform::boxlayout::grid

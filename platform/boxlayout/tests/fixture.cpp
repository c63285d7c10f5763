/*
 * Turns JSON descriptions of box trees, styled with CSS property names, into engine trees that a
 * test can lay out and read back. build_fixture walks the JSON recursively, translates node styles
 * through style_from_css and files leaf measures by node id for the measure callback it installs.
 * The value parsers build on one another, from a bare number through dimensions up to track lists.
 * Once the caller has run compute_layout with that callback, absolute_rects sums the
 * parent-relative locations into one rectangle per node, in the pre-order that build recorded.
 * Unknown property names and alignment keywords throw.
 */
#include "fixture.hpp"

#include <charconv>
#include <map>
#include <stdexcept>

namespace boxlayout_test {
using namespace platform::boxlayout;
using nlohmann::json;

namespace {
float number(std::string_view s) {
  float v = 0;
  // from_chars ignores the locale, so the decimal point is a dot on any machine. It accepts
  // neither leading spaces nor a plus sign, so callers must cut the text to start at the number.
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc{}) throw std::runtime_error("bad number " + std::string(s));
  return v;
}

// Strings come back without quotes, which dump() would add, and numbers as their JSON text, so a
// fixture may write 10 or "10" for the same value.
std::string text(const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// Percentages keep their CSS scale: "50%" becomes percent(50), not 0.5. "12px", "12" and the
// number 12 all become length(12).
Dimension dimension(const json& v) {
  const std::string s = text(v);
  if (s == "auto") return Dimension::auto_();
  if (s == "content") return Dimension::content();
  if (s.ends_with("%")) return Dimension::percent(number(std::string_view(s).substr(0, s.size() - 1)));
  if (s.ends_with("px")) return Dimension::length(number(std::string_view(s).substr(0, s.size() - 2)));
  return Dimension::length(number(s));
}

// Goes through dimension() so that the units are parsed in one place; "content", which has no
// counterpart here, ends up as auto.
LengthPercentageAuto lpa(const json& v) {
  const Dimension d = dimension(v);
  switch (d.kind) {
    case Dimension::Kind::Length: return LengthPercentageAuto::length(d.value);
    case Dimension::Kind::Percent: return LengthPercentageAuto::percent(d.value);
    default: return LengthPercentageAuto::auto_();
  }
}

LengthPercentage lp(const json& v) {
  const Dimension d = dimension(v);
  return d.kind == Dimension::Kind::Percent ? LengthPercentage::percent(d.value) : LengthPercentage::length(d.value);
}

// The map is built on the first call and then shared. at() throws std::out_of_range on a keyword
// it lacks, so a misspelt alignment stops the fixture instead of falling back to a default.
Align align(const json& v) {
  static const std::map<std::string, Align> names{
      {"start", Align::Start},           {"end", Align::End},
      {"flex-start", Align::FlexStart},  {"flex-end", Align::FlexEnd},
      {"center", Align::Center},         {"baseline", Align::Baseline},
      {"stretch", Align::Stretch},       {"space-between", Align::SpaceBetween},
      {"space-around", Align::SpaceAround}, {"space-evenly", Align::SpaceEvenly},
  };
  return names.at(text(v));
}

// Splits at spaces and commas outside parentheses, keeping the parentheses in the piece:
// "repeat(2, 1fr) auto" gives "repeat(2, 1fr)" and "auto". Runs of separators yield no empty
// pieces, and an empty input yields an empty list.
std::vector<std::string> split_top_level(std::string_view s) {
  std::vector<std::string> out;
  int depth = 0;
  std::string cur;
  for (const char ch : s) {
    if (ch == '(') ++depth;
    if (ch == ')') --depth;
    if ((ch == ' ' || ch == ',') && depth == 0) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
      continue;
    }
    cur += ch;
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Expects a call whose closing parenthesis is the last character. For "minmax(10px, 1fr)" the
// parenthesis opens at 6 in 17 characters, so the 9 characters from 7 on, "10px, 1fr", are
// returned. The result is a view into the argument and must not outlive it.
std::string_view inside(std::string_view call) {
  const auto open = call.find('(');
  return call.substr(open + 1, call.size() - open - 2);
}

TrackSize track_size(std::string_view t) {
  if (t == "auto") return {TrackSize::Kind::Auto, 0};
  if (t == "min-content") return {TrackSize::Kind::MinContent, 0};
  if (t == "max-content") return {TrackSize::Kind::MaxContent, 0};
  if (t.starts_with("fit-content(")) return {TrackSize::Kind::FitContent, dimension(std::string(inside(t))).value};
  // Must come before the fall-through to dimension(), where number() would stop after the digits
  // of "1fr" and yield a length of 1.
  if (t.ends_with("fr")) return {TrackSize::Kind::Fr, number(t.substr(0, t.size() - 2))};
  const Dimension d = dimension(std::string(t));
  return {d.kind == Dimension::Kind::Percent ? TrackSize::Kind::Percent : TrackSize::Kind::Length, d.value};
}

GridTrack track(std::string_view t) {
  if (t.starts_with("minmax(")) {
    const auto parts = split_top_level(inside(t));
    // The first part is the minimum and the second the maximum; at() throws if either is missing.
    return {track_size(parts.at(0)), track_size(parts.at(1))};
  }
  const TrackSize size = track_size(t);
  // A lone flexible or fit-content size has an automatic minimum.
  if (size.kind == TrackSize::Kind::Fr || size.kind == TrackSize::Kind::FitContent) {
    return {{TrackSize::Kind::Auto, 0}, size};
  }
  // Other lone sizes serve as both bounds, so "200px" is a track of exactly 200.
  return {size, size};
}

// Reads the implicit track lists, grid-auto-columns and grid-auto-rows. There is no repeat() here:
// such a piece would reach number() and throw.
std::vector<GridTrack> tracks(std::string_view list) {
  std::vector<GridTrack> out;
  for (const auto& t : split_top_level(list)) out.push_back(track(t));
  return out;
}

// Repetitions are not expanded, since how often auto-fill and auto-fit repeat is known only at
// layout. "100px repeat(2, 1fr)" gives two entries: one holding the 100px track, and one with
// count 2 holding a single 1fr track.
std::vector<TrackListEntry> track_list(std::string_view list) {
  std::vector<TrackListEntry> out;
  for (const auto& t : split_top_level(list)) {
    if (!std::string_view(t).starts_with("repeat(")) {
      out.push_back({.tracks = {track(t)}});
      continue;
    }
    // The comma after the count and the spaces between tracks split alike, so "auto-fill, 100px
    // 1fr" becomes three parts: the repeat mode first, then the tracks.
    const auto parts = split_top_level(inside(t));
    TrackListEntry e;
    if (parts.at(0) == "auto-fill") {
      e.repeat = TrackListEntry::Repeat::AutoFill;
    } else if (parts.at(0) == "auto-fit") {
      e.repeat = TrackListEntry::Repeat::AutoFit;
    } else {
      e.repeat = TrackListEntry::Repeat::Count;
      e.count = static_cast<std::uint16_t>(number(parts.at(0)));
    }
    for (std::size_t i = 1; i < parts.size(); ++i) e.tracks.push_back(track(parts[i]));
    out.push_back(std::move(e));
  }
  return out;
}

// "a a ." "b b ." names rectangles of cells, found here by their extent.
std::vector<GridArea> areas(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  for (std::size_t at = text.find('"'); at != std::string_view::npos; at = text.find('"', at)) {
    const auto end = text.find('"', at + 1);
    if (end == std::string_view::npos) break;  // an unclosed row is no row
    rows.push_back(split_top_level(text.substr(at + 1, end - at - 1)));
    // Resuming after the closing quote keeps it from being taken for the opening quote of the next
    // row.
    at = end + 1;
  }
  std::map<std::string, GridArea> found;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const std::string& name = rows[r][c];
      if (name == ".") continue;
      // Grid lines count from 1, and a cell lies between its own line and the next. For "a a ." as
      // the first row, a gets rows 1 to 2 and columns 1 to 3.
      const auto line = [](std::size_t v) { return static_cast<std::uint16_t>(v + 1); };
      // The first cell of a name seeds its area with that cell's four lines; later cells find the
      // entry already there and widen it below.
      auto [it, fresh] = found.try_emplace(name, GridArea{name, line(r), line(r + 1), line(c), line(c + 1)});
      GridArea& a = it->second;
      if (!fresh) {
        a.row_start = std::min(a.row_start, line(r));
        a.row_end = std::max(a.row_end, line(r + 1));
        a.column_start = std::min(a.column_start, line(c));
        a.column_end = std::max(a.column_end, line(c + 1));
      }
    }
  }
  std::vector<GridArea> out;
  // The map is ordered by name, so the areas come out alphabetically and not in the order of the
  // template.
  for (auto& [name, a] : found) out.push_back(a);
  return out;
}

// The keyword tests must come before the last branch, which takes whatever is left as a line name.
// "span 2" is a span of 2, "-1" is line -1, and "main" is a name.
GridPlacement placement(std::string_view v) {
  if (v == "auto") return {};
  GridPlacement p;
  if (v.starts_with("span ")) {
    p.kind = GridPlacement::Kind::Span;
    p.span = static_cast<std::uint16_t>(number(v.substr(5)));
  } else if ((v[0] >= '0' && v[0] <= '9') || v[0] == '-') {
    p.kind = GridPlacement::Kind::Line;
    p.line = static_cast<std::int16_t>(number(v));
  } else {
    p.kind = GridPlacement::Kind::Named;
    p.name = std::string(v);
  }
  return p;
}

Overflow overflow(std::string_view v) {
  return v == "hidden" ? Overflow::Hidden : v == "scroll" ? Overflow::Scroll : v == "clip" ? Overflow::Clip
                                                                                           : Overflow::Visible;
}

/// The words leaf of the oracle pages: a block of inline boxes inside the leaf, so its width is
/// fit-content (max-content capped by the space, never below the widest word) and its height that of
/// the lines filled greedily at that width. A word that overflows the line by one layout unit
/// (1/64 px) still fits, as in the browser's line breaking.
Size<float> measure_words(const json& words, Size<std::optional<float>> known, Size<AvailableSpace> available) {
  // Each word is a [width, height] pair. Their sum is the max-content width and the widest one the
  // min-content width.
  float total = 0, widest_word = 0;
  for (const auto& w : words) {
    total += w[0].get<float>();
    widest_word = std::max(widest_word, w[0].get<float>());
  }
  float width;
  if (known.width) {
    width = *known.width;
  } else if (available.width.kind == AvailableSpace::Kind::Definite) {
    // With words 30, 20 and 50 wide, a space of 60 gives min(100, max(50, 60)) = 60, a space of 40
    // gives 50, and a space of 200 gives 100.
    width = std::min(total, std::max(widest_word, available.width.value));
  } else if (available.width.kind == AvailableSpace::Kind::MinContent) {
    width = widest_word;
  } else {
    width = total;
  }
  float line_w = 0, line_h = 0, height = 0;
  bool empty_line = true;
  for (const auto& w : words) {
    const float ww = w[0].get<float>(), wh = w[1].get<float>();
    // An empty line takes its word however wide it is. The extra 0.001 on top of the 1/64 absorbs
    // float error in the summed widths. At width 60, words of 30, 20 and 50 break before the
    // third, as 100 exceeds 60.
    if (!empty_line && line_w + ww > width + 1.0f / 64 + 0.001f) {
      height += line_h;
      line_w = line_h = 0;
      empty_line = true;
    }
    line_w += ww;
    line_h = std::max(line_h, wh);
    empty_line = false;
  }
  // The loop adds a line's height when the next line begins, so the last line is still owed here.
  // Without words this adds zero.
  height += line_h;
  return {width, known.height.value_or(height)};
}

NodeId build(FixtureTree& f, const json& node, std::map<std::uint64_t, json>& measures) {
  Style style = style_from_css(node.value("style", json::object()));
  std::vector<NodeId> children;
  // The slot is reserved before the children are built, which puts a parent ahead of its
  // descendants, although its id exists only after theirs. It is an index because the recursion
  // grows the vector and would invalidate a reference.
  const std::size_t slot = f.preorder.size();
  f.preorder.emplace_back();
  for (const auto& c : node.value("children", json::array())) children.push_back(build(f, c, measures));
  // The page holds a fixed or words leaf's content in a float inside a box of its own formatting
  // context, whatever display the leaf has: the engine's flex leaf is that box, which margins never
  // collapse through.
  const bool float_leaf = children.empty() && node.contains("measure") && !node["measure"].is_null() &&
                          node["measure"]["kind"] != "text";
  // A hidden leaf keeps Display::None; making it flex would bring it back into the layout.
  if (float_leaf && style.display != Display::None) style.display = Display::Flex;
  // The children were just created and have no parent yet, which new_with_children requires, so
  // its result is dereferenced without a check.
  const NodeId id = children.empty() ? f.tree.new_leaf(style) : *f.tree.new_with_children(style, children);
  f.preorder[slot] = id;
  if (node.contains("measure") && !node["measure"].is_null()) measures[id.raw] = node["measure"];
  return id;
}
}  // namespace

Style style_from_css(const json& css) {
  Style s;
  // Properties that are absent keep the defaults of Style. nlohmann's default object iterates in
  // key order, so "overflow" is applied before "overflow-x" and "overflow-y", and the longhands
  // win.
  for (const auto& [key, v] : css.items()) {
    const std::string value = text(v);
    if (key == "display") {
      s.display = value == "block" ? Display::Block : value == "none" ? Display::None : value == "grid" ? Display::Grid : Display::Flex;
    } else if (key == "position") {
      s.position = value == "absolute" ? Position::Absolute : Position::Relative;
    } else if (key == "left") { s.inset.left = lpa(v);
    } else if (key == "right") { s.inset.right = lpa(v);
    } else if (key == "top") { s.inset.top = lpa(v);
    } else if (key == "bottom") { s.inset.bottom = lpa(v);
    } else if (key == "width") { s.size.width = dimension(v);
    } else if (key == "height") { s.size.height = dimension(v);
    } else if (key == "min-width") { s.min_size.width = dimension(v);
    } else if (key == "min-height") { s.min_size.height = dimension(v);
    } else if (key == "max-width") { s.max_size.width = dimension(v);
    } else if (key == "max-height") { s.max_size.height = dimension(v);
    } else if (key == "aspect-ratio") { s.aspect_ratio = number(value);
    } else if (key == "margin-left") { s.margin.left = lpa(v);
    } else if (key == "margin-right") { s.margin.right = lpa(v);
    } else if (key == "margin-top") { s.margin.top = lpa(v);
    } else if (key == "margin-bottom") { s.margin.bottom = lpa(v);
    } else if (key == "padding-left") { s.padding.left = lp(v);
    } else if (key == "padding-right") { s.padding.right = lp(v);
    } else if (key == "padding-top") { s.padding.top = lp(v);
    } else if (key == "padding-bottom") { s.padding.bottom = lp(v);
    } else if (key == "border-left-width") { s.border.left = lp(v);
    } else if (key == "border-right-width") { s.border.right = lp(v);
    } else if (key == "border-top-width") { s.border.top = lp(v);
    } else if (key == "border-bottom-width") { s.border.bottom = lp(v);
    } else if (key == "overflow") { s.overflow = {overflow(value), overflow(value)};
    } else if (key == "overflow-x") { s.overflow.x = overflow(value);
    } else if (key == "overflow-y") { s.overflow.y = overflow(value);
    } else if (key == "scrollbar-size") { s.scrollbar_width = dimension(v).value;
    } else if (key == "justify-items") { s.justify_items = align(v);
    } else if (key == "justify-self") { s.justify_self = align(v);
    } else if (key == "grid-template-columns") { s.grid_template_columns = track_list(value);
    } else if (key == "grid-template-rows") { s.grid_template_rows = track_list(value);
    } else if (key == "grid-template-areas") { s.grid_template_areas = areas(value);
    } else if (key == "grid-auto-columns") { s.grid_auto_columns = tracks(value);
    } else if (key == "grid-auto-rows") { s.grid_auto_rows = tracks(value);
    } else if (key == "grid-auto-flow") {
      s.grid_auto_flow = value == "column" ? GridAutoFlow::Column : value == "row dense" ? GridAutoFlow::RowDense
                         : value == "column dense" ? GridAutoFlow::ColumnDense : GridAutoFlow::Row;
    } else if (key == "grid-row-start") { s.grid_row.start = placement(value);
    } else if (key == "grid-row-end") { s.grid_row.end = placement(value);
    } else if (key == "grid-column-start") { s.grid_column.start = placement(value);
    } else if (key == "grid-column-end") { s.grid_column.end = placement(value);
    } else if (key == "align-items") { s.align_items = align(v);
    } else if (key == "align-self") { s.align_self = align(v);
    } else if (key == "align-content") { s.align_content = align(v);
    } else if (key == "justify-content") { s.justify_content = align(v);
    } else if (key == "column-gap") { s.gap.width = lp(v);
    } else if (key == "row-gap") { s.gap.height = lp(v);
    } else if (key == "flex-direction") {
      s.flex_direction = value == "column" ? FlexDirection::Column : value == "row-reverse" ? FlexDirection::RowReverse
                         : value == "column-reverse" ? FlexDirection::ColumnReverse : FlexDirection::Row;
    } else if (key == "flex-wrap") {
      s.flex_wrap = value == "wrap" ? FlexWrap::Wrap : value == "wrap-reverse" ? FlexWrap::WrapReverse : FlexWrap::NoWrap;
    } else if (key == "flex-basis") { s.flex_basis = dimension(v);
    } else if (key == "flex-grow") { s.flex_grow = number(value);
    } else if (key == "flex-shrink") { s.flex_shrink = number(value);
    } else {
      // Throwing here keeps a fixture from passing or failing with part of its style silently
      // dropped.
      throw std::runtime_error("unknown property " + key);
    }
  }
  return s;
}

std::unique_ptr<FixtureTree> build_fixture(const json& root) {
  auto f = std::make_unique<FixtureTree>();
  // Shared ownership lets the callback, and copies of it, keep the map alive after this function
  // returns.
  auto measures = std::make_shared<std::map<std::uint64_t, json>>();
  f->root = build(*f, root, *measures);
  f->measure = [measures](NodeId id, Size<std::optional<float>> known, Size<AvailableSpace> available) -> Measured {
    const auto it = measures->find(id.raw);
    // A leaf without a measure has no content: it takes the known sizes and is zero along the
    // others.
    if (it == measures->end()) return Size<float>{known.width.value_or(0), known.height.value_or(0)};
    const json& m = it->second;
    // A fixed leaf reports its own size and disregards both the known size and the available
    // space.
    if (m["kind"] == "fixed") return Size<float>{m["width"].get<float>(), m["height"].get<float>()};
    // The text leaf's words lie on its own line boxes, and like text it answers the height of its
    // lines whatever height is known; the words leaf's lie in a float.
    if (m["kind"] == "text") return {measure_words(m["words"], {known.width, std::nullopt}, available), !m["words"].empty()};
    return measure_words(m["words"], known, available);
  };
  return f;
}

std::vector<std::array<float, 4>> absolute_rects(const FixtureTree& f, bool rounded) {
  std::map<std::uint64_t, std::array<float, 2>> origin;
  std::vector<std::array<float, 4>> out;
  // Pre-order guarantees a parent's origin is known before its children.
  std::map<std::uint64_t, std::uint64_t> parent;
  // Layout locations are relative to the parent and the tree is read from parent to child, so the
  // links are first turned round into a child-to-parent map.
  for (const NodeId id : f.preorder) {
    const std::size_t n = *f.tree.child_count(id);
    for (std::size_t i = 0; i < n; ++i) parent[f.tree.child_at(id, i)->raw] = id.raw;
  }
  for (const NodeId id : f.preorder) {
    const Layout l = rounded ? *f.tree.layout(id) : *f.tree.unrounded_layout(id);
    std::array<float, 2> base{0, 0};
    if (const auto p = parent.find(id.raw); p != parent.end()) base = origin[p->second];
    // A parent at (100, 50) with a child at (10, 20) puts the child at (110, 70). The sum is
    // stored as the origin for the node's own children.
    const std::array<float, 2> at{base[0] + l.location.x, base[1] + l.location.y};
    origin[id.raw] = at;
    out.push_back({id == f.root ? 0.0f : at[0], id == f.root ? 0.0f : at[1], l.size.width, l.size.height});
  }
  return out;
}
}  // namespace boxlayout_test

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
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc{}) throw std::runtime_error("bad number " + std::string(s));
  return v;
}

std::string text(const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

Dimension dimension(const json& v) {
  const std::string s = text(v);
  if (s == "auto") return Dimension::auto_();
  if (s == "content") return Dimension::content();
  if (s.ends_with("%")) return Dimension::percent(number(std::string_view(s).substr(0, s.size() - 1)));
  if (s.ends_with("px")) return Dimension::length(number(std::string_view(s).substr(0, s.size() - 2)));
  return Dimension::length(number(s));
}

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

/// Greedy line filling of fixed-size words, like inline blocks in a block.
Size<float> measure_words(const json& words, Size<std::optional<float>> known, Size<AvailableSpace> available) {
  float limit;
  if (known.width) {
    limit = *known.width;
  } else if (available.width.kind == AvailableSpace::Kind::Definite) {
    limit = available.width.value;
  } else if (available.width.kind == AvailableSpace::Kind::MinContent) {
    limit = 0;
  } else {
    limit = 1e30f;
  }
  float widest = 0, line_w = 0, line_h = 0, height = 0;
  bool empty_line = true;
  for (const auto& w : words) {
    const float ww = w[0].get<float>(), wh = w[1].get<float>();
    if (!empty_line && line_w + ww > limit + 0.001f) {
      widest = std::max(widest, line_w);
      height += line_h;
      line_w = line_h = 0;
      empty_line = true;
    }
    line_w += ww;
    line_h = std::max(line_h, wh);
    empty_line = false;
  }
  widest = std::max(widest, line_w);
  height += line_h;
  return {known.width.value_or(widest), known.height.value_or(height)};
}

NodeId build(FixtureTree& f, const json& node, std::map<std::uint64_t, json>& measures) {
  const Style style = style_from_css(node.value("style", json::object()));
  std::vector<NodeId> children;
  const std::size_t slot = f.preorder.size();
  f.preorder.emplace_back();
  for (const auto& c : node.value("children", json::array())) children.push_back(build(f, c, measures));
  const NodeId id = children.empty() ? f.tree.new_leaf(style) : *f.tree.new_with_children(style, children);
  f.preorder[slot] = id;
  if (node.contains("measure") && !node["measure"].is_null()) measures[id.raw] = node["measure"];
  return id;
}
}  // namespace

Style style_from_css(const json& css) {
  Style s;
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
    } else if (key == "overflow") {
      const Overflow o = value == "hidden" ? Overflow::Hidden : value == "scroll" ? Overflow::Scroll
                         : value == "clip" ? Overflow::Clip : Overflow::Visible;
      s.overflow = {o, o};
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
      throw std::runtime_error("unknown property " + key);
    }
  }
  return s;
}

std::unique_ptr<FixtureTree> build_fixture(const json& root) {
  auto f = std::make_unique<FixtureTree>();
  auto measures = std::make_shared<std::map<std::uint64_t, json>>();
  f->root = build(*f, root, *measures);
  f->measure = [measures](NodeId id, Size<std::optional<float>> known, Size<AvailableSpace> available) -> Size<float> {
    const auto it = measures->find(id.raw);
    if (it == measures->end()) return {known.width.value_or(0), known.height.value_or(0)};
    const json& m = it->second;
    if (m["kind"] == "fixed") return {m["width"].get<float>(), m["height"].get<float>()};
    return measure_words(m["words"], known, available);
  };
  return f;
}

std::vector<std::array<float, 4>> absolute_rects(const FixtureTree& f, bool rounded) {
  std::map<std::uint64_t, std::array<float, 2>> origin;
  std::vector<std::array<float, 4>> out;
  // Pre-order guarantees a parent's origin is known before its children.
  std::map<std::uint64_t, std::uint64_t> parent;
  for (const NodeId id : f.preorder) {
    const std::size_t n = *f.tree.child_count(id);
    for (std::size_t i = 0; i < n; ++i) parent[f.tree.child_at(id, i)->raw] = id.raw;
  }
  for (const NodeId id : f.preorder) {
    const Layout l = rounded ? *f.tree.layout(id) : *f.tree.unrounded_layout(id);
    std::array<float, 2> base{0, 0};
    if (const auto p = parent.find(id.raw); p != parent.end()) base = origin[p->second];
    const std::array<float, 2> at{base[0] + l.location.x, base[1] + l.location.y};
    origin[id.raw] = at;
    out.push_back({id == f.root ? 0.0f : at[0], id == f.root ? 0.0f : at[1], l.size.width, l.size.height});
  }
  return out;
}
}  // namespace boxlayout_test

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "font_cache.hpp"
#include "layout_context_impl.hpp"
#include "layout_data.hpp"
#include "platform/diag/fatal.hpp"
#include "platform/textlayout/font_context.hpp"
#include "platform/textlayout/layout.hpp"
#include "platform/unicode/utf8.hpp"

namespace platform::textlayout {
namespace {
constexpr float kFitSlack = 1e-3f;  // rounding noise allowed when a line exactly fills the width

/// One code point of the text.
struct CodePoint {
  std::size_t start;
  char32_t value;
  std::uint8_t level;
  UScriptCode script;
};

/// Shaping-relevant fields; runs that differ only in brush or decorations shape together.
bool shapes_alike(const Style& a, const Style& b) {
  return a.size == b.size && a.weight == b.weight && a.italic == b.italic && a.stack == b.stack &&
         a.letter_spacing == b.letter_spacing && a.word_spacing == b.word_spacing && a.features == b.features &&
         a.variations == b.variations && a.width == b.width && a.line_height == b.line_height;
}

bool draws_alike(const Style& a, const Style& b) {
  return a.brush == b.brush && a.underline == b.underline && a.strikethrough == b.strikethrough &&
         a.underline_offset == b.underline_offset && a.underline_size == b.underline_size &&
         a.strikethrough_offset == b.strikethrough_offset && a.strikethrough_size == b.strikethrough_size;
}

bool is_line_separator(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

/// The characters CSS adds word spacing to.
bool is_word_separator(char32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1361 || c == 0x10100 || c == 0x10101 || c == 0x1039F || c == 0x1091F;
}

/// Styles of the text: maximal byte segments with one resolved style each.
struct StyleRuns {
  std::vector<Style> styles;
  std::vector<std::size_t> starts;  // segment i covers [starts[i], starts[i+1])
  std::vector<std::size_t> style_of_segment;

  std::size_t at(std::size_t byte) const {
    const auto it = std::upper_bound(starts.begin(), starts.end(), byte);
    return style_of_segment[static_cast<std::size_t>(it - starts.begin()) - 1];
  }
};

StyleRuns resolve_styles(std::string_view text, const Style& defaults, std::span<const RangedBuilder::Change> changes) {
  std::vector<std::size_t> cuts{0};
  for (const auto& c : changes) {
    cuts.push_back(c.start);
    cuts.push_back(c.end);
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  StyleRuns runs;
  runs.styles.push_back(defaults);
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    const std::size_t begin = cuts[i];
    const std::size_t end = i + 1 < cuts.size() ? cuts[i + 1] : text.size();
    if (begin >= text.size() && !(begin == 0 && text.empty())) break;
    Style style = defaults;
    bool changed = false;
    for (const auto& c : changes) {
      if (c.start <= begin && c.end >= end && c.start < c.end) {
        c.change.apply_to(style);
        changed = true;
      }
    }
    runs.starts.push_back(begin);
    if (!changed) {
      runs.style_of_segment.push_back(0);
    } else {
      runs.styles.push_back(std::move(style));
      runs.style_of_segment.push_back(runs.styles.size() - 1);
    }
  }
  return runs;
}

/// A shaped cluster in logical order: HarfBuzz cluster [start, end) and its glyphs.
struct ShapedCluster {
  std::size_t start = 0, end = 0;
  std::size_t item = 0;
  std::size_t glyph_begin = 0, glyph_end = 0;  // into the shaped glyph array, HarfBuzz order
  float advance = 0;
  float justify = 0;
  std::size_t style = 0;
  std::uint8_t level = 0;
  bool space = false;
  bool word_separator = false;
  bool line_separator = false;
  bool break_before = false;
  bool hard_before = false;
  bool unsafe_before = false;  // shaping differs when the text is cut at this cluster's start
};

struct ShapedGlyph {
  std::uint32_t id;
  float advance, x_offset, y_offset;
};

struct Item {
  std::size_t start, end;
  std::size_t face;
  bool has_face;
  std::size_t style;
  std::uint8_t level;
  UScriptCode script;
  float scale;  // pixels per font unit
};

struct LineSpan {
  std::size_t first, last;  // clusters [first, last)
  bool hard;
};

struct Extents {
  float above = 0, below = 0, ascent = 0, descent = 0;
};

/// Shaping never follows the process locale; made once so every thread sees the same entry.
hb_language_t neutral_language() {
  static const hb_language_t language = hb_language_from_string("und", -1);
  return language;
}

std::string script_tag(UScriptCode script) {
  const char* name = uscript_getShortName(script);
  return name != nullptr ? name : "Zyyy";
}

class Engine {
 public:
  Engine(LayoutContext::Impl& cx, FontContext& fonts, std::string_view text, bool quantize, const Style& defaults,
         std::span<const RangedBuilder::Change> changes)
      : cx_(cx), fonts_(fonts.cache()), text_(text), quantize_(quantize),
        styles_(resolve_styles(text, defaults, changes)) {}

  std::shared_ptr<const LayoutData> run(std::optional<float> max_width, Alignment alignment,
                                        std::optional<float> alignment_width);

 private:
  void analyse();
  void itemise();
  void shape();
  /// Shapes bytes [from, to) of an item, seeing only [context_from, context_to) around them, and
  /// appends their clusters to `out` in logical order.
  void shape_range(std::size_t item_index, std::size_t from, std::size_t to, std::size_t context_from,
                   std::size_t context_to, std::vector<ShapedCluster>& out);
  void mark_breaks(std::span<ShapedCluster> clusters) const;
  /// Appends line [a, b) of clusters_ to `out`, the glyphs at a cut inside an item shaped again
  /// as if the line stood alone.
  void lay_line(std::size_t a, std::size_t b, std::vector<ShapedCluster>& out);
  void break_lines(std::optional<float> max_width);
  Extents extents_of(std::size_t face, bool has_face, const Style& style) const;
  void emit(std::optional<float> alignment_width, Alignment alignment);

  LayoutContext::Impl& cx_;
  FontCacheImpl& fonts_;
  std::string_view text_;
  bool quantize_;
  StyleRuns styles_;

  std::vector<CodePoint> cps_;
  std::vector<std::uint32_t> cp_at_byte_;  // index of the code point holding each byte; size() at the end
  std::vector<std::size_t> grapheme_starts_;  // code point indices where a grapheme starts
  std::vector<std::pair<std::size_t, bool>> breaks_;  // byte offset, hard
  std::vector<std::uint8_t> paragraph_rtl_at_cp_;
  std::vector<Item> items_;
  std::vector<ShapedGlyph> glyphs_;
  std::vector<ShapedCluster> clusters_;
  std::vector<LineSpan> lines_;
  std::shared_ptr<LayoutData> out_ = std::make_shared<LayoutData>();
};

void Engine::analyse() {
  std::u16string& u16 = cx_.utf16;
  u16.clear();
  std::vector<std::size_t> u16_to_cp;
  for (std::size_t pos = 0; pos < text_.size();) {
    const std::size_t start = pos;
    const char32_t c = unicode::decode_at(text_, pos);
    cps_.push_back({start, c, 0, USCRIPT_COMMON});
    const std::size_t cp = cps_.size() - 1;
    if (c >= 0x10000) {
      u16.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      u16.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      u16_to_cp.push_back(cp);
      u16_to_cp.push_back(cp);
    } else {
      u16.push_back(static_cast<char16_t>(c));
      u16_to_cp.push_back(cp);
    }
  }
  cp_at_byte_.resize(text_.size() + 1);
  for (std::size_t i = 0; i < cps_.size(); ++i) {
    const std::size_t end = i + 1 < cps_.size() ? cps_[i + 1].start : text_.size();
    std::fill(cp_at_byte_.begin() + static_cast<std::ptrdiff_t>(cps_[i].start),
              cp_at_byte_.begin() + static_cast<std::ptrdiff_t>(end), static_cast<std::uint32_t>(i));
  }
  cp_at_byte_[text_.size()] = static_cast<std::uint32_t>(cps_.size());
  const auto u16_len = static_cast<int32_t>(u16.size());
  const auto byte_at_u16 = [&](int32_t i) {
    return static_cast<std::size_t>(i) >= u16_to_cp.size() ? text_.size() : cps_[u16_to_cp[static_cast<std::size_t>(i)]].start;
  };

  // Bidi levels; each paragraph takes its direction from its first strong character.
  paragraph_rtl_at_cp_.assign(cps_.size(), 0);
  if (!u16.empty()) {
    UErrorCode status = U_ZERO_ERROR;
    ubidi_setPara(cx_.bidi, u16.data(), u16_len, UBIDI_DEFAULT_LTR, nullptr, &status);
    if (U_SUCCESS(status)) {
      const UBiDiLevel* levels = ubidi_getLevels(cx_.bidi, &status);
      if (U_SUCCESS(status)) {
        for (std::size_t i = 0; i < u16_to_cp.size(); ++i) cps_[u16_to_cp[i]].level = levels[i];
      }
      const int32_t count = ubidi_countParagraphs(cx_.bidi);
      for (int32_t p = 0; p < count; ++p) {
        int32_t begin = 0, limit = 0;
        UBiDiLevel level = 0;
        UErrorCode ps = U_ZERO_ERROR;
        ubidi_getParagraphByIndex(cx_.bidi, p, &begin, &limit, &level, &ps);
        if (U_FAILURE(ps)) continue;
        for (int32_t i = begin; i < limit && static_cast<std::size_t>(i) < u16_to_cp.size(); ++i) {
          paragraph_rtl_at_cp_[u16_to_cp[static_cast<std::size_t>(i)]] = level & 1;
        }
      }
    }
  }

  // Scripts: Common and Inherited characters take the script around them.
  UScriptCode last = USCRIPT_COMMON;
  for (CodePoint& cp : cps_) {
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode s = uscript_getScript(static_cast<UChar32>(cp.value), &status);
    if (s != USCRIPT_COMMON && s != USCRIPT_INHERITED && U_SUCCESS(status)) last = s;
    cp.script = (s == USCRIPT_COMMON || s == USCRIPT_INHERITED || U_FAILURE(status)) ? last : s;
  }
  UScriptCode next = USCRIPT_COMMON;
  for (auto it = cps_.rbegin(); it != cps_.rend(); ++it) {
    if (it->script != USCRIPT_COMMON) {
      next = it->script;
    } else {
      it->script = next;
    }
  }

  // Grapheme clusters and line break opportunities.
  UErrorCode status = U_ZERO_ERROR;
  ubrk_setText(cx_.graphemes, u16.data(), u16_len, &status);
  if (U_SUCCESS(status)) {
    for (int32_t b = ubrk_first(cx_.graphemes); b != UBRK_DONE && b < u16_len; b = ubrk_next(cx_.graphemes)) {
      grapheme_starts_.push_back(u16_to_cp[static_cast<std::size_t>(b)]);
    }
  }
  status = U_ZERO_ERROR;
  ubrk_setText(cx_.line_breaks, u16.data(), u16_len, &status);
  if (U_SUCCESS(status)) {
    for (int32_t b = ubrk_first(cx_.line_breaks); b != UBRK_DONE; b = ubrk_next(cx_.line_breaks)) {
      if (b == 0) continue;
      const int32_t rule = ubrk_getRuleStatus(cx_.line_breaks);
      breaks_.emplace_back(byte_at_u16(b), rule >= UBRK_LINE_HARD && rule < UBRK_LINE_HARD_LIMIT);
    }
  }
}

void Engine::itemise() {
  std::u32string cluster;
  // The face of the previous cluster, when it was its stack's first choice: a later cluster of
  // the same style that this face covers would pick it again.
  std::optional<std::size_t> first_choice;
  std::size_t first_choice_style = 0;
  std::size_t next_hard = 0;
  for (std::size_t g = 0; g < grapheme_starts_.size(); ++g) {
    const std::size_t first = grapheme_starts_[g];
    const std::size_t last = g + 1 < grapheme_starts_.size() ? grapheme_starts_[g + 1] : cps_.size();
    cluster.clear();
    for (std::size_t i = first; i < last; ++i) cluster.push_back(cps_[i].value);
    const std::size_t start = cps_[first].start;
    const std::size_t end = last < cps_.size() ? cps_[last].start : text_.size();
    const std::size_t style = styles_.at(start);
    const Style& st = styles_.styles[style];
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode own = uscript_getScript(static_cast<UChar32>(cps_[first].value), &status);
    const bool common = own == USCRIPT_COMMON || own == USCRIPT_INHERITED;
    std::optional<std::size_t> face;
    if (first_choice && first_choice_style == style && fonts_.covers(*first_choice, cluster)) {
      face = first_choice;
    } else {
      bool first_family = false;
      face = fonts_.select(st, cluster, script_tag(cps_[first].script), common, &first_family);
      first_choice = first_family ? face : std::nullopt;
      first_choice_style = style;
    }
    const std::uint8_t level = cps_[first].level;
    const UScriptCode script = cps_[first].script;
    // A mandatory break always starts an item, so shaping never merges a mark into a line break.
    while (next_hard < breaks_.size() && (breaks_[next_hard].first < start || !breaks_[next_hard].second)) ++next_hard;
    const bool after_hard_break = next_hard < breaks_.size() && breaks_[next_hard].first == start;
    if (!items_.empty() && !after_hard_break) {
      Item& prev = items_.back();
      if (prev.level == level && prev.script == script && prev.has_face == face.has_value() &&
          (!face || prev.face == *face) && shapes_alike(styles_.styles[prev.style], st)) {
        prev.end = end;
        continue;
      }
    }
    items_.push_back({start, end, face.value_or(0), face.has_value(), style, level, script, 0});
  }
}

void Engine::shape() {
  for (std::size_t item_index = 0; item_index < items_.size(); ++item_index) {
    const Item& item = items_[item_index];
    shape_range(item_index, item.start, item.end, 0, text_.size(), clusters_);
  }
  mark_breaks(clusters_);
}

void Engine::shape_range(std::size_t item_index, std::size_t from, std::size_t to, std::size_t context_from,
                         std::size_t context_to, std::vector<ShapedCluster>& out) {
  Item& item = items_[item_index];
  const Style& style = styles_.styles[item.style];
  const bool rtl = item.level & 1;
  const std::size_t first_cluster = out.size();
  const std::size_t glyph_base = glyphs_.size();
  hb_font_t* font = item.has_face ? fonts_.font(item.face, style.variations) : nullptr;
  const FontCacheImpl::Face* face = item.has_face ? fonts_.face(item.face) : nullptr;
  if (font == nullptr || face == nullptr) {
    // No face at all: clusters take no room and draw nothing.
    for (std::size_t i = cp_at_byte_[from]; i < cps_.size() && cps_[i].start < to; ++i) {
      ShapedCluster c;
      c.start = cps_[i].start;
      c.end = i + 1 < cps_.size() ? std::min(cps_[i + 1].start, to) : to;
      c.item = item_index;
      c.glyph_begin = c.glyph_end = glyph_base;
      c.style = item.style;
      c.level = item.level;
      out.push_back(c);
    }
    return;
  }
  item.scale = style.size / face->metrics.upem;

  hb_buffer_t* buffer = cx_.buffer;
  hb_buffer_clear_contents(buffer);
  hb_buffer_add_utf8(buffer, text_.data() + context_from, static_cast<int>(context_to - context_from),
                     static_cast<unsigned>(from - context_from), static_cast<int>(to - from));
  hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(buffer, hb_script_from_string(script_tag(item.script).c_str(), -1));
  hb_buffer_set_language(buffer, neutral_language());
  std::vector<hb_feature_t>& features = cx_.features;
  features.clear();
  if (style.letter_spacing != 0) {
    features.push_back({HB_TAG('l', 'i', 'g', 'a'), 0, 0, static_cast<unsigned>(-1)});
    features.push_back({HB_TAG('c', 'l', 'i', 'g'), 0, 0, static_cast<unsigned>(-1)});
  }
  for (const FontFeature& f : style.features) features.push_back({f.tag, f.value, 0, static_cast<unsigned>(-1)});
  hb_shape(font, buffer, features.data(), static_cast<unsigned>(features.size()));

  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  for (unsigned i = 0; i < count; ++i) {
    glyphs_.push_back({infos[i].codepoint, static_cast<float>(pos[i].x_advance) * item.scale,
                       static_cast<float>(pos[i].x_offset) * item.scale,
                       static_cast<float>(pos[i].y_offset) * item.scale});
  }
  // Group glyphs by cluster; HarfBuzz orders RTL output visually, so clusters descend there.
  for (unsigned i = 0; i < count;) {
    unsigned j = i;
    bool unsafe = false;
    for (; j < count && infos[j].cluster == infos[i].cluster; ++j) {
      unsafe = unsafe || (hb_glyph_info_get_glyph_flags(&infos[j]) & HB_GLYPH_FLAG_UNSAFE_TO_BREAK);
    }
    ShapedCluster c;
    c.start = infos[i].cluster + context_from;
    c.item = item_index;
    c.glyph_begin = glyph_base + i;
    c.glyph_end = glyph_base + j;
    c.unsafe_before = unsafe;
    out.push_back(c);
    i = j;
  }
  if (rtl) std::reverse(out.begin() + static_cast<std::ptrdiff_t>(first_cluster), out.end());
  for (std::size_t k = first_cluster; k < out.size(); ++k) {
    ShapedCluster& c = out[k];
    c.end = k + 1 < out.size() ? out[k + 1].start : to;
    c.style = styles_.at(c.start);
    const std::uint32_t cp = cp_at_byte_[c.start];
    c.level = cp < cps_.size() ? cps_[cp].level : 0;
    std::size_t p = c.start;
    const char32_t first_char = unicode::decode_at(text_, p);
    c.line_separator = is_line_separator(first_char);
    c.space = u_isUWhiteSpace(static_cast<UChar32>(first_char));
    c.word_separator = is_word_separator(first_char);
    if (c.line_separator) {
      c.glyph_end = c.glyph_begin;
      continue;
    }
    for (std::size_t g = c.glyph_begin; g < c.glyph_end; ++g) c.advance += glyphs_[g].advance;
    c.advance += style.letter_spacing;
    if (c.word_separator) c.advance += style.word_spacing;
  }
}

void Engine::mark_breaks(std::span<ShapedCluster> clusters) const {
  if (clusters.empty()) return;
  auto b = std::lower_bound(breaks_.begin(), breaks_.end(), std::pair<std::size_t, bool>{clusters.front().start, false});
  for (ShapedCluster& c : clusters) {
    while (b != breaks_.end() && b->first < c.start) ++b;
    if (b != breaks_.end() && b->first == c.start) {
      c.break_before = true;
      c.hard_before = b->second;
    }
  }
}

void Engine::lay_line(std::size_t a, std::size_t b, std::vector<ShapedCluster>& out) {
  const auto cut_inside = [&](std::size_t k) {
    return k > 0 && k < clusters_.size() && clusters_[k].item == clusters_[k - 1].item && clusters_[k].unsafe_before;
  };
  const auto byte_at = [&](std::size_t k) { return k < clusters_.size() ? clusters_[k].start : text_.size(); };
  const auto reshape = [&](std::size_t from, std::size_t to, std::size_t context_from, std::size_t context_to) {
    const std::size_t first = out.size();
    const Item& item = items_[clusters_[from].item];
    shape_range(clusters_[from].item, byte_at(from), std::min(byte_at(to), item.end), context_from, context_to, out);
    mark_breaks(std::span(out).subspan(first));
  };
  // The glyphs next to a cut differ from those of the whole paragraph only up to the nearest
  // position where HarfBuzz says breaking is safe; only that stretch is shaped again.
  std::size_t head_end = a;
  if (cut_inside(a)) {
    head_end = a + 1;
    while (head_end < b && cut_inside(head_end)) ++head_end;
  }
  std::size_t tail_start = b;
  if (cut_inside(b)) {
    tail_start = b - 1;
    while (tail_start > a && cut_inside(tail_start)) --tail_start;
  }
  const std::size_t line_from = byte_at(a), line_to = byte_at(b);
  if (head_end > tail_start) {
    // Both cuts touch one stretch of one item: the line's part of it is shaped alone.
    reshape(a, b, line_from, line_to);
    return;
  }
  if (head_end > a) reshape(a, head_end, line_from, items_[clusters_[a].item].end);
  out.insert(out.end(), clusters_.begin() + static_cast<std::ptrdiff_t>(head_end),
             clusters_.begin() + static_cast<std::ptrdiff_t>(tail_start));
  if (tail_start < b) reshape(tail_start, b, line_from, line_to);
}

void Engine::break_lines(std::optional<float> max_width) {
  const std::size_t n = clusters_.size();
  std::vector<ShapedCluster> laid;
  laid.reserve(n + 16);
  const auto visible_width = [&](std::size_t from) {
    std::size_t end = laid.size();
    while (end > from && laid[end - 1].space) --end;
    float w = 0;
    for (std::size_t k = from; k < end; ++k) w += laid[k].advance;
    return w;
  };
  // Commits line [a, b) of clusters_; with a width, backs off to an earlier break opportunity
  // while the line, shaped again at its cuts, overflows. Gives the line's end.
  const auto commit = [&](std::size_t a, std::size_t b, bool hard) {
    for (;;) {
      const std::size_t first = laid.size();
      lay_line(a, b, laid);
      if (max_width && visible_width(first) > *max_width + kFitSlack) {
        std::size_t earlier = b - 1;
        while (earlier > a && !clusters_[earlier].break_before) --earlier;
        if (earlier > a) {
          laid.resize(first);
          b = earlier;
          hard = false;
          continue;
        }
      }
      lines_.push_back({first, laid.size(), hard});
      return b;
    }
  };
  std::size_t line_start = 0;
  std::size_t last_break = 0;  // a soft opportunity inside the current line; 0: none
  float width = 0;             // advance of [line_start, i), trailing white space included
  const auto width_of = [&](std::size_t a, std::size_t z) {
    float w = 0;
    for (std::size_t k = a; k < z; ++k) w += clusters_[k].advance;
    return w;
  };
  for (std::size_t i = 0; i < n;) {
    const ShapedCluster& c = clusters_[i];
    if (i > line_start && c.hard_before) {
      line_start = commit(line_start, i, true);
      last_break = 0;
      width = 0;
      continue;
    }
    if (i > line_start && c.break_before) last_break = i;
    if (max_width && !c.space && width + c.advance > *max_width + kFitSlack) {
      if (last_break > line_start) {
        line_start = commit(line_start, last_break, false);
        width = width_of(line_start, i);
        last_break = 0;
        for (std::size_t k = line_start + 1; k <= i; ++k) {
          if (clusters_[k].break_before) last_break = k;
        }
        continue;
      }
      if (styles_.styles[c.style].overflow_anywhere && i > line_start) {
        line_start = commit(line_start, i, false);
        width = width_of(line_start, i);
        continue;
      }
    }
    width += c.advance;
    ++i;
  }
  const bool ends_hard = n > 0 && clusters_[n - 1].line_separator;
  if (n == 0) lines_.push_back({0, 0, false});
  while (line_start < n) line_start = commit(line_start, n, ends_hard);
  clusters_ = std::move(laid);
  // A final line break opens an empty last line, where a caret after it lives.
  if (ends_hard) lines_.push_back({clusters_.size(), clusters_.size(), false});
}

Extents Engine::extents_of(std::size_t face_index, bool has_face, const Style& style) const {
  Extents e;
  const FontCacheImpl::Face* face = has_face ? fonts_.face(face_index) : nullptr;
  float ascent = style.size * 0.8f, descent = style.size * 0.2f, gap = 0;
  if (face != nullptr) {
    const float scale = style.size / face->metrics.upem;
    ascent = face->metrics.ascent * scale;
    descent = face->metrics.descent * scale;
    gap = face->metrics.line_gap * scale;
  }
  float line_height = style.line_height.value_or(ascent + descent + gap);
  if (quantize_) {
    ascent = std::round(ascent);
    descent = std::round(descent);
    line_height = std::round(line_height);
    // The half-leading is split so that the baseline lands on a whole pixel.
    e.above = ascent + std::floor((line_height - ascent - descent) / 2);
  } else {
    e.above = ascent + (line_height - ascent - descent) / 2;
  }
  e.below = line_height - e.above;
  e.ascent = ascent;
  e.descent = descent;
  return e;
}
void Engine::emit(std::optional<float> alignment_width, Alignment alignment) {
  LayoutData& out = *out_;
  out.text = std::string(text_);
  struct PendingRun {
    std::size_t first, last;  // clusters, logical
    std::uint8_t level;
  };
  struct PendingLine {
    Line line;
    std::vector<PendingRun> runs;  // visual order
    std::size_t separators = 0;
  };
  std::vector<PendingLine> pending;
  float top = 0;
  for (std::size_t li = 0; li < lines_.size(); ++li) {
    const LineSpan& span = lines_[li];
    PendingLine p;
    Line& line = p.line;
    line.text_start = span.first < clusters_.size() ? clusters_[span.first].start : text_.size();
    line.text_end = span.last < clusters_.size() ? clusters_[span.last].start : text_.size();
    if (span.first == span.last) line.text_start = line.text_end;
    line.ends_in_hard_break = span.hard;
    std::size_t visible_end = span.last;
    while (visible_end > span.first && clusters_[visible_end - 1].space) --visible_end;
    for (std::size_t k = span.first; k < span.last; ++k) {
      line.full_width += clusters_[k].advance;
      if (k < visible_end) line.width += clusters_[k].advance;
    }
    const std::size_t cp_at = cp_at_byte_[std::min(line.text_start, text_.size())];
    const std::size_t cp_index = cp_at < cps_.size() ? cp_at : (cps_.empty() ? 0 : cps_.size() - 1);
    line.rtl_paragraph = !cps_.empty() && paragraph_rtl_at_cp_[cp_index];
    const std::uint8_t paragraph_level = line.rtl_paragraph ? 1 : 0;

    // Line metrics from every item on the line; an empty line uses the style at its position.
    Extents ext;
    bool any = false;
    for (std::size_t k = span.first; k < span.last; ++k) {
      if (k > span.first && clusters_[k].item == clusters_[k - 1].item) continue;
      const Item& item = items_[clusters_[k].item];
      const Extents e = extents_of(item.face, item.has_face, styles_.styles[item.style]);
      ext.above = std::max(ext.above, e.above);
      ext.below = std::max(ext.below, e.below);
      ext.ascent = std::max(ext.ascent, e.ascent);
      ext.descent = std::max(ext.descent, e.descent);
      any = true;
    }
    if (!any) {
      const std::size_t style_index = styles_.at(text_.empty() ? 0 : std::min(line.text_start, text_.size() - 1));
      const Style& style = styles_.styles[style_index];
      const auto face = items_.empty() ? fonts_.select(style, U" ", "Zyyy", true) : std::optional(items_.back().face);
      ext = extents_of(face.value_or(0), face.has_value(), style);
    }
    line.top = top;
    line.height = ext.above + ext.below;
    line.baseline = top + ext.above;
    line.ascent = ext.ascent;
    line.descent = ext.descent;
    top += line.height;

    // Visual runs: split on item, level and drawing style; trailing white space takes the
    // paragraph level, then runs are reversed from the highest level down.
    const auto level_of = [&](std::size_t k) { return k >= visible_end ? paragraph_level : clusters_[k].level; };
    for (std::size_t k = span.first; k < span.last; ++k) {
      if (clusters_[k].line_separator) continue;
      if (!p.runs.empty()) {
        PendingRun& r = p.runs.back();
        const ShapedCluster& prev = clusters_[r.last - 1];
        if (r.last == k && prev.item == clusters_[k].item && r.level == level_of(k) &&
            draws_alike(styles_.styles[prev.style], styles_.styles[clusters_[k].style])) {
          r.last = k + 1;
          continue;
        }
      }
      p.runs.push_back({k, k + 1, level_of(k)});
    }
    std::uint8_t highest = 0, lowest_odd = 255;
    for (const PendingRun& r : p.runs) {
      highest = std::max(highest, r.level);
      if (r.level & 1) lowest_odd = std::min(lowest_odd, r.level);
    }
    for (int level = highest; level >= lowest_odd && level > 0; --level) {
      for (std::size_t a = 0; a < p.runs.size();) {
        if (p.runs[a].level < level) {
          ++a;
          continue;
        }
        std::size_t z = a;
        while (z < p.runs.size() && p.runs[z].level >= level) ++z;
        std::reverse(p.runs.begin() + static_cast<std::ptrdiff_t>(a), p.runs.begin() + static_cast<std::ptrdiff_t>(z));
        a = z;
      }
    }
    const bool justify = alignment == Alignment::Justified && !span.hard && li + 1 < lines_.size();
    if (justify) {
      for (std::size_t k = span.first; k < visible_end; ++k) p.separators += clusters_[k].word_separator;
    }
    pending.push_back(std::move(p));
  }

  for (const PendingLine& p : pending) {
    out.width = std::max(out.width, p.line.width);
    out.full_width = std::max(out.full_width, p.line.full_width);
  }
  out.height = top;
  const float align_width = alignment_width.value_or(out.width);

  // Reserve everything first: lines and runs keep spans into these vectors.
  std::size_t run_count = 0, cluster_count = 0, glyph_count = 0;
  for (const PendingLine& p : pending) {
    run_count += p.runs.size();
    for (const PendingRun& r : p.runs) {
      cluster_count += r.last - r.first;
      for (std::size_t k = r.first; k < r.last; ++k) glyph_count += clusters_[k].glyph_end - clusters_[k].glyph_begin;
    }
  }
  out.runs.reserve(run_count);
  out.clusters.reserve(cluster_count);
  out.glyphs.reserve(glyph_count);

  for (const PendingLine& p : pending) {
    Line line = p.line;
    const float free = std::max(0.0f, align_width - line.width);
    const float hanging = line.full_width - line.width;
    float extra = 0;
    const bool start_is_left = !line.rtl_paragraph;
    switch (alignment) {
      case Alignment::Start:
        line.offset = start_is_left ? 0 : free;
        break;
      case Alignment::End:
        line.offset = start_is_left ? free : 0;
        break;
      case Alignment::Middle:
        line.offset = free / 2;
        break;
      case Alignment::Justified:
        if (p.separators > 0) {
          extra = free / static_cast<float>(p.separators);
          line.offset = 0;
        } else {
          line.offset = start_is_left ? 0 : free;
        }
        break;
    }
    // Hanging white space of a right-to-left line sits at its left end, outside the alignment box.
    if (line.rtl_paragraph) line.offset -= hanging;

    const std::size_t run_begin = out.runs.size();
    const std::size_t box_begin = out.clusters.size();
    float x = line.offset;
    for (const PendingRun& r : p.runs) {
      const Item& item = items_[clusters_[r.first].item];
      const Style& style = styles_.styles[clusters_[r.first].style];
      const FontCacheImpl::Face* face = item.has_face ? fonts_.face(item.face) : nullptr;
      GlyphRun run;
      run.font = face != nullptr ? face->ref : FontRef{};
      run.font_size = style.size;
      run.offset = x;
      run.baseline = line.baseline;
      run.text_start = clusters_[r.first].start;
      run.text_end = clusters_[r.last - 1].end;
      run.level = r.level;
      run.brush = style.brush;
      if (face != nullptr) {
        const float scale = style.size / face->metrics.upem;
        if (style.underline) {
          run.underline = DecorationMetrics{style.underline_offset.value_or(face->metrics.underline_offset * scale),
                                            style.underline_size.value_or(face->metrics.underline_size * scale)};
        }
        if (style.strikethrough) {
          run.strikethrough =
              DecorationMetrics{style.strikethrough_offset.value_or(face->metrics.strikeout_offset * scale),
                                style.strikethrough_size.value_or(face->metrics.strikeout_size * scale)};
        }
      }
      const std::size_t glyph_begin = out.glyphs.size();
      float pen = 0;
      const bool rtl = r.level & 1;
      for (std::size_t n = 0; n < r.last - r.first; ++n) {
        const std::size_t k = rtl ? r.last - 1 - n : r.first + n;
        const ShapedCluster& c = clusters_[k];
        const float cluster_x = pen;
        for (std::size_t g = c.glyph_begin; g < c.glyph_end; ++g) {
          out.glyphs.push_back({glyphs_[g].id, pen + glyphs_[g].x_offset, -glyphs_[g].y_offset});
          pen += glyphs_[g].advance;
        }
        float advance = c.advance;
        if (c.word_separator && k < clusters_.size() && extra > 0) {
          const bool trailing = c.space && std::all_of(clusters_.begin() + static_cast<std::ptrdiff_t>(k),
                                                       clusters_.begin() + static_cast<std::ptrdiff_t>(r.last),
                                                       [](const ShapedCluster& s) { return s.space; });
          if (!trailing) advance += extra;
        }
        pen = cluster_x + advance;
        out.clusters.push_back({c.start, c.end, x + cluster_x, advance, rtl});
      }
      run.advance = pen;
      run.glyphs = std::span<const Glyph>(out.glyphs.data() + glyph_begin, out.glyphs.size() - glyph_begin);
      x += pen;
      out.runs.push_back(run);
    }
    line.runs = std::span<const GlyphRun>(out.runs.data() + run_begin, out.runs.size() - run_begin);
    line.clusters = std::span<const ClusterBox>(out.clusters.data() + box_begin, out.clusters.size() - box_begin);
    out.lines.push_back(line);
  }
}

std::shared_ptr<const LayoutData> Engine::run(std::optional<float> max_width, Alignment alignment,
                                              std::optional<float> alignment_width) {
  analyse();
  itemise();
  shape();
  break_lines(max_width);
  emit(alignment_width, alignment);
  return out_;
}
}  // namespace

LayoutContext::Impl::Impl() {
  UErrorCode status = U_ZERO_ERROR;
  bidi = ubidi_open();
  line_breaks = ubrk_open(UBRK_LINE, "", nullptr, 0, &status);
  status = U_ZERO_ERROR;
  graphemes = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
  buffer = hb_buffer_create();
  if (bidi == nullptr || line_breaks == nullptr || graphemes == nullptr || !hb_buffer_allocation_successful(buffer)) {
    diag::fatal("text layout context");
  }
}

LayoutContext::Impl::~Impl() {
  ubidi_close(bidi);
  ubrk_close(line_breaks);
  ubrk_close(graphemes);
  hb_buffer_destroy(buffer);
}

LayoutContext::LayoutContext() : impl_(std::make_unique<Impl>()) {}
LayoutContext::~LayoutContext() = default;

RangedBuilder::RangedBuilder(LayoutContext& layout_cx, FontContext& font_cx, std::string_view text, bool quantize)
    : layout_cx_(&layout_cx), font_cx_(&font_cx), text_(text), quantize_(quantize) {}

void RangedBuilder::push(std::size_t start, std::size_t end, StyleChange change) {
  end = std::min(end, text_.size());
  if (start >= end) return;
  changes_.push_back({start, end, std::move(change)});
}

Layout RangedBuilder::build(std::optional<float> max_width, Alignment alignment, std::optional<float> alignment_width) {
  Engine engine(layout_cx_->impl(), *font_cx_, text_, quantize_, defaults_, changes_);
  return Layout(engine.run(max_width, alignment, alignment_width));
}
}  // namespace platform::textlayout

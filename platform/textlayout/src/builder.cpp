#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>

#include <algorithm>
#include <array>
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
namespace engine {
constexpr float kFitSlack = 1e-3f;  // rounding noise allowed when a line exactly fills the width

/// One code point of the text.
struct CodePoint {
  std::size_t start;
  char32_t value;
  std::uint8_t level;
  UScriptCode script;  // resolved: Common and Inherited take the script around them
  bool common;         // its own script is Common or Inherited
};

/// ICU's script of each ASCII code point, looked up once.
const std::array<UScriptCode, 128>& ascii_scripts() {
  static const auto table = [] {
    std::array<UScriptCode, 128> t{};
    for (UChar32 c = 0; c < 128; ++c) {
      UErrorCode status = U_ZERO_ERROR;
      t[static_cast<std::size_t>(c)] = uscript_getScript(c, &status);
      if (U_FAILURE(status)) t[static_cast<std::size_t>(c)] = USCRIPT_COMMON;
    }
    return t;
  }();
  return table;
}

UScriptCode script_of(char32_t c) {
  if (c < 0x80) return ascii_scripts()[c];
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode s = uscript_getScript(static_cast<UChar32>(c), &status);
  return U_SUCCESS(status) ? s : USCRIPT_COMMON;
}

/// Whether grapheme clusters around `c` follow only the rules for controls and line ends: every
/// boundary between two such code points is a cluster boundary, except inside CR LF.
bool plain_grapheme(char32_t c) {
  if (c < 0x80) return true;
  const auto gcb = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
  return gcb == U_GCB_OTHER || gcb == U_GCB_CONTROL || gcb == U_GCB_CR || gcb == U_GCB_LF;
}

bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

/// The first code point any right-to-left character or bidi control can have.
constexpr char32_t kFirstBidiRelevant = 0x0590;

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
    if (starts.size() == 1) return style_of_segment[0];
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

/// Working storage of the layouts one context builds, kept so that a layout allocates only its
/// result.
struct Scratch {
  std::vector<CodePoint> cps;
  std::vector<std::uint32_t> cp_at_byte;
  std::vector<std::size_t> grapheme_starts;
  std::vector<std::size_t> hard_breaks;
  std::vector<std::uint8_t> paragraph_rtl_at_cp;
  std::vector<Item> items;
  std::vector<ShapedGlyph> glyphs;
  std::vector<ShapedCluster> clusters;
  std::vector<ShapedCluster> laid;
  std::vector<LineSpan> lines;
  std::vector<std::size_t> u16_to_cp;

  void clear() {
    cps.clear();
    cp_at_byte.clear();
    grapheme_starts.clear();
    hard_breaks.clear();
    paragraph_rtl_at_cp.clear();
    items.clear();
    glyphs.clear();
    clusters.clear();
    laid.clear();
    lines.clear();
    u16_to_cp.clear();
  }
};

class Engine {
 public:
  Engine(LayoutContext::Impl& cx, FontContext& fonts, std::string_view text, bool quantize, const Style& defaults,
         std::span<const RangedBuilder::Change> changes)
      : cx_(cx), fonts_(fonts.cache()), text_(text), quantize_(quantize),
        styles_(resolve_styles(text, defaults, changes)), scratch_(*cx.scratch) {
    scratch_.clear();
  }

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
  /// The last cluster in (a, i] of clusters_ that a line may start with; nothing when none is.
  std::optional<std::size_t> break_opportunity(std::size_t a, std::size_t i);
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

  Scratch& scratch_;
  std::vector<CodePoint>& cps_ = scratch_.cps;
  std::vector<std::uint32_t>& cp_at_byte_ = scratch_.cp_at_byte;  // code point holding each byte; size() at the end
  std::vector<std::size_t>& grapheme_starts_ = scratch_.grapheme_starts;  // code points starting a grapheme
  std::vector<std::size_t>& hard_breaks_ = scratch_.hard_breaks;  // byte offsets right after a mandatory break
  bool line_breaks_ready_ = false;  // the ICU line iterator is set on this text
  std::vector<std::uint8_t>& paragraph_rtl_at_cp_ = scratch_.paragraph_rtl_at_cp;
  std::vector<Item>& items_ = scratch_.items;
  std::vector<ShapedGlyph>& glyphs_ = scratch_.glyphs;
  std::vector<ShapedCluster>& clusters_ = scratch_.clusters;
  std::vector<LineSpan>& lines_ = scratch_.lines;
  std::shared_ptr<LayoutData> out_ = std::make_shared<LayoutData>();
};

void Engine::analyse() {
  bool bidi = false;
  bool plain_graphemes = true;
  cps_.reserve(text_.size());
  for (std::size_t pos = 0; pos < text_.size();) {
    const std::size_t start = pos;
    const char32_t c = unicode::decode_at(text_, pos);
    const UScriptCode own = script_of(c);
    const bool common = own == USCRIPT_COMMON || own == USCRIPT_INHERITED;
    cps_.push_back({start, c, 0, common ? USCRIPT_COMMON : own, common});
    bidi = bidi || c >= kFirstBidiRelevant;
    plain_graphemes = plain_graphemes && plain_grapheme(c);
    // Mandatory breaks follow every line end, CR LF counting as one.
    if (is_line_separator(c) && !(c == '\r' && pos < text_.size() && text_[pos] == '\n')) hard_breaks_.push_back(pos);
  }
  cp_at_byte_.resize(text_.size() + 1);
  for (std::size_t i = 0; i < cps_.size(); ++i) {
    const std::size_t end = i + 1 < cps_.size() ? cps_[i + 1].start : text_.size();
    std::fill(cp_at_byte_.begin() + static_cast<std::ptrdiff_t>(cps_[i].start),
              cp_at_byte_.begin() + static_cast<std::ptrdiff_t>(end), static_cast<std::uint32_t>(i));
  }
  cp_at_byte_[text_.size()] = static_cast<std::uint32_t>(cps_.size());

  // Bidi levels, for text that has anything right to left; each paragraph takes its direction
  // from its first strong character.
  paragraph_rtl_at_cp_.assign(cps_.size(), 0);
  if (bidi) {
    std::u16string& u16 = cx_.utf16;
    u16.clear();
    std::vector<std::size_t>& u16_to_cp = scratch_.u16_to_cp;
    for (std::size_t cp = 0; cp < cps_.size(); ++cp) {
      const char32_t c = cps_[cp].value;
      if (c >= 0x10000) {
        u16.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        u16.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        u16_to_cp.push_back(cp);
      } else {
        u16.push_back(static_cast<char16_t>(c));
      }
      u16_to_cp.push_back(cp);
    }
    UErrorCode status = U_ZERO_ERROR;
    ubidi_setPara(cx_.bidi, u16.data(), static_cast<int32_t>(u16.size()), UBIDI_DEFAULT_LTR, nullptr, &status);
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
    if (!cp.common) last = cp.script;
    cp.script = cp.common ? last : cp.script;
  }
  UScriptCode next = USCRIPT_COMMON;
  for (auto it = cps_.rbegin(); it != cps_.rend(); ++it) {
    if (it->script != USCRIPT_COMMON) {
      next = it->script;
    } else {
      it->script = next;
    }
  }

  // Grapheme clusters: ICU's, unless every code point is one that only the control and line
  // end rules concern. ICU reads the UTF-8 text in place and answers in byte offsets.
  UErrorCode status = U_ZERO_ERROR;
  cx_.utf8 = utext_openUTF8(cx_.utf8, text_.data(), static_cast<int64_t>(text_.size()), &status);
  if (U_FAILURE(status)) diag::fatal("text layout context");
  if (plain_graphemes) {
    for (std::size_t i = 0; i < cps_.size(); ++i) {
      if (i == 0 || cps_[i].value != '\n' || cps_[i - 1].value != '\r') grapheme_starts_.push_back(i);
    }
    return;
  }
  ubrk_setUText(cx_.graphemes, cx_.utf8, &status);
  if (U_SUCCESS(status)) {
    for (int32_t b = ubrk_first(cx_.graphemes); b != UBRK_DONE && static_cast<std::size_t>(b) < text_.size();
         b = ubrk_next(cx_.graphemes)) {
      grapheme_starts_.push_back(cp_at_byte_[static_cast<std::size_t>(b)]);
    }
  }
}

std::optional<std::size_t> Engine::break_opportunity(std::size_t a, std::size_t i) {
  UBreakIterator* lines = cx_.line_breaks;
  if (!line_breaks_ready_) {
    UErrorCode status = U_ZERO_ERROR;
    ubrk_setUText(lines, cx_.utf8, &status);
    if (U_FAILURE(status)) return std::nullopt;
    line_breaks_ready_ = true;
  }
  // Lines are filled front to back, so the boundaries are walked forwards from the line's start,
  // which ICU still holds in its cache; a search backwards from the overflow would make ICU find
  // a safe starting point again each time. Opportunities inside a shaped cluster (a ligature
  // across one) are passed over.
  std::optional<std::size_t> found;
  std::size_t k = a + 1;
  const std::size_t limit = clusters_[i].start;
  for (int32_t b = ubrk_following(lines, static_cast<int32_t>(clusters_[a].start));
       b != UBRK_DONE && static_cast<std::size_t>(b) <= limit; b = ubrk_next(lines)) {
    while (k <= i && clusters_[k].start < static_cast<std::size_t>(b)) ++k;
    if (k <= i && clusters_[k].start == static_cast<std::size_t>(b)) found = k;
  }
  return found;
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
    const bool common = cps_[first].common;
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
    while (next_hard < hard_breaks_.size() && hard_breaks_[next_hard] < start) ++next_hard;
    const bool after_hard_break = next_hard < hard_breaks_.size() && hard_breaks_[next_hard] == start;
    if (!items_.empty() && !after_hard_break) {
      Item& prev = items_.back();
      if (prev.level == level && prev.script == script && prev.has_face == face.has_value() &&
          (!face || prev.face == *face) && (prev.style == style || shapes_alike(styles_.styles[prev.style], st))) {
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
    c.space = is_white_space(first_char);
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
  auto b = std::lower_bound(hard_breaks_.begin(), hard_breaks_.end(), clusters.front().start);
  for (ShapedCluster& c : clusters) {
    while (b != hard_breaks_.end() && *b < c.start) ++b;
    c.hard_before = b != hard_breaks_.end() && *b == c.start;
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
  std::vector<ShapedCluster>& laid = scratch_.laid;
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
        if (const auto earlier = b - 1 > a ? break_opportunity(a, b - 1) : std::nullopt) {
          laid.resize(first);
          b = *earlier;
          hard = false;
          continue;
        }
      }
      lines_.push_back({first, laid.size(), hard});
      return b;
    }
  };
  std::size_t line_start = 0;
  float width = 0;  // advance of [line_start, i), trailing white space included
  const auto width_of = [&](std::size_t a, std::size_t z) {
    float w = 0;
    for (std::size_t k = a; k < z; ++k) w += clusters_[k].advance;
    return w;
  };
  for (std::size_t i = 0; i < n;) {
    const ShapedCluster& c = clusters_[i];
    if (i > line_start && c.hard_before) {
      line_start = commit(line_start, i, true);
      width = 0;
      continue;
    }
    if (max_width && !c.space && i > line_start && width + c.advance > *max_width + kFitSlack) {
      if (const auto opportunity = break_opportunity(line_start, i)) {
        line_start = commit(line_start, *opportunity, false);
        width = width_of(line_start, i);
        continue;
      }
      if (styles_.styles[c.style].overflow_anywhere) {
        line_start = commit(line_start, i, false);
        width = 0;
        continue;
      }
    }
    width += c.advance;
    ++i;
  }
  const bool ends_hard = n > 0 && clusters_[n - 1].line_separator;
  if (n == 0) lines_.push_back({0, 0, false});
  while (line_start < n) line_start = commit(line_start, n, ends_hard);
  clusters_.swap(laid);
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
            (prev.style == clusters_[k].style ||
             draws_alike(styles_.styles[prev.style], styles_.styles[clusters_[k].style]))) {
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
}  // namespace engine

LayoutContext::Impl::Impl() : scratch(std::make_unique<engine::Scratch>()) {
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
  if (utf8 != nullptr) utext_close(utf8);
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
  engine::Engine engine(layout_cx_->impl(), *font_cx_, text_, quantize_, defaults_, changes_);
  return Layout(engine.run(max_width, alignment, alignment_width));
}
}  // namespace platform::textlayout

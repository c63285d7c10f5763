#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string_view>
#include <type_traits>

#include "char_props.hpp"
#include "font_cache.hpp"
#include "layout_context_impl.hpp"
#include "layout_data.hpp"
#include "plain_bidi.hpp"
#include "plain_breaks.hpp"
#include "platform/diag/fatal.hpp"
#include "platform/textlayout/font_context.hpp"
#include "platform/textlayout/layout.hpp"
#include "platform/unicode/utf8.hpp"

namespace platform::textlayout {
namespace engine {
constexpr float kFitSlack = 1e-3f;  // rounding noise allowed when a line exactly fills the width

/// One code point of the text. Byte offsets take 32 bits: texts are at most kMaxTextBytes long.
struct CodePoint {
  std::uint32_t start;
  char32_t value;
  CharProps props;  // its script resolved: Common and Inherited take the script around them
  std::uint8_t level;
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
  /// Where the segment holding `byte` ends; SIZE_MAX for the last one.
  std::size_t segment_end(std::size_t byte) const {
    if (starts.size() == 1) return SIZE_MAX;
    const auto it = std::upper_bound(starts.begin(), starts.end(), byte);
    return it == starts.end() ? SIZE_MAX : *it;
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
    const auto covers = [&](const RangedBuilder::Change& c) { return c.start <= begin && c.end >= end && c.start < c.end; };
    runs.starts.push_back(begin);
    if (std::none_of(changes.begin(), changes.end(), covers)) {
      runs.style_of_segment.push_back(0);
      continue;
    }
    Style style = defaults;
    for (const auto& c : changes) {
      if (covers(c)) c.change.apply_to(style);
    }
    runs.styles.push_back(std::move(style));
    runs.style_of_segment.push_back(runs.styles.size() - 1);
  }
  return runs;
}

/// A shaped cluster in logical order: HarfBuzz cluster [start, end) and its glyphs.
struct ShapedCluster {
  std::uint32_t start = 0, end = 0;
  std::uint32_t item = 0;
  std::uint32_t glyph_begin = 0, glyph_end = 0;  // into the shaped glyph array, HarfBuzz order
  std::uint32_t style = 0;
  float advance = 0;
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
  std::uint16_t script;
  float scale;  // pixels per font unit
};

struct LineSpan {
  std::size_t first, last;  // clusters [first, last)
  bool hard;
};

struct Extents {
  float above = 0, below = 0, ascent = 0, descent = 0;
};

/// A line measured and split into runs, waiting for the alignment width.
struct PendingLine {
  Line line;
  std::size_t runs_begin, runs_end;  // into Scratch::runs, visual order
  std::size_t separators;
};

struct PendingRun {
  std::size_t first, last;  // clusters, logical
  std::uint8_t level;
};

/// Shaping never follows the process locale; made once so every thread sees the same entry.
hb_language_t neutral_language() {
  static const hb_language_t language = hb_language_from_string("und", -1);
  return language;
}

std::string script_tag(std::uint16_t script) {
  const char* name = uscript_getShortName(static_cast<UScriptCode>(script));
  return name != nullptr ? name : "Zyyy";
}

/// Working storage of the layouts one context builds, kept so that a layout allocates only its
/// result.
struct Scratch {
  CharPropsCache props;  // kept across layouts
  // Grown, never cleared: a layout writes what it reads, so making room costs no clearing.
  std::vector<CodePoint> cps;
  std::vector<std::uint32_t> cp_at_byte;
  std::vector<ShapedGlyph> glyphs;
  std::vector<std::size_t> grapheme_starts;
  std::vector<std::size_t> hard_breaks;
  std::vector<std::uint8_t> paragraph_rtl_at_cp;
  std::vector<Item> items;
  std::vector<ShapedCluster> clusters;
  std::vector<ShapedCluster> laid;
  std::vector<LineSpan> lines;
  std::vector<std::size_t> u16_to_cp;
  std::u32string cluster;
  std::vector<PendingLine> pending;
  std::vector<PendingRun> runs;

  void clear() {
    grapheme_starts.clear();
    hard_breaks.clear();
    paragraph_rtl_at_cp.clear();
    items.clear();
    clusters.clear();
    laid.clear();
    lines.clear();
    u16_to_cp.clear();
    pending.clear();
    runs.clear();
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
  /// The code point starting the grapheme after the one starting at `cp`; `g` is the index of
  /// that grapheme, moved on with it.
  std::size_t next_grapheme(std::size_t cp, std::size_t& g) const {
    if (!plain_graphemes_) {
      ++g;
      return g < grapheme_starts_.size() ? grapheme_starts_[g] : cps_.size();
    }
    const std::size_t next = cp + 1;
    return next < cps_.size() && cps_[cp].value == '\r' && cps_[next].value == '\n' ? next + 1 : next;
  }
  void resolve_levels();
  void itemise();
  /// Whether a face has every code point of [first, last) that needs a glyph.
  bool covers(std::size_t face, std::size_t first, std::size_t last);
  void shape();
  /// Shapes bytes [from, to) of an item, seeing only [context_from, context_to) around them, and
  /// appends their clusters to `out` in logical order.
  void shape_range(std::size_t item_index, std::size_t from, std::size_t to, std::size_t context_from,
                   std::size_t context_to, std::vector<ShapedCluster>& out);
  void mark_breaks(std::span<ShapedCluster> clusters) const;
  /// The last cluster in (a, i] of clusters_ that a line may start with; nothing when none is.
  std::optional<std::size_t> break_opportunity(std::size_t a, std::size_t i);
  /// Whether cutting clusters_ before cluster k changes the shaping of the item it is in.
  bool cut_inside(std::size_t k) const;
  /// Appends line [a, b) of clusters_ to `out`, the glyphs at a cut inside an item shaped again
  /// as if the line stood alone.
  void lay_line(std::size_t a, std::size_t b, std::vector<ShapedCluster>& out);
  void break_lines(std::optional<float> max_width);
  Extents extents_of(std::size_t face, bool has_face, const Style& style) const;
  /// Measures each line and splits it into visual runs.
  void measure_lines(Alignment alignment);
  void emit(std::optional<float> alignment_width, Alignment alignment);

  LayoutContext::Impl& cx_;
  FontCacheImpl& fonts_;
  std::string_view text_;
  bool quantize_;
  StyleRuns styles_;

  Scratch& scratch_;
  std::span<CodePoint> cps_;  // in scratch_.cps
  std::span<const std::uint32_t> cp_at_byte_;  // code point starting at each byte; cps_.size() at the end
  bool plain_graphemes_ = true;  // every code point starts a grapheme, but an LF after a CR
  std::vector<std::size_t>& grapheme_starts_ = scratch_.grapheme_starts;  // code points starting a grapheme, if not plain
  std::vector<std::size_t>& hard_breaks_ = scratch_.hard_breaks;  // byte offsets right after a mandatory break
  bool line_breaks_ready_ = false;  // the ICU line iterator is set on this text
  std::vector<std::uint8_t>& paragraph_rtl_at_cp_ = scratch_.paragraph_rtl_at_cp;  // filled for mixed levels only
  std::optional<bool> paragraph_rtl_;  // the direction of every paragraph, where all are alike
  std::vector<Item>& items_ = scratch_.items;
  std::vector<ShapedGlyph>& glyphs_ = scratch_.glyphs;  // grown, never cleared; glyph_count_ of them are this layout's
  std::size_t glyph_count_ = 0;
  std::vector<ShapedCluster>& clusters_ = scratch_.clusters;
  std::vector<LineSpan>& lines_ = scratch_.lines;
  std::shared_ptr<LayoutData> out_ = std::make_shared<LayoutData>();
};

void Engine::analyse() {
  const std::size_t size = text_.size();
  // Room for a code point a byte, and for four entries of cp_at_byte past each start.
  if (scratch_.cps.size() < size) scratch_.cps.resize(size);
  if (scratch_.cp_at_byte.size() < size + 4) scratch_.cp_at_byte.resize(size + 4);
  CodePoint* cps = scratch_.cps.data();
  std::uint32_t* cp_at_byte = scratch_.cp_at_byte.data();
  std::uint32_t bidi_classes = 0;
  std::uint8_t all_flags = 0xFF;
  // Scripts: Common and Inherited characters take the script before them, and those that open
  // the text the first script after them.
  std::uint16_t last_script = USCRIPT_COMMON;
  std::size_t first_scripted = SIZE_MAX;
  std::uint32_t n = 0;
  for (std::size_t pos = 0; pos < size; ++n) {
    const std::size_t start = pos;
    const char32_t c = unicode::decode_at(text_, pos);
    CharProps props = scratch_.props.get(c);
    // Entries past the start belong to the bytes of this code point or are written again by the
    // next ones; only starts are ever read.
    cp_at_byte[start] = cp_at_byte[start + 1] = cp_at_byte[start + 2] = cp_at_byte[start + 3] = n;
    if (!props.has(CharProps::kCommonScript)) {
      last_script = props.script;
      if (first_scripted == SIZE_MAX) first_scripted = n;
    }
    props.script = last_script;
    cps[n] = {static_cast<std::uint32_t>(start), c, props, 0};
    bidi_classes |= bidi_bit(static_cast<UCharDirection>(props.bidi));
    all_flags &= props.flags;
    // Mandatory breaks follow every line end, CR LF counting as one.
    if (props.has(CharProps::kLineSeparator) && !(c == '\r' && pos < size && text_[pos] == '\n')) {
      hard_breaks_.push_back(pos);
    }
  }
  cp_at_byte[size] = n;
  cps_ = std::span(cps, n);
  cp_at_byte_ = std::span(cp_at_byte, size + 1);
  for (std::size_t i = 0; i < first_scripted && first_scripted < n; ++i) cps[i].props.script = cps[first_scripted].props.script;

  // Bidi levels, each paragraph taking its direction from its first strong character. Most
  // texts are all of one direction, which their classes alone tell.
  switch (plain_levels(bidi_classes)) {
    case PlainLevels::LeftToRight:
      paragraph_rtl_ = false;
      break;
    case PlainLevels::RightToLeft:
      for (CodePoint& cp : cps_) cp.level = 1;
      paragraph_rtl_ = true;
      break;
    case PlainLevels::Mixed:
      paragraph_rtl_at_cp_.assign(n, 0);
      resolve_levels();
      break;
  }

  // Grapheme clusters: ICU's, unless every code point is one that only the control and line
  // end rules concern. ICU reads the UTF-8 text in place and answers in byte offsets.
  UErrorCode status = U_ZERO_ERROR;
  cx_.utf8 = utext_openUTF8(cx_.utf8, text_.data(), static_cast<int64_t>(text_.size()), &status);
  if (U_FAILURE(status)) diag::fatal("text layout context");
  plain_graphemes_ = (all_flags & CharProps::kPlainGrapheme) != 0;
  if (plain_graphemes_) return;
  ubrk_setUText(cx_.graphemes, cx_.utf8, &status);
  if (U_SUCCESS(status)) {
    for (int32_t b = ubrk_first(cx_.graphemes); b != UBRK_DONE && static_cast<std::size_t>(b) < text_.size();
         b = ubrk_next(cx_.graphemes)) {
      grapheme_starts_.push_back(cp_at_byte_[static_cast<std::size_t>(b)]);
    }
  }
}

void Engine::resolve_levels() {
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
  if (U_FAILURE(status)) return;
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

std::optional<std::size_t> Engine::break_opportunity(std::size_t a, std::size_t i) {
  // Most lines end where the line break classes alone decide; ICU's rules take the rest.
  const PlainBreak plain = last_plain_break(cp_at_byte_[clusters_[a].start], cp_at_byte_[clusters_[i].start],
                                            [&](std::size_t k) { return cps_[k].props.line_break; });
  if (plain.kind == PlainBreak::None) return std::nullopt;
  if (plain.kind == PlainBreak::At) {
    const std::size_t byte = cps_[plain.at].start;
    for (std::size_t k = i; k > a && clusters_[k].start >= byte; --k) {
      if (clusters_[k].start == byte) return k;
    }
    // Inside a cluster: passed over, as below, for an earlier opportunity.
  }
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

bool Engine::covers(std::size_t face, std::size_t first, std::size_t last) {
  for (std::size_t i = first; i < last; ++i) {
    if (!cps_[i].props.has(CharProps::kNeedsNoGlyph) && !fonts_.covers(face, cps_[i].value)) return false;
  }
  return true;
}

void Engine::itemise() {
  std::u32string& cluster = scratch_.cluster;
  // The face of the previous cluster, when it was its stack's first choice: a later cluster of
  // the same style that this face covers would pick it again.
  std::optional<std::size_t> first_choice;
  std::size_t first_choice_style = 0;
  std::size_t next_hard = 0;
  const auto byte_of = [&](std::size_t cp) { return cp < cps_.size() ? cps_[cp].start : text_.size(); };
  std::size_t g = 0;  // index of the grapheme starting at `first`, where graphemes are listed
  for (std::size_t first = 0; first < cps_.size();) {
    const std::size_t last = next_grapheme(first, g);
    const std::size_t start = cps_[first].start;
    const std::size_t end = byte_of(last);
    const std::size_t style = styles_.at(start);
    const Style& st = styles_.styles[style];
    std::optional<std::size_t> face;
    if (first_choice && first_choice_style == style && covers(*first_choice, first, last)) {
      face = first_choice;
    } else {
      cluster.clear();
      for (std::size_t i = first; i < last; ++i) cluster.push_back(cps_[i].value);
      bool first_family = false;
      face = fonts_.select(st, cluster, script_tag(cps_[first].props.script),
                           cps_[first].props.has(CharProps::kCommonScript), &first_family);
      first_choice = first_family ? face : std::nullopt;
      first_choice_style = style;
    }
    const std::uint8_t level = cps_[first].level;
    const std::uint16_t script = cps_[first].props.script;
    // A mandatory break always starts an item, so shaping never merges a mark into a line break.
    while (next_hard < hard_breaks_.size() && hard_breaks_[next_hard] < start) ++next_hard;
    const bool after_hard_break = next_hard < hard_breaks_.size() && hard_breaks_[next_hard] == start;
    first = last;
    bool merged = false;
    if (!items_.empty() && !after_hard_break) {
      Item& prev = items_.back();
      merged = prev.level == level && prev.script == script && prev.has_face == face.has_value() &&
               (!face || prev.face == *face) && (prev.style == style || shapes_alike(styles_.styles[prev.style], st));
      if (merged) prev.end = end;
    }
    if (!merged) items_.push_back({start, end, face.value_or(0), face.has_value(), style, level, script, 0});
    if (!first_choice) continue;

    // The clusters that follow in the same style segment, of the same level and script, and that
    // the face covers, join the item as the steps above would join them.
    Item& item = items_.back();
    const Coverage& coverage = fonts_.coverage(*face);
    const std::size_t later_hard = next_hard + (after_hard_break ? 1 : 0);
    const std::size_t limit = std::min(styles_.segment_end(start),
                                       later_hard < hard_breaks_.size() ? hard_breaks_[later_hard] : SIZE_MAX);
    const auto joins = [&](const CodePoint& head) {
      return head.start < limit && head.level == level && head.props.script == script;
    };
    const auto covered = [&](const CodePoint& cp) {
      return cp.props.has(CharProps::kNeedsNoGlyph) || coverage.has(cp.value);
    };
    if (plain_graphemes_) {
      // Graphemes are code points here, a CR LF pair aside, whose LF needs no glyph.
      const std::size_t n = cps_.size();
      while (first < n && joins(cps_[first]) && covered(cps_[first])) {
        first += first + 1 < n && cps_[first].value == '\r' && cps_[first + 1].value == '\n' ? 2 : 1;
      }
    } else {
      while (first < cps_.size() && joins(cps_[first])) {
        std::size_t next_g = g;
        const std::size_t next = next_grapheme(first, next_g);
        if (!std::all_of(cps_.begin() + static_cast<std::ptrdiff_t>(first),
                         cps_.begin() + static_cast<std::ptrdiff_t>(next), covered)) {
          break;
        }
        first = next;
        g = next_g;
      }
    }
    item.end = byte_of(first);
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
  const std::size_t glyph_base = glyph_count_;
  hb_font_t* font = item.has_face ? fonts_.font(item.face, style.variations) : nullptr;
  const FontCacheImpl::Face* face = item.has_face ? fonts_.face(item.face) : nullptr;
  if (font == nullptr || face == nullptr) {
    // No face at all: clusters take no room and draw nothing.
    for (std::size_t i = cp_at_byte_[from]; i < cps_.size() && cps_[i].start < to; ++i) {
      ShapedCluster c;
      c.start = cps_[i].start;
      c.end = static_cast<std::uint32_t>(i + 1 < cps_.size() ? std::min<std::size_t>(cps_[i + 1].start, to) : to);
      c.item = static_cast<std::uint32_t>(item_index);
      c.glyph_begin = c.glyph_end = static_cast<std::uint32_t>(glyph_base);
      c.style = static_cast<std::uint32_t>(item.style);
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
  glyph_count_ = glyph_base + count;
  if (glyphs_.size() < glyph_count_) glyphs_.resize(glyph_count_ + glyph_count_ / 2);
  ShapedGlyph* glyphs = glyphs_.data() + glyph_base;
  // Glyphs [i, j) of one HarfBuzz cluster make one of ours, which the next one ends. HarfBuzz
  // orders right-to-left output visually: there clusters are read from the end.
  out.reserve(out.size() + count);
  std::size_t style_index = styles_.at(from);
  std::size_t style_end = styles_.segment_end(from);
  const float scale = item.scale;
  const float letter_spacing = style.letter_spacing;
  const float word_spacing = style.word_spacing;
  ShapedCluster* previous = nullptr;
  for (unsigned i = rtl ? count : 0, j = i;;) {
    if (!rtl) {
      if (j == count) break;
      i = j;
      const std::uint32_t cluster = infos[i].cluster;
      do ++j;
      while (j < count && infos[j].cluster == cluster);
    } else {
      if (i == 0) break;
      j = i;
      const std::uint32_t cluster = infos[j - 1].cluster;
      do --i;
      while (i > 0 && infos[i - 1].cluster == cluster);
    }
    const auto start = static_cast<std::uint32_t>(infos[i].cluster + context_from);
    if (previous != nullptr) previous->end = start;
    if (start >= style_end) {
      style_index = styles_.at(start);
      style_end = styles_.segment_end(start);
    }
    // One glyph a cluster is the common case; a loop over so few would cost more in its set-up.
    const auto take = [&](unsigned g) {
      glyphs[g] = {infos[g].codepoint, static_cast<float>(pos[g].x_advance) * scale,
                   static_cast<float>(pos[g].x_offset) * scale, static_cast<float>(pos[g].y_offset) * scale};
      return (hb_glyph_info_get_glyph_flags(&infos[g]) & HB_GLYPH_FLAG_UNSAFE_TO_BREAK) != 0;
    };
    bool unsafe = take(i);
    float advance = 0.0f + glyphs[i].advance;
    for (unsigned g = i + 1; g < j; ++g) {
      unsafe = take(g) || unsafe;
      advance += glyphs[g].advance;
    }
    const CharProps props = cps_[cp_at_byte_[start]].props;
    const bool line_separator = props.has(CharProps::kLineSeparator);
    const bool word_separator = props.has(CharProps::kWordSeparator);
    if (line_separator) {
      advance = 0;
    } else {
      advance += letter_spacing;
      if (word_separator) advance += word_spacing;
    }
    previous = &out.emplace_back(ShapedCluster{
        .start = start,
        .end = static_cast<std::uint32_t>(to),
        .item = static_cast<std::uint32_t>(item_index),
        .glyph_begin = static_cast<std::uint32_t>(glyph_base + i),
        .glyph_end = static_cast<std::uint32_t>(glyph_base + (line_separator ? i : j)),
        .style = static_cast<std::uint32_t>(style_index),
        .advance = advance,
        .level = cps_[cp_at_byte_[start]].level,
        .space = props.has(CharProps::kWhiteSpace),
        .word_separator = word_separator,
        .line_separator = line_separator,
        .unsafe_before = unsafe,
    });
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

bool Engine::cut_inside(std::size_t k) const {
  return k > 0 && k < clusters_.size() && clusters_[k].item == clusters_[k - 1].item && clusters_[k].unsafe_before;
}

void Engine::lay_line(std::size_t a, std::size_t b, std::vector<ShapedCluster>& out) {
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
  // Lines stand in clusters_ itself until one is shaped again at a cut; from then on every line
  // is copied into `laid`, which starts as the lines before it.
  std::vector<ShapedCluster>& laid = scratch_.laid;
  bool copying = false;
  const auto visible_width = [&](const std::vector<ShapedCluster>& from, std::size_t first, std::size_t last) {
    while (last > first && from[last - 1].space) --last;
    float w = 0;
    for (std::size_t k = first; k < last; ++k) w += from[k].advance;
    return w;
  };
  // Commits line [a, b) of clusters_; with a width, backs off to an earlier break opportunity
  // while the line, shaped again at its cuts, overflows. Gives the line's end.
  const auto commit = [&](std::size_t a, std::size_t b, bool hard) {
    for (;;) {
      if (!copying && (cut_inside(a) || cut_inside(b))) {
        laid.assign(clusters_.begin(), clusters_.begin() + static_cast<std::ptrdiff_t>(a));
        copying = true;
      }
      std::size_t first = a, last = b;
      if (copying) {
        first = laid.size();
        lay_line(a, b, laid);
        last = laid.size();
      }
      if (max_width && visible_width(copying ? laid : clusters_, first, last) > *max_width + kFitSlack) {
        if (const auto earlier = b - 1 > a ? break_opportunity(a, b - 1) : std::nullopt) {
          if (copying) laid.resize(first);
          b = *earlier;
          hard = false;
          continue;
        }
      }
      lines_.push_back({first, last, hard});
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
  if (copying) clusters_.swap(laid);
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
void Engine::measure_lines(Alignment alignment) {
  std::vector<PendingLine>& pending = scratch_.pending;
  std::vector<PendingRun>& runs = scratch_.runs;
  float top = 0;
  for (std::size_t li = 0; li < lines_.size(); ++li) {
    const LineSpan& span = lines_[li];
    PendingLine& p = pending.emplace_back(PendingLine{{}, runs.size(), runs.size(), 0});
    Line& line = p.line;
    line.text_start = span.first < clusters_.size() ? clusters_[span.first].start : text_.size();
    line.text_end = span.last < clusters_.size() ? clusters_[span.last].start : text_.size();
    if (span.first == span.last) line.text_start = line.text_end;
    line.ends_in_hard_break = span.hard;
    std::size_t visible_end = span.last;
    while (visible_end > span.first && clusters_[visible_end - 1].space) --visible_end;
    const std::size_t cp_at = cp_at_byte_[std::min(line.text_start, text_.size())];
    const std::size_t cp_index = cp_at < cps_.size() ? cp_at : (cps_.empty() ? 0 : cps_.size() - 1);
    line.rtl_paragraph = !cps_.empty() && (paragraph_rtl_ ? *paragraph_rtl_ : paragraph_rtl_at_cp_[cp_index] != 0);
    const std::uint8_t paragraph_level = line.rtl_paragraph ? 1 : 0;

    // One walk over the line: its widths, the extents of every item on it, and its runs, split
    // on item, level and drawing style; trailing white space takes the paragraph level.
    Extents ext;
    bool any = false;
    std::uint32_t last_item = UINT32_MAX;
    bool run_open = false;  // the last run ends at the cluster before k
    std::uint32_t run_style = 0;
    std::uint8_t run_level = 0;
    for (std::size_t k = span.first; k < span.last; ++k) {
      const ShapedCluster& c = clusters_[k];
      line.full_width += c.advance;
      if (k < visible_end) line.width += c.advance;
      if (c.item != last_item) {
        last_item = c.item;
        const Item& item = items_[c.item];
        const Extents e = extents_of(item.face, item.has_face, styles_.styles[item.style]);
        ext.above = std::max(ext.above, e.above);
        ext.below = std::max(ext.below, e.below);
        ext.ascent = std::max(ext.ascent, e.ascent);
        ext.descent = std::max(ext.descent, e.descent);
        any = true;
        run_open = false;
      }
      if (c.line_separator) {
        run_open = false;
        continue;
      }
      const std::uint8_t level = k >= visible_end ? paragraph_level : c.level;
      if (run_open && run_level == level &&
          (run_style == c.style || draws_alike(styles_.styles[run_style], styles_.styles[c.style]))) {
        runs.back().last = k + 1;
      } else {
        runs.push_back({k, k + 1, level});
        run_open = true;
        run_level = level;
      }
      run_style = c.style;
    }
    p.runs_end = runs.size();
    if (!any) {
      // An empty line uses the style at its position.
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

    // Runs are reversed from the highest level down.
    const auto line_runs = std::span(runs).subspan(p.runs_begin, p.runs_end - p.runs_begin);
    std::uint8_t highest = 0, lowest_odd = 255;
    for (const PendingRun& r : line_runs) {
      highest = std::max(highest, r.level);
      if (r.level & 1) lowest_odd = std::min(lowest_odd, r.level);
    }
    for (int level = highest; level >= lowest_odd && level > 0; --level) {
      for (std::size_t a = 0; a < line_runs.size();) {
        if (line_runs[a].level < level) {
          ++a;
          continue;
        }
        std::size_t z = a;
        while (z < line_runs.size() && line_runs[z].level >= level) ++z;
        std::reverse(line_runs.begin() + static_cast<std::ptrdiff_t>(a), line_runs.begin() + static_cast<std::ptrdiff_t>(z));
        a = z;
      }
    }
    const bool justify = alignment == Alignment::Justified && !span.hard && li + 1 < lines_.size();
    if (justify) {
      for (std::size_t k = span.first; k < visible_end; ++k) p.separators += clusters_[k].word_separator;
    }
  }
  out_->height = top;
}

/// The arrays of a layout in one block, each at its alignment; the counts are upper bounds.
struct OutputBlock {
  OutputBlock(std::size_t lines, std::size_t runs, std::size_t glyphs, std::size_t boxes, std::size_t text_bytes) {
    static_assert(std::is_trivially_destructible_v<Line> && std::is_trivially_destructible_v<GlyphRun> &&
                  std::is_trivially_destructible_v<Glyph> && std::is_trivially_destructible_v<ClusterBox>);
    std::size_t size = 0;
    const auto place = [&](std::size_t count, std::size_t element, std::size_t align) {
      size = (size + align - 1) / align * align;
      const std::size_t at = size;
      size += count * element;
      return at;
    };
    const std::size_t lines_at = place(lines, sizeof(Line), alignof(Line));
    const std::size_t runs_at = place(runs, sizeof(GlyphRun), alignof(GlyphRun));
    const std::size_t glyphs_at = place(glyphs, sizeof(Glyph), alignof(Glyph));
    const std::size_t boxes_at = place(boxes, sizeof(ClusterBox), alignof(ClusterBox));
    const std::size_t text_at = place(text_bytes, 1, 1);
    static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= alignof(Line) && __STDCPP_DEFAULT_NEW_ALIGNMENT__ >= alignof(GlyphRun));
    storage = std::make_unique_for_overwrite<std::byte[]>(std::max<std::size_t>(size, 1));
    line = reinterpret_cast<Line*>(storage.get() + lines_at);
    run = reinterpret_cast<GlyphRun*>(storage.get() + runs_at);
    glyph = reinterpret_cast<Glyph*>(storage.get() + glyphs_at);
    box = reinterpret_cast<ClusterBox*>(storage.get() + boxes_at);
    text = reinterpret_cast<char*>(storage.get() + text_at);
  }

  std::unique_ptr<std::byte[]> storage;
  Line* line;
  GlyphRun* run;
  Glyph* glyph;
  ClusterBox* box;
  char* text;
};

void Engine::emit(std::optional<float> alignment_width, Alignment alignment) {
  LayoutData& out = *out_;
  measure_lines(alignment);
  const std::span<const PendingLine> pending = scratch_.pending;
  const std::span<const PendingRun> runs = scratch_.runs;
  for (const PendingLine& p : pending) {
    out.width = std::max(out.width, p.line.width);
    out.full_width = std::max(out.full_width, p.line.full_width);
  }
  const float align_width = alignment_width.value_or(out.width);

  // A box goes out for every cluster but line separators; the glyphs are at most those shaped.
  OutputBlock block(pending.size(), runs.size(), glyph_count_, clusters_.size(), text_.size());
  std::copy(text_.begin(), text_.end(), block.text);
  out.text = std::string_view(block.text, text_.size());
  out.lines = std::span<const Line>(block.line, pending.size());
  Glyph* glyph = block.glyph;
  ClusterBox* box = block.box;
  GlyphRun* glyph_run = block.run;
  const ShapedGlyph* shaped = glyphs_.data();

  for (std::size_t li = 0; li < pending.size(); ++li) {
    const PendingLine& p = pending[li];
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

    GlyphRun* const line_runs = glyph_run;
    ClusterBox* const line_boxes = box;
    float x = line.offset;
    for (const PendingRun& r : runs.subspan(p.runs_begin, p.runs_end - p.runs_begin)) {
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
      Glyph* const run_glyphs = glyph;
      float pen = 0;
      const bool rtl = r.level & 1;
      for (std::size_t n = 0; n < r.last - r.first; ++n) {
        const std::size_t k = rtl ? r.last - 1 - n : r.first + n;
        const ShapedCluster& c = clusters_[k];
        const float cluster_x = pen;
        for (std::size_t g = c.glyph_begin; g < c.glyph_end; ++g) {
          std::construct_at(glyph++, Glyph{shaped[g].id, pen + shaped[g].x_offset, -shaped[g].y_offset});
          pen += shaped[g].advance;
        }
        float advance = c.advance;
        if (c.word_separator && extra > 0) {
          const bool trailing = c.space && std::all_of(clusters_.begin() + static_cast<std::ptrdiff_t>(k),
                                                       clusters_.begin() + static_cast<std::ptrdiff_t>(r.last),
                                                       [](const ShapedCluster& s) { return s.space; });
          if (!trailing) advance += extra;
        }
        pen = cluster_x + advance;
        std::construct_at(box++, ClusterBox{c.start, c.end, x + cluster_x, advance, rtl});
      }
      run.advance = pen;
      run.glyphs = std::span<const Glyph>(run_glyphs, glyph);
      x += pen;
      std::construct_at(glyph_run++, run);
    }
    line.runs = std::span<const GlyphRun>(line_runs, glyph_run);
    line.clusters = std::span<const ClusterBox>(line_boxes, box);
    std::construct_at(block.line + li, line);
  }
  out.storage = std::move(block.storage);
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
  const std::string_view text = text_.size() <= kMaxTextBytes ? std::string_view(text_) : std::string_view();
  const std::span<const Change> changes = text_.size() <= kMaxTextBytes ? std::span<const Change>(changes_) : std::span<const Change>();
  engine::Engine engine(layout_cx_->impl(), *font_cx_, text, quantize_, defaults_, changes);
  return Layout(engine.run(max_width, alignment, alignment_width));
}
}  // namespace platform::textlayout

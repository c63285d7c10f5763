#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>

#include <algorithm>
#include <string_view>

#include "engine.hpp"
#include "plain_bidi.hpp"
#include "platform/diag/fatal.hpp"
#include "platform/unicode/utf8.hpp"

namespace platform::textlayout {
namespace engine {
namespace {
/// Shaping-relevant fields; runs that differ only in brush or decorations shape together.
bool shapes_alike(const Style& a, const Style& b) {
  return a.size == b.size && a.weight == b.weight && a.italic == b.italic && a.stack == b.stack &&
         a.letter_spacing == b.letter_spacing && a.word_spacing == b.word_spacing && a.features == b.features &&
         a.variations == b.variations && a.width == b.width && a.line_height == b.line_height;
}

/// Shaping never follows the process locale; made once so every thread sees the same entry.
hb_language_t neutral_language() {
  static const hb_language_t language = hb_language_from_string("und", -1);
  return language;
}

std::string script_tag(std::uint16_t script) {
  const char* name = uscript_getShortName(static_cast<UScriptCode>(script));
  return name != nullptr ? name : "Zyyy";
}

}  // namespace

void resolve_styles(std::string_view text, const Style& defaults, std::span<const RangedBuilder::Change> changes,
                    StyleRuns& runs) {
  std::vector<std::size_t>& cuts = runs.cuts;
  cuts.assign(1, 0);
  for (const auto& c : changes) {
    cuts.push_back(c.start);
    cuts.push_back(c.end);
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  // Styles are assigned over those of the last text, so that their storage is reused.
  std::size_t styles = 1;
  const auto next_style = [&]() -> Style& {
    if (styles == runs.styles.size()) runs.styles.push_back(defaults);
    else runs.styles[styles] = defaults;
    return runs.styles[styles++];
  };
  if (runs.styles.empty()) runs.styles.push_back(defaults);
  else runs.styles[0] = defaults;
  runs.starts.clear();
  runs.style_of_segment.clear();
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
    runs.style_of_segment.push_back(styles);
    Style& style = next_style();
    for (const auto& c : changes) {
      if (covers(c)) c.change.apply_to(style);
    }
  }
  runs.styles.resize(styles);
}

void Engine::analyse() {
  const std::size_t size = text_.size();
  // Room for a code point a byte, and for four entries of cp_at_byte past each start.
  if (scratch_.cps.size() < size) scratch_.cps.resize(size);
  if (scratch_.cp_at_byte.size() < size + 4) scratch_.cp_at_byte.resize(size + 4);
  if (scratch_.code_points.size() < size) scratch_.code_points.resize(size);
  CodePoint* cps = scratch_.cps.data();
  hb_codepoint_t* code_points = scratch_.code_points.data();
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
    if (!props.has(CharProps::kCommonScript) && props.script != last_script) {
      if (first_scripted == SIZE_MAX) {
        first_scripted = n;
      } else {
        last_script_run_ = n;
      }
      last_script = props.script;
    }
    props.script = last_script;
    cps[n] = {static_cast<std::uint32_t>(start), c, props, 0};
    code_points[n] = c;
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
    const std::size_t first_cp = first;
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
    if (!merged) items_.push_back({start, end, face.value_or(0), face.has_value(), style, level, script, 0, nullptr});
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
    if (plain_graphemes_ && paragraph_rtl_ && limit == SIZE_MAX && first_cp >= last_script_run_) {
      // Every code point to the end joins: only coverage can end the item.
      const CodePoint* cp = cps_.data() + first;
      const CodePoint* const stop = cps_.data() + cps_.size();
      while (cp != stop && covered(*cp)) ++cp;
      first = static_cast<std::size_t>(cp - cps_.data());
    } else if (plain_graphemes_) {
      // Graphemes are code points here, a CR LF pair aside, whose LF needs no glyph.
      const std::size_t n = cps_.size();
      while (first < n && joins(cps_[first]) && covered(cps_[first])) {
        first += cps_[first].value == '\r' && first + 1 < n && cps_[first + 1].value == '\n' ? 2U : 1U;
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
                         std::size_t context_to, Clusters& out) {
  Item& item = items_[item_index];
  const Style& style = styles_.styles[item.style];
  const bool rtl = item.level & 1;
  const std::size_t glyph_base = glyph_count_;
  hb_font_t* font = item.has_face ? fonts_.font(item.face, style.variations) : nullptr;
  const FontCacheImpl::Face* face = item.has_face ? fonts_.face(item.face) : nullptr;
  item.face_data = font != nullptr ? face : nullptr;
  if (font == nullptr || face == nullptr) {
    // No face at all: clusters take no room and draw nothing.
    for (std::size_t i = cp_at_byte_[from]; i < cps_.size() && cps_[i].start < to; ++i) {
      ShapedCluster c{};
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

  // The code points go in as decoded already; HarfBuzz numbers clusters by code point, from
  // the start of the context.
  const std::uint32_t cp_base = cp_at_byte_[context_from];
  std::vector<hb_feature_t>& features = cx_.features;
  features.clear();
  if (style.letter_spacing != 0) {
    features.push_back({HB_TAG('l', 'i', 'g', 'a'), 0, 0, static_cast<unsigned>(-1)});
    features.push_back({HB_TAG('c', 'l', 'i', 'g'), 0, 0, static_cast<unsigned>(-1)});
  }
  for (const FontFeature& f : style.features) features.push_back({f.tag, f.value, 0, static_cast<unsigned>(-1)});
  const ShapeMemo::Call call{
      .font = font,
      .rtl = rtl,
      .script = hb_script_from_string(script_tag(item.script).c_str(), -1),
      .features = features,
      .context = std::span<const hb_codepoint_t>(scratch_.code_points.data() + cp_base, cp_at_byte_[context_to] - cp_base),
      .item_offset = static_cast<unsigned>(cp_at_byte_[from] - cp_base),
      .item_length = static_cast<unsigned>(cp_at_byte_[to] - cp_at_byte_[from]),
  };
  const ShapeMemo::Shaped* shaped = fonts_.shaped.find(call);
  if (shaped == nullptr) {
    hb_buffer_t* buffer = cx_.buffer;
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_codepoints(buffer, call.context.data(), static_cast<int>(call.context.size()), call.item_offset,
                             static_cast<int>(call.item_length));
    hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, call.script);
    hb_buffer_set_language(buffer, neutral_language());
    hb_shape(font, buffer, features.data(), static_cast<unsigned>(features.size()));
    shaped = &fonts_.shaped.keep(call, buffer);
  }

  const auto count = static_cast<unsigned>(shaped->infos.size());
  const hb_glyph_info_t* infos = shaped->infos.data();
  const hb_glyph_position_t* pos = shaped->positions.data();
  glyph_count_ = glyph_base + count;
  if (glyphs_.size() < glyph_count_) glyphs_.resize(glyph_count_ + glyph_count_ / 2);
  ShapedGlyph* glyphs = glyphs_.data() + glyph_base;
  // Glyph positions are turned into pixels first; then glyphs [i, j) of one HarfBuzz cluster make
  // one of ours. HarfBuzz orders right-to-left output visually: there clusters are read
  // from the end. Every cluster has a glyph: room for one a glyph is trimmed to those made.
  const std::size_t out_first = out.size();
  out.resize(out_first + count);
  ShapedCluster* next = out.data() + out_first;
  const float scale = item.scale;
  std::size_t style_index = styles_.at(from);
  std::size_t style_end = styles_.segment_end(from);
  const float letter_spacing = style.letter_spacing;
  const float word_spacing_of[2] = {0.0f, style.word_spacing};
  const CodePoint* const cps = cps_.data() + cp_base;
  const auto item32 = static_cast<std::uint32_t>(item_index);
  const auto base32 = static_cast<std::uint32_t>(glyph_base);
  const auto to32 = static_cast<std::uint32_t>(to);
  const auto convert = [&](unsigned g) __attribute__((always_inline)) {
    glyphs[g] = {infos[g].codepoint, static_cast<float>(pos[g].x_advance) * scale,
                 static_cast<float>(pos[g].x_offset) * scale, static_cast<float>(pos[g].y_offset) * scale};
  };
  // The cluster of HarfBuzz cluster `cluster` (a code point), from glyphs [i, j), up to byte `end`.
  const auto add = [&](unsigned i, unsigned j, std::uint32_t cluster, std::uint32_t end) __attribute__((always_inline)) {
    const CodePoint& cp = cps[cluster];
    const std::uint32_t start = cp.start;
    if (start >= style_end) {
      style_index = styles_.at(start);
      style_end = styles_.segment_end(start);
    }
    unsigned flags = hb_glyph_info_get_glyph_flags(&infos[i]);
    float advance = 0.0f + glyphs[i].advance;
    for (unsigned g = i + 1; g < j; ++g) {
      flags |= hb_glyph_info_get_glyph_flags(&infos[g]);
      advance += glyphs[g].advance;
    }
    const bool line_separator = cp.props.has(CharProps::kLineSeparator);
    const bool word_separator = cp.props.has(CharProps::kWordSeparator);
    if (line_separator) {
      advance = 0;
    } else {
      // An indexed load, not a branch: separators come at random to the branch predictor.
      advance += letter_spacing;
      advance += word_spacing_of[word_separator];
    }
    *next++ = ShapedCluster{
        .start = start,
        .end = end,
        .item = item32,
        .glyph_begin = base32 + i,
        .glyph_end = base32 + (line_separator ? i : j),
        .style = static_cast<std::uint32_t>(style_index),
        .advance = advance,
        .level = cp.level,
        .flags = static_cast<std::uint8_t>((cp.props.flags & ShapedCluster::kFromCodePoint) |
                                           ((flags & HB_GLYPH_FLAG_UNSAFE_TO_BREAK) != 0 ? ShapedCluster::kUnsafeBefore : 0)),
    };
  };
  for (unsigned g = 0; g < count; ++g) convert(g);
  if (!rtl) {
    for (unsigned i = 0, j = 0; i < count; i = j) {
      const std::uint32_t cluster = infos[i].cluster;
      do ++j;
      while (j < count && infos[j].cluster == cluster);
      add(i, j, cluster, j < count ? cps[infos[j].cluster].start : to32);
    }
  } else {
    for (unsigned j = count, i = count; j > 0; j = i) {
      const std::uint32_t cluster = infos[j - 1].cluster;
      do --i;
      while (i > 0 && infos[i - 1].cluster == cluster);
      add(i, j, cluster, i > 0 ? cps[infos[i - 1].cluster].start : to32);
    }
  }
  out.resize(static_cast<std::size_t>(next - out.data()));
}

void Engine::mark_breaks(std::span<ShapedCluster> clusters) const {
  // Clusters are shaped with no break before them.
  if (clusters.empty() || hard_breaks_.empty()) return;
  auto b = std::lower_bound(hard_breaks_.begin(), hard_breaks_.end(), clusters.front().start);
  for (ShapedCluster& c : clusters) {
    while (b != hard_breaks_.end() && *b < c.start) ++b;
    const bool hard = b != hard_breaks_.end() && *b == c.start;
    c.flags = static_cast<std::uint8_t>((c.flags & ~ShapedCluster::kHardBefore) | (hard ? ShapedCluster::kHardBefore : 0));
  }
}

std::shared_ptr<const LayoutData> Engine::run(std::optional<float> max_width, Alignment alignment,
                                              std::optional<float> alignment_width) {
  analyse();
  itemise();
  shape();
  break_lines(max_width);
  return emit(alignment_width, alignment);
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
  const std::string_view text = text_.size() <= kMaxTextBytes ? text_ : std::string_view();
  const std::span<const Change> changes = text_.size() <= kMaxTextBytes ? std::span<const Change>(changes_) : std::span<const Change>();
  engine::Engine engine(layout_cx_->impl(), *font_cx_, text, quantize_, defaults_, changes);
  return Layout(engine.run(max_width, alignment, alignment_width));
}
}  // namespace platform::textlayout

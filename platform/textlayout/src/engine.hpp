#pragma once

#include <hb.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "char_props.hpp"
#include "font_cache.hpp"
#include "layout_context_impl.hpp"
#include "layout_data.hpp"
#include "platform/textlayout/font_context.hpp"
#include "platform/textlayout/layout.hpp"

namespace platform::textlayout::engine {
/// Rounding noise allowed when a line exactly fills the width.
inline constexpr float kFitSlack = 1e-3f;

/// One code point of the text. Byte offsets take 32 bits: texts are at most kMaxTextBytes long.
struct CodePoint {
  std::uint32_t start;
  char32_t value;
  CharProps props;  // its script resolved: Common and Inherited take the script around them
  std::uint8_t level;
};

/// Styles of the text: maximal byte segments with one resolved style each.
struct StyleRuns {
  std::vector<Style> styles;
  std::vector<std::size_t> starts;  // segment i covers [starts[i], starts[i+1])
  std::vector<std::size_t> style_of_segment;
  std::vector<std::size_t> cuts;  // working storage of resolve_styles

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

/// Fills `runs` in place, reusing what it holds from an earlier text.
void resolve_styles(std::string_view text, const Style& defaults, std::span<const RangedBuilder::Change> changes,
                    StyleRuns& runs);

/// A shaped cluster in logical order: HarfBuzz cluster [start, end) and its glyphs. The flags
/// share one byte, which keeps a cluster to 32 bytes for the passes that walk them all; those
/// of its first code point keep their CharProps bits.
struct ShapedCluster {
  enum Flag : std::uint8_t {
    kSpace = CharProps::kWhiteSpace,
    kLineSeparator = CharProps::kLineSeparator,
    kWordSeparator = CharProps::kWordSeparator,
    kHardBefore = 1 << 6,
    kUnsafeBefore = 1 << 7,  // shaping differs when the text is cut at this cluster's start
  };
  static constexpr std::uint8_t kFromCodePoint = kSpace | kLineSeparator | kWordSeparator;

  // No member initialisers: room for a run's clusters is made without writing it.
  std::uint32_t start, end;
  std::uint32_t item;
  std::uint32_t glyph_begin, glyph_end;  // into the shaped glyph array, HarfBuzz order
  std::uint32_t style;
  float advance;
  std::uint8_t level;
  std::uint8_t flags;

  bool space() const { return (flags & kSpace) != 0; }
  bool word_separator() const { return (flags & kWordSeparator) != 0; }
  bool line_separator() const { return (flags & kLineSeparator) != 0; }
  bool hard_before() const { return (flags & kHardBefore) != 0; }
  bool unsafe_before() const { return (flags & kUnsafeBefore) != 0; }
};
static_assert(sizeof(ShapedCluster) == 32 && std::is_trivially_default_constructible_v<ShapedCluster>);
static_assert(((ShapedCluster::kHardBefore | ShapedCluster::kUnsafeBefore) &
               (CharProps::kWhiteSpace | CharProps::kPlainGrapheme | CharProps::kNeedsNoGlyph |
                CharProps::kLineSeparator | CharProps::kWordSeparator | CharProps::kCommonScript)) == 0);

/// Makes elements by default-initialisation: a vector of trivial elements grows without
/// zeroing what is about to be written over.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    std::construct_at(p, std::forward<Args>(args)...);
  }
};
using Clusters = std::vector<ShapedCluster, DefaultInitAllocator<ShapedCluster>>;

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
  const FontCacheImpl::Face* face_data;  // set when shaped; null without a readable face
};

struct LineSpan {
  std::size_t first, last;  // clusters [first, last)
  bool hard;
  float width;  // advance without trailing white space, summed in cluster order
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

/// Working storage of the layouts one context builds, kept so that a layout allocates only its
/// result.
struct Scratch {
  CharPropsCache props;  // kept across layouts
  StyleRuns styles;
  // Grown, never cleared: a layout writes what it reads, so making room costs no clearing.
  std::vector<CodePoint> cps;
  std::vector<hb_codepoint_t> code_points;  // the values of cps, for the shaper
  std::vector<std::uint32_t> cp_at_byte;
  std::vector<ShapedGlyph> glyphs;
  std::vector<std::size_t> grapheme_starts;
  std::vector<std::size_t> hard_breaks;
  std::vector<std::uint8_t> paragraph_rtl_at_cp;
  std::vector<Item> items;
  Clusters clusters;
  Clusters laid;
  std::vector<LineSpan> lines;
  std::vector<std::size_t> u16_to_cp;
  std::u32string cluster;
  std::vector<PendingLine> pending;
  std::vector<PendingRun> runs;
  std::vector<Extents> item_extents;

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
    item_extents.clear();
  }
};

class Engine {
 public:
  Engine(LayoutContext::Impl& cx, FontContext& fonts, std::string_view text, bool quantize, const Style& defaults,
         std::span<const RangedBuilder::Change> changes)
      : cx_(cx), fonts_(fonts.cache()), text_(text), quantize_(quantize), scratch_(*cx.scratch) {
    scratch_.clear();
    resolve_styles(text, defaults, changes, styles_);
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
                   std::size_t context_to, Clusters& out);
  void mark_breaks(std::span<ShapedCluster> clusters) const;
  /// The last cluster in (a, i] of clusters_ that a line may start with; nothing when none is.
  std::optional<std::size_t> break_opportunity(std::size_t a, std::size_t i);
  /// Whether cutting clusters_ before cluster k changes the shaping of the item it is in.
  bool cut_inside(std::size_t k) const;
  /// Appends line [a, b) of clusters_ to `out`, the glyphs at a cut inside an item shaped again
  /// as if the line stood alone.
  void lay_line(std::size_t a, std::size_t b, Clusters& out);
  void break_lines(std::optional<float> max_width);
  Extents extents_of(const FontCacheImpl::Face* face, const Style& style) const;
  /// Measures each line and splits it into visual runs; gives the height of the lines.
  float measure_lines(Alignment alignment);
  std::shared_ptr<const LayoutData> emit(std::optional<float> alignment_width, Alignment alignment);

  LayoutContext::Impl& cx_;
  FontCacheImpl& fonts_;
  std::string_view text_;
  bool quantize_;

  Scratch& scratch_;
  StyleRuns& styles_ = scratch_.styles;
  std::span<CodePoint> cps_;  // in scratch_.cps
  std::span<const std::uint32_t> cp_at_byte_;  // code point starting at each byte; cps_.size() at the end
  bool plain_graphemes_ = true;  // every code point starts a grapheme, but an LF after a CR
  std::vector<std::size_t>& grapheme_starts_ = scratch_.grapheme_starts;  // code points starting a grapheme, if not plain
  std::vector<std::size_t>& hard_breaks_ = scratch_.hard_breaks;  // byte offsets right after a mandatory break
  bool line_breaks_ready_ = false;  // the ICU line iterator is set on this text
  std::vector<std::uint8_t>& paragraph_rtl_at_cp_ = scratch_.paragraph_rtl_at_cp;  // filled for mixed levels only
  std::optional<bool> paragraph_rtl_;  // the direction of every paragraph, where all are alike; levels are too
  std::size_t last_script_run_ = 0;  // code points from here on are all of one script
  std::vector<Item>& items_ = scratch_.items;
  std::vector<ShapedGlyph>& glyphs_ = scratch_.glyphs;  // grown, never cleared; glyph_count_ of them are this layout's
  std::size_t glyph_count_ = 0;
  Clusters& clusters_ = scratch_.clusters;
  std::vector<LineSpan>& lines_ = scratch_.lines;
};
}  // namespace platform::textlayout::engine

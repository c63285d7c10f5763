#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/textlayout/font_collection.hpp"
#include "platform/textlayout/style.hpp"

namespace platform::textlayout {
/// A positioned glyph: x from the run's offset, y down from the run's baseline, in pixels.
struct Glyph {
  std::uint32_t id = 0;
  float x = 0;
  float y = 0;
};

/// A glyph as a layout keeps it (glyph ids take 16 bits in a font). Most glyphs sit on the
/// baseline: those that do not are marked, and their y is kept apart, in the run's offsets.
struct PackedGlyph {
  static constexpr std::uint32_t kOffBaseline = 0x80000000;

  std::uint32_t id_and_flag = 0;  // the id, with kOffBaseline set when the glyph is off it
  float x = 0;

  std::uint32_t id() const { return id_and_flag & ~kOffBaseline; }
  bool off_baseline() const { return (id_and_flag & kOffBaseline) != 0; }
};
static_assert(sizeof(PackedGlyph) == 8);

/// The glyphs of a run in visual order, each made from its packed glyph and, when it is off the
/// baseline, the next of the run's offsets.
class GlyphList {
 public:
  class iterator {
   public:
    using value_type = Glyph;
    using difference_type = std::ptrdiff_t;

    iterator() = default;
    iterator(const PackedGlyph* glyph, const float* y) : glyph_(glyph), y_(y) {}

    Glyph operator*() const { return {glyph_->id(), glyph_->x, glyph_->off_baseline() ? *y_ : 0.0f}; }
    iterator& operator++() {
      y_ += glyph_->off_baseline() ? 1 : 0;
      ++glyph_;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const { return glyph_ == other.glyph_; }

   private:
    const PackedGlyph* glyph_ = nullptr;
    const float* y_ = nullptr;
  };

  GlyphList() = default;
  /// `ys`: the y of each glyph off the baseline, in order.
  GlyphList(std::span<const PackedGlyph> glyphs, const float* ys) : glyphs_(glyphs), ys_(ys) {}

  iterator begin() const { return {glyphs_.data(), ys_}; }
  iterator end() const { return {glyphs_.data() + glyphs_.size(), nullptr}; }
  std::size_t size() const { return glyphs_.size(); }
  bool empty() const { return glyphs_.empty(); }
  /// The glyph at an index below size(); counts the offsets before it.
  Glyph operator[](std::size_t index) const;

 private:
  std::span<const PackedGlyph> glyphs_;
  const float* ys_ = nullptr;
};

/// A decoration bar: offset up from the baseline to the bar's top edge, and its thickness.
struct DecorationMetrics {
  float offset = 0;
  float size = 0;
};

/// A cluster as a layout keeps it: its first byte and its advance, justification included.
struct ClusterAdvance {
  std::uint32_t start = 0;
  float advance = 0;
};

/// Glyphs of one font, size and drawing style, contiguous on a line, in visual order.
struct GlyphRun {
  FontRef font;
  float font_size = 0;
  /// Left edge of the run and its baseline, in layout coordinates.
  float offset = 0;
  float baseline = 0;
  float advance = 0;
  GlyphList glyphs;
  std::optional<Brush> brush;
  std::optional<DecorationMetrics> underline;
  std::optional<DecorationMetrics> strikethrough;
  /// Bytes of the text this run shows, and its bidi embedding level (odd: right to left).
  std::size_t text_start = 0;
  std::size_t text_end = 0;
  std::uint8_t level = 0;
  /// The run's clusters in visual order, touching one another from the run's left edge.
  std::span<const ClusterAdvance> clusters;
};

/// The longest text the engine lays out, in bytes: the shaper takes lengths as int.
inline constexpr std::size_t kMaxTextBytes = 0x7FFFFFFF;

/// A grapheme-cluster-sized piece of a line, for hit testing and selection.
struct ClusterBox {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool rtl = false;
  float x = 0;
  float advance = 0;
};

/// The cluster boxes of a line in visual order, made from its runs as they are read: a box's
/// direction comes from its run, its x from the run's offset and the advances before it, and
/// its end from the start of the cluster that follows it in the text, or the run's end.
class ClusterBoxes {
 public:
  class iterator {
   public:
    using value_type = ClusterBox;
    using difference_type = std::ptrdiff_t;

    iterator() = default;
    iterator(const GlyphRun* run, const GlyphRun* last) : run_(run), last_(last) { skip_empty(); }

    ClusterBox operator*() const {
      const std::span<const ClusterAdvance> in = run_->clusters;
      const bool rtl = (run_->level & 1) != 0;
      const std::size_t next = rtl ? i_ - 1 : i_ + 1;  // the cluster after this one in the text
      const std::uint32_t end =
          (rtl ? i_ > 0 : next < in.size()) ? in[next].start : static_cast<std::uint32_t>(run_->text_end);
      return {in[i_].start, end, rtl, run_->offset + pen_, in[i_].advance};
    }
    iterator& operator++() {
      pen_ = pen_ + run_->clusters[i_].advance;
      if (++i_ == run_->clusters.size()) {
        ++run_;
        i_ = 0;
        pen_ = 0;
        skip_empty();
      }
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const { return run_ == other.run_ && i_ == other.i_; }

   private:
    void skip_empty() {
      while (run_ != last_ && run_->clusters.empty()) ++run_;
    }
    const GlyphRun* run_ = nullptr;
    const GlyphRun* last_ = nullptr;
    std::size_t i_ = 0;
    float pen_ = 0;  // from the run's offset to this cluster's left edge
  };

  ClusterBoxes() = default;
  explicit ClusterBoxes(std::span<const GlyphRun> runs) : runs_(runs) {}

  iterator begin() const { return {runs_.data(), runs_.data() + runs_.size()}; }
  iterator end() const { return {runs_.data() + runs_.size(), runs_.data() + runs_.size()}; }
  std::size_t size() const;
  bool empty() const { return begin() == end(); }
  /// The box at a visual index below size(); walks the runs up to it.
  ClusterBox operator[](std::size_t index) const;

 private:
  std::span<const GlyphRun> runs_;
};

struct Line {
  /// Bytes of the text on this line, including trailing white space and the line break.
  std::size_t text_start = 0;
  std::size_t text_end = 0;
  /// Advance without trailing white space, and with it.
  float width = 0;
  float full_width = 0;
  /// Top of the line box, its height, and the baseline, all in layout coordinates.
  float top = 0;
  float height = 0;
  float baseline = 0;
  float ascent = 0;
  float descent = 0;
  /// Horizontal offset the alignment gave the line.
  float offset = 0;
  bool ends_in_hard_break = false;
  bool rtl_paragraph = false;
  std::span<const GlyphRun> runs;
  ClusterBoxes clusters;
};

enum class Affinity : std::uint8_t { Downstream, Upstream };

/// A caret position: a byte offset on a grapheme boundary; Upstream places an offset that ends a
/// line at the end of that line rather than the start of the next.
struct Cursor {
  std::size_t index = 0;
  Affinity affinity = Affinity::Downstream;
  bool operator==(const Cursor&) const = default;
};

struct Rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const Rect&) const = default;
};

/// An anchor and a focus cursor; the focus moves, the anchor stays.
struct Selection {
  Cursor anchor;
  Cursor focus;
  /// The selected bytes in text order.
  std::pair<std::size_t, std::size_t> range() const;
};

struct LayoutData;

/// A laid-out paragraph. Immutable; a copy shares the data and costs one reference increment.
class Layout {
 public:
  Layout();
  explicit Layout(std::shared_ptr<const LayoutData> data) : data_(std::move(data)) {}

  std::string_view text() const;
  std::span<const Line> lines() const;
  /// Widest line without trailing white space, widest with it, and the sum of line heights.
  float width() const;
  float full_width() const;
  float height() const;

  /// The caret position nearest to a point in layout coordinates.
  Cursor hit_test(float x, float y) const;
  /// The line holding a cursor.
  std::size_t line_of(Cursor cursor) const;
  /// The caret rectangle of a cursor (zero width, line box height).
  Rect cursor_rect(Cursor cursor) const;
  /// Extends a selection so its focus lies at the point nearest (x, y).
  Selection extend_to_point(Selection selection, float x, float y) const;
  /// One rectangle per line segment covering the bytes [start, end), line box high.
  std::vector<Rect> selection_rects(std::size_t start, std::size_t end) const;

 private:
  std::shared_ptr<const LayoutData> data_;
};

/// Cached ICU state shared by the layouts one thread builds.
class LayoutContext {
 public:
  LayoutContext();
  ~LayoutContext();
  LayoutContext(const LayoutContext&) = delete;
  LayoutContext& operator=(const LayoutContext&) = delete;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

/// Collects the default style and ranged changes for one text, then lays it out. The builder reads
/// the text where it lies: it must outlive the builder; the layout keeps a copy of its own.
class RangedBuilder {
 public:
  /// `quantize` rounds ascents, descents and line boxes so that baselines fall on whole pixels.
  RangedBuilder(LayoutContext& layout_cx, class FontContext& font_cx, std::string_view text, bool quantize);

  Style& defaults() { return defaults_; }
  /// Applies a change over bytes [start, end), clamped to the text; an empty range does nothing.
  void push(std::size_t start, std::size_t end, StyleChange change);
  std::string_view text() const { return text_; }

  /// Shapes, breaks lines at `max_width` (absent: only at hard breaks), and aligns each line in
  /// `alignment_width` (absent: the layout's own width). A text over kMaxTextBytes lays out as
  /// the empty text.
  Layout build(std::optional<float> max_width, Alignment alignment, std::optional<float> alignment_width);

  struct Change {
    std::size_t start, end;
    StyleChange change;
  };

 private:
  LayoutContext* layout_cx_;
  FontContext* font_cx_;
  std::string_view text_;
  bool quantize_;
  Style defaults_;
  std::vector<Change> changes_;
};
}  // namespace platform::textlayout

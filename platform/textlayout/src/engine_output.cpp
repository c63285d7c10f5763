#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>

#include "engine.hpp"

namespace platform::textlayout::engine {
namespace {
bool draws_alike(const Style& a, const Style& b) {
  return a.brush == b.brush && a.underline == b.underline && a.strikethrough == b.strikethrough &&
         a.underline_offset == b.underline_offset && a.underline_size == b.underline_size &&
         a.strikethrough_offset == b.strikethrough_offset && a.strikethrough_size == b.strikethrough_size;
}

/// How far ahead of its stores emit fetches the output block, in bytes.
constexpr std::size_t kWriteAhead = 512;
}  // namespace

Extents Engine::extents_of(const FontCacheImpl::Face* face, const Style& style) const {
  Extents e;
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

float Engine::measure_lines(Alignment alignment) {
  std::vector<PendingLine>& pending = scratch_.pending;
  std::vector<PendingRun>& runs = scratch_.runs;
  std::vector<Extents>& item_extents = scratch_.item_extents;
  for (const Item& item : items_) item_extents.push_back(extents_of(item.face_data, styles_.styles[item.style]));
  const ShapedCluster* const clusters = clusters_.data();
  // One item in one style, without line breaks, all of one direction: each line is one run.
  const bool one_run_a_line =
      items_.size() == 1 && styles_.starts.size() == 1 && hard_breaks_.empty() && paragraph_rtl_.has_value();
  float top = 0;
  for (std::size_t li = 0; li < lines_.size(); ++li) {
    const LineSpan& span = lines_[li];
    PendingLine& p = pending.emplace_back(PendingLine{{}, runs.size(), runs.size(), 0});
    Line& line = p.line;
    line.text_start = span.first < clusters_.size() ? clusters[span.first].start : text_.size();
    line.text_end = span.last < clusters_.size() ? clusters[span.last].start : text_.size();
    if (span.first == span.last) line.text_start = line.text_end;
    line.ends_in_hard_break = span.hard;
    std::size_t visible_end = span.last;
    while (visible_end > span.first && clusters[visible_end - 1].space()) --visible_end;
    const std::size_t cp_at = cp_at_byte_[std::min(line.text_start, text_.size())];
    const std::size_t cp_index = cp_at < cps_.size() ? cp_at : (cps_.empty() ? 0 : cps_.size() - 1);
    line.rtl_paragraph = !cps_.empty() && (paragraph_rtl_ ? *paragraph_rtl_ : paragraph_rtl_at_cp_[cp_index] != 0);
    const std::uint8_t paragraph_level = line.rtl_paragraph ? 1 : 0;

    // The width summed the clusters in order; the full width goes on from it over the trailing
    // white space, so both add up exactly as one walk would.
    const float width = span.width;
    float full_width = width;
    for (std::size_t k = visible_end; k < span.last; ++k) full_width += clusters[k].advance;
    line.width = width;
    line.full_width = full_width;

    // The extents of every item on the line, and its runs, split on item, level and drawing
    // style; trailing white space takes the paragraph level.
    Extents ext;
    bool any = false;
    std::uint32_t last_item = UINT32_MAX;
    bool run_open = false;  // the run from run_first ends at the cluster before k
    std::size_t run_first = 0;
    std::uint32_t run_style = 0;
    std::uint8_t run_level = 0;
    const auto close_run = [&](std::size_t end) {
      if (run_open) runs.push_back({run_first, end, run_level});
      run_open = false;
    };
    if (one_run_a_line && span.first < span.last) {
      ext = item_extents[0];
      any = true;
      runs.push_back({span.first, span.last, paragraph_level});
    }
    for (std::size_t k = span.first; k < span.last && !one_run_a_line; ++k) {
      const ShapedCluster& c = clusters[k];
      if (c.item != last_item) {
        last_item = c.item;
        const Extents& e = item_extents[c.item];
        ext.above = std::max(ext.above, e.above);
        ext.below = std::max(ext.below, e.below);
        ext.ascent = std::max(ext.ascent, e.ascent);
        ext.descent = std::max(ext.descent, e.descent);
        any = true;
        close_run(k);
      }
      if (c.line_separator()) {
        close_run(k);
        continue;
      }
      const std::uint8_t level = k >= visible_end ? paragraph_level : c.level;
      if (!run_open || run_level != level ||
          (run_style != c.style && !draws_alike(styles_.styles[run_style], styles_.styles[c.style]))) {
        close_run(k);
        run_open = true;
        run_first = k;
        run_level = level;
      }
      run_style = c.style;
    }
    close_run(span.last);
    p.runs_end = runs.size();
    if (!any) {
      // An empty line uses the style at its position.
      const std::size_t style_index = styles_.at(text_.empty() ? 0 : std::min(line.text_start, text_.size() - 1));
      const Style& style = styles_.styles[style_index];
      const auto face = items_.empty() ? fonts_.select(style, U" ", "Zyyy", true) : std::optional(items_.back().face);
      ext = extents_of(face ? fonts_.face(*face) : nullptr, style);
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
      for (std::size_t k = span.first; k < visible_end; ++k) p.separators += clusters[k].word_separator();
    }
  }
  return top;
}

/// A layout in one block: its header and arrays, each at its alignment, with the shared
/// pointer's counts; the array counts are upper bounds.
struct OutputBlock {
  OutputBlock(std::size_t lines, std::size_t runs, std::size_t glyphs, std::size_t boxes, std::size_t text_bytes) {
    static_assert(std::is_trivially_destructible_v<LayoutData> && std::is_trivially_destructible_v<Line> &&
                  std::is_trivially_destructible_v<GlyphRun> && std::is_trivially_destructible_v<PackedGlyph> &&
                  std::is_trivially_destructible_v<ClusterAdvance>);
    std::size_t size = 0;
    const auto place = [&](std::size_t count, std::size_t element, std::size_t align) {
      size = (size + align - 1) / align * align;
      const std::size_t at = size;
      size += count * element;
      return at;
    };
    const std::size_t data_at = place(1, sizeof(LayoutData), alignof(LayoutData));
    const std::size_t lines_at = place(lines, sizeof(Line), alignof(Line));
    const std::size_t runs_at = place(runs, sizeof(GlyphRun), alignof(GlyphRun));
    const std::size_t glyphs_at = place(glyphs, sizeof(PackedGlyph), alignof(PackedGlyph));
    const std::size_t ys_at = place(glyphs, sizeof(float), alignof(float));
    const std::size_t boxes_at = place(boxes, sizeof(ClusterAdvance), alignof(ClusterAdvance));
    const std::size_t text_at = place(text_bytes, 1, 1);
    static_assert(alignof(Chunk) >= alignof(LayoutData) && alignof(Chunk) >= alignof(Line) &&
                  alignof(Chunk) >= alignof(GlyphRun));
    storage = std::make_shared_for_overwrite<Chunk[]>((size + sizeof(Chunk) - 1) / sizeof(Chunk));
    std::byte* const base = storage.get()->bytes;
    data = std::construct_at(reinterpret_cast<LayoutData*>(base + data_at));
    line = reinterpret_cast<Line*>(base + lines_at);
    run = reinterpret_cast<GlyphRun*>(base + runs_at);
    glyph = reinterpret_cast<PackedGlyph*>(base + glyphs_at);
    y = reinterpret_cast<float*>(base + ys_at);
    box = reinterpret_cast<ClusterAdvance*>(base + boxes_at);
    text = reinterpret_cast<char*>(base + text_at);
  }

  struct alignas(16) Chunk {
    std::byte bytes[16];
  };
  std::shared_ptr<Chunk[]> storage;
  LayoutData* data;
  Line* line;
  GlyphRun* run;
  PackedGlyph* glyph;
  float* y;  // room for every glyph's; those on the baseline leave theirs unused
  ClusterAdvance* box;
  char* text;
};

std::shared_ptr<const LayoutData> Engine::emit(std::optional<float> alignment_width, Alignment alignment) {
  const float height = measure_lines(alignment);
  const std::span<const PendingLine> pending = scratch_.pending;
  const std::span<const PendingRun> runs = scratch_.runs;

  // A cluster goes out for every one but line separators; the glyphs are at most those shaped.
  OutputBlock block(pending.size(), runs.size(), glyph_count_, clusters_.size(), text_.size());
  LayoutData& out = *block.data;
  out.height = height;
  for (const PendingLine& p : pending) {
    out.width = std::max(out.width, p.line.width);
    out.full_width = std::max(out.full_width, p.line.full_width);
  }
  const float align_width = alignment_width.value_or(out.width);
  std::copy(text_.begin(), text_.end(), block.text);
  out.text = std::string_view(block.text, text_.size());
  out.lines = std::span<const Line>(block.line, pending.size());
  PackedGlyph* glyph = block.glyph;
  float* y = block.y;
  ClusterAdvance* box = block.box;
  GlyphRun* glyph_run = block.run;
  const ShapedGlyph* shaped = glyphs_.data();
  const ShapedCluster* const clusters = clusters_.data();

  for (std::size_t li = 0; li < pending.size(); ++li) {
    const PendingLine& p = pending[li];
    Line& line = *std::construct_at(block.line + li, p.line);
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
    float x = line.offset;
    for (const PendingRun& r : runs.subspan(p.runs_begin, p.runs_end - p.runs_begin)) {
      const ShapedCluster& head = clusters[r.first];
      const Style& style = styles_.styles[head.style];
      const FontCacheImpl::Face* face = items_[head.item].face_data;
      // Lines and runs are filled where they lie: a copy from the stack would read back stores
      // still in flight.
      GlyphRun& run = *std::construct_at(glyph_run++);
      run.font = face != nullptr ? face->ref : FontRef{};
      run.font_size = style.size;
      run.offset = x;
      run.baseline = line.baseline;
      run.text_start = head.start;
      run.text_end = clusters[r.last - 1].end;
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
      // Justification space goes after word separators but those of the trailing white space.
      std::size_t trailing = r.last;
      if (extra > 0) {
        while (trailing > r.first && clusters[trailing - 1].space()) --trailing;
      }
      PackedGlyph* const run_glyphs = glyph;
      const float* const run_ys = y;
      ClusterAdvance* const run_boxes = box;
      float pen = 0;
      const bool rtl = r.level & 1;
      // Adding all ones steps back by one, modulo 2^64.
      const std::size_t step = rtl ? ~std::size_t{0} : 1;
      std::size_t k = rtl ? r.last - 1 : r.first;
      for (std::size_t n = r.last - r.first; n > 0; --n, k += step) {
        const ShapedCluster& c = clusters[k];
        // A glyph at pen position `at`. Its y is stored either way and kept only off the
        // baseline, which takes no branch.
        const auto put = [&](const ShapedGlyph& s, float at) __attribute__((always_inline)) {
          const float glyph_y = -s.y_offset;
          const bool off_baseline = glyph_y != 0;
          std::construct_at(glyph++, PackedGlyph{s.id | (off_baseline ? PackedGlyph::kOffBaseline : 0), at + s.x_offset});
          *y = glyph_y;
          y += off_baseline ? 1 : 0;
        };
        const std::uint32_t glyph_begin = c.glyph_begin, glyph_end = c.glyph_end;
        if (glyph_end == glyph_begin + 1) {
          put(shaped[glyph_begin], pen);  // most clusters: one glyph at the cluster's pen
        } else {
          float glyph_pen = pen;
          for (std::uint32_t g = glyph_begin; g < glyph_end; ++g) {
            put(shaped[g], glyph_pen);
            glyph_pen += shaped[g].advance;
          }
        }
        float advance = c.advance;
        if (extra > 0 && c.word_separator() && k < trailing) advance += extra;
        pen += advance;
        std::construct_at(box++, ClusterAdvance{c.start, advance});
        // The block is fresh memory, seldom cached: its lines are fetched ahead of the stores.
        __builtin_prefetch(reinterpret_cast<const char*>(box) + kWriteAhead, 1);
        __builtin_prefetch(reinterpret_cast<const char*>(glyph) + kWriteAhead, 1);
      }
      run.advance = pen;
      run.glyphs = GlyphList(std::span<const PackedGlyph>(run_glyphs, glyph), run_ys);
      run.clusters = std::span<const ClusterAdvance>(run_boxes, box);
      x += pen;
    }
    line.runs = std::span<const GlyphRun>(line_runs, glyph_run);
    line.clusters = ClusterBoxes(line.runs);
  }
  return std::shared_ptr<const LayoutData>(std::move(block.storage), block.data);
}

}  // namespace platform::textlayout::engine

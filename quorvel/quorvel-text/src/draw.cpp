/*
 * Paints laid-out paragraphs into a vector scene. A TextBlock is first laid out by the typesetter,
 * while the functions that take a finished layout skip that step. The drawing functions all end in
 * draw_runs, which walks lines and runs and asks a callback for the brush: one for the whole
 * layout, or the one stored in the run. Fonts come from a process-wide map behind a mutex, so a
 * font's bytes are copied for the scene once.
 */
#include "quorvel_text/draw.hpp"

#include <map>
#include <mutex>
#include <vector>

#include "platform/diag/fatal.hpp"
#include "platform/fontblob/font_blob.hpp"

namespace quorvel_text {
namespace vec = platform::vector;

namespace {
/// The scene's copy of a layout font, made once per blob for the whole process.
const vec::FontBlob& scene_font(std::uint64_t blob_id) {
  static std::mutex mutex;
  // Nothing is erased from this map, and std::map nodes keep their address when others are added,
  // so the returned reference stays good after the lock is released.
  static auto* fonts = new std::map<std::uint64_t, vec::FontBlob>;
  const std::lock_guard lock(mutex);
  auto it = fonts->find(blob_id);
  if (it == fonts->end()) {
    // Every run of a layout names a blob the layout engine registered.
    const auto blob = platform::fontblob::find(blob_id);
    if (!blob) platform::diag::fatal("text drawing: unknown font blob");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(blob->bytes.data());
    it = fonts->emplace(blob_id, vec::FontBlob::make(std::vector<std::uint8_t>(bytes, bytes + blob->bytes.size()))).first;
  }
  return it->second;
}

// Fills one decoration as a rectangle as wide as the run's advance. The offset counts upwards from
// the baseline while y grows downwards: baseline 20, offset -2 and size 1 give a bar from y 22 to
// 23.
void bar(vec::Scene& scene, const platform::textlayout::GlyphRun& run, const platform::textlayout::DecorationMetrics& m,
         const vec::Brush& brush, const vec::geom::Affine& transform) {
  const double top = static_cast<double>(run.baseline) - m.offset;
  const vec::geom::Rect rect{run.offset, top, static_cast<double>(run.offset) + run.advance, top + m.size};
  scene.fill(vec::Fill::NonZero, transform, brush, std::nullopt, rect);
}

/// Draws every run; `brush_of` picks the brush of a run.
template <class BrushOf>
void draw_runs(vec::Scene& scene, const Layout& layout, const vec::geom::Affine& transform, BrushOf brush_of) {
  std::vector<vec::Glyph> glyphs;
  for (const auto& line : layout.lines()) {
    for (const auto& run : line.runs) {
      const vec::Brush brush = brush_of(run);
      // A run with blob id 0 or without glyphs skips only the glyph drawing; its bars are still
      // drawn.
      if (run.font.blob_id != 0 && !run.glyphs.empty()) {
        glyphs.clear();
        for (const auto& g : run.glyphs) glyphs.push_back({g.id, run.offset + g.x, run.baseline + g.y});
        scene.draw_glyphs(scene_font(run.font.blob_id))
            .font_index(run.font.index)
            .font_size(run.font_size)
            .hint(false)
            .transform(transform)
            .brush(brush)
            .fill(glyphs);
      }
      if (run.underline) bar(scene, run, *run.underline, brush, transform);
      if (run.strikethrough) bar(scene, run, *run.strikethrough, brush, transform);
    }
  }
}
}  // namespace

// Fields the block does not set keep the TextStyle defaults, such as weight 400. The result goes
// through the typesetter's cache, so drawing a block after measuring it reuses the layout while
// its entry is kept.
Layout layout_block(Typesetter& ts, const TextBlock& block) {
  TextStyle style;
  style.family = block.family;
  style.size = block.size;
  style.align = block.align;
  style.line_height = block.line_height;
  style.italic = block.italic;
  return ts.layout_inner(block.text, block.max_width, style);
}

std::pair<float, float> measure(Typesetter& ts, const TextBlock& block) {
  const Layout layout = layout_block(ts, block);
  return {layout.width(), layout.height()};
}

void draw_block(vec::Scene& scene, Typesetter& ts, const TextBlock& block) {
  draw_layout_brush_xf(scene, layout_block(ts, block), block.color, vec::geom::Affine::translate({block.x, block.y}));
}

void draw_layout(vec::Scene& scene, const Layout& layout, const vec::Color& color, double x, double y) {
  draw_layout_brush_xf(scene, layout, color, vec::geom::Affine::translate({x, y}));
}

void draw_layout_xf(vec::Scene& scene, const Layout& layout, const vec::Color& color,
                    const vec::geom::Affine& transform) {
  draw_layout_brush_xf(scene, layout, color, transform);
}

void draw_layout_brush_xf(vec::Scene& scene, const Layout& layout, const vec::Brush& brush,
                          const vec::geom::Affine& transform) {
  draw_runs(scene, layout, transform, [&](const auto&) { return brush; });
}

void draw_layout_runs(vec::Scene& scene, const Layout& layout, double x, double y) {
  draw_layout_runs_xf(scene, layout, vec::geom::Affine::translate({x, y}));
}

void draw_layout_runs_xf(vec::Scene& scene, const Layout& layout, const vec::geom::Affine& transform) {
  draw_runs(scene, layout, transform, [](const platform::textlayout::GlyphRun& run) -> vec::Brush {
    // A run that carries no brush gets a default-constructed one.
    const auto b = run.brush.value_or(platform::textlayout::Brush{});
    return vec::Color{b.r, b.g, b.b, b.a};
  });
}
}  // namespace quorvel_text

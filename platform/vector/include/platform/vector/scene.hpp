#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "platform/vector/blend.hpp"
#include "platform/vector/brush.hpp"
#include "platform/vector/encoding.hpp"
#include "platform/vector/geom/affine.hpp"
#include "platform/vector/geom/bez_path.hpp"
#include "platform/vector/geom/rect.hpp"
#include "platform/vector/geom/shapes.hpp"
#include "platform/vector/geom/stroke.hpp"
#include "platform/vector/image.hpp"

namespace platform::vector {
enum class Fill : std::uint8_t { NonZero, EvenOdd };

/// Anything a scene fills, strokes or clips to.
using Shape = std::variant<geom::Rect, geom::RoundedRect, geom::Circle, geom::Ellipse, geom::BezPath>;

/// The shape's outline as a path in its own coordinates.
geom::BezPath shape_to_path(const Shape& shape);

class Scene;

/// Collects one glyph run's parameters; `draw` records it. Glyph positions are in the run's space
/// (y down, baseline at y = 0 for a glyph at y = 0), scaled by nothing: one unit is one pixel at scale 1.
class GlyphRunBuilder {
 public:
  GlyphRunBuilder& font_index(std::uint32_t index) { run_.font_index = index; return *this; }
  GlyphRunBuilder& font_size(float size) { run_.font_size = size; return *this; }
  GlyphRunBuilder& hint(bool on) { run_.hint = on; return *this; }
  /// Variation coordinates in F2Dot14, in the font's axis order.
  GlyphRunBuilder& normalized_coords(std::span<const std::int16_t> coords) {
    coords_.assign(coords.begin(), coords.end());
    return *this;
  }
  /// Applied to each glyph's outline before it is placed (a skew for synthetic italics).
  GlyphRunBuilder& glyph_transform(std::optional<geom::Affine> m) { glyph_transform_ = m; return *this; }
  GlyphRunBuilder& transform(const geom::Affine& m) { transform_ = m; return *this; }
  /// Solid colour or gradient; colour glyphs use it for their foreground layers.
  GlyphRunBuilder& brush(const Brush& b) { brush_ = b; return *this; }
  /// Records the run, filled.
  void fill(std::span<const Glyph> glyphs);
  /// Records the run, stroked with `style` (its dash is ignored).
  void stroke(const geom::StrokeStyle& style, std::span<const Glyph> glyphs);

 private:
  friend class Scene;
  GlyphRunBuilder(Scene& scene, const FontBlob& font) : scene_(scene), font_(font) { run_.font_id = font.id; }
  void draw(std::span<const Glyph> glyphs);

  Scene& scene_;
  FontBlob font_;
  GlyphRun run_;
  std::vector<std::int16_t> coords_;
  std::optional<geom::Affine> glyph_transform_;
  geom::Affine transform_;
  Brush brush_ = Color{};
};

/// A recorded, appendable list of drawing commands; a value type.
///
/// Draws with a non-finite or singular transform, non-finite geometry or an unusable brush are dropped
/// when recorded; a layer push with an unusable clip still records its layer, clipped to nothing, so
/// pushes and pops stay paired.
class Scene {
 public:
  /// Back to the empty scene.
  void reset();

  /// Starts a layer clipped to `clip` (under `transform`) that is composited with `blend` and `alpha`
  /// when popped.
  void push_layer(BlendMode blend, float alpha, const geom::Affine& transform, const Shape& clip,
                  Fill clip_rule = Fill::NonZero);
  /// Starts a layer whose luminance (times `alpha`) masks what was drawn before it inside the enclosing
  /// layer, within `clip`: white keeps, black clears.
  void push_luminance_mask_layer(float alpha, const geom::Affine& transform, const Shape& clip);
  void pop_layer();

  void fill(Fill rule, const geom::Affine& transform, const Brush& brush,
            const std::optional<geom::Affine>& brush_transform, const Shape& shape);
  /// Dashes are cut here, so the encoding only ever holds undashed strokes.
  void stroke(const geom::StrokeStyle& style, const geom::Affine& transform, const Brush& brush,
              const std::optional<geom::Affine>& brush_transform, const Shape& shape);
  /// The image over (0, 0)–(width, height) in the transform's space.
  void draw_image(const ImageBrush& image, const geom::Affine& transform);
  /// A rounded rectangle blurred with a Gaussian of standard deviation `std_dev`.
  void draw_blurred_rounded_rect(const geom::Affine& transform, const geom::Rect& rect, const Color& color,
                                 double radius, double std_dev);
  /// `content` (in its own coordinates, placed by `content_transform`) in a layer clipped to `clip`
  /// (under `transform`), drawn as push_layer, append and pop_layer would draw it. A rasteriser may
  /// keep the layer's pixels between frames: `key` names what the content draws in its own
  /// coordinates, so a frame with the same key shows the same drawing, and content may leave out
  /// draws that cannot show. Nothing is recorded without content or with a singular placement.
  void draw_retained(std::uint64_t key, std::shared_ptr<const Scene> content, const geom::Affine& content_transform,
                     const geom::Affine& transform, const Shape& clip);
  /// A glyph run in `font`.
  GlyphRunBuilder draw_glyphs(const FontBlob& font) { return GlyphRunBuilder(*this, font); }

  /// Appends `other`, placed under `transform` when given.
  void append(const Scene& other, const std::optional<geom::Affine>& transform = std::nullopt);

  const Encoding& encoding() const { return enc_; }
  /// Pixels of the images the encoding refers to, by id.
  const std::map<std::uint64_t, ImageData>& images() const { return images_; }
  /// Font files of the glyph runs, by id.
  const std::map<std::uint64_t, FontBlob>& fonts() const { return fonts_; }
  /// Content of the retained layers, by the index their draws carry.
  const std::vector<std::shared_ptr<const Scene>>& retained() const { return retained_; }

  /// Same recorded content (encoding and side tables, retained content by value); the encoder's
  /// running state does not count.
  friend bool operator==(const Scene& a, const Scene& b);

 private:
  friend class GlyphRunBuilder;
  bool encode_path(const geom::BezPath& path);
  void encode_transform(const geom::Affine& m);
  void encode_style(const Style& style);
  bool encode_brush(const Brush& brush, const std::optional<geom::Affine>& brush_transform);
  void encode_brush_transform(const std::optional<geom::Affine>& brush_transform);
  void draw_path(const Style& style, const geom::Affine& transform, const Brush& brush,
                 const std::optional<geom::Affine>& brush_transform, const geom::BezPath& path);
  void push_clip(DrawTag tag, const geom::Affine& transform, const geom::BezPath& clip, Fill rule);

  Encoding enc_;
  std::map<std::uint64_t, ImageData> images_;
  std::map<std::uint64_t, FontBlob> fonts_;
  std::vector<std::shared_ptr<const Scene>> retained_;
  /// The transform and style of the last emitted TRANSFORM/STYLE tag; none before the first draw
  /// and after an append.
  std::optional<Transform> last_transform_;
  std::optional<Style> last_style_;
};
}  // namespace platform::vector

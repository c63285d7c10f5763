#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "cairo_util.hpp"
#include "platform/vector/color.hpp"
#include "platform/vector/geom/bez_path.hpp"
#include "platform/vector/image.hpp"

namespace platform::vector::raster {
/// One layer of a colour glyph: an outline glyph and its colour, none meaning the run's brush.
struct ColorLayer {
  std::uint32_t glyph = 0;
  std::optional<Color> color;
};

/// A colour bitmap glyph: premultiplied ARGB32 at the strike's size; `left`/`top` place its top-left
/// corner relative to the glyph origin, in strike pixels (y up for `top`).
struct ColorBitmap {
  Surface surface;
  int left = 0;
  int top = 0;
  double ppem = 1.0;
};

/// FreeType faces and glyph data per (font id, face index, variation coordinates), owned by one thread.
class GlyphCache {
 public:
  GlyphCache();
  ~GlyphCache();
  GlyphCache(const GlyphCache&) = delete;
  GlyphCache& operator=(const GlyphCache&) = delete;

  /// Units per em of the face, none when the font cannot be opened.
  std::optional<double> units_per_em(const FontBlob& font, std::uint32_t index, std::span<const std::int16_t> coords);
  /// The outline in font units, y up; empty when the glyph has none.
  const geom::BezPath& outline(const FontBlob& font, std::uint32_t index, std::span<const std::int16_t> coords,
                               std::uint32_t glyph);
  /// The colour layers of the glyph from the first palette; empty for a glyph without layers.
  const std::vector<ColorLayer>& color_layers(const FontBlob& font, std::uint32_t index,
                                              std::span<const std::int16_t> coords, std::uint32_t glyph);
  /// The colour bitmap of the glyph, none when the face has no colour strikes or no bitmap for it.
  const ColorBitmap* color_bitmap(const FontBlob& font, std::uint32_t index, std::uint32_t glyph);

 private:
  struct Face;
  struct Impl;
  Face* face(const FontBlob& font, std::uint32_t index, std::span<const std::int16_t> coords);
  std::unique_ptr<Impl> impl_;
};
}  // namespace platform::vector::raster

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "paint.hpp"
#include "platform/vector/color.hpp"
#include "platform/vector/geom/bez_path.hpp"
#include "platform/vector/image.hpp"

namespace platform::vector::raster {
/// One layer of a colour glyph: an outline glyph and its colour, none meaning the run's brush.
struct ColorLayer {
  std::uint32_t glyph = 0;
  std::optional<Color> color;
};

/// A colour bitmap glyph at the strike's size; `left`/`top` place its top-left corner relative to
/// the glyph origin, in strike pixels (y up for `top`).
struct ColorBitmap {
  PixelBlock pixels;
  int left = 0;
  int top = 0;
  double ppem = 1.0;
};

/// FreeType faces and glyph data per (font id, face index, variation coordinates), owned by one
/// thread. Returned references stay valid as long as the cache. The `cached_` lookups only read:
/// several threads may make them at once while no other call runs, or while one thread calls `face`.
class GlyphCache {
 public:
  struct Face;

  GlyphCache();
  ~GlyphCache();
  GlyphCache(const GlyphCache&) = delete;
  GlyphCache& operator=(const GlyphCache&) = delete;

  /// The face, none when the font cannot be opened.
  Face* face(const FontBlob& font, std::uint32_t index, std::span<const std::int16_t> coords);
  static double units_per_em(const Face& face);
  /// The outline in font units, y up; empty when the glyph has none.
  const geom::BezPath& outline(Face& face, std::uint32_t glyph);
  /// The colour layers of the glyph from the first palette; empty for a glyph without layers.
  const std::vector<ColorLayer>& color_layers(Face& face, std::uint32_t glyph);
  /// The colour bitmap of the glyph, none when the face has no colour strikes or no bitmap for it.
  const ColorBitmap* color_bitmap(const FontBlob& font, std::uint32_t index, std::uint32_t glyph);

  /// What `outline`, `color_layers` and `color_bitmap` would return, when they have read it already;
  /// none when they have not.
  const geom::BezPath* cached_outline(const Face& face, std::uint32_t glyph) const;
  const std::vector<ColorLayer>* cached_color_layers(const Face& face, std::uint32_t glyph) const;
  std::optional<const ColorBitmap*> cached_color_bitmap(const FontBlob& font, std::uint32_t index,
                                                        std::uint32_t glyph) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
}  // namespace platform::vector::raster

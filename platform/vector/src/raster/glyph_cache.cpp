#include "glyph_cache.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_COLOR_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H

#include <cstring>

namespace platform::vector::raster {
using FaceKey = std::tuple<std::uint64_t, std::uint32_t, std::vector<std::int16_t>>;

struct GlyphCache::Face {
  FontBlob font;  // keeps the bytes FreeType reads alive
  FT_Face face = nullptr;
  std::map<std::uint32_t, geom::BezPath> outlines;
  std::map<std::uint32_t, std::vector<ColorLayer>> layers;
  std::map<std::uint32_t, std::optional<ColorBitmap>> bitmaps;
  std::vector<Color> palette;
  ~Face() {
    if (face) FT_Done_Face(face);
  }
};

struct GlyphCache::Impl {
  FT_Library library = nullptr;
  // Faces that failed to open are kept as null so they are not retried every frame.
  std::map<FaceKey, std::unique_ptr<Face>> faces;
  geom::BezPath empty_outline;
  std::vector<ColorLayer> no_layers;
  ~Impl() {
    faces.clear();
    if (library) FT_Done_FreeType(library);
  }
};

namespace {
struct Decompose {
  geom::BezPath* path;
  bool open = false;
};

geom::Point pt(const FT_Vector* v) { return {static_cast<double>(v->x), static_cast<double>(v->y)}; }

int move_to(const FT_Vector* to, void* user) {
  auto* d = static_cast<Decompose*>(user);
  if (d->open) d->path->close_path();
  d->path->move_to(pt(to));
  d->open = true;
  return 0;
}
int line_to(const FT_Vector* to, void* user) {
  static_cast<Decompose*>(user)->path->line_to(pt(to));
  return 0;
}
int conic_to(const FT_Vector* c, const FT_Vector* to, void* user) {
  static_cast<Decompose*>(user)->path->quad_to(pt(c), pt(to));
  return 0;
}
int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  static_cast<Decompose*>(user)->path->curve_to(pt(c1), pt(c2), pt(to));
  return 0;
}
}  // namespace

GlyphCache::GlyphCache() : impl_(std::make_unique<Impl>()) {
  if (FT_Init_FreeType(&impl_->library) != 0) impl_->library = nullptr;
}
GlyphCache::~GlyphCache() = default;

GlyphCache::Face* GlyphCache::face(const FontBlob& font, std::uint32_t index, std::span<const std::int16_t> coords) {
  if (!impl_->library || !font.bytes) return nullptr;
  FaceKey key{font.id, index, std::vector<std::int16_t>(coords.begin(), coords.end())};
  auto it = impl_->faces.find(key);
  if (it != impl_->faces.end()) return it->second.get();
  auto f = std::make_unique<Face>();
  f->font = font;
  if (FT_New_Memory_Face(impl_->library, font.bytes->data(), static_cast<FT_Long>(font.bytes->size()),
                         static_cast<FT_Long>(index), &f->face) != 0) {
    f->face = nullptr;
    impl_->faces.emplace(std::move(key), nullptr);
    return nullptr;
  }
  if (!coords.empty() && FT_HAS_MULTIPLE_MASTERS(f->face)) {
    std::vector<FT_Fixed> fixed;
    for (const std::int16_t c : coords) fixed.push_back(static_cast<FT_Fixed>(c) * 4);  // F2Dot14 to 16.16
    FT_Set_Var_Blend_Coordinates(f->face, static_cast<FT_UInt>(fixed.size()), fixed.data());
  }
  FT_Palette_Data pd;
  FT_Color* colors = nullptr;
  if (FT_Palette_Data_Get(f->face, &pd) == 0 && pd.num_palettes > 0 && FT_Palette_Select(f->face, 0, &colors) == 0 &&
      colors) {
    for (FT_UShort i = 0; i < pd.num_palette_entries; ++i) {
      f->palette.push_back(Color::rgba8(colors[i].red, colors[i].green, colors[i].blue, colors[i].alpha));
    }
  }
  Face* raw = f.get();
  impl_->faces.emplace(std::move(key), std::move(f));
  return raw;
}

std::optional<double> GlyphCache::units_per_em(const FontBlob& font, std::uint32_t index,
                                               std::span<const std::int16_t> coords) {
  Face* f = face(font, index, coords);
  if (!f) return std::nullopt;
  return f->face->units_per_EM > 0 ? f->face->units_per_EM : 1000.0;
}

const geom::BezPath& GlyphCache::outline(const FontBlob& font, std::uint32_t index,
                                         std::span<const std::int16_t> coords, std::uint32_t glyph) {
  Face* f = face(font, index, coords);
  if (!f) return impl_->empty_outline;
  auto it = f->outlines.find(glyph);
  if (it != f->outlines.end()) return it->second;
  geom::BezPath path;
  if (FT_Load_Glyph(f->face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
      f->face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Outline_Funcs funcs{};
    funcs.move_to = move_to;
    funcs.line_to = line_to;
    funcs.conic_to = conic_to;
    funcs.cubic_to = cubic_to;
    Decompose d{&path};
    if (FT_Outline_Decompose(&f->face->glyph->outline, &funcs, &d) == 0) {
      if (d.open) path.close_path();
    } else {
      path.clear();
    }
  }
  return f->outlines.emplace(glyph, std::move(path)).first->second;
}

const std::vector<ColorLayer>& GlyphCache::color_layers(const FontBlob& font, std::uint32_t index,
                                                        std::span<const std::int16_t> coords, std::uint32_t glyph) {
  Face* f = face(font, index, coords);
  if (!f) return impl_->no_layers;
  auto it = f->layers.find(glyph);
  if (it != f->layers.end()) return it->second;
  std::vector<ColorLayer> layers;
  FT_LayerIterator iter{};
  FT_UInt layer_glyph = 0;
  FT_UInt color_index = 0;
  while (FT_Get_Color_Glyph_Layer(f->face, glyph, &layer_glyph, &color_index, &iter)) {
    ColorLayer layer{layer_glyph, std::nullopt};
    if (color_index != 0xFFFF && color_index < f->palette.size()) layer.color = f->palette[color_index];
    layers.push_back(layer);
  }
  return f->layers.emplace(glyph, std::move(layers)).first->second;
}

const ColorBitmap* GlyphCache::color_bitmap(const FontBlob& font, std::uint32_t index, std::uint32_t glyph) {
  Face* f = face(font, index, {});
  if (!f || !FT_HAS_COLOR(f->face) || f->face->num_fixed_sizes == 0) return nullptr;
  auto it = f->bitmaps.find(glyph);
  if (it != f->bitmaps.end()) return it->second ? &*it->second : nullptr;
  std::optional<ColorBitmap> out;
  if (FT_Select_Size(f->face, 0) == 0 && FT_Load_Glyph(f->face, glyph, FT_LOAD_COLOR) == 0) {
    const FT_GlyphSlot slot = f->face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.pixel_mode == FT_PIXEL_MODE_BGRA && bm.width > 0 && bm.rows > 0) {
      Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(bm.width), static_cast<int>(bm.rows)));
      if (cairo_surface_status(s.get()) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(s.get());
        unsigned char* dst = cairo_image_surface_get_data(s.get());
        const int stride = cairo_image_surface_get_stride(s.get());
        // FreeType's premultiplied BGRA is ARGB32's byte order on little-endian machines.
        for (unsigned y = 0; y < bm.rows; ++y) {
          std::memcpy(dst + static_cast<std::ptrdiff_t>(y) * stride, bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch,
                      static_cast<std::size_t>(bm.width) * 4);
        }
        cairo_surface_mark_dirty(s.get());
        const double ppem = f->face->size->metrics.y_ppem > 0 ? f->face->size->metrics.y_ppem : 1.0;
        out = ColorBitmap{std::move(s), slot->bitmap_left, slot->bitmap_top, ppem};
      }
    }
  }
  auto& slot = f->bitmaps.emplace(glyph, std::move(out)).first->second;
  return slot ? &*slot : nullptr;
}
}  // namespace platform::vector::raster

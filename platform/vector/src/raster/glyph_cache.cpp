/*
 * Reads outlines, colour layers and colour bitmaps from fonts through FreeType and keeps each
 * result, including the finding that there is none. A face is looked up or opened first, and its
 * outlines and layers are then stored inside it, while bitmaps live in a map of their own. Entries
 * are never dropped while the cache lives, and their containers do not move them, so references
 * handed out hold. The `cached_` lookups read the same stores without filling them.
 */
#include "glyph_cache.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_COLOR_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H

#include <algorithm>
#include <deque>
#include <map>
#include <tuple>

#include "span_ops.hpp"

namespace platform::vector::raster {
namespace {
// A key that borrows its coordinates, so a lookup allocates nothing; the span must outlive the
// lookup.
struct FaceKey {
  std::uint64_t id;
  std::uint32_t index;
  std::span<const std::int16_t> coords;
};

// Orders faces by font, index and coordinates; looks them up without copying the coordinates.
struct FaceOrder {
  using is_transparent = void;
  static auto tie(const FaceKey& k) { return std::tie(k.id, k.index); }
  static bool less(const FaceKey& a, const FaceKey& b) {
    if (tie(a) != tie(b)) return tie(a) < tie(b);
    // Coordinates count only between equal fonts and indices. A shorter list that is a prefix of
    // another sorts first, so no coordinates come before any.
    return std::lexicographical_compare(a.coords.begin(), a.coords.end(), b.coords.begin(), b.coords.end());
  }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return less(key(a), key(b));
  }
  static FaceKey key(const FaceKey& k) { return k; }
  // The view points into the stored tuple's vector.
  static FaceKey key(const std::tuple<std::uint64_t, std::uint32_t, std::vector<std::int16_t>>& k) {
    return {std::get<0>(k), std::get<1>(k), std::get<2>(k)};
  }
};
}  // namespace

// An open FreeType face together with what has been read from it. Its destructor closes the face
// before `font` is destroyed, so the bytes are still there for FreeType.
struct GlyphCache::Face {
  // What has been read of one glyph.
  struct Glyph {
    // An unset optional means not read yet; a set but empty value means the glyph was read and has
    // none.
    std::optional<geom::BezPath> outline;
    std::optional<std::vector<ColorLayer>> layers;
  };
  FontBlob font;  // keeps the bytes FreeType reads alive
  FT_Face face = nullptr;
  // Indexed by glyph id, one past the glyph's place in `glyphs`, zero for a glyph not read yet: text
  // looks up every glyph of every run each frame.
  std::vector<std::uint32_t> index;
  // A deque, because appending must not move entries whose outlines and layers callers hold by
  // reference.
  std::deque<Glyph> glyphs;
  std::vector<Color> palette;
  // The glyph's entry; none for an id the face does not have (it has no outline and no layers).
  Glyph* glyph(std::uint32_t id) {
    if (id >= index.size()) return nullptr;
    if (index[id] == 0) {
      glyphs.emplace_back();
      // The size after appending is the place plus one: the first glyph read is stored at 0 and
      // indexed as 1.
      index[id] = static_cast<std::uint32_t>(glyphs.size());
    }
    return &glyphs[index[id] - 1];
  }
  // The entry of a glyph read before; none for one not read yet or an id the face does not have.
  const Glyph* read(std::uint32_t id) const { return id < index.size() && index[id] != 0 ? &glyphs[index[id] - 1] : nullptr; }
  ~Face() {
    if (face) FT_Done_Face(face);
  }
};

struct GlyphCache::Impl {
  FT_Library library = nullptr;
  // Faces that failed to open are kept as null so they are not retried every frame.
  std::map<std::tuple<std::uint64_t, std::uint32_t, std::vector<std::int16_t>>, std::unique_ptr<Face>, FaceOrder> faces;
  // An entry without a value records that the glyph has no usable bitmap, so it is not loaded
  // again. Variation coordinates are not part of the key.
  std::map<std::tuple<std::uint64_t, std::uint32_t, std::uint32_t>, std::optional<ColorBitmap>> bitmaps;
  geom::BezPath empty_outline;
  std::vector<ColorLayer> no_layers;
  // Faces go first: FT_Done_FreeType frees the library's remaining faces itself, and closing them
  // afterwards would touch freed memory.
  ~Impl() {
    faces.clear();
    if (library) FT_Done_FreeType(library);
  }
};

namespace {
// State passed through FreeType's outline callbacks; `open` says a contour has been started and
// still needs closing.
struct Decompose {
  geom::BezPath* path;
  bool open = false;
};

geom::Point pt(const FT_Vector* v) { return {static_cast<double>(v->x), static_cast<double>(v->y)}; }

// FreeType gives no signal at the end of a contour, so the next one's start closes the last. A
// return of 0 lets the walk go on.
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
  // With a null library, face() returns null for every font.
  if (FT_Init_FreeType(&impl_->library) != 0) impl_->library = nullptr;
}
GlyphCache::~GlyphCache() = default;

// Looks up with the borrowed key and copies the coordinates only on a miss. The font is stored in
// the new face before opening, since FreeType reads from the bytes for as long as the face is
// open.
GlyphCache::Face* GlyphCache::face(const FontBlob& font, std::uint32_t index, std::span<const std::int16_t> coords) {
  if (!impl_->library || !font.bytes) return nullptr;
  auto it = impl_->faces.find(FaceKey{font.id, index, coords});
  if (it != impl_->faces.end()) return it->second.get();
  std::tuple<std::uint64_t, std::uint32_t, std::vector<std::int16_t>> key{
      font.id, index, std::vector<std::int16_t>(coords.begin(), coords.end())};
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
    // For example 1.0 is 16384 in the first format and 65536 in the second.
    for (const std::int16_t c : coords) fixed.push_back(static_cast<FT_Fixed>(c) * 4);  // F2Dot14 to 16.16
    FT_Set_Var_Blend_Coordinates(f->face, static_cast<FT_UInt>(fixed.size()), fixed.data());
  }
  FT_Palette_Data pd;
  FT_Color* colors = nullptr;
  // Takes palette 0 and copies its colours, so layers do not depend on FreeType's own array. Fonts
  // without palettes leave `palette` empty.
  if (FT_Palette_Data_Get(f->face, &pd) == 0 && pd.num_palettes > 0 && FT_Palette_Select(f->face, 0, &colors) == 0 &&
      colors) {
    for (FT_UShort i = 0; i < pd.num_palette_entries; ++i) {
      f->palette.push_back(Color::rgba8(colors[i].red, colors[i].green, colors[i].blue, colors[i].alpha));
    }
  }
  // The table's size also defines which glyph ids exist, both for reading and for the cached
  // lookups.
  f->index.assign(static_cast<std::size_t>(std::max<FT_Long>(f->face->num_glyphs, 0)), 0);
  Face* raw = f.get();
  impl_->faces.emplace(std::move(key), std::move(f));
  return raw;
}

double GlyphCache::units_per_em(const Face& face) {
  // Falls back to 1000 so callers can divide by the result.
  return face.face->units_per_EM > 0 ? face.face->units_per_EM : 1000.0;
}

const geom::BezPath& GlyphCache::outline(Face& face, std::uint32_t glyph) {
  Face* f = &face;
  Face::Glyph* entry = f->glyph(glyph);
  if (!entry) return impl_->empty_outline;
  if (entry->outline) return *entry->outline;
  // The empty path is stored before loading, so a glyph that fails to load is remembered as having
  // no outline.
  geom::BezPath& path = entry->outline.emplace();
  // FT_LOAD_NO_SCALE keeps the points in font units, so one outline serves every size.
  if (FT_Load_Glyph(f->face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
      f->face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    // Zeroing also clears the shift and delta, which would otherwise alter the points.
    FT_Outline_Funcs funcs{};
    funcs.move_to = move_to;
    funcs.line_to = line_to;
    funcs.conic_to = conic_to;
    funcs.cubic_to = cubic_to;
    Decompose d{&path};
    if (FT_Outline_Decompose(&f->face->glyph->outline, &funcs, &d) == 0) {
      // The last contour has no following move to close it. If the walk fails, the partial path is
      // cleared rather than kept.
      if (d.open) path.close_path();
    } else {
      path.clear();
    }
  }
  return path;
}

const std::vector<ColorLayer>& GlyphCache::color_layers(Face& face, std::uint32_t glyph) {
  Face* f = &face;
  Face::Glyph* entry = f->glyph(glyph);
  if (!entry) return impl_->no_layers;
  if (entry->layers) return *entry->layers;
  std::vector<ColorLayer>& layers = entry->layers.emplace();
  FT_LayerIterator iter{};
  FT_UInt layer_glyph = 0;
  FT_UInt color_index = 0;
  while (FT_Get_Color_Glyph_Layer(f->face, glyph, &layer_glyph, &color_index, &iter)) {
    ColorLayer layer{layer_glyph, std::nullopt};
    // Index 0xFFFF stands for the text's foreground colour. An index beyond the palette is treated
    // the same way, and both leave the colour unset for the run's brush.
    if (color_index != 0xFFFF && color_index < f->palette.size()) layer.color = f->palette[color_index];
    layers.push_back(layer);
  }
  return layers;
}

const geom::BezPath* GlyphCache::cached_outline(const Face& face, std::uint32_t glyph) const {
  // An id outside the face has a known answer, the shared empty outline, so null is left to mean
  // not read yet.
  if (glyph >= face.index.size()) return &impl_->empty_outline;
  const Face::Glyph* entry = face.read(glyph);
  return entry && entry->outline ? &*entry->outline : nullptr;
}

const std::vector<ColorLayer>* GlyphCache::cached_color_layers(const Face& face, std::uint32_t glyph) const {
  if (glyph >= face.index.size()) return &impl_->no_layers;
  const Face::Glyph* entry = face.read(glyph);
  return entry && entry->layers ? &*entry->layers : nullptr;
}

// Two levels of none: no value when the glyph has not been looked up, a null pointer when it was
// and has no bitmap.
std::optional<const ColorBitmap*> GlyphCache::cached_color_bitmap(const FontBlob& font, std::uint32_t index,
                                                                  std::uint32_t glyph) const {
  const auto it = impl_->bitmaps.find(std::make_tuple(font.id, index, glyph));
  if (it == impl_->bitmaps.end()) return std::nullopt;
  return it->second ? &*it->second : nullptr;
}

const ColorBitmap* GlyphCache::color_bitmap(const FontBlob& font, std::uint32_t index, std::uint32_t glyph) {
  const auto key = std::make_tuple(font.id, index, glyph);
  auto it = impl_->bitmaps.find(key);
  if (it != impl_->bitmaps.end()) return it->second ? &*it->second : nullptr;
  // Opens the face without coordinates, which is a separate entry from any variation of the same
  // font.
  Face* f = face(font, index, {});
  std::optional<ColorBitmap> out;
  // Uses the first strike whatever size is wanted, leaving scaling to the caller. The size has to
  // be selected before the glyph is loaded.
  if (f && FT_HAS_COLOR(f->face) && f->face->num_fixed_sizes > 0 && FT_Select_Size(f->face, 0) == 0 &&
      FT_Load_Glyph(f->face, glyph, FT_LOAD_COLOR) == 0) {
    const FT_GlyphSlot slot = f->face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.pixel_mode == FT_PIXEL_MODE_BGRA && bm.width > 0 && bm.rows > 0) {
      ColorBitmap c;
      c.pixels.width = static_cast<int>(bm.width);
      c.pixels.height = static_cast<int>(bm.rows);
      c.pixels.px.resize(static_cast<std::size_t>(bm.width) * bm.rows);
      // FreeType's bitmaps are premultiplied BGRA.
      for (unsigned y = 0; y < bm.rows; ++y) {
        // Rows are stepped by the pitch, which can be larger than four bytes per pixel times the
        // width.
        const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
        for (unsigned x = 0; x < bm.width; ++x) {
          const unsigned char* p = row + x * 4;
          c.pixels.px[static_cast<std::size_t>(y) * bm.width + x] = span::pack(p[2], p[1], p[0], p[3]);
        }
      }
      c.left = slot->bitmap_left;
      c.top = slot->bitmap_top;
      // Never zero, so a font size can be divided by it.
      c.ppem = f->face->size->metrics.y_ppem > 0 ? f->face->size->metrics.y_ppem : 1.0;
      out = std::move(c);
    }
  }
  auto& slot = impl_->bitmaps.emplace(key, std::move(out)).first->second;
  return slot ? &*slot : nullptr;
}
}  // namespace platform::vector::raster

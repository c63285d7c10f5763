/*
 * Draws a benchmark workload with cairo, for comparison with another renderer. The constructor
 * sets up an image surface, a context and, when the workload brings a usable font, a FreeType face
 * wrapped for cairo. Each draw() paints the surface white and goes through the items in order, so
 * later ones cover earlier ones. Shadows are built in a mask of their own, blurred directly in its
 * pixels and then painted through in the item's colour. The glyph and blur buffers are kept
 * between calls to save allocations.
 */
#include "cairo_canvas.hpp"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/vector/geom/shapes.hpp"

namespace platform::vector::bench {
namespace {
void path(cairo_t* cr, const geom::BezPath& p) {
  // Drops the context's current path, so that nothing left from an earlier item is drawn again.
  cairo_new_path(cr);
  for (const geom::PathEl& el : p.elements()) {
    switch (el.verb) {
      case geom::Verb::Move: cairo_move_to(cr, el.p[0].x, el.p[0].y); break;
      case geom::Verb::Line: cairo_line_to(cr, el.p[0].x, el.p[0].y); break;
      case geom::Verb::Cubic: cairo_curve_to(cr, el.p[0].x, el.p[0].y, el.p[1].x, el.p[1].y, el.p[2].x, el.p[2].y); break;
      case geom::Verb::Close: cairo_close_path(cr); break;
      case geom::Verb::Quad: break;
    }
  }
}

// One box blur of radius r along rows (step 1) or columns (step = stride) of an A8 image.
void box_blur(unsigned char* px, int n, int lines, int step, int line_step, int r, std::vector<int>& tmp) {
  tmp.resize(static_cast<std::size_t>(n));
  // Keeps a running sum over a window of 2r + 1 pixels, so the cost per pixel does not grow with
  // r. With r = 1 the row 0 0 9 0 0 becomes 0 3 3 3 0.
  const int d = 2 * r + 1;
  for (int l = 0; l < lines; ++l) {
    unsigned char* p = px + static_cast<std::ptrdiff_t>(l) * line_step;
    int sum = 0;
    // Pixels outside the line count as 0, which lets the shape fade out at the edges of the mask.
    for (int i = -r; i <= r; ++i) sum += (i >= 0 && i < n) ? p[i * step] : 0;
    for (int i = 0; i < n; ++i) {
      tmp[static_cast<std::size_t>(i)] = sum / d;
      const int out = i - r;
      // The sum moves on one pixel: the leftmost leaves and the next on the right enters, each
      // only if it lies in the line.
      const int in = i + r + 1;
      if (out >= 0) sum -= p[out * step];
      if (in < n) sum += p[in * step];
    }
    // Results are written back only after the whole line is done, because the moving sum still
    // reads the original values behind it.
    for (int i = 0; i < n; ++i) p[i * step] = static_cast<unsigned char>(tmp[static_cast<std::size_t>(i)]);
  }
}
}  // namespace

// Holds the cairo and FreeType handles, which are plain C pointers that the destructor must
// release. library, face and font stay null when there is no usable font.
struct CairoCanvas::Impl {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  cairo_font_face_t* font = nullptr;
  std::vector<cairo_glyph_t> glyphs;
  std::vector<int> tmp;
};

CairoCanvas::CairoCanvas(int width, int height, const Workload& workload) : impl_(std::make_unique<Impl>()) {
  impl_->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  impl_->cr = cairo_create(impl_->surface);
  // FreeType reads the font from these bytes in place, so they must stay alive as long as the
  // face. If a step fails, font stays null and draw() skips the text items.
  if (workload.font.bytes && FT_Init_FreeType(&impl_->library) == 0 &&
      FT_New_Memory_Face(impl_->library, workload.font.bytes->data(), static_cast<FT_Long>(workload.font.bytes->size()),
                         0, &impl_->face) == 0) {
    impl_->font = cairo_ft_font_face_create_for_ft_face(impl_->face, 0);
  }
}

CairoCanvas::~CairoCanvas() {
  // The cairo objects are released before the face they draw with, and the face before the library
  // it belongs to.
  if (impl_->font) cairo_font_face_destroy(impl_->font);
  cairo_destroy(impl_->cr);
  cairo_surface_destroy(impl_->surface);
  if (impl_->face) FT_Done_Face(impl_->face);
  if (impl_->library) FT_Done_FreeType(impl_->library);
}

void CairoCanvas::draw(const Workload& workload) {
  cairo_t* cr = impl_->cr;
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (const Item& it : workload.items) {
    cairo_set_source_rgba(cr, it.color.r, it.color.g, it.color.b, it.color.a);
    switch (it.kind) {
      case Item::Kind::Fill:
        path(cr, it.path);
        cairo_fill(cr);
        break;
      case Item::Kind::Stroke:
        path(cr, it.path);
        cairo_set_line_width(cr, it.width);
        cairo_stroke(cr);
        break;
      case Item::Kind::Text: {
        if (!impl_->font) break;
        cairo_set_font_face(cr, impl_->font);
        cairo_set_font_size(cr, it.size);
        // Clearing keeps the capacity, so later text items reuse the same storage.
        impl_->glyphs.clear();
        for (const Glyph& g : it.glyphs) impl_->glyphs.push_back({g.id, g.x, g.y});
        cairo_show_glyphs(cr, impl_->glyphs.data(), static_cast<int>(impl_->glyphs.size()));
        break;
      }
      case Item::Kind::Shadow: {
        // The shape in an A8 mask with room for the blur, three box blurs each way, then the mask.
        const double reach = 3 * it.sigma;
        // The blur spreads about three sigma each way: with sigma 8, reach is 24 and a 140 by 90
        // card needs a mask of 188 by 138.
        const int w = static_cast<int>(std::ceil(it.rect.width() + 2 * reach));
        const int h = static_cast<int>(std::ceil(it.rect.height() + 2 * reach));
        cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
        cairo_t* mcr = cairo_create(mask);
        path(mcr, geom::RoundedRect::make(geom::Rect::from_origin_size({reach, reach}, it.rect.width(), it.rect.height()),
                                          it.radius)
                      .to_path());
        cairo_fill(mcr);
        cairo_destroy(mcr);
        // Cairo must finish its own drawing before the pixels are read and changed directly.
        cairo_surface_flush(mask);
        unsigned char* px = cairo_image_surface_get_data(mask);
        const int stride = cairo_image_surface_get_stride(mask);
        // Three boxes of width 2r + 1 have the variance of the Gaussian.
        const int r = std::max(1, static_cast<int>(std::lround((std::sqrt(4 * it.sigma * it.sigma + 1) - 1) / 2)));
        // For sigma 8 the formula gives 7.52, rounded to r = 8, so each box is 17 pixels wide.
        for (int pass = 0; pass < 3; ++pass) {
          box_blur(px, w, h, 1, stride, r, impl_->tmp);
          // Columns use the same function with the roles swapped: a step of one stride goes down a
          // column and a line step of 1 goes to the next.
          box_blur(px, h, w, stride, 1, r, impl_->tmp);
        }
        // Tells cairo that the pixels were changed behind its back, so it does not use stale
        // contents.
        cairo_surface_mark_dirty(mask);
        // The shape starts at (reach, reach) inside the mask, so moving the mask back by reach
        // puts it right over the item's rectangle.
        cairo_mask_surface(cr, mask, it.rect.x0 - reach, it.rect.y0 - reach);
        cairo_surface_destroy(mask);
        break;
      }
    }
  }
  cairo_surface_flush(impl_->surface);
}
}  // namespace platform::vector::bench

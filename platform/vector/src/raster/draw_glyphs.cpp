/*
 * Draws a run of glyphs with cairo, taking the first form each glyph has: colour layers, then an
 * outline, then a colour bitmap. Plain outlines gather in one cairo path that is painted with the
 * run's brush in a single go. A layered or bitmap glyph first flushes that path, so glyphs still
 * paint in run order.
 */
#include "cairo_rasteriser.hpp"

#include <algorithm>
#include <cmath>

#include "draw_util.hpp"

namespace platform::vector::raster {
// Errors are for indices or ranges outside the encoding, a missing font or a brush that fails. A
// run that merely cannot show, such as one with a zero font size, succeeds and draws nothing.
std::expected<void, std::string> CairoRasteriser::draw_glyph_run(const Scene& scene, const decode::Draw& d) {
  const Encoding& enc = scene.encoding();
  const std::uint32_t index = d.data[0];
  if (index >= enc.resources.glyph_runs.size()) return std::unexpected("glyph run index out of range");
  const GlyphRun& run = enc.resources.glyph_runs[index];
  // The spans below are cut without further checks, so both ranges must be ordered and within
  // their arrays.
  if (run.glyphs_begin > run.glyphs_end || run.glyphs_end > enc.resources.glyphs.size() ||
      run.coords_begin > run.coords_end || run.coords_end > enc.resources.normalized_coords.size()) {
    return std::unexpected("glyph run ranges out of range");
  }
  const auto font_it = scene.fonts().find(run.font_id);
  if (font_it == scene.fonts().end()) return std::unexpected("font of a glyph run missing");
  const FontBlob& font = font_it->second;
  const auto coords = std::span(enc.resources.normalized_coords).subspan(run.coords_begin, run.coords_end - run.coords_begin);
  const auto glyphs = std::span(enc.resources.glyphs).subspan(run.glyphs_begin, run.glyphs_end - run.glyphs_begin);
  const geom::Affine run_m = run.transform.to_affine();
  const geom::Affine glyph_m = run.glyph_transform ? run.glyph_transform->to_affine() : geom::Affine{};
  const auto upem = glyphs_.units_per_em(font, run.font_index, coords);
  if (!upem || !run_m.is_invertible() || !(run.font_size > 0) || !std::isfinite(run.font_size)) return {};
  // Font units to run units: size 16 with 2048 units per em gives 0.0078125.
  const double k = run.font_size / *upem;
  cairo_t* cr = top();
  const std::uint32_t brush_tag = d.data[1];
  const auto brush = d.data.subspan(draw_data::kGlyphRunHeader);
  // Applies right to left: scale, the glyph transform, the glyph's position, then the run's
  // transform.
  auto glyph_matrix = [&](const Glyph& g, double sx, double sy) {
    return run_m * geom::Affine::translate({g.x, g.y}) * glyph_m * geom::Affine::scale_non_uniform(sx, sy);
  };
  auto append_outline = [&](const geom::BezPath& path) {
    for (const geom::PathEl& el : path.elements()) {
      switch (el.verb) {
        case geom::Verb::Move: cairo_move_to(cr, el.p[0].x, el.p[0].y); break;
        case geom::Verb::Line: cairo_line_to(cr, el.p[0].x, el.p[0].y); break;
        // Cairo has no quadratic curves, so both cubic controls go two thirds of the way from an
        // end to the quad's control. With ends 0 and 6 and control 3 they are 2 and 4. The current
        // point comes back in the same glyph space as the path's points because the matrix is
        // unchanged while appending.
        case geom::Verb::Quad: {
          double cx, cy;
          cairo_get_current_point(cr, &cx, &cy);
          const geom::Point q = el.p[0];
          const geom::Point e = el.p[1];
          cairo_curve_to(cr, cx + 2.0 / 3 * (q.x - cx), cy + 2.0 / 3 * (q.y - cy), e.x + 2.0 / 3 * (q.x - e.x),
                         e.y + 2.0 / 3 * (q.y - e.y), e.x, e.y);
          break;
        }
        case geom::Verb::Cubic: cairo_curve_to(cr, el.p[0].x, el.p[0].y, el.p[1].x, el.p[1].y, el.p[2].x, el.p[2].y); break;
        case geom::Verb::Close: cairo_close_path(cr); break;
      }
    }
  };
  // Paints the path built so far with the run's brush, in run space.
  auto paint_with_brush = [&]() -> std::expected<void, std::string> {
    cairo_save(cr);
    // Cairo keeps path points in device space, so changing the matrix here moves only the brush
    // and the stroke's pen, not the outlines already added.
    set_matrix(cr, run_m);
    apply_style(cr, run.style);
    const auto ok = set_source(scene, brush_tag, brush, cr, run.style);
    if (!ok) {
      cairo_restore(cr);
      return std::unexpected(ok.error());
    }
    if (*ok) paint_current_path(cr, run.style);
    // Needed when the source asked for no painting: the path is not part of what cairo_restore
    // puts back and would leak into the next paint.
    cairo_new_path(cr);
    cairo_restore(cr);
    return {};
  };

  cairo_save(cr);
  cairo_new_path(cr);
  bool pending = false;
  for (const Glyph& g : glyphs) {
    // The negative y scale turns the font's y up into y down.
    const geom::Affine m = glyph_matrix(g, k, -k);
    if (!m.is_invertible()) continue;
    const auto& layers = glyphs_.color_layers(font, run.font_index, coords, g.id);
    if (!layers.empty()) {
      // Colour layers paint in order over what came before them in this run.
      if (pending) {
        // Each early return first restores the save made before the loop, so `cr` goes back
        // balanced on errors too.
        if (auto r = paint_with_brush(); !r) return cairo_restore(cr), r;
        pending = false;
      }
      for (const ColorLayer& layer : layers) {
        set_matrix(cr, m);
        cairo_new_path(cr);
        append_outline(glyphs_.outline(font, run.font_index, coords, layer.glyph));
        if (layer.color) {
          cairo_set_source_rgba(cr, layer.color->r, layer.color->g, layer.color->b, layer.color->a);
          cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
          cairo_fill(cr);
        } else if (auto r = paint_with_brush(); !r) {
          return cairo_restore(cr), r;
        }
      }
      continue;
    }
    const geom::BezPath& outline = glyphs_.outline(font, run.font_index, coords, g.id);
    if (!outline.empty()) {
      set_matrix(cr, m);
      append_outline(outline);
      pending = true;
      continue;
    }
    if (const ColorBitmap* bm = glyphs_.color_bitmap(font, run.font_index, g.id)) {
      // Scales the strike to the run: size 32 from a 128 ppem strike gives 0.25. Bitmap rows
      // already run downwards, so y is not flipped, while `top`, measured upwards, is negated.
      const double s = run.font_size / bm->ppem;
      const geom::Affine bm_m = glyph_matrix(g, s, s) * geom::Affine::translate({static_cast<double>(bm->left),
                                                                                  -static_cast<double>(bm->top)});
      if (pending) {
        if (auto r = paint_with_brush(); !r) return cairo_restore(cr), r;
        pending = false;
      }
      cairo_save(cr);
      if (set_matrix(cr, bm_m)) {
        cairo_set_source_surface(cr, bm->surface.get(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_rectangle(cr, 0, 0, cairo_image_surface_get_width(bm->surface.get()),
                        cairo_image_surface_get_height(bm->surface.get()));
        cairo_fill(cr);
      }
      cairo_restore(cr);
    }
  }
  // Outlines after the last layered or bitmap glyph are still waiting here.
  if (pending) {
    if (auto r = paint_with_brush(); !r) return cairo_restore(cr), r;
  }
  cairo_restore(cr);
  return {};
}
}  // namespace platform::vector::raster

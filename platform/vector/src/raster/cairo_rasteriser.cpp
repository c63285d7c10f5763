#include "cairo_rasteriser.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pixel_ops.hpp"
#include "platform/vector/geom/flatten.hpp"

namespace platform::vector::raster {
namespace {
// Deeper nesting than any painter produces; bounds the scratch memory a hostile scene can claim.
constexpr std::size_t kMaxLayerDepth = 64;

using decode::f32;

Color color_at(std::span<const std::uint32_t> w) { return {f32(w[0]), f32(w[1]), f32(w[2]), f32(w[3])}; }

void apply_style(cairo_t* cr, const Style& style) {
  if (style.flags & style_flags::kStroke) {
    cairo_set_line_width(cr, style.line_width);
    const auto join = static_cast<geom::Join>((style.flags >> style_flags::kJoinShift) & 3u);
    const auto cap = static_cast<geom::Cap>((style.flags >> style_flags::kCapShift) & 3u);
    cairo_set_line_join(cr, join == geom::Join::Bevel  ? CAIRO_LINE_JOIN_BEVEL
                            : join == geom::Join::Miter ? CAIRO_LINE_JOIN_MITER
                                                        : CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, cap == geom::Cap::Butt     ? CAIRO_LINE_CAP_BUTT
                           : cap == geom::Cap::Square ? CAIRO_LINE_CAP_SQUARE
                                                      : CAIRO_LINE_CAP_ROUND);
    const float miter = f16_to_f32(static_cast<std::uint16_t>(style.flags >> style_flags::kMiterShift));
    cairo_set_miter_limit(cr, std::isfinite(miter) && miter >= 1 ? miter : 4.0);
  } else {
    cairo_set_fill_rule(cr, (style.flags & style_flags::kEvenOdd) ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  }
}

bool stroking(const Style& style) { return (style.flags & style_flags::kStroke) != 0; }

void paint_current_path(cairo_t* cr, const Style& style) {
  if (stroking(style)) {
    if (style.line_width > 0 && std::isfinite(style.line_width)) cairo_stroke(cr);
    else cairo_new_path(cr);
  } else {
    cairo_fill(cr);
  }
}

std::expected<const RampPatch*, std::string> ramp_patch(const Encoding& enc, std::uint32_t index) {
  if (index >= enc.resources.patches.size()) return std::unexpected("patch index out of range");
  const auto* ramp = std::get_if<RampPatch>(&enc.resources.patches[index]);
  if (!ramp || ramp->stops_begin > ramp->stops_end || ramp->stops_end > enc.resources.color_stops.size()) {
    return std::unexpected("bad gradient ramp");
  }
  return ramp;
}

// Device pixels the current path touches, within the surface.
PixelBox path_box(cairo_t* cr, const Style& style, std::uint32_t width, std::uint32_t height) {
  double x0, y0, x1, y1;
  if (stroking(style)) cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
  else cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
  double xs[4] = {x0, x1, x0, x1};
  double ys[4] = {y0, y0, y1, y1};
  double lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
  for (int i = 0; i < 4; ++i) {
    cairo_user_to_device(cr, &xs[i], &ys[i]);
    lx = std::min(lx, xs[i]), ly = std::min(ly, ys[i]), hx = std::max(hx, xs[i]), hy = std::max(hy, ys[i]);
  }
  auto clampi = [](double v, std::uint32_t hi) {
    return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(hi)));
  };
  return {clampi(std::floor(lx), width), clampi(std::floor(ly), height), clampi(std::ceil(hx), width),
          clampi(std::ceil(hy), height)};
}

geom::Affine current_matrix(cairo_t* cr) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}
}  // namespace

Surface CairoRasteriser::take_scratch() {
  Surface s;
  if (!pool_.empty()) {
    s = std::move(pool_.back());
    pool_.pop_back();
  } else {
    s = Surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width_), static_cast<int>(height_)));
  }
  Context cr(cairo_create(s.get()));
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr.get());
  return s;
}

Surface& CairoRasteriser::mask_scratch() {
  if (!mask_) mask_ = Surface(cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(width_), static_cast<int>(height_)));
  return mask_;
}

bool CairoRasteriser::clip_to(cairo_t* cr, const Layer& layer) const {
  if (layer.clip_tags.empty() || !set_matrix(cr, layer.clip_transform)) return false;
  if (!build_path(cr, layer.clip_tags, layer.clip_data)) return false;
  cairo_set_fill_rule(cr, layer.clip_even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr);
  cairo_identity_matrix(cr);
  return true;
}

void CairoRasteriser::push(const decode::Draw& d) {
  Layer layer;
  layer.tag = d.tag;
  if (d.tag == draw_tag::kPushLayer) {
    layer.blend = {static_cast<Mix>(std::min<std::uint32_t>(d.data[0], kMixCount - 1)),
                   static_cast<Compose>(std::min<std::uint32_t>(d.data[1], kComposeCount - 1))};
    layer.alpha = f32(d.data[2]);
  } else {
    layer.alpha = f32(d.data[0]);
  }
  if (!std::isfinite(layer.alpha)) layer.alpha = 0;
  layer.alpha = std::clamp(layer.alpha, 0.0f, 1.0f);
  layer.clip_tags = d.path_tags;
  layer.clip_data = d.path_data;
  layer.clip_transform = d.transform;
  layer.clip_even_odd = (d.style.flags & style_flags::kEvenOdd) != 0;
  layer.surface = take_scratch();
  layer.cr = Context(cairo_create(layer.surface.get()));
  cairo_set_tolerance(layer.cr.get(), geom::kDeviceTolerance);
  layers_.push_back(std::move(layer));
}

void CairoRasteriser::pop() {
  Layer layer = std::move(layers_.back());
  layers_.pop_back();
  layer.cr.reset();
  cairo_surface_flush(layer.surface.get());
  cairo_t* parent = top();
  cairo_save(parent);
  if (!clip_to(parent, layer)) {
    cairo_restore(parent);
    pool_.push_back(std::move(layer.surface));
    return;
  }
  if (layer.tag == draw_tag::kPushLumaMask) {
    Surface& mask = mask_scratch();
    cairo_surface_flush(mask.get());
    luminance_to_alpha(reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(layer.surface.get())),
                       cairo_image_surface_get_stride(layer.surface.get()) / 4, cairo_image_surface_get_data(mask.get()),
                       cairo_image_surface_get_stride(mask.get()), static_cast<int>(width_), static_cast<int>(height_),
                       layer.alpha);
    cairo_surface_mark_dirty(mask.get());
    cairo_set_operator(parent, CAIRO_OPERATOR_DEST_IN);
    cairo_set_source_rgba(parent, 0, 0, 0, 1);
    cairo_mask_surface(parent, mask.get(), 0, 0);
  } else if (const auto op = native_operator(layer.blend)) {
    cairo_set_operator(parent, *op);
    cairo_set_source_surface(parent, layer.surface.get(), 0, 0);
    cairo_paint_with_alpha(parent, layer.alpha);
  } else {
    // Coverage of the clip, then the per-pixel formulas.
    Surface& mask = mask_scratch();
    {
      Context mcr(cairo_create(mask.get()));
      cairo_set_operator(mcr.get(), CAIRO_OPERATOR_CLEAR);
      cairo_paint(mcr.get());
      cairo_set_operator(mcr.get(), CAIRO_OPERATOR_OVER);
      if (clip_to(mcr.get(), layer)) cairo_paint(mcr.get());
    }
    cairo_surface_flush(mask.get());
    cairo_surface_t* target = cairo_get_target(parent);
    cairo_surface_flush(target);
    composite(reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(target)),
              cairo_image_surface_get_stride(target) / 4,
              reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(layer.surface.get())),
              cairo_image_surface_get_stride(layer.surface.get()) / 4, cairo_image_surface_get_data(mask.get()),
              cairo_image_surface_get_stride(mask.get()), static_cast<int>(width_), static_cast<int>(height_),
              layer.blend, layer.alpha);
    cairo_surface_mark_dirty(target);
  }
  cairo_restore(parent);
  pool_.push_back(std::move(layer.surface));
}

std::expected<bool, std::string> CairoRasteriser::set_source(const Scene& scene, std::uint32_t tag,
                                                             std::span<const std::uint32_t> data, cairo_t* cr,
                                                             const Style& style) {
  const Encoding& enc = scene.encoding();
  switch (tag) {
    case draw_tag::kFillSolid: {
      const Color c = color_at(data);
      cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
      return true;
    }
    case draw_tag::kFillLinear:
    case draw_tag::kFillRadial:
    case draw_tag::kFillSweep: {
      const auto ramp = ramp_patch(enc, data[0]);
      if (!ramp) return std::unexpected(ramp.error());
      const std::span<const ColorStop> stops =
          std::span(enc.resources.color_stops).subspan((*ramp)->stops_begin, (*ramp)->stops_end - (*ramp)->stops_begin);
      if (stops.empty()) return false;
      const auto bt = decode::brush_transform(data.subspan(1, 7));
      const auto g = data.subspan(draw_data::kGradientHeader);
      for (const std::uint32_t w : g) {
        if (!std::isfinite(f32(w))) return false;
      }
      if (bt && !bt->is_invertible()) return false;
      if (tag == draw_tag::kFillSweep) {
        const geom::Affine to_device = current_matrix(cr) * bt.value_or(geom::Affine{});
        const auto inv = to_device.inverse();
        if (!inv) return false;
        const PixelBox box = path_box(cr, style, width_, height_);
        if (!sweep_) {
          sweep_ = Surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width_), static_cast<int>(height_)));
        }
        Ramp table;
        build_ramp(stops, table);
        cairo_surface_flush(sweep_.get());
        fill_sweep(reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(sweep_.get())),
                   cairo_image_surface_get_stride(sweep_.get()) / 4, box, *inv,
                   SweepGradient{{f32(g[0]), f32(g[1])}, f32(g[2]), f32(g[3])}, (*ramp)->extend, table);
        cairo_surface_mark_dirty(sweep_.get());
        cairo_matrix_t saved;
        cairo_get_matrix(cr, &saved);
        cairo_identity_matrix(cr);
        cairo_set_source_surface(cr, sweep_.get(), 0, 0);
        cairo_set_matrix(cr, &saved);
        return true;
      }
      Pattern p(tag == draw_tag::kFillLinear
                    ? cairo_pattern_create_linear(f32(g[0]), f32(g[1]), f32(g[2]), f32(g[3]))
                    : cairo_pattern_create_radial(f32(g[0]), f32(g[1]), f32(g[2]), f32(g[3]), f32(g[4]), f32(g[5])));
      for (const ColorStop& s : stops) {
        cairo_pattern_add_color_stop_rgba(p.get(), std::clamp(s.offset, 0.0f, 1.0f), s.color.r, s.color.g, s.color.b,
                                          s.color.a);
      }
      cairo_pattern_set_extend(p.get(), to_cairo((*ramp)->extend));
      if (bt) {
        cairo_matrix_t m = to_cairo(*bt);
        cairo_matrix_invert(&m);
        cairo_pattern_set_matrix(p.get(), &m);
      }
      cairo_set_source(cr, p.get());
      return true;
    }
    case draw_tag::kFillImage: {
      if (data[0] >= enc.resources.patches.size()) return std::unexpected("patch index out of range");
      const auto* patch = std::get_if<ImagePatch>(&enc.resources.patches[data[0]]);
      if (!patch) return std::unexpected("image patch expected");
      const auto it = scene.images().find(patch->image_id);
      if (it == scene.images().end() || !it->second.pixels) return std::unexpected("image pixels missing");
      cairo_surface_t* img = images_.get(it->second);
      if (!img) return std::unexpected("image surface could not be made");
      const auto bt = decode::brush_transform(data.subspan(1, 7));
      if (bt && !bt->is_invertible()) return false;
      Pattern p(cairo_pattern_create_for_surface(img));
      // One extend serves both axes: cairo has no per-axis extend.
      cairo_pattern_set_extend(p.get(), to_cairo(patch->x_extend));
      cairo_pattern_set_filter(p.get(), patch->quality == ImageQuality::Low      ? CAIRO_FILTER_NEAREST
                                        : patch->quality == ImageQuality::Medium ? CAIRO_FILTER_BILINEAR
                                                                                 : CAIRO_FILTER_BEST);
      if (bt) {
        cairo_matrix_t m = to_cairo(*bt);
        cairo_matrix_invert(&m);
        cairo_pattern_set_matrix(p.get(), &m);
      }
      cairo_set_source(cr, p.get());
      return true;
    }
    default: return std::unexpected("not a brush tag");
  }
}

void CairoRasteriser::paint_blur(cairo_t* cr, const decode::Draw& d) {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (std::size_t i = 0; i + 1 < d.path_data.size(); i += 2) {
    const double x = f32(d.path_data[i]);
    const double y = f32(d.path_data[i + 1]);
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  if (!(x1 > x0) || !(y1 > y0)) return;
  const geom::Rect rect{x0, y0, x1, y1};
  const Color c = color_at(d.data);
  const double radius = std::clamp(static_cast<double>(f32(d.data[4])), 0.0, std::min(rect.width(), rect.height()) / 2);
  const double sigma = f32(d.data[5]);
  if (!set_matrix(cr, d.transform)) return;
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
  if (!(sigma > 0)) {
    const geom::BezPath path = geom::RoundedRect::make(rect, radius).to_path();
    cairo_new_path(cr);
    for (const geom::PathEl& el : path.elements()) {
      switch (el.verb) {
        case geom::Verb::Move: cairo_move_to(cr, el.p[0].x, el.p[0].y); break;
        case geom::Verb::Line: cairo_line_to(cr, el.p[0].x, el.p[0].y); break;
        case geom::Verb::Cubic: cairo_curve_to(cr, el.p[0].x, el.p[0].y, el.p[1].x, el.p[1].y, el.p[2].x, el.p[2].y); break;
        case geom::Verb::Close: cairo_close_path(cr); break;
        case geom::Verb::Quad: break;
      }
    }
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
    return;
  }
  // The mask covers the rect grown by 3σ, at the transform's scale so it stays sharp when magnified.
  constexpr double kMaxMaskSide = 2048;
  const geom::Rect grown = rect.inset(-3 * sigma);
  double scale = std::max(d.transform.max_scale(), 1e-3);
  scale = std::min({scale, kMaxMaskSide / grown.width(), kMaxMaskSide / grown.height()});
  const int mw = std::max(1, static_cast<int>(std::ceil(grown.width() * scale)));
  const int mh = std::max(1, static_cast<int>(std::ceil(grown.height() * scale)));
  Surface mask(cairo_image_surface_create(CAIRO_FORMAT_A8, mw, mh));
  if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) return;
  cairo_surface_flush(mask.get());
  unsigned char* m = cairo_image_surface_get_data(mask.get());
  const int stride = cairo_image_surface_get_stride(mask.get());
  for (int j = 0; j < mh; ++j) {
    const double y = grown.y0 + (j + 0.5) / scale;
    for (int i = 0; i < mw; ++i) {
      const double x = grown.x0 + (i + 0.5) / scale;
      const double v = blurred_rrect_coverage(rect, radius, sigma, x, y);
      m[static_cast<std::ptrdiff_t>(j) * stride + i] = static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    }
  }
  cairo_surface_mark_dirty(mask.get());
  cairo_translate(cr, grown.x0, grown.y0);
  cairo_scale(cr, 1.0 / scale, 1.0 / scale);
  cairo_mask_surface(cr, mask.get(), 0, 0);
}

std::expected<void, std::string> CairoRasteriser::draw_glyph_run(const Scene& scene, const decode::Draw& d) {
  const Encoding& enc = scene.encoding();
  const std::uint32_t index = d.data[0];
  if (index >= enc.resources.glyph_runs.size()) return std::unexpected("glyph run index out of range");
  const GlyphRun& run = enc.resources.glyph_runs[index];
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
  const double k = run.font_size / *upem;
  cairo_t* cr = top();
  const std::uint32_t brush_tag = d.data[1];
  const auto brush = d.data.subspan(draw_data::kGlyphRunHeader);
  auto glyph_matrix = [&](const Glyph& g, double sx, double sy) {
    return run_m * geom::Affine::translate({g.x, g.y}) * glyph_m * geom::Affine::scale_non_uniform(sx, sy);
  };
  auto append_outline = [&](const geom::BezPath& path) {
    for (const geom::PathEl& el : path.elements()) {
      switch (el.verb) {
        case geom::Verb::Move: cairo_move_to(cr, el.p[0].x, el.p[0].y); break;
        case geom::Verb::Line: cairo_line_to(cr, el.p[0].x, el.p[0].y); break;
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
    set_matrix(cr, run_m);
    apply_style(cr, run.style);
    const auto ok = set_source(scene, brush_tag, brush, cr, run.style);
    if (!ok) {
      cairo_restore(cr);
      return std::unexpected(ok.error());
    }
    if (*ok) paint_current_path(cr, run.style);
    cairo_new_path(cr);
    cairo_restore(cr);
    return {};
  };

  cairo_save(cr);
  cairo_new_path(cr);
  bool pending = false;
  for (const Glyph& g : glyphs) {
    const geom::Affine m = glyph_matrix(g, k, -k);
    if (!m.is_invertible()) continue;
    const auto& layers = glyphs_.color_layers(font, run.font_index, coords, g.id);
    if (!layers.empty()) {
      // Colour layers paint in order over what came before them in this run.
      if (pending) {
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
  if (pending) {
    if (auto r = paint_with_brush(); !r) return cairo_restore(cr), r;
  }
  cairo_restore(cr);
  return {};
}

std::expected<void, std::string> CairoRasteriser::draw(const Scene& scene, const decode::Draw& d) {
  switch (d.tag) {
    case draw_tag::kPushLayer:
    case draw_tag::kPushLumaMask:
      if (layers_.size() >= kMaxLayerDepth) return std::unexpected("layers nested too deeply");
      push(d);
      return {};
    case draw_tag::kPopLayer:
      if (layers_.empty()) return std::unexpected("unbalanced scene: pop without a layer");
      pop();
      return {};
    case draw_tag::kGlyphRun: return draw_glyph_run(scene, d);
    case draw_tag::kBlurRRect: {
      cairo_t* cr = top();
      cairo_save(cr);
      paint_blur(cr, d);
      cairo_restore(cr);
      return {};
    }
    default: break;
  }
  cairo_t* cr = top();
  if (!set_matrix(cr, d.transform)) return {};
  if (!build_path(cr, d.path_tags, d.path_data)) return {};
  cairo_save(cr);
  apply_style(cr, d.style);
  const auto ok = set_source(scene, d.tag, d.data, cr, d.style);
  if (!ok) {
    cairo_restore(cr);
    return std::unexpected(ok.error());
  }
  if (*ok) {
    float alpha = 1.0f;
    if (d.tag == draw_tag::kFillImage) {
      alpha = std::get<ImagePatch>(scene.encoding().resources.patches[d.data[0]]).alpha;
    }
    if (alpha >= 1.0f) {
      paint_current_path(cr, d.style);
    } else {
      cairo_push_group(cr);
      build_path(cr, d.path_tags, d.path_data);
      paint_current_path(cr, d.style);
      cairo_pop_group_to_source(cr);
      cairo_paint_with_alpha(cr, alpha);
    }
  }
  cairo_new_path(cr);
  cairo_restore(cr);
  return {};
}

std::expected<void, std::string> CairoRasteriser::replay(const Scene& scene) {
  decode::Decoder decoder(scene.encoding());
  while (true) {
    auto next = decoder.next();
    if (!next) return std::unexpected(next.error());
    if (!*next) break;
    if (auto r = draw(scene, **next); !r) return r;
  }
  if (!layers_.empty()) return std::unexpected("unbalanced scene: layers left open");
  return {};
}

std::expected<std::span<const std::uint8_t>, RasterError> CairoRasteriser::render(const Scene& scene, std::uint32_t width,
                                                                                 std::uint32_t height, const Color& base) {
  if (width > kMaxRasterSide || height > kMaxRasterSide) {
    return std::unexpected(RasterError{RasterErrorKind::Render, "target size too large"});
  }
  if (width == 0 || height == 0) return std::span<const std::uint8_t>{};
  if (width != width_ || height != height_ || !base_) {
    layers_.clear();
    pool_.clear();
    mask_.reset();
    sweep_.reset();
    base_cr_.reset();
    base_ = Surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)));
    if (cairo_surface_status(base_.get()) != CAIRO_STATUS_SUCCESS) {
      base_.reset();
      return std::unexpected(RasterError{RasterErrorKind::Init, "could not create the raster surface"});
    }
    width_ = width;
    height_ = height;
    staging_.assign(static_cast<std::size_t>(width) * height * 4, 0);
  }
  base_cr_ = Context(cairo_create(base_.get()));
  cairo_t* cr = base_cr_.get();
  cairo_set_tolerance(cr, geom::kDeviceTolerance);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, base.r, base.g, base.b, base.a);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);

  auto result = replay(scene);
  while (!layers_.empty()) {
    pool_.push_back(std::move(layers_.back().surface));
    layers_.pop_back();
  }
  images_.end_frame();
  if (!result) return std::unexpected(RasterError{RasterErrorKind::Render, result.error()});
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    return std::unexpected(RasterError{RasterErrorKind::Render, cairo_status_to_string(cairo_status(cr))});
  }
  cairo_surface_flush(base_.get());
  const unsigned char* src = cairo_image_surface_get_data(base_.get());
  const int stride = cairo_image_surface_get_stride(base_.get());
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(src + static_cast<std::ptrdiff_t>(y) * stride);
    std::uint8_t* out = staging_.data() + static_cast<std::size_t>(y) * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t p = row[x];
      out[4 * x + 0] = static_cast<std::uint8_t>(p >> 16);
      out[4 * x + 1] = static_cast<std::uint8_t>(p >> 8);
      out[4 * x + 2] = static_cast<std::uint8_t>(p);
      out[4 * x + 3] = static_cast<std::uint8_t>(p >> 24);
    }
  }
  return std::span<const std::uint8_t>(staging_);
}
}  // namespace platform::vector::raster

namespace platform::vector {
std::string to_string(const RasterError& error) {
  return std::string(error.kind == RasterErrorKind::Init ? "cpu rasteriser init: " : "cpu rasteriser render: ") +
         error.message;
}

std::expected<std::unique_ptr<Rasteriser>, RasterError> make_rasteriser() {
  return std::unique_ptr<Rasteriser>(std::make_unique<raster::CairoRasteriser>());
}
}  // namespace platform::vector

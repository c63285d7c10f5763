/*
 * Turns a scene into packed RGBA bytes: render prepares the target, replay decodes one draw at a
 * time, and draw passes each to the layer stack, our scan converter or cairo. Drawing lands on
 * top(), the innermost open layer or the base, so push and pop decide what later draws reach. The
 * scratch surfaces, the mask and the computed source have the target's size and are kept between
 * frames until the size changes or a frame fails. Pixels touched past cairo need a flush before
 * and, once written, a dirty mark after.
 */
#include "cairo_rasteriser.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "draw_util.hpp"
#include "pixel_ops.hpp"
#include "platform/vector/geom/flatten.hpp"
#include "platform/vector/geom/stroke.hpp"

namespace platform::vector::raster {
namespace {
// Deeper nesting than any painter produces; bounds the scratch memory a hostile scene can claim.
constexpr std::size_t kMaxLayerDepth = 64;
}  // namespace

// The flush makes cairo finish pending drawing before the words are touched directly; a caller
// that writes them must mark the surface dirty afterwards. The stride comes back in 32-bit words,
// so 4096 bytes give 1024. Null words tell the caller to skip its drawing.
CairoRasteriser::TargetPixels CairoRasteriser::target_pixels(cairo_t* cr) {
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return {};
  cairo_surface_t* surface = cairo_get_target(cr);
  cairo_surface_flush(surface);
  auto* words = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface));
  if (!words || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return {};
  return {surface, words, cairo_image_surface_get_stride(surface) / 4};
}

// pop() hands surfaces back to pool_, so layers that follow one another share one surface.
// render() empties the pool when the size changes, which is why a pooled surface needs no size
// check here.
Surface CairoRasteriser::take_scratch() {
  Surface s;
  if (!pool_.empty()) {
    s = std::move(pool_.back());
    pool_.pop_back();
  } else {
    s = Surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width_), static_cast<int>(height_)));
  }
  // A pooled surface still holds the layer it last served, so it is wiped to transparent before
  // use.
  Context cr(cairo_create(s.get()));
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr.get());
  return s;
}

// Sweeps and images with two different extends share this one surface, so a source must be painted
// before the next is computed. It is not cleared: outside the box a caller fills, older pixels may
// remain.
cairo_surface_t* CairoRasteriser::scratch_source() {
  if (!sweep_) {
    sweep_ = Surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width_), static_cast<int>(height_)));
  }
  cairo_surface_flush(sweep_.get());
  return sweep_.get();
}

void CairoRasteriser::set_scratch_source(cairo_t* cr) {
  cairo_surface_mark_dirty(sweep_.get());
  // The scratch holds device pixels: lock the pattern to device space.
  cairo_matrix_t saved;
  cairo_get_matrix(cr, &saved);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, sweep_.get(), 0, 0);
  // The source stays fixed to device pixels, while a stroke painted next still needs the draw's
  // own matrix for its pen.
  cairo_set_matrix(cr, &saved);
}

// One mask serves every pop, and its old contents are kept: the caller must overwrite or clear it
// first.
Surface& CairoRasteriser::mask_scratch() {
  if (!mask_) mask_ = Surface(cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(width_), static_cast<int>(height_)));
  return mask_;
}

// Call it between cairo_save and cairo_restore: a clip can only shrink, and a failure may leave
// the clip's matrix set. On success the matrix is identity, so layer pixels can then be laid one
// to one on the parent's.
bool CairoRasteriser::clip_to(cairo_t* cr, const Layer& layer) const {
  if (layer.clip_tags.empty() || !set_matrix(cr, layer.clip_transform)) return false;
  if (!build_path(cr, layer.clip_tags, layer.clip_data)) return false;
  cairo_set_fill_rule(cr, layer.clip_even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr);
  cairo_identity_matrix(cr);
  return true;
}

// Only records the clip and blend and opens an empty surface; both take effect in pop(), so draws
// inside the layer run unclipped.
void CairoRasteriser::push(const decode::Draw& d) {
  Layer layer;
  layer.tag = d.tag;
  if (d.tag == draw_tag::kPushLayer) {
    // Words beyond the last enumerator become the last one, which keeps the casts within the
    // enums.
    layer.blend = {static_cast<Mix>(std::min<std::uint32_t>(d.data[0], kMixCount - 1)),
                   static_cast<Compose>(std::min<std::uint32_t>(d.data[1], kComposeCount - 1))};
    layer.alpha = f32(d.data[2]);
  } else {
    layer.alpha = f32(d.data[0]);
  }
  // This comes before the clamp because a NaN would pass through it. An infinite alpha also
  // becomes 0, not 1.
  if (!std::isfinite(layer.alpha)) layer.alpha = 0;
  layer.alpha = std::clamp(layer.alpha, 0.0f, 1.0f);
  // The layer holds views of the path, not copies, so the scene's encoding must stay unchanged
  // until the matching pop.
  layer.clip_tags = d.path_tags;
  layer.clip_data = d.path_data;
  layer.clip_transform = d.transform;
  layer.clip_even_odd = (d.style.flags & style_flags::kEvenOdd) != 0;
  layer.surface = take_scratch();
  layer.cr = Context(cairo_create(layer.surface.get()));
  layers_.push_back(std::move(layer));
}

// Takes the layer off the stack first, so top() is its parent, then composites it there under the
// clip. Each way out restores the parent's state and returns the surface to the pool. The caller
// makes sure a layer is open.
void CairoRasteriser::pop() {
  Layer layer = std::move(layers_.back());
  layers_.pop_back();
  layer.cr.reset();
  cairo_surface_flush(layer.surface.get());
  cairo_t* parent = top();
  cairo_save(parent);
  // With no usable clip the layer is dropped and the parent keeps its pixels.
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
    // The layer's luminance, scaled by its alpha, is now coverage: inside the clip the parent
    // keeps its pixels in that proportion, and outside the clip they stay as they were.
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
      // composite() writes pixels directly, where the parent's cairo clip has no effect, so the
      // clip is drawn as coverage into the mask. The clear removes what an earlier pop left there.
      Context mcr(cairo_create(mask.get()));
      cairo_set_operator(mcr.get(), CAIRO_OPERATOR_CLEAR);
      cairo_paint(mcr.get());
      cairo_set_operator(mcr.get(), CAIRO_OPERATOR_OVER);
      if (clip_to(mcr.get(), layer)) cairo_paint(mcr.get());
    }
    cairo_surface_flush(mask.get());
    const TargetPixels target = target_pixels(parent);
    if (!target.words) {
      cairo_restore(parent);
      pool_.push_back(std::move(layer.surface));
      return;
    }
    composite(target.words, target.stride_words,
              reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(layer.surface.get())),
              cairo_image_surface_get_stride(layer.surface.get()) / 4, cairo_image_surface_get_data(mask.get()),
              cairo_image_surface_get_stride(mask.get()), static_cast<int>(width_), static_cast<int>(height_),
              layer.blend, layer.alpha);
    cairo_surface_mark_dirty(target.surface);
  }
  cairo_restore(parent);
  pool_.push_back(std::move(layer.surface));
}

// Has three outcomes: an error for a malformed scene, which ends the frame; false for a brush that
// paints nothing, which skips the draw; true once the source is set. The path must already be
// built, since computed sources fill just its pixel box.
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
        // Brush to user to device, then inverted: each device pixel is taken back to the
        // gradient's own space to find its angle.
        const geom::Affine to_device = current_matrix(cr) * bt.value_or(geom::Affine{});
        const auto inv = to_device.inverse();
        if (!inv) return false;
        const PixelBox box = path_box(cr, style, width_, height_);
        Ramp table;
        build_ramp(stops, table);
        cairo_surface_t* scratch = scratch_source();
        fill_sweep(reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(scratch)),
                   cairo_image_surface_get_stride(scratch) / 4, box, *inv,
                   SweepGradient{{f32(g[0]), f32(g[1])}, f32(g[2]), f32(g[3])}, (*ramp)->extend, table);
        set_scratch_source(cr);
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
        // cairo wants the map from user space to the pattern, the reverse of the brush transform.
        // With a brush scaled by 2 the matrix scales by 0.5, so user x = 10 reads the pattern at
        // 5.
        cairo_matrix_invert(&m);
        cairo_pattern_set_matrix(p.get(), &m);
      }
      cairo_set_source(cr, p.get());
      return true;
    }
    case draw_tag::kFillImage: {
      // draw() later reads the same patch with no check of its own, relying on this one and the
      // type check below.
      if (data[0] >= enc.resources.patches.size()) return std::unexpected("patch index out of range");
      const auto* patch = std::get_if<ImagePatch>(&enc.resources.patches[data[0]]);
      if (!patch) return std::unexpected("image patch expected");
      const auto it = scene.images().find(patch->image_id);
      if (it == scene.images().end() || !it->second.pixels) return std::unexpected("image pixels missing");
      cairo_surface_t* img = images_.get(it->second);
      if (!img) return std::unexpected("image surface could not be made");
      const auto bt = decode::brush_transform(data.subspan(1, 7));
      if (bt && !bt->is_invertible()) return false;
      if (patch->x_extend != patch->y_extend) {
        // cairo has one extend for both axes: sample this one ourselves.
        const auto inv = (current_matrix(cr) * bt.value_or(geom::Affine{})).inverse();
        if (!inv) return false;
        cairo_surface_flush(img);
        cairo_surface_t* scratch = scratch_source();
        fill_image(reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(scratch)),
                   cairo_image_surface_get_stride(scratch) / 4, path_box(cr, style, width_, height_), *inv,
                   reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(img)),
                   cairo_image_surface_get_stride(img) / 4, cairo_image_surface_get_width(img),
                   cairo_image_surface_get_height(img), patch->x_extend, patch->y_extend,
                   patch->quality != ImageQuality::Low);
        set_scratch_source(cr);
        return true;
      }
      Pattern p(cairo_pattern_create_for_surface(img));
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

// Writes straight into the top layer's pixels. A stroke is first turned into the outline it
// covers, in local units, so both cases reach coverage_ as a path to fill.
void CairoRasteriser::paint_solid(const decode::Draw& d) {
  if (!d.transform.is_invertible()) return;
  const geom::BezPath path = decode::to_path(d.path_tags, d.path_data);
  if (!path.is_finite()) return;
  const Color c = color_at(d.data);
  if (stroking(d.style)) {
    // Written as a negation so that a NaN width is refused along with zero and negative ones.
    if (!(d.style.line_width > 0) || !std::isfinite(d.style.line_width)) return;
    geom::StrokeStyle st;
    st.width = d.style.line_width;
    // Two bits can hold 3, but the largest value let through is 2, so 3 is read as 2.
    st.join = static_cast<geom::Join>(std::min((d.style.flags >> style_flags::kJoinShift) & 3u, 2u));
    st.cap = static_cast<geom::Cap>(std::min((d.style.flags >> style_flags::kCapShift) & 3u, 2u));
    // The limit is a half float in the 16 bits from kMiterShift up; one below 1 or not finite
    // falls back to 4.
    const float miter = f16_to_f32(static_cast<std::uint16_t>(d.style.flags >> style_flags::kMiterShift));
    st.miter_limit = std::isfinite(miter) && miter >= 1 ? miter : 4.0;
    // The tolerance is in local units, so the transform is taken into account before the outline
    // is scaled up or down.
    coverage_.add_path(geom::stroke_outline(path, st, geom::local_tolerance(d.transform) * (kRasterTolerance / geom::kDeviceTolerance)), d.transform, width_, height_);
  } else {
    coverage_.add_path(path, d.transform, width_, height_);
  }
  const TargetPixels target = target_pixels(top());
  if (!target.words) {
    // No composite follows to use the shapes just added, so they are dropped here.
    coverage_.clear();
    return;
  }
  // A stroke's outline may overlap itself, and even-odd would punch holes there, so the flag
  // counts for fills alone.
  coverage_.composite(target.words, target.stride_words, c,
                      !stroking(d.style) && (d.style.flags & style_flags::kEvenOdd) != 0);
  cairo_surface_mark_dirty(target.surface);
}

// Layer tags, glyph runs, blurs and solid fills leave early; gradients and images go on through
// cairo. A draw with an unusable matrix or path is skipped without failing the frame.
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
  if (d.tag == draw_tag::kFillSolid) {
    paint_solid(d);
    return {};
  }
  cairo_t* cr = top();
  if (!set_matrix(cr, d.transform)) return {};
  if (!build_path(cr, d.path_tags, d.path_data)) return {};
  // cairo's saved state leaves out the path, so the one built above survives the save, and the
  // restore below would not remove it.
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
      // Filling and stroking take no alpha, so the image is painted at full strength into a group,
      // which is then laid down once at the patch's alpha.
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

// Stops at the first error and may leave layers open; render() clears them away.
std::expected<void, std::string> CairoRasteriser::replay(const Scene& scene) {
  decode::Decoder decoder(scene.encoding());
  while (true) {
    auto next = decoder.next();
    if (!next) return std::unexpected(next.error());
    if (!*next) break;
    // A context that failed stays failed, and its target has no pixels left to draw into.
    if (const cairo_status_t st = cairo_status(top()); st != CAIRO_STATUS_SUCCESS) {
      return std::unexpected(cairo_status_to_string(st));
    }
    if (auto r = draw(scene, **next); !r) return r;
  }
  if (!layers_.empty()) return std::unexpected("unbalanced scene: layers left open");
  return {};
}

// The returned bytes are a view of staging_, valid until the next render. A zero side gives an
// empty span and touches nothing.
std::expected<std::span<const std::uint8_t>, RasterError> CairoRasteriser::render(const Scene& scene, std::uint32_t width,
                                                                                 std::uint32_t height, const Color& base) {
  if (width > kMaxRasterSide || height > kMaxRasterSide) {
    return std::unexpected(RasterError{RasterErrorKind::Render, "target size too large"});
  }
  if (width == 0 || height == 0) return std::span<const std::uint8_t>{};
  // The scratch surfaces go along with the base because they were made at its old size. A failed
  // frame resets base_, so the next one comes through here even at the same size.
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
    // Widening before the multiplication keeps the product out of 32-bit arithmetic.
    staging_.assign(static_cast<std::size_t>(width) * height * 4, 0);
  }
  base_cr_ = Context(cairo_create(base_.get()));
  cairo_t* cr = base_cr_.get();
  // SOURCE replaces last frame's pixels, alpha included; OVER would let them show through a
  // translucent base colour.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, base.r, base.g, base.b, base.a);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);

  auto result = replay(scene);
  // After an error layers may still be open; their contents do not matter, as take_scratch()
  // clears a surface on reuse.
  while (!layers_.empty()) {
    pool_.push_back(std::move(layers_.back().surface));
    layers_.pop_back();
  }
  images_.end_frame();
  if (!result || cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    // A failed drawing can leave any of the reused surfaces (target, layers, masks) in cairo's
    // permanent error state: make them anew next frame rather than draw through them.
    const std::string message = result ? cairo_status_to_string(cairo_status(cr)) : result.error();
    base_cr_.reset();
    base_.reset();
    return std::unexpected(RasterError{RasterErrorKind::Render, message});
  }
  cairo_surface_flush(base_.get());
  const unsigned char* src = cairo_image_surface_get_data(base_.get());
  const int stride = cairo_image_surface_get_stride(base_.get());
  for (std::uint32_t y = 0; y < height; ++y) {
    // Rows are found by cairo's stride, which may exceed width * 4, while the output rows are
    // packed without gaps.
    const auto* row = reinterpret_cast<const std::uint32_t*>(src + static_cast<std::ptrdiff_t>(y) * stride);
    std::uint8_t* out = staging_.data() + static_cast<std::size_t>(y) * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      // The word has alpha in its top byte, so shifts give RGBA on either byte order: 0x80402010
      // becomes 0x40, 0x20, 0x10, 0x80. Colours stay premultiplied.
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

// No surface is made yet, so a failure to create one shows up in the first render, not here.
std::expected<std::unique_ptr<Rasteriser>, RasterError> make_rasteriser() {
  return std::unique_ptr<Rasteriser>(std::make_unique<raster::CairoRasteriser>());
}
}  // namespace platform::vector

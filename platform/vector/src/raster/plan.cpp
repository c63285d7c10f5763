#include "plan.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <thread>

#include "platform/vector/geom/flatten.hpp"
#include "platform/vector/geom/shapes.hpp"
#include "platform/vector/geom/stroke.hpp"
#include "signature.hpp"

namespace platform::vector::raster {
namespace {
using decode::f32;

// Deeper nesting than any painter produces; bounds the scratch memory a hostile scene can claim.
constexpr int kMaxLayerDepth = 64;
// Draws per chunk of geometry built by one worker.
constexpr std::size_t kChunkJobs = 32;
// Scenes of no more draws than this are decoded and built on the calling thread alone.
constexpr std::size_t kAloneDraws = 512;
// Checks for a chunk to build between yields of a worker that finds none yet.
constexpr int kYieldAfter = 256;
// A blur narrower than this (device pixels) is drawn as the sharp shape.
constexpr double kMinDeviceSigma = 0.125;
// How far (device pixels) a path may stray from a rounded rect and be drawn as one.
constexpr double kRingMatch = 1e-3;
// Corners wider than this (device pixels) are left to the scan converter: their masks would be
// mostly empty.
constexpr double kMaxRingRadius = 64;
// Rings reaching farther from the target than this (device pixels) are left to the scan converter,
// which clips them; pixel indices stay well inside an int.
constexpr double kMaxRingCoord = 1 << 20;

bool stroking(const Style& style) { return (style.flags & style_flags::kStroke) != 0; }

Color color_at(std::span<const std::uint32_t> w) { return {f32(w[0]), f32(w[1]), f32(w[2]), f32(w[3])}; }

// The stroke a style describes; none when its width is unusable.
std::optional<geom::StrokeStyle> stroke_of(const Style& style) {
  if (!(style.line_width > 0) || !std::isfinite(style.line_width)) return std::nullopt;
  geom::StrokeStyle st;
  st.width = style.line_width;
  st.join = static_cast<geom::Join>(std::min((style.flags >> style_flags::kJoinShift) & 3u, 2u));
  st.cap = static_cast<geom::Cap>(std::min((style.flags >> style_flags::kCapShift) & 3u, 2u));
  const float miter = f16_to_f32(static_cast<std::uint16_t>(style.flags >> style_flags::kMiterShift));
  st.miter_limit = std::isfinite(miter) && miter >= 1 ? miter : 4.0;
  return st;
}

// Curves of a stroke are flattened in its own space, as finely as the scan converter would.
double stroke_tolerance(const geom::Affine& m) {
  return geom::local_tolerance(m) * (kRasterTolerance / geom::kDeviceTolerance);
}

// The part of local space that `m` maps onto a width × height target: a stroke's outline is only
// made where it can show.
std::optional<geom::Window> visible_area(const geom::Affine& m, int width, int height) {
  return geom::Window::through(m, {0, 0, static_cast<double>(width), static_cast<double>(height)});
}

// The device pixels a path whose points' bounds are `b` (placed by `m`, stroked with `stroke` when
// given) can reach, a pixel more all round; none for a path with no points or with a point not
// finite.
[[gnu::always_inline]] inline std::optional<geom::Rect> device_reach(
    const decode::PointBounds& b, const geom::Affine& m, const std::optional<geom::StrokeStyle>& stroke) {
  if (!b.finite || !(b.box.x0 <= b.box.x1)) return std::nullopt;
  // Most paths are drawn in device space, where the box is its own bounds.
  const geom::Rect r = m == geom::Affine{} ? b.box : m.transform_rect_bbox(b.box);
  double reach = 1;
  if (stroke) {
    const double join = stroke->join == geom::Join::Miter ? std::max(stroke->miter_limit, 1.0) : 1.0;
    const double cap = stroke->cap == geom::Cap::Square ? std::numbers::sqrt2 : 1.0;
    reach += stroke->width / 2 * std::max(join, cap) * m.max_scale();
  }
  return r.inset(-reach);
}

// Whether nothing within `reach` can show on a width × height target: a closed outline winds
// nowhere outside its box.
bool out_of_target(const geom::Rect& reach, int width, int height) {
  return reach.x1 < 0 || reach.y1 < 0 || reach.x0 > width || reach.y0 > height;
}

std::expected<const RampPatch*, std::string> ramp_patch(const Encoding& enc, std::uint32_t index) {
  if (index >= enc.resources.patches.size()) return std::unexpected("patch index out of range");
  const auto* ramp = std::get_if<RampPatch>(&enc.resources.patches[index]);
  if (!ramp || ramp->stops_begin > ramp->stops_end || ramp->stops_end > enc.resources.color_stops.size()) {
    return std::unexpected("bad gradient ramp");
  }
  return ramp;
}

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

std::uint32_t channel(float v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// A glyph run's lookups that only read the caches, on any number of workers: each misses (none)
// what is not cached yet.
struct CachedGlyphs {
  const GlyphCache& glyphs;
  GlyphMaskCache& masks;
  const std::vector<ColorLayer>* color_layers(const GlyphCache::Face& face, std::uint32_t id) const {
    return glyphs.cached_color_layers(face, id);
  }
  const geom::BezPath* outline(const GlyphCache::Face& face, std::uint32_t id) const {
    return glyphs.cached_outline(face, id);
  }
  CachedMask mask(const GlyphCache::Face& face, std::uint32_t id, const geom::BezPath&, const geom::Affine& m) const {
    return masks.find(&face, id, m);
  }
  std::optional<const ColorBitmap*> color_bitmap(const FontBlob& font, std::uint32_t index, std::uint32_t id) const {
    return glyphs.cached_color_bitmap(font, index, id);
  }
};

// The same lookups on one thread, filling the caches with what they miss.
struct FillingGlyphs {
  GlyphCache& glyphs;
  GlyphMaskCache& masks;
  const std::vector<ColorLayer>* color_layers(GlyphCache::Face& face, std::uint32_t id) const {
    return &glyphs.color_layers(face, id);
  }
  const geom::BezPath* outline(GlyphCache::Face& face, std::uint32_t id) const { return &glyphs.outline(face, id); }
  CachedMask mask(const GlyphCache::Face& face, std::uint32_t id, const geom::BezPath& outline, const geom::Affine& m) const {
    return {true, masks.get(&face, id, outline, m)};
  }
  std::optional<const ColorBitmap*> color_bitmap(const FontBlob& font, std::uint32_t index, std::uint32_t id) const {
    return glyphs.color_bitmap(font, index, id);
  }
};
}  // namespace

std::expected<Plan::Brush, std::string> Plan::brush(const Scene& scene, ImageCache& images, DrawTag tag,
                                                    std::span<const std::uint32_t> data) const {
  const Encoding& enc = scene.encoding();
  Brush b;
  b.tag = tag;
  b.data = data;
  switch (tag) {
    case DrawTag::FillSolid:
      return b;
    case DrawTag::FillLinear:
    case DrawTag::FillRadial:
    case DrawTag::FillSweep: {
      const auto ramp = ramp_patch(enc, data[0]);
      if (!ramp) return std::unexpected(ramp.error());
      b.ramp = *ramp;
      b.stops = std::span(enc.resources.color_stops).subspan((*ramp)->stops_begin, (*ramp)->stops_end - (*ramp)->stops_begin);
      return b;
    }
    case DrawTag::FillImage: {
      if (data[0] >= enc.resources.patches.size()) return std::unexpected("patch index out of range");
      b.image_patch = std::get_if<ImagePatch>(&enc.resources.patches[data[0]]);
      if (!b.image_patch) return std::unexpected("image patch expected");
      const auto it = scene.images().find(b.image_patch->image_id);
      if (it == scene.images().end() || !it->second.pixels) return std::unexpected("image pixels missing");
      b.image = images.get(it->second);
      if (!b.image) return std::unexpected("image pixels do not match its size");
      return b;
    }
    default: return std::unexpected("not a brush tag");
  }
}

std::expected<void, std::string> Plan::decode_glyph_run(const Scene& scene, const decode::Draw& d, ImageCache& images,
                                                        GlyphCache& glyphs) {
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
  const auto run_glyphs = std::span(enc.resources.glyphs).subspan(run.glyphs_begin, run.glyphs_end - run.glyphs_begin);
  const geom::Affine run_m = place_ ? *place_ * run.transform.to_affine() : run.transform.to_affine();
  const geom::Affine glyph_m = run.glyph_transform ? run.glyph_transform->to_affine() : geom::Affine{};
  GlyphCache::Face* face = glyphs.face(font, run.font_index, coords);
  if (!face || !run_m.is_invertible() || !(run.font_size > 0) || !std::isfinite(run.font_size)) return {};
  const auto run_brush =
      brush(scene, images, static_cast<DrawTag>(d.data[1]), d.data.subspan(draw_data::kGlyphRunHeader));
  if (!run_brush) return std::unexpected(run_brush.error());
  const double k = run.font_size / GlyphCache::units_per_em(*face);
  // A glyph's map to the device differs from its run's others only in where it goes: whether it can
  // be inverted is settled once, but for a position out of range.
  if (!(run_m * (glyph_m * geom::Affine::scale_non_uniform(k, -k))).is_invertible()) return {};
  Job job;
  job.kind = Command::Kind::Group;
  job.draw = d;
  job.draw.transform = run_m;
  job.draw.style = run.style;
  job.brush = *run_brush;
  job.run = &run;
  job.glyphs = run_glyphs;
  job.font = &font;
  job.face = face;
  job.coords = coords;
  add_job(job);
  return {};
}

std::expected<void, std::string> Plan::decode_retained(const Scene& scene, const decode::Draw& d, ImageCache& images,
                                                       GlyphCache& glyphs, int nesting) {
  if (nesting >= kMaxLayerDepth) return std::unexpected("layers nested too deeply");
  const std::uint32_t index = d.data[0];
  if (index >= scene.retained().size() || !scene.retained()[index]) {
    return std::unexpected("retained layer index out of range");
  }
  const std::shared_ptr<const Scene>& shared = scene.retained()[index];
  const Scene& content = *shared;
  const std::uint64_t key = d.data[1] | std::uint64_t{d.data[2]} << 32;
  const auto placed = decode::affine(d.data.subspan(3, 6));
  const geom::Affine place = place_ ? *place_ * placed : placed;
  if (kept_ && !place_) {
    // The kept pixels fill the clip: what the layer's composite would leave of them.
    KeptLayer& kept = kept_->slot(retained_.size());
    retained_.push_back({&kept, key, place, shared, jobs_.size()});
    Job pixels;
    pixels.kind = Command::Kind::Fill;
    pixels.draw = d;
    pixels.kept = &kept.block(width_, height_);
    add_job(pixels);
    return {};
  }
  // The layer composites normally, at full opacity.
  static constexpr std::array<std::uint32_t, draw_data::kLayerWords> kNormal{
      static_cast<std::uint32_t>(Mix::Normal), static_cast<std::uint32_t>(Compose::SrcOver), 0x3f800000u};
  Job push;
  push.kind = Command::Kind::PushLayer;
  push.draw = d;
  push.draw.data = kNormal;
  add_job(push);
  if (place.is_invertible()) {
    const auto outer = place_;
    place_ = place;
    auto r = decode(content, images, glyphs, nesting + 1);
    place_ = outer;
    if (!r) return r;
  }
  Job pop;
  pop.kind = Command::Kind::Pop;
  add_job(pop);
  return {};
}

std::expected<void, std::string> Plan::decode(const Scene& scene, ImageCache& images, GlyphCache& glyphs, int nesting,
                                              const std::vector<decode::Position>* only) {
  decode::Decoder decoder(scene.encoding());
  int depth = 0;
  std::size_t picked = 0;
  while (true) {
    if (only) {
      if (picked == only->size()) break;
      decoder.seek((*only)[picked++]);
    }
    auto next = decoder.next();
    if (!next) return std::unexpected(next.error());
    if (!*next) break;
    decode::Draw d = **next;
    if (place_) d.transform = *place_ * d.transform;
    Job job;
    job.draw = d;
    switch (d.tag) {
      case DrawTag::Retained:
        if (auto r = decode_retained(scene, d, images, glyphs, nesting + depth); !r) return r;
        break;
      case DrawTag::PushLayer:
      case DrawTag::PushLumaMask:
        if (nesting + depth >= kMaxLayerDepth) return std::unexpected("layers nested too deeply");
        ++depth;
        job.kind = d.tag == DrawTag::PushLayer ? Command::Kind::PushLayer : Command::Kind::PushLuma;
        add_job(job);
        break;
      case DrawTag::PopLayer:
        if (depth == 0) return std::unexpected("unbalanced scene: pop without a layer");
        --depth;
        job.kind = Command::Kind::Pop;
        add_job(job);
        break;
      case DrawTag::GlyphRun:
        if (auto r = decode_glyph_run(scene, d, images, glyphs); !r) return r;
        break;
      case DrawTag::BlurRRect:
        job.kind = Command::Kind::Blur;
        add_job(job);
        break;
      default: {
        auto b = brush(scene, images, d.tag, d.data);
        if (!b) return std::unexpected(b.error());
        job.kind = Command::Kind::Fill;
        job.brush = *b;
        add_job(job);
        break;
      }
    }
  }
  if (depth != 0) return std::unexpected("unbalanced scene: layers left open");
  return {};
}

std::optional<std::vector<Plan::IndexedDraw>> Plan::index(const Scene& scene) {
  // Glyphs are placed by their origins; no glyph's ink reaches further from its own than this many
  // sizes, however wide or stacked.
  constexpr double kGlyphReach = 8;
  constexpr geom::Rect kEverywhere{-INFINITY, -INFINITY, INFINITY, INFINITY};
  const Encoding& enc = scene.encoding();
  decode::Decoder decoder(enc);
  std::vector<IndexedDraw> out;
  out.reserve(enc.draw_tags.size());
  while (true) {
    const decode::Position at = decoder.position();
    auto next = decoder.next();
    if (!next) return std::nullopt;
    if (!*next) break;
    const decode::Draw& d = **next;
    switch (d.tag) {
      case DrawTag::Retained:
      case DrawTag::PushLayer:
      case DrawTag::PushLumaMask:
      case DrawTag::PopLayer:
        return std::nullopt;
      case DrawTag::BlurRRect:
        out.push_back({at, kEverywhere});
        break;
      case DrawTag::GlyphRun: {
        const std::uint32_t i = d.data[0];
        if (i >= enc.resources.glyph_runs.size()) return std::nullopt;
        const GlyphRun& run = enc.resources.glyph_runs[i];
        if (run.glyphs_begin > run.glyphs_end || run.glyphs_end > enc.resources.glyphs.size()) return std::nullopt;
        decode::PointBounds b;
        for (std::size_t g = run.glyphs_begin; g < run.glyphs_end; ++g) b.take(enc.resources.glyphs[g].x, enc.resources.glyphs[g].y);
        const double size = run.font_size;
        const geom::Affine m = run.transform.to_affine() *
                               (run.glyph_transform ? run.glyph_transform->to_affine() : geom::Affine{});
        if (!b.finite || !(b.box.x0 <= b.box.x1) || !std::isfinite(size) || run.glyph_transform) {
          out.push_back({at, kEverywhere});
        } else {
          out.push_back({at, m.transform_rect_bbox(b.box.inset(-kGlyphReach * std::fabs(size)))});
        }
        break;
      }
      default: {
        std::optional<geom::StrokeStyle> stroke;
        if (stroking(d.style)) stroke = stroke_of(d.style);
        const std::optional<geom::Rect> reach = device_reach(decode::bounds_of(d.path_data), d.transform, stroke);
        // A path with a point that is not finite draws nothing; one without points nothing either.
        out.push_back({at, reach.value_or(geom::Rect{0, 0, -1, -1})});
        break;
      }
    }
  }
  return out;
}

bool Plan::build_paint(const Brush& b, const geom::Affine& transform, Chunk& chunk, Paint& out) const {
  if (b.tag == DrawTag::FillSolid) {
    const Color c = b.color ? *b.color : color_at(b.data);
    if (!std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b) || !std::isfinite(c.a) || !(c.a > 0)) {
      return false;
    }
    out = SolidPaint{channel(c.r) | channel(c.g) << 8 | channel(c.b) << 16, std::min(c.a, 1.0f) * 255.0f};
    return true;
  }
  const auto bt = decode::brush_transform(b.data.subspan(1, 7));
  if (bt && !bt->is_invertible()) return false;
  const auto inv = (transform * bt.value_or(geom::Affine{})).inverse();
  if (!inv) return false;
  if (b.tag == DrawTag::FillImage) {
    const float alpha = std::clamp(b.image_patch->alpha, 0.0f, 1.0f);
    if (!(alpha > 0)) return false;
    out = ImagePaint{b.image, *inv, b.image_patch->x_extend, b.image_patch->y_extend,
                     b.image_patch->quality != ImageQuality::Low, alpha};
    return true;
  }
  if (b.stops.empty()) return false;
  const auto g = b.data.subspan(draw_data::kGradientHeader);
  for (const std::uint32_t w : g) {
    if (!std::isfinite(f32(w))) return false;
  }
  GradientPaint p;
  p.kind = b.tag == DrawTag::FillLinear   ? GradientKind::Linear
           : b.tag == DrawTag::FillRadial ? GradientKind::Radial
                                          : GradientKind::Sweep;
  p.device_to_local = *inv;
  for (std::size_t i = 0; i < g.size() && i < p.g.size(); ++i) p.g[i] = f32(g[i]);
  p.extend = b.ramp->extend;
  Ramp& ramp = chunk.ramps.emplace_back();
  build_ramp(b.stops, ramp);
  p.ramp = &ramp;
  out = p;
  return true;
}

template <class Path>
void Plan::stroke_into(const Path& path, const geom::StrokeStyle& stroke, const geom::Affine& m, Chunk& chunk,
                       ChainBuilder& chains) const {
  chunk.outline.clear();
  geom::stroke_polygons(path, stroke, stroke_tolerance(m), visible_area(m, width_, height_), chunk.outline);
  chains.add_polygons(chunk.outline, m);
}

void Plan::finish_fill(ChainBuilder& chains, Chunk& chunk, const Style& style, Command& out) {
  out.shape = chains.finish(!stroking(style) && (style.flags & style_flags::kEvenOdd) != 0);
  out.store = &chunk.store;
  out.kind = Command::Kind::Fill;
}

void Plan::build_fill(const Job& job, Chunk& chunk, ChainBuilder& chains, Command& out) const {
  const geom::Affine& m = job.draw.transform;
  if (m != geom::Affine{} && !m.is_invertible()) return;
  if (job.kept) {
    out.paint = ImagePaint{job.kept, geom::Affine{}, Extend::Pad, Extend::Pad, false, 1};
    decode::to_path(job.draw.path_tags, job.draw.path_data, chunk.path);
    chains.add_path(chunk.path, m);
  } else {
    if (!build_paint(job.brush, m, chunk, out.paint)) return;
    const Style& style = job.draw.style;
    std::optional<geom::StrokeStyle> stroke;
    if (stroking(style)) {
      stroke = stroke_of(style);
      if (!stroke) return;
    }
    // A stroke of straight lines alone (pen strokes, mostly) is decoded straight into its lines,
    // and a fill of them into its polygons, their points' bounds taken on the way.
    if (stroke) {
      if (const auto b = decode::to_polylines(job.draw.path_tags, job.draw.path_data, chunk.lines)) {
        if (!b->finite) return;
        const std::optional<geom::Rect> reach = device_reach(*b, m, stroke);
        if (reach && out_of_target(*reach, width_, height_)) return;
        // An outline in device space with nothing to clip goes to the chains in floats as it is made.
        if (reach && m == geom::Affine{} && chains.unclipped(reach->x0, reach->y0, reach->x1, reach->y1)) {
          chunk.walks.clear();
          geom::stroke_walks(chunk.lines, *stroke, stroke_tolerance(m), visible_area(m, width_, height_), chunk.walks);
          if (chains.add_walk_boundary(chunk.walks, false)) {
            finish_fill(chains, chunk, style, out);
            return;
          }
        }
        stroke_into(chunk.lines, *stroke, m, chunk, chains);
        finish_fill(chains, chunk, style, out);
        return;
      }
    } else if (const auto b = decode::to_polygons(job.draw.path_tags, job.draw.path_data, chunk.outline)) {
      if (!b->finite) return;
      const std::optional<geom::Rect> reach = device_reach(*b, m, stroke);
      if (reach && out_of_target(*reach, width_, height_)) return;
      chains.add_polygons(chunk.outline, m);
      finish_fill(chains, chunk, style, out);
      return;
    }
    const std::optional<geom::Rect> reach = device_reach(decode::bounds_of(job.draw.path_data), m, stroke);
    if (reach && out_of_target(*reach, width_, height_)) return;
    decode::to_path(job.draw.path_tags, job.draw.path_data, chunk.path);
    const geom::BezPath& path = chunk.path;
    // The path's points are among those a reach was found for, so all finite then.
    if (!reach && !path.is_finite()) return;
    if (stroke && build_ring(path, *stroke, m, chunk, out)) return;
    if (stroke) {
      stroke_into(path, *stroke, m, chunk, chains);
    } else {
      chains.add_path(path, m);
    }
  }
  finish_fill(chains, chunk, job.draw.style, out);
}

void Plan::build_outlines(const Brush& brush, const Style& style, const geom::Affine& m, std::span<const GlyphPiece> pieces,
                          Chunk& chunk, ChainBuilder& chains, Command& out) const {
  if (!build_paint(brush, m, chunk, out.paint)) return;
  if (stroking(style)) {
    const std::optional<geom::StrokeStyle> stroke = stroke_of(style);
    if (!stroke) return;
    geom::BezPath run_path;
    for (const GlyphPiece& piece : pieces) run_path.extend(piece.outline->transformed(piece.to));
    stroke_into(run_path, *stroke, m, chunk, chains);
  } else {
    for (const GlyphPiece& piece : pieces) chains.add_path(*piece.outline, m * piece.to);
  }
  finish_fill(chains, chunk, style, out);
}

void Plan::build_bitmap(const PixelBlock& pixels, const geom::Affine& m, ChainBuilder& chains, Chunk& chunk,
                        Command& out) const {
  const geom::Rect r{0, 0, static_cast<double>(pixels.width), static_cast<double>(pixels.height)};
  out.paint = ImagePaint{&pixels, *m.inverse(), Extend::Pad, Extend::Pad, true, 1};
  chains.add_path(geom::rect_to_path(r), m);
  finish_fill(chains, chunk, Style{}, out);
}

template <class Glyphs>
bool Plan::build_run(const Job& job, Chunk& chunk, ChainBuilder& chains, Command& out, Glyphs& glyphs) const {
  const GlyphRun& run = *job.run;
  GlyphCache::Face& face = *job.face;
  const geom::Affine& run_m = job.draw.transform;
  const geom::Affine glyph_m = run.glyph_transform ? run.glyph_transform->to_affine() : geom::Affine{};
  const double k = run.font_size / GlyphCache::units_per_em(face);
  const geom::Affine outline_scale = geom::Affine::scale_non_uniform(k, -k);
  const bool filled = !stroking(run.style);
  if (chunk.runs_used == chunk.runs.size()) chunk.runs.emplace_back();
  RunParts& r = chunk.runs[chunk.runs_used];
  r.pieces.clear();
  r.masks.clear();
  r.parts.clear();
  // Every glyph looked up first: a miss leaves nothing half built.
  for (const Glyph& g : job.glyphs) {
    const geom::Affine to_run = geom::Affine::translate({g.x, g.y}) * glyph_m;
    const geom::Affine outline_to_run = to_run * outline_scale;
    const geom::Affine to_device = run_m * outline_to_run;
    if (!std::isfinite(to_device.e) || !std::isfinite(to_device.f)) continue;
    const std::vector<ColorLayer>* layers = glyphs.color_layers(face, g.id);
    if (!layers) return false;
    if (!layers->empty()) {
      for (const ColorLayer& layer : *layers) {
        const geom::BezPath* outline = glyphs.outline(face, layer.glyph);
        if (!outline) return false;
        r.pieces.push_back({GlyphPiece::Kind::Layer, outline, &layer, nullptr, outline_to_run});
      }
      continue;
    }
    const geom::BezPath* outline = glyphs.outline(face, g.id);
    if (!outline) return false;
    if (!outline->empty()) {
      if (filled) {
        const CachedMask mask = glyphs.mask(face, g.id, *outline, to_device);
        if (!mask.cached) return false;
        if (mask.placed) {
          r.masks.push_back(*mask.placed);
          r.pieces.push_back({});
          continue;
        }
      }
      r.pieces.push_back({GlyphPiece::Kind::Outline, outline, nullptr, nullptr, outline_to_run});
      continue;
    }
    const std::optional<const ColorBitmap*> bitmap = glyphs.color_bitmap(*job.font, run.font_index, g.id);
    if (!bitmap) return false;
    if (*bitmap) {
      const ColorBitmap& bm = **bitmap;
      const geom::Affine m = run_m * to_run * geom::Affine::scale(run.font_size / bm.ppem) *
                             geom::Affine::translate({static_cast<double>(bm.left), -static_cast<double>(bm.top)});
      if (m.is_invertible()) r.pieces.push_back({GlyphPiece::Kind::Bitmap, nullptr, nullptr, &bm, m});
    }
  }
  ++chunk.runs_used;
  // Outline glyphs gather into one fill, and masked glyphs into one blend, until a glyph of the
  // other kind or a colour glyph has to paint over them.
  const std::span<const GlyphPiece> pieces = r.pieces;
  std::size_t masks_done = 0;
  for (std::size_t i = 0; i < pieces.size();) {
    const GlyphPiece::Kind kind = pieces[i].kind;
    std::size_t end = i + 1;
    if (kind == GlyphPiece::Kind::Mask || kind == GlyphPiece::Kind::Outline) {
      while (end < pieces.size() && pieces[end].kind == kind) ++end;
    }
    Command& part = r.parts.emplace_back();
    switch (kind) {
      case GlyphPiece::Kind::Mask:
        build_masks(job.brush, run_m, std::span(r.masks).subspan(masks_done, end - i), chunk, part);
        masks_done += end - i;
        break;
      case GlyphPiece::Kind::Outline:
        build_outlines(job.brush, job.draw.style, run_m, pieces.subspan(i, end - i), chunk, chains, part);
        break;
      case GlyphPiece::Kind::Layer: {
        const ColorLayer& layer = *pieces[i].layer;
        Brush colour;
        colour.color = layer.color;
        build_outlines(layer.color ? colour : job.brush, layer.color ? Style{} : job.draw.style, run_m,
                       pieces.subspan(i, 1), chunk, chains, part);
        break;
      }
      case GlyphPiece::Kind::Bitmap: build_bitmap(pieces[i].bitmap->pixels, pieces[i].to, chains, chunk, part); break;
    }
    i = end;
  }
  PixelBox box;
  for (const Command& part : r.parts) {
    if (part.kind != Command::Kind::Nothing) box = box.unite(part.shape.box);
  }
  out.kind = Command::Kind::Group;
  out.shape.box = box;
  out.parts = r.parts;
  return true;
}

bool Plan::build_ring(const geom::BezPath& path, const geom::StrokeStyle& stroke, const geom::Affine& m, Chunk& chunk,
                      Command& out) const {
  if (m.b != 0 || m.c != 0 || std::abs(m.a) != std::abs(m.d) || m.a == 0) return false;
  // A rounded rect's path is closed: open ones (pen strokes, mostly) are not measured.
  if (path.empty() || path.elements().back().verb != geom::Verb::Close) return false;
  const double k = std::abs(m.a);
  const geom::Rect local = path.bounding_box();
  const double size = std::max({std::abs(local.x0), std::abs(local.x1), std::abs(local.y0), std::abs(local.y1)});
  const auto rr = geom::RoundedRect::from_path(path, kRingMatch / k + size * 1e-6);
  if (!rr) return false;
  const geom::Rect d = m.transform_rect_bbox(rr->rect);
  if (!(std::max({std::abs(d.x0), std::abs(d.y0), std::abs(d.x1), std::abs(d.y1)}) < kMaxRingCoord)) return false;
  std::array<double, 4> radii{rr->radii.top_left, rr->radii.top_right, rr->radii.bottom_right, rr->radii.bottom_left};
  if (m.a < 0) std::swap(radii[0], radii[1]), std::swap(radii[2], radii[3]);
  if (m.d < 0) std::swap(radii[0], radii[3]), std::swap(radii[1], radii[2]);
  const double hw = stroke.width / 2 * k;
  // Every corner a smooth arc that the inside offset keeps: the band's sides are two rounded rects.
  RoundedBox outer{d.x0 - hw, d.y0 - hw, d.x1 + hw, d.y1 + hw, {}};
  RoundedBox inner{d.x0 + hw, d.y0 + hw, d.x1 - hw, d.y1 - hw, {}};
  if (!(inner.x1 > inner.x0) || !(inner.y1 > inner.y0)) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    const double r = radii[i] * k;
    if (!(r >= hw) || !(r > 0) || r > kMaxRingRadius) return false;
    outer.radii[i] = r + hw;
    inner.radii[i] = r - hw;
  }
  const RingCache::Key key{outer, inner, width_, height_};
  if (const auto kept = rings_->find(key)) {
    out.masks = *kept;
  } else {
    auto& pieces = chunk.rings.emplace_back();
    const auto n = ring_masks(outer, inner, width_, height_, chunk.ring_masks, pieces);
    if (!n) {
      chunk.rings.pop_back();
      return false;
    }
    out.masks = std::span(pieces).first(*n);
    chunk.new_rings.emplace_back(key, out.masks);
  }
  PixelBox box{width_, height_, 0, 0};
  for (const PlacedMask& p : out.masks) {
    box = {std::min(box.x0, p.x), std::min(box.y0, p.y), std::max(box.x1, p.x + p.mask->width),
           std::max(box.y1, p.y + p.mask->height)};
  }
  out.shape.box = box;
  out.kind = Command::Kind::Masks;
  return true;
}

void Plan::build_blur(const Job& job, Chunk& chunk, ChainBuilder& chains, Command& out) const {
  const decode::Draw& d = job.draw;
  const geom::Affine& m = d.transform;
  if (!m.is_invertible()) return;
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (std::size_t i = 0; i + 1 < d.path_data.size(); i += 2) {
    const double x = f32(d.path_data[i]);
    const double y = f32(d.path_data[i + 1]);
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  if (!(x1 > x0) || !(y1 > y0)) return;
  const geom::Rect rect{x0, y0, x1, y1};
  Brush colour;
  colour.data = d.data.subspan(0, 4);
  if (!build_paint(colour, m, chunk, out.paint)) return;
  const float r = f32(d.data[4]);
  const double radius = std::isfinite(r) ? std::clamp(static_cast<double>(r), 0.0, std::min(rect.width(), rect.height()) / 2) : 0.0;
  const double sigma = f32(d.data[5]);
  if (!(sigma * m.max_scale() >= kMinDeviceSigma)) {
    // No blur to speak of: the sharp rounded rectangle.
    chains.add_path(geom::RoundedRect::make(rect, radius).to_path(), m);
    out.shape = chains.finish(false);
    out.store = &chunk.store;
    out.kind = Command::Kind::Fill;
    return;
  }
  if (chunk.blurs_used == chunk.blurs.size()) chunk.blurs.emplace_back();
  BlurredRect& blur = chunk.blurs[chunk.blurs_used];
  // Coverage that rounds to a zero alpha at the colour's opacity paints nothing.
  const float faint = 0.49f / std::get<SolidPaint>(out.paint).alpha255;
  if (!blur.set(rect, radius, sigma, m, width_, height_, faint)) return;
  ++chunk.blurs_used;
  out.blur = &blur;
  out.kind = Command::Kind::Blur;
}

void Plan::build_masks(const Brush& brush, const geom::Affine& m, std::span<const PlacedMask> masks, Chunk& chunk,
                       Command& out) const {
  if (!build_paint(brush, m, chunk, out.paint)) return;
  out.masks = masks;
  PixelBox box{width_, height_, 0, 0};
  for (const PlacedMask& p : out.masks) {
    box = {std::min(box.x0, p.x), std::min(box.y0, p.y), std::max(box.x1, p.x + p.mask->width),
           std::max(box.y1, p.y + p.mask->height)};
  }
  out.shape.box = box.intersect({0, 0, width_, height_});
  out.kind = Command::Kind::Masks;
}

bool Plan::build_job(const Job& job, Chunk& chunk, ChainBuilder& chains, Command& out) const {
  out = Command{};
  switch (job.kind) {
    // Masks come of glyph runs and rounded rects only.
    case Command::Kind::Nothing:
    case Command::Kind::Masks: return true;
    case Command::Kind::Fill: build_fill(job, chunk, chains, out); return true;
    case Command::Kind::Blur: build_blur(job, chunk, chains, out); return true;
    case Command::Kind::Group: {
      CachedGlyphs glyphs{*glyphs_, *masks_};
      return build_run(job, chunk, chains, out, glyphs);
    }
    case Command::Kind::Pop: out.kind = Command::Kind::Pop; return true;
    case Command::Kind::PushLayer:
    case Command::Kind::PushLuma: {
      const decode::Draw& d = job.draw;
      out.kind = job.kind;
      if (job.kind == Command::Kind::PushLayer) {
        out.blend = {static_cast<Mix>(std::min<std::uint32_t>(d.data[0], kMixCount - 1)),
                     static_cast<Compose>(std::min<std::uint32_t>(d.data[1], kComposeCount - 1))};
        out.alpha = f32(d.data[2]);
      } else {
        out.alpha = f32(d.data[0]);
      }
      out.alpha = std::isfinite(out.alpha) ? std::clamp(out.alpha, 0.0f, 1.0f) : 0.0f;
      // An unusable clip clips everything away; the layer still pairs with its pop.
      decode::to_path(d.path_tags, d.path_data, chunk.path);
      const geom::BezPath& clip = chunk.path;
      if (d.transform.is_invertible() && clip.is_finite()) chains.add_path(clip, d.transform);
      out.shape = chains.finish((d.style.flags & style_flags::kEvenOdd) != 0);
      out.store = &chunk.store;
      return true;
    }
  }
  return true;
}

std::uint64_t Plan::sign(const Job& job, std::uint64_t layers) {
  Signature s;
  s.u64(layers);
  const decode::Draw& d = job.draw;
  s.u32(static_cast<std::uint32_t>(job.kind));
  s.u32(stream_value(d.tag));
  // A glyph run's first word numbers it, a gradient's or an image's its patch: their contents
  // are signed below instead.
  const bool numbered = d.tag == DrawTag::GlyphRun || job.brush.ramp || job.brush.image_patch;
  s.words(numbered && !d.data.empty() ? d.data.subspan(1) : d.data);
  s.words(d.path_tags);
  s.words(d.path_data);
  for (const double v : {d.transform.a, d.transform.b, d.transform.c, d.transform.d, d.transform.e, d.transform.f}) {
    s.f64(v);
  }
  s.u32(d.style.flags);
  s.f32(d.style.line_width);
  const Brush& b = job.brush;
  s.u32(stream_value(b.tag));
  if (b.color) {
    for (const float c : {b.color->r, b.color->g, b.color->b, b.color->a}) s.f32(c);
  }
  if (b.ramp) {
    s.u32(static_cast<std::uint32_t>(b.ramp->extend));
    s.u32(static_cast<std::uint32_t>(b.ramp->interpolation_space));
    s.u32(static_cast<std::uint32_t>(b.ramp->hue_direction));
    for (const ColorStop& stop : b.stops) {
      for (const float c : {stop.offset, stop.color.r, stop.color.g, stop.color.b, stop.color.a}) s.f32(c);
      s.u32(static_cast<std::uint32_t>(stop.color_space));
    }
  }
  if (const ImagePatch* p = b.image_patch) {
    s.u64(p->image_id);
    s.u64(std::uint64_t{p->width} << 32 | p->height);
    for (const auto e : {static_cast<std::uint32_t>(p->format), static_cast<std::uint32_t>(p->alpha_type),
                         static_cast<std::uint32_t>(p->x_extend), static_cast<std::uint32_t>(p->y_extend),
                         static_cast<std::uint32_t>(p->quality)}) {
      s.u32(e);
    }
    s.f32(p->alpha);
  }
  if (const GlyphRun* run = job.run) {
    s.u64(run->font_id);
    s.u32(run->font_index);
    s.u32(run->glyph_transform ? 1 : 0);
    if (run->glyph_transform) {
      for (const float v : run->glyph_transform->m) s.f32(v);
    }
    s.f32(run->font_size);
    s.u32(run->hint ? 1 : 0);
    s.words(job.glyphs);
    s.words(job.coords);
  }
  // A kept layer's pixels are its slot's; what they show is signed by the layer's key and place.
  s.u64(reinterpret_cast<std::uintptr_t>(job.kept));
  return s.digest();
}

void Plan::add_job(const Job& job) {
  if (kept_) {
    // A command paints the same pixels only inside the same layers: a pop closes the layer it is
    // signed with.
    const std::uint64_t layers = open_signs_.empty() ? 0 : open_signs_.back();
    signs_.push_back(sign(job, layers));
    if (job.kind == Command::Kind::PushLayer || job.kind == Command::Kind::PushLuma) {
      open_signs_.push_back(signs_.back());
    } else if (job.kind == Command::Kind::Pop && !open_signs_.empty()) {
      open_signs_.pop_back();
    }
  }
  add(job);
  if (jobs_.size() % kChunkJobs == 0) hand_out();
}

void Plan::hand_out() {
  const std::size_t n = (jobs_.size() + kChunkJobs - 1) / kChunkJobs;
  if (chunks_.size() < n || commands_.capacity() < jobs_.size() || reach_.capacity() < jobs_.size()) settle();
  while (chunks_.size() < n) chunks_.emplace_back();
  commands_.resize(jobs_.size());
  reach_.resize(jobs_.size());
  handed_jobs_.store(jobs_.size(), std::memory_order_relaxed);
  ready_.store(n, std::memory_order_release);
}

void Plan::settle() {
  build_chunks(false);
  while (built_.load(std::memory_order_acquire) < ready_.load(std::memory_order_relaxed)) relax();
}

void Plan::build_chunks(bool until_decoded) {
  for (int idle = 0;;) {
    std::size_t c = taken_.load(std::memory_order_relaxed);
    if (c < ready_.load(std::memory_order_acquire)) {
      if (!taken_.compare_exchange_weak(c, c + 1, std::memory_order_relaxed)) continue;
      build_chunk(c);
      built_.fetch_add(1, std::memory_order_release);
      idle = 0;
      continue;
    }
    if (!until_decoded) return;
    if (decoded_.load(std::memory_order_acquire) &&
        taken_.load(std::memory_order_relaxed) >= ready_.load(std::memory_order_relaxed)) {
      return;
    }
    // The decoder fills a chunk in far less time than one takes to build: waits are short.
    if (++idle % kYieldAfter == 0) std::this_thread::yield();
    else relax();
  }
}

void Plan::build_chunk(std::size_t i) {
  Chunk& chunk = chunks_[i];
  chunk.store.clear();
  chunk.ramps.clear();
  chunk.blurs_used = 0;
  chunk.ring_masks.used = 0;
  chunk.rings.clear();
  chunk.runs_used = 0;
  chunk.missed.clear();
  chunk.new_rings.clear();
  // One builder for the chunk: its scratch is shared by the shapes.
  ChainBuilder chains(chunk.store, width_, height_);
  const std::size_t end = std::min(handed_jobs_.load(std::memory_order_relaxed), (i + 1) * kChunkJobs);
  for (std::size_t j = i * kChunkJobs; j < end; ++j) {
    Command& c = commands_.data()[j];
    if (!build_job(jobs_.data()[j], chunk, chains, c)) chunk.missed.push_back(j);
    reach_.data()[j] = reach_of(c);
  }
}

std::expected<void, std::string> Plan::build(const Scene& scene, const geom::Affine& place, int width, int height,
                                             ImageCache& images, GlyphCache& glyphs, GlyphMaskCache& masks,
                                             RingCache& rings, Workers& workers, KeptLayers* kept,
                                             const std::vector<decode::Position>* only) {
  width_ = width;
  height_ = height;
  commands_.clear();
  reach_.clear();
  jobs_.clear();
  signs_.clear();
  open_signs_.clear();
  retained_.clear();
  glyphs_ = &glyphs;
  masks_ = &masks;
  rings_ = &rings;
  kept_ = kept;
  place_.reset();
  if (place != geom::Affine{}) place_ = place;
  ready_.store(0, std::memory_order_relaxed);
  taken_.store(0, std::memory_order_relaxed);
  built_.store(0, std::memory_order_relaxed);
  handed_jobs_.store(0, std::memory_order_relaxed);
  decoded_.store(false, std::memory_order_relaxed);
  // Room for a job a draw (glyph runs and retained layers aside) before the workers start: the
  // decoder waits for every chunk handed out whenever the jobs, commands or chunks must grow, which
  // would leave the workers idle at each new size of a scene.
  const std::size_t draws = only ? only->size() : scene.encoding().draw_tags.size();
  jobs_.reserve(draws);
  commands_.reserve(draws);
  reach_.reserve(draws);
  while (chunks_.size() < (draws + kChunkJobs - 1) / kChunkJobs) chunks_.emplace_back();
  // One participant decodes, handing out each chunk of jobs as it fills; all build the chunks. A
  // scene of a few draws is built by the caller alone: waking the others costs more.
  std::expected<void, std::string> decoded;
  const std::size_t participants = scene.encoding().draw_tags.size() <= kAloneDraws ? 1 : workers.size();
  workers.run(participants, [&](std::size_t i, unsigned) {
    if (i == 0) {
      decoded = decode(scene, images, glyphs, 0, only);
      if (decoded) hand_out();
      decoded_.store(true, std::memory_order_release);
    }
    build_chunks(true);
  });
  if (kept) kept->trim(retained_.size());
  if (!decoded) return decoded;
  FillingGlyphs filling{glyphs, masks};
  for (std::size_t c = 0; c < ready_.load(std::memory_order_relaxed); ++c) {
    Chunk& chunk = chunks_[c];
    for (const auto& [key, pieces] : chunk.new_rings) rings.keep(key, pieces);
    if (chunk.missed.empty()) continue;
    ChainBuilder chains(chunk.store, width_, height_);
    for (const std::size_t j : chunk.missed) {
      build_run(jobs_[j], chunk, chains, commands_[j], filling);
      reach_[j] = reach_of(commands_[j]);
    }
  }
  return {};
}

void Plan::shrink_layers() {
  // Each open layer: its push and the union of what its content can change.
  struct Open {
    std::size_t push;
    PixelBox reach{0, 0, 0, 0};
  };
  std::vector<Open> open;
  for (std::size_t i = 0; i < reach_.size(); ++i) {
    const Reach& r = reach_[i];
    switch (r.kind) {
      case Command::Kind::Nothing: break;
      case Command::Kind::Fill:
      case Command::Kind::Masks:
      case Command::Kind::Group:
      case Command::Kind::Blur:
        if (!open.empty()) open.back().reach = open.back().reach.unite(r.box);
        break;
      case Command::Kind::PushLayer:
      case Command::Kind::PushLuma: open.push_back({i}); break;
      case Command::Kind::Pop: {
        if (open.empty()) break;
        const Open layer = open.back();
        open.pop_back();
        Command& push = commands_[layer.push];
        // A normal layer leaves the backdrop as it is where its content is transparent; any other
        // composite changes all of its clip.
        if (push.kind == Command::Kind::PushLayer && push.blend == BlendMode{}) {
          push.shape.box = layer.reach.empty() ? PixelBox{} : push.shape.box.intersect(layer.reach);
          reach_[layer.push].box = push.shape.box;
        }
        if (!open.empty()) open.back().reach = open.back().reach.unite(push.shape.box);
        break;
      }
    }
  }
}

void Plan::bin(int rows) {
  shrink_layers();
  rows_ = rows;
  spans_.resize(reach_.size());
  boxes_.resize(reach_.size());
  // The clips of the open layers; decoding bounds how deep they nest.
  std::array<PixelBox, kMaxLayerDepth + 1> clips;
  std::size_t depth = 0;
  clips[0] = {0, 0, width_, height_};
  for (std::size_t k = 0; k < reach_.size(); ++k) {
    const Reach& r = reach_[k];
    PixelBox box;
    switch (r.kind) {
      case Command::Kind::Nothing: break;
      case Command::Kind::Fill:
      case Command::Kind::Masks:
      case Command::Kind::Group:
      case Command::Kind::Blur: box = r.box.intersect(clips[depth]); break;
      case Command::Kind::PushLayer:
      case Command::Kind::PushLuma:
        box = r.box.intersect(clips[depth]);
        clips[++depth] = box;
        break;
      case Command::Kind::Pop:
        box = clips[depth];
        depth -= depth > 0;
        break;
    }
    boxes_[k] = box.empty() ? PixelBox{} : box;
    spans_[k] = box.empty() ? Span{} : Span{box.y0, box.y1};
  }
}

void Plan::band(std::size_t i, std::vector<std::uint32_t, UnsetAllocator<std::uint32_t>>& out) const {
  const int y0 = static_cast<int>(i) * rows_;
  const int y1 = y0 + rows_;
  out.resize(spans_.size());
  std::uint32_t* o = out.data();
  std::size_t n = 0;
  for (std::size_t k = 0; k < spans_.size(); ++k) {
    o[n] = static_cast<std::uint32_t>(k);
    n += static_cast<std::size_t>(spans_[k].y0 < y1 && spans_[k].y1 > y0);
  }
  out.resize(n);
}
}  // namespace platform::vector::raster

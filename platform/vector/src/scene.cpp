/*
 * Records drawing calls into flat streams (path tags and coordinates, transforms, styles, draw
 * tags, draw data) with tables of resources beside them. A path draw appends its transform, style
 * and path, then one draw tag, then the data words of that tag; glyph runs keep transform and
 * style in their own record and write no path. The order matters, because the data words carry no
 * lengths and are found only by walking the draw tags in step. Draws are therefore checked before
 * their first push, so a refused one leaves the streams as they were. Joining two scenes
 * concatenates the streams and shifts the indices and offsets in the copied half.
 */
#include "platform/vector/scene.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/vector/geom/flatten.hpp"

namespace platform::vector {
namespace {
// Floats travel through the word streams as their bit patterns, so 1.0f becomes 0x3f800000;
// doubles are narrowed to float first.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }
std::uint32_t bits(double v) { return bits(static_cast<float>(v)); }

// NaN needs its own test: clamp compares with < and would hand NaN back. Infinities do clamp, to 0
// or 1.
float unit_alpha(float a) { return std::isnan(a) ? 0.0f : std::clamp(a, 0.0f, 1.0f); }

// The test is invertibility, not mere finiteness: a scale by 0 on one axis is finite but is
// refused too.
bool finite_transform(const geom::Affine& m) { return m.is_invertible(); }

// Only finiteness is checked; channels outside 0–1 pass.
bool finite_color(const Color& c) {
  return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}

Style fill_style(Fill rule) { return {rule == Fill::EvenOdd ? style_flags::kEvenOdd : 0u, 0.0f}; }

// Packs join, cap and miter limit into the flag word, the miter as a half float, and keeps the
// width beside it. A miter limit below 1 is raised to 1 and a non-finite one becomes 4. The width
// is not checked here; both callers have already refused widths that are not positive and finite.
Style stroke_style(const geom::StrokeStyle& s) {
  std::uint32_t flags = style_flags::kStroke;
  flags |= static_cast<std::uint32_t>(s.join) << style_flags::kJoinShift;
  flags |= static_cast<std::uint32_t>(s.cap) << style_flags::kCapShift;
  const float miter = std::isfinite(s.miter_limit) ? static_cast<float>(std::max(1.0, s.miter_limit)) : 4.0f;
  flags |= static_cast<std::uint32_t>(f32_to_f16(miter)) << style_flags::kMiterShift;
  return {flags, static_cast<float>(s.width)};
}

// The tag tells a reader how many words `encode_brush` wrote and how to read them, so a new brush
// kind has to be added in both places.
DrawTag draw_tag_for(const Brush& brush) {
  if (std::holds_alternative<Color>(brush)) return DrawTag::FillSolid;
  if (std::holds_alternative<ImageBrush>(brush)) return DrawTag::FillImage;
  const Gradient& g = std::get<Gradient>(brush);
  if (std::holds_alternative<LinearGradient>(g.kind)) return DrawTag::FillLinear;
  if (std::holds_alternative<RadialGradient>(g.kind)) return DrawTag::FillRadial;
  return DrawTag::FillSweep;
}

// False when the brush paints nothing or carries values no rasteriser can use.
bool usable_brush(const Brush& brush) {
  if (const auto* c = std::get_if<Color>(&brush)) return finite_color(*c);
  if (const auto* img = std::get_if<ImageBrush>(&brush)) {
    const ImageData& d = img->image;
    // The byte count must match exactly, 4 per pixel: a 2 × 3 image needs 24. Widening the width
    // to size_t first keeps the product out of 32-bit arithmetic, where 65536 × 65536 would wrap
    // to 0.
    return d.pixels && d.width > 0 && d.height > 0 && d.pixels->size() == std::size_t{d.width} * d.height * 4 &&
           std::isfinite(img->alpha);
  }
  const Gradient& g = std::get<Gradient>(brush);
  // Without a stop there is no colour to paint.
  if (g.stops.empty()) return false;
  for (const ColorStop& s : g.stops) {
    if (!std::isfinite(s.offset) || !finite_color(s.color)) return false;
  }
  return std::visit(
      [](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, LinearGradient>) {
          return std::isfinite(k.start.x) && std::isfinite(k.start.y) && std::isfinite(k.end.x) && std::isfinite(k.end.y);
        } else if constexpr (std::is_same_v<K, RadialGradient>) {
          // Besides being finite, radii must not be negative; 0 is allowed, and so are two equal
          // circles.
          return std::isfinite(k.start_center.x) && std::isfinite(k.start_center.y) && std::isfinite(k.end_center.x) &&
                 std::isfinite(k.end_center.y) && std::isfinite(k.start_radius) && std::isfinite(k.end_radius) &&
                 k.start_radius >= 0 && k.end_radius >= 0;
        } else {
          return std::isfinite(k.center.x) && std::isfinite(k.center.y) && std::isfinite(k.start_angle) &&
                 std::isfinite(k.end_angle);
        }
      },
      g.kind);
}
}  // namespace

// Rectangles are normalised first, so one given with swapped corners yields the same path as its
// ordered form. A path is copied as it is, and the other shapes convert themselves.
geom::BezPath shape_to_path(const Shape& shape) {
  return std::visit(
      [](const auto& s) -> geom::BezPath {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, geom::Rect>) {
          return geom::rect_to_path(s.normalized());
        } else if constexpr (std::is_same_v<S, geom::BezPath>) {
          return s;
        } else {
          return s.to_path();
        }
      },
      shape);
}

// Replacing the whole object also forgets the cached transform and style. If they survived, the
// next draw could skip writing a transform that the emptied stream no longer holds.
void Scene::reset() { *this = Scene{}; }

// Writes one tag per element, its points as x, y word pairs, and a closing PathEnd. Move, Line,
// Quad, Close gives 5 tags, 2 + 2 + 4 + 0 = 8 words and 3 segments. An empty path writes PathEnd
// alone. The result is true in all cases.
bool Scene::encode_path(const geom::BezPath& path) {
  for (const geom::PathEl& el : path.elements()) {
    switch (el.verb) {
      case geom::Verb::Move:
        enc_.path_tags.push_back(PathTag::Move);
        break;
      case geom::Verb::Line:
        enc_.path_tags.push_back(PathTag::Line);
        break;
      case geom::Verb::Quad:
        enc_.path_tags.push_back(PathTag::Quad);
        break;
      case geom::Verb::Cubic:
        enc_.path_tags.push_back(PathTag::Cubic);
        break;
      case geom::Verb::Close:
        enc_.path_tags.push_back(PathTag::Close);
        break;
    }
    // Number of points the verb carries; Move and Line share the final 1.
    const std::size_t n = el.verb == geom::Verb::Close   ? 0
                          : el.verb == geom::Verb::Quad  ? 2
                          : el.verb == geom::Verb::Cubic ? 3
                                                         : 1;
    for (std::size_t i = 0; i < n; ++i) {
      enc_.path_data.push_back(bits(el.p[i].x));
      enc_.path_data.push_back(bits(el.p[i].y));
    }
    // Close counts as a segment although it has no coordinates; Move only sets the pen.
    if (el.verb != geom::Verb::Move) ++enc_.n_path_segments;
  }
  enc_.path_tags.push_back(PathTag::PathEnd);
  ++enc_.n_paths;
  return true;
}

// A Transform tag in the path stream stands for the next entry of `transforms`, so both are pushed
// together or not at all. A repeat of the last one is skipped, which is right only while
// `last_transform_` equals the end of the table. The comparison uses the converted form, the one
// that is stored.
void Scene::encode_transform(const geom::Affine& m) {
  const Transform t = Transform::from_affine(m);
  if (last_transform_ && *last_transform_ == t) return;
  enc_.path_tags.push_back(PathTag::Transform);
  enc_.transforms.push_back(t);
  last_transform_ = t;
}

// Works as `encode_transform` does, with `styles` and `last_style_`.
void Scene::encode_style(const Style& style) {
  if (last_style_ && *last_style_ == style) return;
  enc_.path_tags.push_back(PathTag::Style);
  enc_.styles.push_back(style);
  last_style_ = style;
}

// An absent transform still writes its matrix, as identity behind a 0 flag, so that the word count
// of a brush depends on its tag alone.
void Scene::encode_brush_transform(const std::optional<geom::Affine>& brush_transform) {
  const Transform t = Transform::from_affine(brush_transform.value_or(geom::Affine{}));
  enc_.draw_data.push_back(brush_transform ? 1u : 0u);
  for (const float v : t.m) enc_.draw_data.push_back(bits(v));
}

// Appends the data words of a brush: four channels for a colour, otherwise a patch index, the
// brush transform and, for gradients, the geometry. The brush must have passed `usable_brush`, and
// the caller must have pushed the draw tag that announces these words.
bool Scene::encode_brush(const Brush& brush, const std::optional<geom::Affine>& brush_transform) {
  // Taken before any push, so it names the brush's first word, the one that will hold the patch
  // index.
  const auto offset = static_cast<std::uint32_t>(enc_.draw_data.size());
  if (const auto* c = std::get_if<Color>(&brush)) {
    for (const float v : {c->r, c->g, c->b, c->a}) enc_.draw_data.push_back(bits(v));
    return true;
  }
  // Index of the patch about to be pushed; it has to be read before the push.
  const auto patch = static_cast<std::uint32_t>(enc_.resources.patches.size());
  if (const auto* img = std::get_if<ImageBrush>(&brush)) {
    const ImageData& d = img->image;
    enc_.resources.patches.push_back(ImagePatch{offset, d.id, d.width, d.height, d.format, d.alpha_type,
                                                img->x_extend, img->y_extend, img->quality, unit_alpha(img->alpha)});
    // The patch carries the image's id and size but no pixels; those are kept here. A later image
    // with the same id replaces the earlier one.
    images_[d.id] = d;
    enc_.draw_data.push_back(patch);
    encode_brush_transform(brush_transform);
    return true;
  }
  const Gradient& g = std::get<Gradient>(brush);
  const auto stops_begin = static_cast<std::uint32_t>(enc_.resources.color_stops.size());
  std::vector<ColorStop> stops = g.stops;
  // Stable insertion sort: stops are few, and equal offsets keep their order (a hard colour edge).
  for (std::size_t i = 1; i < stops.size(); ++i) {
    // Each stop moves left while its offset is strictly smaller: with 0, 1, 0.5 the last one swaps
    // once, past 1, and stops at 0.
    for (std::size_t j = i; j > 0 && stops[j].offset < stops[j - 1].offset; --j) std::swap(stops[j], stops[j - 1]);
  }
  enc_.resources.color_stops.insert(enc_.resources.color_stops.end(), stops.begin(), stops.end());
  // The end is read after the insertion, giving a half-open range: three stops added behind five
  // existing ones are [5, 8).
  enc_.resources.patches.push_back(RampPatch{offset, stops_begin, static_cast<std::uint32_t>(enc_.resources.color_stops.size()),
                                             g.extend, g.interpolation_space, g.hue_direction});
  enc_.draw_data.push_back(patch);
  encode_brush_transform(brush_transform);
  // Geometry comes last: 4 words for linear, 6 for radial, 4 for sweep. `append` steps over them
  // by `data_words(tag)`, so a change here must be matched there.
  std::visit(
      [this](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        auto put = [this](auto v) { enc_.draw_data.push_back(bits(v)); };
        if constexpr (std::is_same_v<K, LinearGradient>) {
          put(k.start.x), put(k.start.y), put(k.end.x), put(k.end.y);
        } else if constexpr (std::is_same_v<K, RadialGradient>) {
          put(k.start_center.x), put(k.start_center.y), put(k.start_radius);
          put(k.end_center.x), put(k.end_center.y), put(k.end_radius);
        } else {
          put(k.center.x), put(k.center.y), put(k.start_angle), put(k.end_angle);
        }
      },
      g.kind);
  return true;
}

void Scene::draw_path(const Style& style, const geom::Affine& transform, const Brush& brush,
                      const std::optional<geom::Affine>& brush_transform, const geom::BezPath& path) {
  // All checks stand ahead of the first push. Returning later would leave a path without its draw
  // tag, and the draws after it would pair with the wrong paths.
  if (path.empty() || !path.is_finite() || !finite_transform(transform) || !usable_brush(brush)) return;
  // A brush transform that cannot be inverted drops the draw rather than being ignored.
  if (brush_transform && !finite_transform(*brush_transform)) return;
  encode_transform(transform);
  encode_style(style);
  encode_path(path);
  enc_.draw_tags.push_back(draw_tag_for(brush));
  encode_brush(brush, brush_transform);
}

void Scene::fill(Fill rule, const geom::Affine& transform, const Brush& brush,
                 const std::optional<geom::Affine>& brush_transform, const Shape& shape) {
  draw_path(fill_style(rule), transform, brush, brush_transform, shape_to_path(shape));
}

void Scene::stroke(const geom::StrokeStyle& style, const geom::Affine& transform, const Brush& brush,
                   const std::optional<geom::Affine>& brush_transform, const Shape& shape) {
  // Written as !(width > 0) so that NaN is refused along with 0 and negative widths.
  if (!(style.width > 0) || !std::isfinite(style.width)) return;
  geom::BezPath path = shape_to_path(shape);
  // Dashes are cut into the path here because the encoded style has no room for them. This runs
  // ahead of the checks in `draw_path`, hence the separate finiteness test; a non-finite path goes
  // on undashed and is refused there. A path that dashing leaves empty is dropped there as well.
  if (!style.dash.pattern.empty() && path.is_finite()) {
    path = geom::dash(path, style.dash, geom::local_tolerance(transform));
  }
  draw_path(stroke_style(style), transform, brush, brush_transform, path);
}

// Common start of both layer kinds. It writes everything up to the draw tag; the caller must push
// that tag's data words next, before anything else is encoded.
void Scene::push_clip(DrawTag tag, const geom::Affine& transform, const geom::BezPath& clip, Fill rule) {
  const bool valid = clip.is_finite() && finite_transform(transform);
  // An unusable clip keeps the layer (so pops still pair) but clips everything away.
  encode_transform(valid ? transform : geom::Affine{});
  encode_style(fill_style(rule));
  encode_path(valid ? clip : geom::BezPath{});
  enc_.draw_tags.push_back(tag);
  // `n_clips` is a running total, while `n_open_clips` falls again with each matched pop.
  ++enc_.n_clips;
  ++enc_.n_open_clips;
}

// Adds three data words after the clip: mix, compose and alpha, the alpha held to 0–1 with NaN as
// 0.
void Scene::push_layer(BlendMode blend, float alpha, const geom::Affine& transform, const Shape& clip, Fill clip_rule) {
  push_clip(DrawTag::PushLayer, transform, shape_to_path(clip), clip_rule);
  enc_.draw_data.push_back(static_cast<std::uint32_t>(blend.mix));
  enc_.draw_data.push_back(static_cast<std::uint32_t>(blend.compose));
  enc_.draw_data.push_back(bits(unit_alpha(alpha)));
  // Only the mix mode sets the flag; an unusual compose mode with normal mix does not.
  if (blend.mix != Mix::Normal) enc_.flags |= scene_flags::kHasNonNormalBlend;
}

// Unlike `push_layer` it takes no fill rule and no blend mode, so its tag carries a single word,
// the alpha.
void Scene::push_luminance_mask_layer(float alpha, const geom::Affine& transform, const Shape& clip) {
  push_clip(DrawTag::PushLumaMask, transform, shape_to_path(clip), Fill::NonZero);
  enc_.draw_data.push_back(bits(unit_alpha(alpha)));
  enc_.flags |= scene_flags::kHasLumaMask;
}

// Refers to another scene instead of copying its streams; the shared pointer keeps that scene
// alive. Missing content or an unusable content transform drops the call, whereas an unusable clip
// or transform is encoded as an empty path. The tag carries nine words: the index into
// `retained_`, the key in two halves and the six content transform values.
void Scene::draw_retained(std::uint64_t key, std::shared_ptr<const Scene> content, const geom::Affine& content_transform,
                          const geom::Affine& transform, const Shape& clip) {
  if (!content || !finite_transform(content_transform)) return;
  const geom::BezPath path = shape_to_path(clip);
  const bool valid = path.is_finite() && finite_transform(transform);
  encode_transform(valid ? transform : geom::Affine{});
  encode_style(fill_style(Fill::NonZero));
  encode_path(valid ? path : geom::BezPath{});
  enc_.draw_tags.push_back(DrawTag::Retained);
  // Counts as a clip but not as an open one, since no pop belongs to it.
  ++enc_.n_clips;
  enc_.draw_data.push_back(static_cast<std::uint32_t>(retained_.size()));
  // Low half first: key 0x0000000100000002 is written as 2, then 1.
  enc_.draw_data.push_back(static_cast<std::uint32_t>(key));
  enc_.draw_data.push_back(static_cast<std::uint32_t>(key >> 32));
  const geom::Affine& m = content_transform;
  for (const double v : {m.a, m.b, m.c, m.d, m.e, m.f}) enc_.draw_data.push_back(bits(v));
  // Passes the content's flags up, so this scene also reports blends and masks used inside it.
  // This must precede the move below, which empties `content`.
  enc_.flags |= content->encoding().flags;
  retained_.push_back(std::move(content));
}

// Retained scenes are equal when they are the same object, which saves the deep comparison, or
// when both exist and compare equal in turn. The cached last transform and style take no part,
// since they only affect how later draws are encoded.
bool operator==(const Scene& a, const Scene& b) {
  return a.enc_ == b.enc_ && a.images_ == b.images_ && a.fonts_ == b.fonts_ &&
         std::ranges::equal(a.retained_, b.retained_, [](const auto& x, const auto& y) { return x == y || (x && y && *x == *y); });
}

void Scene::pop_layer() {
  // An unmatched pop is still recorded: the rasteriser reports the unbalanced scene.
  enc_.draw_tags.push_back(DrawTag::PopLayer);
  // The count stops at 0, so a surplus pop does not cancel out a layer pushed later.
  if (enc_.n_open_clips > 0) --enc_.n_open_clips;
}

// Draws the image over a rectangle of its own pixel size with the origin at a corner; scaling and
// placement come from `transform` alone. An empty image, or one with the wrong byte count, is
// refused in `draw_path`.
void Scene::draw_image(const ImageBrush& image, const geom::Affine& transform) {
  const geom::Rect r{0, 0, static_cast<double>(image.image.width), static_cast<double>(image.image.height)};
  draw_path(fill_style(Fill::NonZero), transform, image, std::nullopt, geom::rect_to_path(r));
}

// Does its own checks because it bypasses `draw_path`. The rectangle itself is recorded only as
// the path; the six data words are colour, corner radius and deviation.
void Scene::draw_blurred_rounded_rect(const geom::Affine& transform, const geom::Rect& rect, const Color& color,
                                      double radius, double std_dev) {
  const geom::Rect r = rect.normalized();
  const geom::BezPath path = geom::rect_to_path(r);
  if (!path.is_finite() || !finite_transform(transform) || !finite_color(color) || !std::isfinite(radius) ||
      !std::isfinite(std_dev)) {
    return;
  }
  encode_transform(transform);
  encode_style(fill_style(Fill::NonZero));
  encode_path(path);
  enc_.draw_tags.push_back(DrawTag::BlurRRect);
  for (const float v : {color.r, color.g, color.b, color.a}) enc_.draw_data.push_back(bits(v));
  // A negative radius becomes 0, a square corner.
  enc_.draw_data.push_back(bits(std::max(0.0, radius)));
  enc_.draw_data.push_back(bits(std_dev));
}

void GlyphRunBuilder::fill(std::span<const Glyph> glyphs) {
  run_.style = fill_style(Fill::NonZero);
  draw(glyphs);
}

void GlyphRunBuilder::stroke(const geom::StrokeStyle& style, std::span<const Glyph> glyphs) {
  if (!(style.width > 0) || !std::isfinite(style.width)) return;
  run_.style = stroke_style(style);
  draw(glyphs);
}

// Records a glyph run as one entry in `glyph_runs` with ranges into the shared glyph and
// coordinate tables. Image brushes are refused for text. The style must already be in `run_`,
// which `fill` and `stroke` see to.
void GlyphRunBuilder::draw(std::span<const Glyph> glyphs) {
  if (glyphs.empty() || !font_.bytes || !finite_transform(transform_) || !std::isfinite(run_.font_size) ||
      !(run_.font_size > 0) || std::holds_alternative<ImageBrush>(brush_) || !usable_brush(brush_)) {
    return;
  }
  if (glyph_transform_ && !finite_transform(*glyph_transform_)) return;
  // One glyph at a non-finite position drops the whole run, and does so before anything is
  // written.
  for (const Glyph& g : glyphs) {
    if (!std::isfinite(g.x) || !std::isfinite(g.y)) return;
  }
  Encoding& enc = scene_.enc_;
  // The ranges and offsets go into a copy, so the builder's own run stays free of them and can be
  // drawn again.
  GlyphRun run = run_;
  run.transform = Transform::from_affine(transform_);
  if (glyph_transform_) run.glyph_transform = Transform::from_affine(*glyph_transform_);
  run.coords_begin = static_cast<std::uint32_t>(enc.resources.normalized_coords.size());
  enc.resources.normalized_coords.insert(enc.resources.normalized_coords.end(), coords_.begin(), coords_.end());
  run.coords_end = static_cast<std::uint32_t>(enc.resources.normalized_coords.size());
  run.glyphs_begin = static_cast<std::uint32_t>(enc.resources.glyphs.size());
  enc.resources.glyphs.insert(enc.resources.glyphs.end(), glyphs.begin(), glyphs.end());
  run.glyphs_end = static_cast<std::uint32_t>(enc.resources.glyphs.size());
  // Points at the two-word header pushed below, not at the brush words behind it.
  run.draw_data_offset = static_cast<std::uint32_t>(enc.draw_data.size());
  const auto index = static_cast<std::uint32_t>(enc.resources.glyph_runs.size());
  enc.resources.glyph_runs.push_back(run);
  enc.resources.patches.push_back(GlyphRunPatch{index});
  scene_.fonts_[font_.id] = font_;
  enc.draw_tags.push_back(DrawTag::GlyphRun);
  // Header of the run: its index, then the tag of its brush. The brush has no draw tag of its own,
  // so `append` needs this second word to know how many words follow.
  enc.draw_data.push_back(index);
  enc.draw_data.push_back(stream_value(draw_tag_for(brush_)));
  scene_.encode_brush(brush_, std::nullopt);
}

// Copies the other scene behind this one, placed by `transform`. Streams are concatenated first;
// then indices are shifted by the table sizes from before the copy. An unusable transform counts
// as identity, so the content still appears.
void Scene::append(const Scene& other, const std::optional<geom::Affine>& transform) {
  const Encoding& o = other.enc_;
  const geom::Affine t = transform && finite_transform(*transform) ? *transform : geom::Affine{};
  // These sizes must be read before anything is inserted. With 10 draw words already here, a word
  // at offset 4 in the other scene ends up at 14.
  const auto data_base = static_cast<std::uint32_t>(enc_.draw_data.size());
  const auto patch_base = static_cast<std::uint32_t>(enc_.resources.patches.size());
  const auto stop_base = static_cast<std::uint32_t>(enc_.resources.color_stops.size());
  const auto glyph_base = static_cast<std::uint32_t>(enc_.resources.glyphs.size());
  const auto run_base = static_cast<std::uint32_t>(enc_.resources.glyph_runs.size());
  const auto coord_base = static_cast<std::uint32_t>(enc_.resources.normalized_coords.size());
  const auto retained_base = static_cast<std::uint32_t>(retained_.size());

  enc_.path_tags.insert(enc_.path_tags.end(), o.path_tags.begin(), o.path_tags.end());
  enc_.path_data.insert(enc_.path_data.end(), o.path_data.begin(), o.path_data.end());
  enc_.draw_tags.insert(enc_.draw_tags.end(), o.draw_tags.begin(), o.draw_tags.end());
  enc_.draw_data.insert(enc_.draw_data.end(), o.draw_data.begin(), o.draw_data.end());
  // Resource indices in the copied draw data point into the other scene's tables.
  std::size_t at = data_base;
  // Walks only the copied words, tag by tag. When a tag's length is unknown the walk ends, because
  // the position of the words after it cannot be told.
  for (const DrawTag tag : o.draw_tags) {
    auto words = data_words(tag);
    if (tag == DrawTag::GlyphRun) {
      if (at + draw_data::kGlyphRunHeader > enc_.draw_data.size()) break;
      const auto brush_tag = static_cast<DrawTag>(enc_.draw_data[at + 1]);
      enc_.draw_data[at] += run_base;
      const auto brush_words = data_words(brush_tag);
      if (!brush_words) break;
      // The first word after the header is a patch index, except for a solid brush, where it is
      // the red channel and must stay untouched.
      if (brush_tag != DrawTag::FillSolid && at + 2 < enc_.draw_data.size())
        enc_.draw_data[at + 2] += patch_base;
      // A solid run written by the builder spans 2 header words and 4 colour words, so the next
      // tag's data starts 6 further on.
      at += draw_data::kGlyphRunHeader + *brush_words;
      continue;
    }
    if (!words) break;
    // Relies on the gradient and image tags being consecutive in DrawTag, with FillSolid outside
    // the range.
    if (tag >= DrawTag::FillLinear && tag <= DrawTag::FillImage && at < enc_.draw_data.size()) {
      enc_.draw_data[at] += patch_base;
    }
    if (tag == DrawTag::Retained && at + draw_data::kRetainedWords <= enc_.draw_data.size()) {
      enc_.draw_data[at] += retained_base;
      // Words 1 and 2 hold the key and stay as they are; the content transform begins at word 3.
      // It is stored apart from the `transforms` table and so needs `t` applied here. The product
      // is complete before the first word is overwritten.
      const auto w = std::span(enc_.draw_data).subspan(at + 3, 6);
      auto f = [&](std::size_t i) { return static_cast<double>(std::bit_cast<float>(w[i])); };
      const geom::Affine m = t * geom::Affine{f(0), f(1), f(2), f(3), f(4), f(5)};
      std::size_t i = 0;
      for (const double v : {m.a, m.b, m.c, m.d, m.e, m.f}) w[i++] = bits(v);
    }
    at += *words;
  }
  // Pushed in the same number and order, so the copied Transform tags still match their entries.
  // Brush transforms in the draw data are copied unchanged.
  for (const Transform& m : o.transforms) enc_.transforms.push_back(Transform::from_affine(t * m.to_affine()));
  enc_.styles.insert(enc_.styles.end(), o.styles.begin(), o.styles.end());

  Resources& r = enc_.resources;
  // Taken by value: the indices are shifted in the copy and the other scene stays as it was.
  for (Patch p : o.resources.patches) {
    std::visit(
        [&](auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, RampPatch>) {
            v.draw_data_offset += data_base;
            v.stops_begin += stop_base;
            v.stops_end += stop_base;
          } else if constexpr (std::is_same_v<V, ImagePatch>) {
            // An image patch finds its pixels by id, so only its offset moves.
            v.draw_data_offset += data_base;
          } else {
            v.glyph_run += run_base;
          }
        },
        p);
    r.patches.push_back(p);
  }
  r.color_stops.insert(r.color_stops.end(), o.resources.color_stops.begin(), o.resources.color_stops.end());
  r.glyphs.insert(r.glyphs.end(), o.resources.glyphs.begin(), o.resources.glyphs.end());
  for (GlyphRun run : o.resources.glyph_runs) {
    // Only the run's own transform takes `t`; its optional glyph transform is left alone.
    run.transform = Transform::from_affine(t * run.transform.to_affine());
    run.coords_begin += coord_base;
    run.coords_end += coord_base;
    run.glyphs_begin += glyph_base;
    run.glyphs_end += glyph_base;
    run.draw_data_offset += data_base;
    r.glyph_runs.push_back(run);
  }
  r.normalized_coords.insert(r.normalized_coords.end(), o.resources.normalized_coords.begin(),
                             o.resources.normalized_coords.end());

  enc_.n_paths += o.n_paths;
  enc_.n_path_segments += o.n_path_segments;
  enc_.n_clips += o.n_clips;
  // Layers the other scene left open stay open here and can be closed by pops on this scene.
  enc_.n_open_clips += o.n_open_clips;
  enc_.flags |= o.flags;
  // For an id present in both scenes the other's image wins, while `insert` on the next line keeps
  // the font already here.
  for (const auto& [id, img] : other.images_) images_[id] = img;
  fonts_.insert(other.fonts_.begin(), other.fonts_.end());
  retained_.insert(retained_.end(), other.retained_.begin(), other.retained_.end());
  // The streams now end with the other scene's transform and style. If this scene had cached A and
  // the other ended on B, a following draw with A would be skipped as a repeat and come out under
  // B.
  last_transform_.reset();
  last_style_.reset();
}
}  // namespace platform::vector

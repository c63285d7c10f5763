/*
 * Feeds everything that decides how a text, gradient, image or filter list looks into a running
 * hash, so that equal input gives an equal digest. The hasher sees one flat sequence of values,
 * which is why variable parts carry their length and variants their index. Changing the order or
 * width of a fed value changes the resulting digest.
 */
#include "quorvel_compositor/render/paint_digest.hpp"

#include <string_view>
#include <utility>
#include <variant>

#include "platform/fasthash/hasher.hpp"

namespace quorvel_compositor::render::cache {
using Hasher = Feed;

std::uint64_t hash_bytes(std::span<const std::uint8_t> bytes) {
  return platform::fasthash::hash_with_seed(bytes, platform::fasthash::kFixedSeed);
}

void hash_color(Hasher& h, const Color& c) {
  h.f32(c.r);
  h.f32(c.g);
  h.f32(c.b);
  h.f32(c.a);
}

namespace detalle {
namespace {
// The length goes first so that neighbouring strings cannot blend: \"ab\" then \"c\" feeds other
// values than \"a\" then \"bc\".
void hash_string(Hasher& h, std::string_view s) {
  h.len(s.size());
  h.str(s);
}
void hash_point(Hasher& h, const geom::Point& p) {
  h.f64(p.x);
  h.f64(p.y);
}
}  // namespace

void hash_text(Hasher& h, const TextSpec& t) {
  h.str(t.text);
  // The byte 0xFF does not occur in valid UTF-8, so it marks the end of the text before the
  // numeric fields begin.
  h.u8(0xFF);
  h.len(t.text.size());
  h.f32(t.size);
  // Colour counts here, as do underline and strikethrough below, although text_signature leaves
  // them out: they change the painted result.
  hash_color(h, t.color);
  h.f32(t.weight);
  h.f32(t.line_height);
  h.u8(t.italic ? 1 : 0);
  h.u8(std::to_underlying(t.align));
  optional(h, t.family, [&](const std::string& f) { hash_string(h, f); });
  optional(h, t.max_lines, [&](std::uint64_t n) { h.u64(n); });
  // One bit per flag, so each combination has its own byte: ellipsis with no_wrap gives 1 | 8 = 9.
  h.u8(static_cast<std::uint8_t>((t.ellipsis ? 1 : 0) | (t.underline ? 2 : 0) | (t.strikethrough ? 4 : 0) |
                                 (t.no_wrap ? 8 : 0) | (t.overflow_anywhere ? 16 : 0)));
  h.f32(t.letter_spacing);
  h.f32(t.word_spacing);
  h.f32(t.width);
  hash_string(h, t.features);
  hash_string(h, t.variations);
  optional(h, t.runs, [&](const std::vector<TextRun>& runs) {
    // The count separates the runs from the fields that follow, which are fed into the same
    // sequence.
    h.len(runs.size());
    for (const TextRun& r : runs) {
      h.u64(r.start);
      h.u64(r.end);
      hash_color(h, r.color);
    }
  });
  optional(h, t.spans, [&](const std::vector<quorvel_text::TextSpan>& spans) {
    h.len(spans.size());
    for (const quorvel_text::TextSpan& s : spans) {
      h.u64(s.start);
      h.u64(s.end);
      optional(h, s.size, [&](float v) { h.f32(v); });
      optional(h, s.weight, [&](float v) { h.f32(v); });
      optional(h, s.italic, [&](bool v) { h.u8(v ? 1 : 0); });
      optional(h, s.family, [&](const std::string& f) { hash_string(h, f); });
      optional(h, s.brush, [&](const quorvel_text::RunBrush& b) {
        for (const float c : b.color) h.f32(c);
      });
      optional(h, s.underline, [&](bool v) { h.u8(v ? 1 : 0); });
      optional(h, s.strikethrough, [&](bool v) { h.u8(v ? 1 : 0); });
    }
  });
}

void hash_gradient(Hasher& h, const vec::Gradient& g) {
  // The index comes first because different kinds can feed the same numbers; without it their
  // digests could coincide.
  h.u64(g.kind.index());
  if (const auto* l = std::get_if<vec::LinearGradient>(&g.kind)) {
    hash_point(h, l->start);
    hash_point(h, l->end);
  } else if (const auto* r = std::get_if<vec::RadialGradient>(&g.kind)) {
    hash_point(h, r->start_center);
    hash_point(h, r->end_center);
    h.f64(r->start_radius);
    h.f64(r->end_radius);
  } else if (const auto* s = std::get_if<vec::SweepGradient>(&g.kind)) {
    hash_point(h, s->center);
    h.f64(s->start_angle);
    h.f64(s->end_angle);
  }
  h.u8(static_cast<std::uint8_t>(g.extend));
  h.u8(static_cast<std::uint8_t>(g.interpolation_space));
  h.u8(static_cast<std::uint8_t>(g.hue_direction));
  // Stops are fed in list order, so the same stops in another order give another digest.
  h.u64(g.stops.size());
  for (const vec::ColorStop& stop : g.stops) {
    h.f32(stop.offset);
    hash_color(h, stop.color);
    h.u8(static_cast<std::uint8_t>(stop.color_space));
  }
}

void hash_image(Hasher& h, const vec::ImageBrush& i) {
  h.u64(i.image.id);
  // Pixels replaced under the same id make a new buffer; a recording holds the old one alive, so
  // its address cannot be reused while the entry lives.
  h.u64(reinterpret_cast<std::uintptr_t>(i.image.pixels.get()));
  h.u8(static_cast<std::uint8_t>(i.image.format));
  h.u8(static_cast<std::uint8_t>(i.image.alpha_type));
  h.u32(i.image.width);
  h.u32(i.image.height);
  // How the image is sampled is part of the digest as well, since the same pixels look different
  // when repeated, filtered or faded.
  h.u8(static_cast<std::uint8_t>(i.x_extend));
  h.u8(static_cast<std::uint8_t>(i.y_extend));
  h.u8(static_cast<std::uint8_t>(i.quality));
  h.f32(i.alpha);
}

void hash_filters(Hasher& h, std::span<const FilterOp> filters) {
  h.len(filters.size());
  for (const FilterOp& op : filters) {
    // The index keeps operations of different kinds apart, and feeding them in turn makes their
    // order count.
    h.u64(op.index());
    if (const auto* d = std::get_if<FilterDropShadow>(&op)) {
      hash_color(h, d->color);
      h.f64(d->sigma);
      h.f64(d->offset[0]);
      h.f64(d->offset[1]);
      h.f64(d->spread);
    }
  }
}
}  // namespace detalle
}  // namespace quorvel_compositor::render::cache

/*
 * Turns a scene's encoding into 64-bit fingerprints by feeding its streams to a hasher in a fixed
 * order. Small feed functions handle one kind of data apiece and are shared by the whole-scene
 * fingerprint and the per-part one, so both read a stream alike. Streams go in behind their
 * length, which makes the boundary between neighbours part of the result.
 */
#include "quorvel_raster/huella.hpp"

#include <bit>
#include <cstring>
#include <span>
#include <variant>

namespace quorvel_raster::huella {
namespace {
using platform::fasthash::Hasher;
namespace pv = platform::vector;

// A stream of words, or of draw tags by their words.
template <class Words>
void feed_words(const Words& words, Hasher& h) {
  // The one-pass branch counts four bytes per element, so a wider element would be hashed in part
  // and a narrower one read past its end.
  static_assert(sizeof(typename Words::value_type) == 4);
  // Without the length, [1, 2] followed by [3] would feed the same bytes as [1] followed by [2,
  // 3].
  h.len(words.size());
  if constexpr (std::endian::native == std::endian::little) {
    // Same bytes as feeding each word little-endian, in one pass.
    h.bytes({reinterpret_cast<const std::uint8_t*>(words.data()), words.size() * 4});
  } else {
    for (const auto w : words) h.u32(static_cast<std::uint32_t>(w));
  }
}

// The path tag stream, by its bytes.
void feed_bytes(std::span<const pv::PathTag> bytes, Hasher& h) {
  h.len(bytes.size());
  h.bytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

void feed_transforms(std::span<const pv::Transform> transforms, Hasher& h) {
  h.len(transforms.size());
  for (const pv::Transform& t : transforms) hash_transform(t, h);
}

void feed_style(const pv::Style& s, Hasher& h) {
  h.u32(s.flags);
  h.f32(s.line_width);
}

void feed_color(const pv::Color& c, Hasher& h) {
  h.f32(c.r);
  h.f32(c.g);
  h.f32(c.b);
  h.f32(c.a);
}

void feed_patch(const pv::Patch& patch, Hasher& h) {
  // The alternative's index goes first, so patches of different kinds whose fields hold equal
  // numbers still feed different bytes.
  h.u8(static_cast<std::uint8_t>(patch.index()));
  std::visit(
      [&h](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, pv::RampPatch>) {
          h.u32(p.draw_data_offset);
          h.u32(p.stops_begin);
          h.u32(p.stops_end);
          h.u8(static_cast<std::uint8_t>(p.extend));
          h.u8(static_cast<std::uint8_t>(p.interpolation_space));
          h.u8(static_cast<std::uint8_t>(p.hue_direction));
        } else if constexpr (std::is_same_v<P, pv::ImagePatch>) {
          h.u32(p.draw_data_offset);
          // The id stands in for the pixels; a caller that must notice new pixels under an old id
          // has to compare them itself, as Renderer::marcar_imagenes does.
          h.u64(p.image_id);
          h.u32(p.width);
          h.u32(p.height);
          h.u8(static_cast<std::uint8_t>(p.format));
          h.u8(static_cast<std::uint8_t>(p.alpha_type));
          h.u8(static_cast<std::uint8_t>(p.x_extend));
          h.u8(static_cast<std::uint8_t>(p.y_extend));
          h.u8(static_cast<std::uint8_t>(p.quality));
          h.f32(p.alpha);
        } else {
          h.u32(p.glyph_run);
        }
      },
      patch);
}

// Returns the seed for an empty part without feeding it, because hashing it would still feed a
// length of zero.
std::uint64_t part(std::size_t size, auto feed) {
  if (size == 0) return platform::fasthash::kFixedSeed;
  Hasher h;
  feed(h);
  return h.digest();
}
}  // namespace

void hash_transform(const pv::Transform& transform, Hasher& hasher) {
  for (const float v : transform.m) hasher.f32(v);
}

void hash_resources(const pv::Resources& r, Hasher& h) {
  h.len(r.patches.size());
  for (const pv::Patch& p : r.patches) feed_patch(p, h);
  h.len(r.color_stops.size());
  for (const pv::ColorStop& s : r.color_stops) {
    h.f32(s.offset);
    feed_color(s.color, h);
    h.u8(static_cast<std::uint8_t>(s.color_space));
  }
  h.len(r.glyphs.size());
  for (const pv::Glyph& g : r.glyphs) {
    h.u32(g.id);
    h.f32(g.x);
    h.f32(g.y);
  }
  h.len(r.glyph_runs.size());
  for (const pv::GlyphRun& run : r.glyph_runs) {
    h.u64(run.font_id);
    h.u32(run.font_index);
    hash_transform(run.transform, h);
    // The presence byte tells a run without a glyph transform from one with it, whose six floats
    // then follow.
    h.u8(run.glyph_transform ? 1 : 0);
    if (run.glyph_transform) hash_transform(*run.glyph_transform, h);
    h.f32(run.font_size);
    h.u8(run.hint ? 1 : 0);
    feed_style(run.style, h);
    h.u32(run.coords_begin);
    h.u32(run.coords_end);
    h.u32(run.glyphs_begin);
    h.u32(run.glyphs_end);
    h.u32(run.draw_data_offset);
  }
  h.len(r.normalized_coords.size());
  // Passing through the unsigned 16-bit type avoids sign extension: -1 is fed as 65535, not as
  // 4294967295.
  for (const std::int16_t c : r.normalized_coords) h.u32(static_cast<std::uint16_t>(c));
}

std::optional<std::uint64_t> huella_escena(const pv::Scene& escena) {
  const pv::Encoding& e = escena.encoding();
  Hasher h;
  feed_bytes(e.path_tags, h);
  feed_words(e.path_data, h);
  feed_words(e.draw_tags, h);
  feed_words(e.draw_data, h);
  feed_transforms(e.transforms, h);
  h.len(e.styles.size());
  for (const pv::Style& s : e.styles) feed_style(s, h);
  hash_resources(e.resources, h);
  // A layer left open and one that was closed can differ in these counts, so they are fed after
  // the streams.
  for (const std::uint32_t c : {e.n_paths, e.n_path_segments, e.n_clips, e.n_open_clips, e.flags}) h.u32(c);
  return h.digest();
}

// Styles and the encoding's counters enter none of the six parts, so two scenes can differ in
// huella_escena while all the parts here match.
std::array<std::pair<std::string_view, std::uint64_t>, 6> huella_por_tramo(const pv::Scene& escena) {
  const pv::Encoding& e = escena.encoding();
  Hasher resources;
  hash_resources(e.resources, resources);
  return {{
      {kTramos[0], part(e.path_tags.size(), [&](Hasher& h) { feed_bytes(e.path_tags, h); })},
      {kTramos[1], part(e.path_data.size(), [&](Hasher& h) { feed_words(e.path_data, h); })},
      {kTramos[2], part(e.draw_tags.size(), [&](Hasher& h) { feed_words(e.draw_tags, h); })},
      {kTramos[3], part(e.draw_data.size(), [&](Hasher& h) { feed_words(e.draw_data, h); })},
      {kTramos[4], part(e.transforms.size(), [&](Hasher& h) { feed_transforms(e.transforms, h); })},
      {kTramos[5], resources.digest()},
  }};
}

std::vector<float> coords_de_paths(const pv::Scene& escena) {
  const auto& data = escena.encoding().path_data;
  std::vector<float> out(data.size());
  // Reinterprets the bits without converting the number: the word 0x3F800000 comes out as 1.0f.
  for (std::size_t i = 0; i < data.size(); ++i) out[i] = std::bit_cast<float>(data[i]);
  return out;
}
}  // namespace quorvel_raster::huella

#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/vector/brush.hpp"
#include "quorvel_compositor/mounted.hpp"
#include "quorvel_layout/layout_tree.hpp"

namespace quorvel_compositor::render::cache {
namespace geom = platform::vector::geom;
namespace vec = platform::vector;

/// The fixed-seed hash of `bytes` that every content and boundary hash is.
std::uint64_t hash_bytes(std::span<const std::uint8_t> bytes);

/// Collects the bytes of a content hash and hashes them in one call, from a fixed seed. Bytes are
/// written through a cursor into a buffer of the thread, growing it rarely: boundary hashes share
/// one buffer and node hashes another, so a node can be hashed while a boundary is being fed.
class Feed {
 public:
  /// A feed on the thread's boundary buffer.
  Feed() : Feed(buffer<0>()) {}
  /// A feed on the thread's node buffer.
  static Feed for_node() { return Feed(buffer<1>()); }

  [[gnu::always_inline]] void bytes(const void* p, std::size_t n) {
    if (n > buf_.size() - used_) [[unlikely]] grow(n);
    std::memcpy(buf_.data() + used_, p, n);
    used_ += n;
  }
  void u8(std::uint8_t v) { bytes(&v, 1); }
  void u32(std::uint32_t v) { bytes(&v, sizeof v); }
  void u64(std::uint64_t v) { bytes(&v, sizeof v); }
  void len(std::size_t n) { u64(n); }
  void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
  void f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }
  void str(std::string_view s) { bytes(s.data(), s.size()); }
  std::uint64_t digest() const { return hash_bytes(std::span(buf_.data(), used_)); }

 private:
  explicit Feed(std::vector<std::uint8_t>& buf) : buf_(buf) {}
  template <int N>
  static std::vector<std::uint8_t>& buffer() {
    thread_local std::vector<std::uint8_t> b(4096);
    return b;
  }
  [[gnu::noinline]] void grow(std::size_t n) { buf_.resize(std::max(buf_.size() * 2, used_ + n)); }
  std::vector<std::uint8_t>& buf_;
  std::size_t used_ = 0;
};

/// Feeds a colour as its four components' bit patterns.
void hash_color(Feed& hasher, const Color& color);

namespace detalle {
void hash_text(Feed& hasher, const TextSpec& text);
void hash_gradient(Feed& hasher, const vec::Gradient& gradient);
void hash_image(Feed& hasher, const vec::ImageBrush& image);
void hash_filters(Feed& hasher, std::span<const FilterOp> filters);

template <class T, class F>
void optional(Feed& h, const std::optional<T>& value, F&& feed) {
  h.u8(value.has_value() ? 1 : 0);
  if (value) feed(*value);
}
}  // namespace detalle

/// Whether the node draws something a recording cannot hold.
template <class Msg>
bool uncacheable(const MountedNode<Msg>& n) {
  return n.painter || n.gpu_painter || n.over_painter || n.mask || n.underlay;
}

namespace detalle {
/// Feeds everything of one node that changes what it paints, its rectangle aside: first a word
/// saying which of the optional fields are present, then their values.
template <class Msg>
void hash_node(Feed& h, const MountedNode<Msg>& n) {
  const auto f64s = [&](std::span<const double> v) {
    for (const double d : v) h.f64(d);
  };
  const auto f32s = [&](std::span<const float> v) {
    for (const float f : v) h.f32(f);
  };
  std::uint32_t present = 0;
  std::uint32_t bit = 1;
  for (const bool on : {n.background.has_value(), n.hover_background.has_value(), n.drop_background.has_value(),
                        n.corner_radii.has_value(), n.border.has_value(), n.shadow.has_value(), n.opacity.has_value(),
                        n.blend.has_value(), n.clip, n.over, n.transform.has_value(),
                        n.translate_fraction.has_value(), n.transform_origin.has_value(), n.sticky.has_value(),
                        n.clip_box_inset.has_value(), n.clip_inset.has_value(), n.clip_path.has_value(),
                        n.clip_polygon.has_value(), n.clip_ellipse.has_value(), !n.filters.empty(),
                        n.gradient.has_value(), n.gradient_absolute, n.image.has_value(), n.text.has_value()}) {
    present |= on ? bit : 0;
    bit <<= 1;
  }
  h.u32(present);
  h.f64(n.radius);
  h.u8(n.clip_path_fill);
  h.u8(n.clip_polygon_fill);
  if (n.background) hash_color(h, *n.background);
  if (n.hover_background) hash_color(h, *n.hover_background);
  if (n.drop_background) hash_color(h, *n.drop_background);
  if (n.corner_radii) f64s(*n.corner_radii);
  if (n.border) {
    h.f64(n.border->width);
    hash_color(h, n.border->color);
  }
  if (n.shadow) {
    hash_color(h, n.shadow->color);
    h.f64(n.shadow->blur);
    h.f64(n.shadow->spread);
    f64s(n.shadow->offset);
  }
  if (n.opacity) h.f32(*n.opacity);
  if (n.blend) {
    h.u8(static_cast<std::uint8_t>(n.blend->mix));
    h.u8(static_cast<std::uint8_t>(n.blend->compose));
  }
  if (n.transform) f64s(n.transform->coefficients());
  if (n.translate_fraction) f64s(*n.translate_fraction);
  if (n.transform_origin) {
    f64s(n.transform_origin->offset);
    f64s(n.transform_origin->fraction);
  }
  if (n.sticky) {
    for (const auto& side : {n.sticky->top, n.sticky->right, n.sticky->bottom, n.sticky->left}) {
      optional(h, side, [&](float v) { h.f32(v); });
    }
  }
  if (n.clip_box_inset) f32s(*n.clip_box_inset);
  if (n.clip_inset) f32s(*n.clip_inset);
  if (n.clip_path) {
    h.len(n.clip_path->size());
    h.str(*n.clip_path);
  }
  if (n.clip_polygon) {
    h.len(n.clip_polygon->size());
    for (const auto& p : *n.clip_polygon) f32s(p);
  }
  if (n.clip_ellipse) {
    for (const PixelsPercent& v : {n.clip_ellipse->cx, n.clip_ellipse->cy, n.clip_ellipse->rx, n.clip_ellipse->ry}) {
      h.f32(v.px);
      h.f32(v.percent);
    }
  }
  if (!n.filters.empty()) hash_filters(h, n.filters);
  if (n.gradient) hash_gradient(h, *n.gradient);
  if (n.image) {
    hash_image(h, *n.image);
    h.u8(n.image_fit);
  }
  if (n.text) hash_text(h, *n.text);
}
}  // namespace detalle

namespace detalle {
/// The hash and flags of a node's digest, without its place in the arena.
template <class Msg>
PaintDigest paint_content(const MountedNode<Msg>& n) {
  Feed h = Feed::for_node();
  hash_node(h, n);
  PaintDigest d;
  d.hash = h.digest();
  d.flags.set(PaintDigest::Flag::Uncacheable, uncacheable(n))
      .set(PaintDigest::Flag::Absolute, n.sticky || (n.gradient && n.gradient_absolute));
  return d;
}
}  // namespace detalle

/// The digest of node `index` of an arena, read from the node.
template <class Msg>
PaintDigest paint_digest_of(const MountedNode<Msg>& n, std::size_t index) {
  PaintDigest d = detalle::paint_content(n);
  d.layout_node = n.layout_node;
  d.extent = static_cast<std::uint32_t>(n.subtree_end - index);
  return d;
}

/// Whether the arena's digests describe its nodes, as far as their count tells.
template <class Msg>
bool digests_current(const Mounted<Msg>& mounted) {
  return mounted.paint_digests.size() == mounted.nodes.size();
}

/// Makes the digest of every node anew: for arenas assembled or changed outside the compositor.
template <class Msg>
void digest_paint(Mounted<Msg>& mounted) {
  mounted.paint_digests.clear();
  mounted.paint_digests.reserve(mounted.nodes.size());
  for (std::size_t i = 0; i < mounted.nodes.size(); ++i) {
    mounted.paint_digests.push_back(paint_digest_of(mounted.nodes[i], i));
  }
}

/// Brings node i's digest up to date after its painted fields changed; nothing when the arena
/// keeps no digests.
template <class Msg>
void refresh_paint_digest(Mounted<Msg>& mounted, std::size_t i) {
  if (digests_current(mounted)) mounted.paint_digests[i] = paint_digest_of(mounted.nodes[i], i);
}

namespace detalle {
/// What a boundary hash reads of one node, hashed as its bytes: its digest and extent, its
/// rectangle relative to the boundary's origin, and its absolute position when its drawing depends
/// on it (zero otherwise). `placed` holds 1 when the node was laid out, and the digest's flags above.
struct PlacedDigest {
  std::uint64_t hash = 0;
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  float absolute_x = 0;
  float absolute_y = 0;
  std::uint32_t extent = 0;
  std::uint32_t placed = 0;
};
static_assert(sizeof(PlacedDigest) == 40, "a placed digest has no padding to hash");

inline PlacedDigest place(const PaintDigest& d, const quorvel_layout::ComputedLayout& layout, float ox,
                          float oy) {
  PlacedDigest p;
  p.hash = d.hash;
  p.extent = d.extent;
  if (const std::optional<quorvel_layout::Rect> r = layout.get(d.layout_node)) {
    p.x = r->x - ox;
    p.y = r->y - oy;
    p.w = r->w;
    p.h = r->h;
    if (d.flags.has(PaintDigest::Flag::Absolute)) {
      p.absolute_x = r->x;
      p.absolute_y = r->y;
    }
    p.placed = 1U | (std::uint32_t{d.flags.bits()} << 8);
  }
  return p;
}
}  // namespace detalle
}  // namespace quorvel_compositor::render::cache

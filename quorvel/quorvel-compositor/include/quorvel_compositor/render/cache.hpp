#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <string_view>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/fasthash/hasher.hpp"
#include "platform/vector/scene.hpp"
#include "quorvel_compositor/mounted.hpp"
#include "quorvel_compositor/render/rango.hpp"
#include "quorvel_layout/layout_tree.hpp"

namespace quorvel_compositor::render::cache {
namespace geom = platform::vector::geom;
namespace vec = platform::vector;

/// The recorded drawing of a boundary subtree, relative to its root's layout origin.
struct CachedBoundary {
  vec::Scene scene;
  std::uint64_t hash = 0;
};

/// Recordings of repaint boundaries kept between frames.
struct RepaintCache {
  std::unordered_map<std::uint64_t, CachedBoundary> entries;
  std::unordered_set<std::uint64_t> seen;
  std::uint64_t hits = 0;
  std::uint64_t misses = 0;

  void begin_frame() { seen.clear(); }
  /// Drops every recording not replayed since `begin_frame`.
  void gc() { std::erase_if(entries, [&](const auto& e) { return !seen.contains(e.first); }); }
  void clear() {
    entries.clear();
    seen.clear();
  }
};

/// Collects the bytes of a content hash and hashes them in one call, from a fixed seed. The buffer
/// is reused by every hash of the thread; bytes are written through a cursor, growing it rarely.
class Feed {
 public:
  Feed() : buf_(buffer()) {}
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
  std::uint64_t digest() const {
    return platform::fasthash::hash_with_seed(std::span(buf_.data(), used_), platform::fasthash::kFixedSeed);
  }

 private:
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

/// Whether the node opens a layer, transform or viewport for its subtree.
template <class Msg>
bool layer_making(const MountedNode<Msg>& n) {
  return n.clip || n.over || n.opacity || n.blend || n.transform || n.translate_fraction || n.mask || n.sticky ||
         n.clip_inset || n.clip_ellipse || n.clip_polygon || n.clip_path || n.clip_box_inset;
}

/// Whether the node draws something a recording cannot hold.
template <class Msg>
bool uncacheable(const MountedNode<Msg>& n) {
  return n.painter || n.gpu_painter || n.over_painter || n.mask || n.underlay;
}

/// Whether some node of [start, end) draws something a recording cannot hold.
template <class Msg>
bool uncacheable(std::span<const MountedNode<Msg>> nodes, std::size_t start, std::size_t end) {
  for (std::size_t i = start; i < end; ++i) {
    if (uncacheable(nodes[i])) return true;
  }
  return false;
}

namespace detalle {
/// Feeds everything of one node that changes what it paints, its rectangle relative to (ox, oy).
template <class Msg>
void hash_node(Feed& h, const MountedNode<Msg>& n, const quorvel_layout::ComputedLayout& layout, float ox,
               float oy) {
  const auto f64s = [&](std::span<const double> v) {
    for (const double d : v) h.f64(d);
  };
  const auto f32s = [&](std::span<const float> v) {
    for (const float f : v) h.f32(f);
  };
  const std::optional<quorvel_layout::Rect> r = layout.get(n.layout_node);
  if (r) {
    h.f32(r->x - ox);
    h.f32(r->y - oy);
    h.f32(r->w);
    h.f32(r->h);
    if (n.sticky || (n.gradient && n.gradient_absolute)) {
      h.f32(r->x);
      h.f32(r->y);
    }
  } else {
    h.u32(0xFFFFFFFFu);
  }
  detalle::optional(h, n.background, [&](const Color& c) { hash_color(h, c); });
  detalle::optional(h, n.hover_background, [&](const Color& c) { hash_color(h, c); });
  detalle::optional(h, n.drop_background, [&](const Color& c) { hash_color(h, c); });
  h.f64(n.radius);
  detalle::optional(h, n.corner_radii, [&](const auto& c) { f64s(c); });
  detalle::optional(h, n.border, [&](const Border& b) {
    h.f64(b.width);
    hash_color(h, b.color);
  });
  detalle::optional(h, n.shadow, [&](const BoxShadow& s) {
    hash_color(h, s.color);
    h.f64(s.blur);
    h.f64(s.spread);
    f64s(s.offset);
  });
  detalle::optional(h, n.opacity, [&](float o) { h.f32(o); });
  detalle::optional(h, n.blend, [&](const vec::BlendMode& b) {
    h.u8(static_cast<std::uint8_t>(b.mix));
    h.u8(static_cast<std::uint8_t>(b.compose));
  });
  h.u8(n.clip ? 1 : 0);
  h.u8(n.over ? 1 : 0);
  detalle::optional(h, n.transform, [&](const geom::Affine& a) { f64s(a.coefficients()); });
  detalle::optional(h, n.translate_fraction, [&](const auto& t) { f64s(t); });
  detalle::optional(h, n.transform_origin, [&](const TransformOrigin& o) {
    f64s(o.offset);
    f64s(o.fraction);
  });
  detalle::optional(h, n.sticky, [&](const Sticky& s) {
    for (const auto& side : {s.top, s.right, s.bottom, s.left}) detalle::optional(h, side, [&](float v) { h.f32(v); });
  });
  detalle::optional(h, n.clip_box_inset, [&](const auto& v) { f32s(v); });
  detalle::optional(h, n.clip_inset, [&](const auto& v) { f32s(v); });
  detalle::optional(h, n.clip_path, [&](const std::string& p) {
    h.len(p.size());
    h.str(p);
  });
  h.u8(n.clip_path_fill);
  detalle::optional(h, n.clip_polygon, [&](const auto& points) {
    h.len(points.size());
    for (const auto& p : points) f32s(p);
  });
  h.u8(n.clip_polygon_fill);
  detalle::optional(h, n.clip_ellipse, [&](const ClipEllipse& e) {
    for (const PixelsPercent& v : {e.cx, e.cy, e.rx, e.ry}) {
      h.f32(v.px);
      h.f32(v.percent);
    }
  });
  detalle::hash_filters(h, n.filters);
  detalle::optional(h, n.gradient, [&](const vec::Gradient& g) {
    detalle::hash_gradient(h, g);
    h.u8(n.gradient_absolute ? 1 : 0);
  });
  detalle::optional(h, n.image, [&](const vec::ImageBrush& i) {
    detalle::hash_image(h, i);
    h.u8(n.image_fit);
  });
  detalle::optional(h, n.text, [&](const TextSpec& t) { detalle::hash_text(h, t); });
}
}  // namespace detalle

/// The content hash of [start, end): every property that changes what those nodes paint, with the
/// rectangles relative to (ox, oy). Nodes whose drawing depends on their absolute position (sticky
/// nodes, absolute gradients) add that position.
template <class Msg>
std::uint64_t boundary_hash(std::span<const MountedNode<Msg>> nodes, const quorvel_layout::ComputedLayout& layout,
                            std::size_t start, std::size_t end, float ox, float oy) {
  Feed h;
  h.u64(end - start);
  for (std::size_t j = start; j < end; ++j) detalle::hash_node(h, nodes[j], layout, ox, oy);
  return h.digest();
}

/// `boundary_hash` of [start, end) read in the same pass that looks for nodes a recording cannot
/// hold; none when there is one.
template <class Msg>
std::optional<std::uint64_t> cacheable_hash(std::span<const MountedNode<Msg>> nodes,
                                            const quorvel_layout::ComputedLayout& layout, std::size_t start,
                                            std::size_t end, float ox, float oy) {
  Feed h;
  h.u64(end - start);
  for (std::size_t j = start; j < end; ++j) {
    if (uncacheable(nodes[j])) return std::nullopt;
    detalle::hash_node(h, nodes[j], layout, ox, oy);
  }
  return h.digest();
}

/// Paints the whole arena like one range would, replaying unchanged repaint boundaries from
/// `cache` and recording changed ones.
template <class Msg>
void paint_cached(vec::Scene& scene, const Mounted<Msg>& mounted, const quorvel_layout::ComputedLayout& layout,
                  quorvel_text::Typesetter& typesetter, std::optional<std::size_t> hovered,
                  std::optional<std::size_t> drop_target, RepaintCache& cache) {
  struct Found {
    std::size_t start, end;
    std::uint64_t key;
  };
  const std::span<const MountedNode<Msg>> nodes = mounted.nodes;
  const std::size_t count = nodes.size();
  cache.begin_frame();

  // Boundaries count only outside every layer-making node and every other boundary, so the search
  // steps over the subtree of each node that is either.
  std::vector<Found> found;
  for (std::size_t i = 0; i < count;) {
    const MountedNode<Msg>& n = nodes[i];
    if (n.repaint_boundary) found.push_back({i, n.subtree_end, *n.repaint_boundary});
    i = n.repaint_boundary || layer_making(n) ? std::max(n.subtree_end, i + 1) : i + 1;
  }

  const auto range = [&](std::size_t a, std::size_t b) {
    geom::Affine t;
    rango::paint_range(scene, mounted, layout, typesetter, hovered, drop_target, a, b, t);
  };
  if (found.empty()) {
    cache.gc();
    range(0, count);
    return;
  }
  const auto inside = [](std::optional<std::size_t> i, std::size_t a, std::size_t b) { return i && *i >= a && *i < b; };
  std::size_t l = 0;
  for (const Found& b : found) {
    if (b.start < l) continue;
    if (l < b.start) range(l, b.start);
    const std::optional<quorvel_layout::Rect> root = layout.get(nodes[b.start].layout_node);
    const float kx = root ? root->x : 0;
    const float ky = root ? root->y : 0;
    const std::optional<std::uint64_t> hashed =
        inside(hovered, b.start, b.end) || inside(drop_target, b.start, b.end)
            ? std::nullopt
            : cacheable_hash(nodes, layout, b.start, b.end, kx, ky);
    if (!hashed) {
      range(b.start, b.end);
      l = b.end;
      continue;
    }
    const std::uint64_t h = *hashed;
    auto it = cache.entries.find(b.key);
    if (it != cache.entries.end() && it->second.hash == h) {
      cache.hits += 1;
    } else {
      cache.misses += 1;
      CachedBoundary recorded;
      recorded.hash = h;
      geom::Affine t = geom::Affine::translate({-static_cast<double>(kx), -static_cast<double>(ky)});
      rango::paint_range(recorded.scene, mounted, layout, typesetter, hovered, drop_target, b.start, b.end, t);
      it = cache.entries.insert_or_assign(b.key, std::move(recorded)).first;
    }
    cache.seen.insert(b.key);
    scene.append(it->second.scene, geom::Affine::translate({kx, ky}));
    l = b.end;
  }
  if (l < count) range(l, count);
  cache.gc();
}
}  // namespace quorvel_compositor::render::cache

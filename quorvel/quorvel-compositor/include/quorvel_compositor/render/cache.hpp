#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/vector/scene.hpp"
#include "quorvel_compositor/mounted.hpp"
#include "quorvel_compositor/render/paint_digest.hpp"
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

/// Whether the node opens a layer, transform or viewport for its subtree.
template <class Msg>
bool layer_making(const MountedNode<Msg>& n) {
  return n.clip || n.over || n.opacity || n.blend || n.transform || n.translate_fraction || n.mask || n.sticky ||
         n.clip_inset || n.clip_ellipse || n.clip_polygon || n.clip_path || n.clip_box_inset;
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
/// The boundary hash of [start, end) over the digests `at(j)` gives; none at the first digest of
/// a node a recording cannot hold, unless `any` is set.
template <class DigestAt>
std::optional<std::uint64_t> hash_digests(const quorvel_layout::ComputedLayout& layout, std::size_t start,
                                          std::size_t end, float ox, float oy, bool any, DigestAt&& at) {
  Feed h;
  h.u64(end - start);
  for (std::size_t j = start; j < end; ++j) {
    const PaintDigest& d = at(j);
    if (!any && (d.flags & PaintDigest::kUncacheable) != 0) return std::nullopt;
    feed_digest(h, d, layout, ox, oy);
  }
  return h.digest();
}
}  // namespace detalle

/// The content hash of [start, end): every property that changes what those nodes paint, with the
/// rectangles relative to (ox, oy). Nodes whose drawing depends on their absolute position (sticky
/// nodes, absolute gradients) add that position.
template <class Msg>
std::uint64_t boundary_hash(std::span<const MountedNode<Msg>> nodes, const quorvel_layout::ComputedLayout& layout,
                            std::size_t start, std::size_t end, float ox, float oy) {
  return *detalle::hash_digests(layout, start, end, ox, oy, true,
                                [&](std::size_t j) { return paint_digest_of(nodes[j], j); });
}

/// `boundary_hash` of [start, end) read in the same pass that looks for nodes a recording cannot
/// hold; none when there is one.
template <class Msg>
std::optional<std::uint64_t> cacheable_hash(std::span<const MountedNode<Msg>> nodes,
                                            const quorvel_layout::ComputedLayout& layout, std::size_t start,
                                            std::size_t end, float ox, float oy) {
  return detalle::hash_digests(layout, start, end, ox, oy, false,
                               [&](std::size_t j) { return paint_digest_of(nodes[j], j); });
}

/// The same from an arena's digests, without reading its nodes.
inline std::optional<std::uint64_t> cacheable_hash(std::span<const PaintDigest> digests,
                                                   const quorvel_layout::ComputedLayout& layout, std::size_t start,
                                                   std::size_t end, float ox, float oy) {
  return detalle::hash_digests(layout, start, end, ox, oy, false,
                               [&](std::size_t j) -> const PaintDigest& { return digests[j]; });
}

/// Paints the whole arena like one range would, replaying unchanged repaint boundaries from
/// `cache` and recording changed ones. Boundaries are proven unchanged from the arena's digests
/// when it keeps them current, else from the nodes.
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
  const std::span<const PaintDigest> digests = mounted.paint_digests;
  const bool digested = digests_current(mounted);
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
    std::optional<std::uint64_t> hashed;
    if (!inside(hovered, b.start, b.end) && !inside(drop_target, b.start, b.end)) {
      hashed = digested ? cacheable_hash(digests, layout, b.start, b.end, kx, ky)
                        : cacheable_hash(nodes, layout, b.start, b.end, kx, ky);
    }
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

#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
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
  /// The subtree's nodes as they were placed when it was recorded; equal ones prove it unchanged.
  std::vector<detalle::PlacedDigest> placed;
  /// Which recording of the cache this is, counted from 1.
  std::uint64_t recording = 0;
  /// The last frame of the cache that replayed or recorded it.
  std::uint64_t frame = 0;
};

/// Boundaries replayed one after another with nothing painted between them. Once the same ones
/// follow each other in two frames running, their recordings are appended at their places into one
/// scene, which later frames append in one call instead of one a boundary.
struct CachedRun {
  /// One replayed boundary: its key, its recording and where it was appended. Places
  /// compare as bit patterns, so that a run appended at -0 is not taken for one at 0.
  struct Member {
    std::uint64_t key = 0;
    std::uint64_t recording = 0;
    float x = 0;
    float y = 0;
    friend bool operator==(const Member& a, const Member& b) {
      return a.key == b.key && a.recording == b.recording &&
             std::bit_cast<std::uint32_t>(a.x) == std::bit_cast<std::uint32_t>(b.x) &&
             std::bit_cast<std::uint32_t>(a.y) == std::bit_cast<std::uint32_t>(b.y);
    }
  };
  std::vector<Member> members;
  /// The members' recordings at their places; empty unless `joined`.
  vec::Scene scene;
  bool joined = false;
  /// The last frame of the cache that replayed it.
  std::uint64_t frame = 0;
};

/// Recordings of repaint boundaries kept between frames.
struct RepaintCache {
  std::unordered_map<std::uint64_t, CachedBoundary> entries;
  /// Runs by the key of their first member.
  std::unordered_map<std::uint64_t, CachedRun> runs;
  std::uint64_t hits = 0;
  std::uint64_t misses = 0;
  /// Recordings made so far.
  std::uint64_t recordings = 0;
  /// The frame under way, counted from 1 by `begin_frame`.
  std::uint64_t frame = 0;
  /// Entries replayed or recorded since `begin_frame`.
  std::size_t live = 0;
  /// Replays queued by `replay` and not yet appended, with the entries they append.
  std::vector<CachedRun::Member> queued;
  std::vector<const CachedBoundary*> queued_entries;

  void begin_frame() {
    frame += 1;
    live = 0;
  }
  /// Marks `e` as painted this frame.
  void keep(CachedBoundary& e) {
    if (e.frame == frame) return;
    e.frame = frame;
    live += 1;
  }
  /// Queues the replay of entry `key` at (x, y) behind those queued before. The entry must not be
  /// recorded again before `flush`.
  void replay(std::uint64_t key, const CachedBoundary& e, float x, float y) {
    queued.push_back({key, e.recording, x, y});
    queued_entries.push_back(&e);
  }
  /// Appends the queued replays to `scene` in order, and empties the queue.
  void flush(vec::Scene& scene);
  /// Drops every recording and run not replayed since `begin_frame`.
  void gc();
  void clear();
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
/// The nodes of [start, end) placed from the digests `at(j)` gives, in a buffer of the thread that
/// the next call reuses; none at the first digest of a node a recording cannot hold, unless `any`
/// is set.
template <class DigestAt>
std::optional<std::span<const PlacedDigest>> placed_digests(const quorvel_layout::ComputedLayout& layout,
                                                            std::size_t start, std::size_t end, float ox,
                                                            float oy, bool any, DigestAt&& at) {
  thread_local std::vector<PlacedDigest> buffer;
  const std::size_t n = end > start ? end - start : 0;
  if (buffer.size() < n) buffer.resize(std::max(n, buffer.size() * 2));
  PlacedDigest* const placed = buffer.data();
  for (std::size_t k = 0; k < n; ++k) {
    const PaintDigest& d = at(start + k);
    if (!any && d.flags.has(PaintDigest::Flag::Uncacheable)) return std::nullopt;
    placed[k] = place(d, layout, ox, oy);
  }
  return std::span<const PlacedDigest>(placed, n);
}

/// Whether two placements hold the same bytes.
inline bool same_placed(std::span<const PlacedDigest> a, std::span<const PlacedDigest> b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
}

/// The boundary hash of [start, end) over the digests `at(j)` gives, from their placements.
template <class DigestAt>
std::optional<std::uint64_t> hash_digests(const quorvel_layout::ComputedLayout& layout, std::size_t start,
                                          std::size_t end, float ox, float oy, bool any, DigestAt&& at) {
  const std::optional<std::span<const PlacedDigest>> placed =
      placed_digests(layout, start, end, ox, oy, any, std::forward<DigestAt>(at));
  if (!placed) return std::nullopt;
  return hash_bytes({reinterpret_cast<const std::uint8_t*>(placed->data()), placed->size_bytes()});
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
void paint_cached(vec::Scene& scene, const Mounted<Msg>& mounted,
                  const quorvel_layout::ComputedLayout& layout, quorvel_text::Typesetter& typesetter,
                  std::optional<std::size_t> hovered, std::optional<std::size_t> drop_target,
                  RepaintCache& cache) {
  const std::span<const MountedNode<Msg>> nodes = mounted.nodes;
  const std::size_t count = nodes.size();
  const std::span<const PaintDigest> digests = mounted.paint_digests;
  const bool digested = digests_current(mounted);
  cache.begin_frame();

  const auto range = [&](std::size_t a, std::size_t b) {
    cache.flush(scene);
    geom::Affine t;
    rango::paint_range(scene, mounted, layout, typesetter, hovered, drop_target, a, b, t);
  };
  const auto inside = [](std::optional<std::size_t> i, std::size_t a, std::size_t b) { return i && *i >= a && *i < b; };
  // Boundaries count only outside every layer-making node and every other boundary, so the walk
  // steps over the subtree of each node that is either; the nodes between boundaries are painted
  // as ranges.
  std::size_t l = 0;
  for (std::size_t i = 0; i < count;) {
    const MountedNode<Msg>& n = nodes[i];
    const std::size_t next = n.repaint_boundary || layer_making(n) ? std::max(n.subtree_end, i + 1) : i + 1;
    if (!n.repaint_boundary || i < l) {
      i = next;
      continue;
    }
    const std::size_t start = i;
    const std::size_t end = n.subtree_end;
    const std::uint64_t key = *n.repaint_boundary;
    i = next;
    if (l < start) range(l, start);
    l = end;
    const std::optional<quorvel_layout::Rect> root = layout.get(n.layout_node);
    const float kx = root ? root->x : 0;
    const float ky = root ? root->y : 0;
    std::optional<std::span<const detalle::PlacedDigest>> placed;
    if (!inside(hovered, start, end) && !inside(drop_target, start, end)) {
      placed = digested
                   ? detalle::placed_digests(layout, start, end, kx, ky, false,
                                             [&](std::size_t j) -> const PaintDigest& { return digests[j]; })
                   : detalle::placed_digests(layout, start, end, kx, ky, false,
                                             [&](std::size_t j) { return paint_digest_of(nodes[j], j); });
    }
    if (!placed) {
      range(start, end);
      continue;
    }
    const auto [it, added] = cache.entries.try_emplace(key);
    CachedBoundary& entry = it->second;
    if (!added && detalle::same_placed(entry.placed, *placed)) {
      cache.hits += 1;
    } else {
      cache.misses += 1;
      // A queued replay may be of this entry.
      cache.flush(scene);
      entry.scene.reset();
      entry.placed.assign(placed->begin(), placed->end());
      cache.recordings += 1;
      entry.recording = cache.recordings;
      geom::Affine t = geom::Affine::translate({-static_cast<double>(kx), -static_cast<double>(ky)});
      rango::paint_range(entry.scene, mounted, layout, typesetter, hovered, drop_target, start, end, t);
    }
    cache.keep(entry);
    cache.replay(key, entry, kx, ky);
  }
  if (l < count) range(l, count);
  cache.flush(scene);
  cache.gc();
}
}  // namespace quorvel_compositor::render::cache

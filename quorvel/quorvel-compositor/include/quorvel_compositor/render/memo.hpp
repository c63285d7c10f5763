#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quorvel_compositor/mounted.hpp"
#include "quorvel_compositor/render/medicion.hpp"
#include "quorvel_compositor/render/montaje.hpp"
#include "quorvel_compositor/render/paint_digest.hpp"
#include "quorvel_compositor/view.hpp"
#include "quorvel_layout/layout_tree.hpp"

namespace quorvel_text {
class Typesetter;
}

namespace quorvel_compositor::render::memo {
using quorvel_layout::ComputedLayout;
using quorvel_layout::LayoutTree;
using quorvel_layout::Rect;

/// One stored subtree, laid out for the placeholder's size.
template <class Msg>
struct MemoEntry {
  LayoutTree tree;
  /// Pre-order, starting with the wrapper root.
  std::vector<MountedNode<Msg>> nodes;
  /// One per node, relative to the wrapper root's origin.
  std::vector<Rect> rects;
  std::uint64_t hash = 0;
  float width = 0;
  float height = 0;
};

/// A memo's builder taken out of this frame's view tree, with what its reuse depends on.
template <class Msg>
struct MemoBuilder {
  std::shared_ptr<const std::function<View<Msg>()>> builder;
  std::uint64_t key = 0;
  std::uint64_t content_hash = 0;
  Style style;
};

/// The stored subtrees between frames, by memo key.
template <class Msg>
struct MemoRegistry {
  std::unordered_map<std::uint64_t, MemoEntry<Msg>> entries;
  std::unordered_set<std::uint64_t> seen;
};

/// Takes the builder out of every memo view of the tree, in pre-order.
template <class Msg>
void take_memo_builders(View<Msg>& view, std::vector<MemoBuilder<Msg>>& out) {
  auto& rare = view.fields.rare;
  if (rare && rare->memo && rare->memo->builder) {
    out.push_back({std::move(rare->memo->builder), rare->memo->key, rare->memo->content_hash, view.fields.style});
    rare->memo->builder = nullptr;
  }
  for (auto& child : view.fields.children) take_memo_builders(child, out);
}

namespace detail {
/// Builds, mounts and lays out the memo's subtree for a placeholder of `width` × `height`.
template <class Msg>
MemoEntry<Msg> rebuild(const MemoBuilder<Msg>& record, std::optional<MemoEntry<Msg>> old, float width, float height,
                       quorvel_text::Typesetter& typesetter) {
  MemoEntry<Msg> entry;
  if (old) {
    entry.tree = std::move(old->tree);
    entry.tree.clear();
  }
  std::vector<View<Msg>> content;
  content.push_back((*record.builder)());
  View<Msg> wrapper = View<Msg>(record.style).children(std::move(content));
  Mounted<Msg> mounted = montaje::mount(entry.tree, std::move(wrapper));
  const medicion::LeafMeasure measure(mounted, typesetter);
  auto layout = entry.tree.compute_with_measure_reciclando(mounted.root, width, height, measure.function(),
                                                           std::nullopt);
  if (!layout) montaje::mount_failure("layout memo", layout.error().message);
  const Rect origin = layout->get(mounted.root).value_or(Rect{});
  entry.rects.reserve(mounted.nodes.size());
  for (const auto& node : mounted.nodes) {
    const Rect r = layout->get(node.layout_node).value_or(Rect{});
    entry.rects.push_back({r.x - origin.x, r.y - origin.y, r.w, r.h});
  }
  entry.nodes = std::move(mounted.nodes);
  entry.hash = record.content_hash;
  entry.width = width;
  entry.height = height;
  return entry;
}
}  // namespace detail

/// Splices each memo's subtree into the arena after its placeholder, rebuilding it only when its
/// content hash or the placeholder's size changed; entries of memos gone from this frame are
/// dropped. Spliced nodes get layout ids counting down from the largest value. Current paint
/// digests are kept current; others are dropped.
template <class Msg>
void splice_memos(Mounted<Msg>& arena, ComputedLayout& layout, const std::vector<MemoBuilder<Msg>>& records,
                  MemoRegistry<Msg>& registry, quorvel_text::Typesetter& typesetter) {
  registry.seen.clear();
  std::uint64_t next_id = std::numeric_limits<std::uint64_t>::max();
  auto& nodes = arena.nodes;
  auto& digests = arena.paint_digests;
  const bool digested = cache::digests_current(arena);
  if (!digested) digests.clear();
  for (const auto& record : records) {
    registry.seen.insert(record.key);
    std::size_t p = 0;
    while (p < nodes.size() && !(nodes[p].memo && nodes[p].memo->key == record.key)) ++p;
    if (p == nodes.size()) continue;
    const auto placed = layout.get(nodes[p].layout_node);
    if (!placed) continue;
    const Rect at = *placed;

    auto found = registry.entries.find(record.key);
    const bool reuse = found != registry.entries.end() && found->second.hash == record.content_hash &&
                       found->second.width == at.w && found->second.height == at.h;
    if (!reuse) {
      std::optional<MemoEntry<Msg>> old;
      if (found != registry.entries.end()) {
        old = std::move(found->second);
        registry.entries.erase(found);
      }
      auto entry = detail::rebuild(record, std::move(old), at.w, at.h, typesetter);
      found = registry.entries.insert_or_assign(record.key, std::move(entry)).first;
    }
    const MemoEntry<Msg>& entry = found->second;

    const std::size_t n = entry.nodes.size();
    if (n <= 1) continue;
    std::vector<MountedNode<Msg>> copies;
    std::vector<PaintDigest> copy_digests;
    copies.reserve(n - 1);
    if (digested) copy_digests.reserve(n - 1);
    for (std::size_t k = 1; k < n; ++k) {
      MountedNode<Msg>& copy = copies.emplace_back(entry.nodes[k]);
      copy.subtree_end = entry.nodes[k].subtree_end + p;
      copy.layout_node.raw = next_id--;
      const Rect r = entry.rects[k];
      layout.insert(copy.layout_node, {r.x + at.x, r.y + at.y, r.w, r.h});
      if (digested) copy_digests.push_back(cache::paint_digest_of(copy, p + k));
    }
    for (std::size_t j = 0; j < nodes.size(); ++j) {
      if (nodes[j].subtree_end <= p) continue;
      nodes[j].subtree_end += n - 1;
      // Nodes after the placeholder move along with their subtree ends; the others grow.
      if (digested && j <= p) digests[j].extent += static_cast<std::uint32_t>(n - 1);
    }
    nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(p + 1), std::make_move_iterator(copies.begin()),
                 std::make_move_iterator(copies.end()));
    if (digested) {
      digests.insert(digests.begin() + static_cast<std::ptrdiff_t>(p + 1), copy_digests.begin(), copy_digests.end());
    }
  }
  std::erase_if(registry.entries, [&](const auto& kv) { return !registry.seen.contains(kv.first); });
}
}  // namespace quorvel_compositor::render::memo

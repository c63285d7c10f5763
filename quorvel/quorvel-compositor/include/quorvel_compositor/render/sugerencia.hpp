/*
 * Finds subtrees that stay the same over consecutive calls by comparing a hash of each candidate
 * with the one from the previous call. One detector must see every frame in turn, since the counts
 * live in `previo` and pass from call to call. The walk is pre-order, and two stacks of subtree
 * ends tell whether the current node lies under an open layer or inside a subtree already settled.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvel_compositor/mounted.hpp"
#include "quorvel_compositor/render/cache.hpp"

namespace quorvel_compositor::sugerencia {
/// A large subtree, outside any repaint boundary, that stayed unchanged for a number of frames.
struct SugerenciaBoundary {
  /// The text of the subtree's first node with one.
  std::optional<std::string> etiqueta;
  std::size_t inicio = 0;
  std::size_t nodos = 0;
  quorvel_layout::Rect rect;
  std::uint32_t cuadros = 0;
};

/// "  nodo 12 · 40 nodos · (10,21 300×48) · 30 cuadros quieto «Barra»".
std::string describir(const SugerenciaBoundary& s);

/// Watches painted arenas and points out subtrees where a repaint boundary would help.
struct DetectorBoundaries {
  using Observadas = std::map<std::pair<std::size_t, std::size_t>, std::pair<std::uint64_t, std::uint32_t>>;
  // Maps a node range [start, end) to its last hash and its run of equal frames; nodes inserted
  // earlier in the arena shift the range and so restart the count.
  Observadas previo;
  Observadas actual;
  std::size_t min_nodos = 16;
  std::uint32_t min_cuadros = 30;

  static DetectorBoundaries con(std::size_t min_nodos, std::uint32_t min_cuadros) {
    DetectorBoundaries d;
    d.min_nodos = min_nodos;
    d.min_cuadros = min_cuadros;
    return d;
  }
  void clear() {
    previo.clear();
    actual.clear();
  }

  template <class Msg>
  std::vector<SugerenciaBoundary> observar(const Mounted<Msg>& mounted, const quorvel_layout::ComputedLayout& layout,
                                           std::optional<std::size_t> hovered,
                                           std::optional<std::size_t> drop_target) {
    const std::span<const MountedNode<Msg>> nodes = mounted.nodes;
    actual.clear();
    std::vector<SugerenciaBoundary> out;
    std::vector<std::size_t> capas;
    std::vector<std::size_t> cerradas;
    const auto dentro = [](std::optional<std::size_t> k, std::size_t a, std::size_t b) {
      return k && *k >= a && *k < b;
    };
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const MountedNode<Msg>& n = nodes[i];
      while (!capas.empty() && capas.back() <= i) capas.pop_back();
      while (!cerradas.empty() && cerradas.back() <= i) cerradas.pop_back();
      const std::size_t end = n.subtree_end;
      // Nothing inside a repaint boundary or an already suggested subtree is examined or counted.
      if (!cerradas.empty() || n.repaint_boundary) {
        if (n.repaint_boundary) cerradas.push_back(end);
      } else if (capas.empty() && end - i >= min_nodos && !dentro(hovered, i, end) && !dentro(drop_target, i, end) &&
                 !render::cache::uncacheable(nodes, i, end)) {
        const auto r = layout.get(n.layout_node);
        const float ox = r ? r->x : 0;
        const float oy = r ? r->y : 0;
        const std::uint64_t h = render::cache::boundary_hash(nodes, layout, i, end, ox, oy);
        const auto it = previo.find({i, end});
        // The first sighting or a changed hash counts as 1, so with `min_cuadros` at 30 the
        // suggestion comes on the 30th equal frame and repeats while the subtree stays unchanged.
        const std::uint32_t cuadros = it != previo.end() && it->second.first == h ? it->second.second + 1 : 1;
        actual[{i, end}] = {h, cuadros};
        if (cuadros >= min_cuadros) {
          SugerenciaBoundary s;
          for (std::size_t k = i; k < end; ++k) {
            if (nodes[k].text) {
              s.etiqueta = nodes[k].text->text;
              break;
            }
          }
          s.inicio = i;
          s.nodos = end - i;
          s.rect = r.value_or(quorvel_layout::Rect{});
          s.cuadros = cuadros;
          out.push_back(std::move(s));
          // Closes the range so that its nested subtrees are not suggested as well.
          cerradas.push_back(end);
        }
      }
      // Pushed after the test above, so a layer-making node can itself be a candidate while its
      // descendants cannot.
      if (render::cache::layer_making(n)) capas.push_back(end);
    }
    // Ranges not recorded in this call, such as a hovered one, drop out here and start again from
    // 1.
    std::swap(actual, previo);
    return out;
  }
};
}  // namespace quorvel_compositor::sugerencia

#pragma once

// The rectangles of the nodes that carry a geometry key, published after every full frame in a
// process-wide slot that code on any thread can read.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "quorvel_compositor/mounted.hpp"
#include "quorvel_layout/layout_tree.hpp"

namespace quorvel_ui::geometria {
/// One keyed node of a frame: its rectangle in window pixels, its key and its arena index.
struct Medido {
  quorvel_layout::Rect rect;
  std::uint64_t clave = 0;
  std::uint64_t indice = 0;
  friend bool operator==(const Medido&, const Medido&) = default;
};

/// One publication: the keyed nodes in arena order and its number.
struct Geometria {
  std::vector<Medido> nodos;
  std::uint64_t cuadro = 0;

  /// The rectangle of the first node with `clave`.
  std::optional<quorvel_layout::Rect> rect(std::uint64_t clave) const;
};

/// Publications so far; also the number of the latest.
extern std::atomic<std::uint64_t> CUADRO;

/// Stamps `geometria` with the next number and makes it the latest publication.
void publicar_geometria(Geometria geometria);
/// The latest publication; none before the first.
std::shared_ptr<const Geometria> geometria();

/// Publishes the keyed nodes of a frame. Nothing is published while no frame ever had one;
/// afterwards a frame without any publishes the empty list.
template <class Msg>
void publicar_de(const quorvel_compositor::Mounted<Msg>& mounted,
                 const quorvel_layout::ComputedLayout& layout) {
  Geometria g;
  for (std::size_t i = 0; i < mounted.nodes.size(); ++i) {
    const auto& node = mounted.nodes[i];
    if (!node.geometry_key) continue;
    if (const auto r = layout.get(node.layout_node)) g.nodos.push_back({*r, *node.geometry_key, i});
  }
  if (g.nodos.empty() && CUADRO.load() == 0) return;
  publicar_geometria(std::move(g));
}
}  // namespace quorvel_ui::geometria

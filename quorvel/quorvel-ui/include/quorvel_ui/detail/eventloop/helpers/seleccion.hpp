#pragma once

// Finding the selectable text nodes of a tree and the text a selection covers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel_compositor/mounted.hpp"
#include "quorvel_compositor/render/hit_table.hpp"
#include "quorvel_ui/detail/estado_entrada.hpp"
#include "quorvel_ui/detail/render_cache.hpp"

namespace quorvel_ui::eventloop::helpers {
/// A text node that can be selected: its text, key and rectangle.
struct Seleccionable {
  quorvel_compositor::TextSpec text;
  std::uint64_t key = 0;
  quorvel_layout::Rect rect;
  /// A click that selects nothing selects the whole text.
  bool whole_on_click = false;
};

/// The node as a selectable one: marked with a key, laid out, with a plain text (no coloured runs
/// and no spans).
template <class Msg>
std::optional<Seleccionable> como_seleccionable(const quorvel_compositor::MountedNode<Msg>& node,
                                                const quorvel_layout::ComputedLayout& layout) {
  const auto rect = layout.get(node.layout_node);
  if (!node.selectable || !node.text || node.text->runs || node.text->spans || !rect) return std::nullopt;
  return Seleccionable{node.text->clone(), *node.selectable, *rect, node.select_whole_on_click};
}

/// The topmost selectable node under the point.
template <class Msg>
std::optional<Seleccionable> selectable_hit_from_cache(RenderCache<Msg>& cache, float x, float y) {
  const auto i = quorvel_compositor::render::hit::hit_test_selectable(cache.hits(), x, y);
  if (!i) return std::nullopt;
  return como_seleccionable(cache.hit_mounted().nodes[*i], cache.hit_layout());
}

/// The first node with `key` in pre-order, when it is selectable.
template <class Msg>
std::optional<Seleccionable> selectable_node_in(const quorvel_compositor::Mounted<Msg>& mounted,
                                                const quorvel_layout::ComputedLayout& layout, std::uint64_t key) {
  for (const auto& node : mounted.nodes) {
    if (node.selectable == key) return como_seleccionable(node, layout);
  }
  return std::nullopt;
}

/// `selectable_node_in` over the tree hit tests see.
template <class Msg>
std::optional<Seleccionable> selectable_by_key(const RenderCache<Msg>& cache, std::uint64_t key) {
  return selectable_node_in(cache.hit_mounted(), cache.hit_layout(), key);
}

/// The bytes [start, end) of `text` when both ends lie on character boundaries within it.
std::optional<std::string> recorte_utf8(std::string_view text, std::size_t start, std::size_t end);

/// The text a selection covers; none when its node is gone or its range splits a character.
template <class Msg>
std::optional<std::string> texto_de_seleccion(const RenderCache<Msg>& cache, const TextSelection& selection) {
  const auto node = selectable_by_key(cache, selection.node_key);
  if (!node) return std::nullopt;
  const auto [start, end] = selection.seleccion.range();
  return recorte_utf8(node->text.text, start, end);
}
}  // namespace quorvel_ui::eventloop::helpers

#pragma once

// The accessibility tree of the primary window, derived from the arena and layout of the last full
// frame, and the requests of assistive technology turned back into application messages.
//
// Ids are positional: the window is 1, arena node i is 1000 + i, and node k of the subtree carried
// by arena node h is 2^40 + h * 2^24 + k. They follow the arena's shape, so a request that arrives
// after the shape changed reaches whatever node holds that position now.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/a11y/tree.hpp"
#include "quorvel_compositor/accesible.hpp"
#include "quorvel_compositor/mounted.hpp"
#include "quorvel_compositor/semantics.hpp"
#include "quorvel_layout/layout_tree.hpp"
#include "quorvel_wire_escena/accesible.hpp"

namespace quorvel_ui::a11y {
namespace pa = platform::a11y;
using NodoPlataforma = std::pair<pa::NodeId, pa::Node>;

inline constexpr pa::NodeId kBaseArena = 1000;
inline constexpr pa::NodeId kBaseInjerto = pa::NodeId{1} << 40;
/// Room for each carried subtree: its nodes from this count on are left out.
inline constexpr pa::NodeId kPasoInjerto = pa::NodeId{1} << 24;

constexpr pa::NodeId id_de_nodo(std::size_t i) { return kBaseArena + i; }
constexpr pa::NodeId id_injertado(std::size_t host, std::uint32_t k) { return kBaseInjerto + host * kPasoInjerto + k; }

/// The arena index of an id of the arena range; none for the window and for grafted nodes.
std::optional<std::size_t> mounted_idx_for(pa::NodeId id);
/// True for the two text input roles.
bool es_campo(std::optional<std::uint8_t> rol);
/// The platform role of a toolkit role byte; no role, or one beyond the table, is a container.
pa::Role rol_de(std::optional<std::uint8_t> rol);

/// Sets the node's texts, toggled and expanded states and flags from the view's semantics.
void apply_semantics(pa::Node& node, const quorvel_compositor::semantics::SemanticsSpec& semantics);

/// The focused node a grafted subtree reported.
struct FocoInjerto {
  bool encontrado = false;
  pa::NodeId id = 0;
};

/// Appends the platform nodes of the subtree carried by arena node `host`, whose layout origin is
/// (`ox`, `oy`); `con_scroll` says whether the host scrolls its nodes into view.
FocoInjerto injertar_externo(std::vector<NodoPlataforma>& out, std::size_t host,
                             const quorvel_wire_escena::accesible::ArbolAccesible& arbol, float ox, float oy,
                             bool con_scroll);

namespace detail {
template <class Msg>
std::optional<quorvel_layout::Rect> rect_de(const quorvel_compositor::MountedNode<Msg>& node,
                                            const quorvel_layout::ComputedLayout& layout) {
  return layout.get(node.layout_node);
}
}  // namespace detail

/// The whole tree: the window root, every arena node outside hidden subtrees (grafted nodes
/// before their host), and the focus.
template <class Msg>
pa::TreeUpdate build_tree(const quorvel_compositor::Mounted<Msg>& arena, const quorvel_layout::ComputedLayout& layout,
                          std::optional<std::size_t> focused, std::string root_label, const pa::TreeId& tree_id) {
  namespace acc = quorvel_compositor::accesible;
  using quorvel_compositor::semantics::Role;
  const auto& nodes = arena.nodes;
  pa::TreeUpdate update;
  update.tree_id = tree_id;
  update.nodes.reserve(nodes.size() + 1);

  pa::Node root{.role = pa::Role::Window, .label = std::move(root_label)};
  const bool root_hidden = !nodes.empty() && nodes[0].semantics && nodes[0].semantics->hidden.value_or(false);
  if (!nodes.empty() && !root_hidden) root.children.push_back(id_de_nodo(0));
  update.nodes.emplace_back(pa::kRootId, std::move(root));

  std::size_t skip_to = 0;
  std::optional<std::size_t> candidate;
  std::optional<std::pair<std::size_t, pa::NodeId>> grafted_focus;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const auto& n = nodes[i];
    if (i < skip_to) {
      skip_to = std::max(skip_to, n.subtree_end);
      continue;
    }
    if (n.semantics && n.semantics->hidden.value_or(false)) {
      skip_to = n.subtree_end;
      continue;
    }
    if (!candidate && n.semantics && n.semantics->focused.value_or(false)) candidate = i;

    pa::Node out;
    out.role = n.semantics && n.semantics->role != Role::Absent
                   ? rol_de(static_cast<std::uint8_t>(n.semantics->role))
                   : pa::Role::GenericContainer;
    const auto rect = detail::rect_de(n, layout);
    if (rect) {
      out.bounds = pa::Rect{rect->x, rect->y, static_cast<double>(rect->x) + rect->w,
                            static_cast<double>(rect->y) + rect->h};
    }
    if (n.semantics) apply_semantics(out, *n.semantics);
    out.label = acc::etiqueta(n);
    if (n.focus_key) out.actions.add(pa::Action::Focus);
    if (acc::click_target(arena, i)) {
      out.actions.add(pa::Action::Click);
      if (n.semantics && n.semantics->expanded) {
        out.actions.add(*n.semantics->expanded ? pa::Action::Collapse : pa::Action::Expand);
      }
    }
    for (const std::size_t child : acc::direct_children(arena, i)) out.children.push_back(id_de_nodo(child));
    if (n.a11y_tree && !n.a11y_tree->nodos.empty()) {
      const FocoInjerto foco = injertar_externo(update.nodes, i, *n.a11y_tree, rect ? rect->x : 0.0f,
                                                rect ? rect->y : 0.0f, n.a11y_action != nullptr);
      if (foco.encontrado && !grafted_focus) grafted_focus.emplace(i, foco.id);
      out.children.push_back(id_injertado(i, 0));
    }
    update.nodes.emplace_back(id_de_nodo(i), std::move(out));
  }

  if (const auto index = focused ? focused : candidate) {
    update.focus = grafted_focus && grafted_focus->first == *index ? grafted_focus->second : id_de_nodo(*index);
  } else {
    update.focus = grafted_focus ? grafted_focus->second : pa::kRootId;
  }
  return update;
}

/// The message a click, expand or collapse on arena node `i` produces, carried out as a click on
/// its click target (a positional handler is called at the target's centre).
template <class Msg>
std::optional<Msg> accion_propia(const quorvel_compositor::Mounted<Msg>& arena,
                                 const quorvel_layout::ComputedLayout& layout, std::size_t i, pa::Action action) {
  if (i >= arena.nodes.size()) return std::nullopt;
  const auto& node = arena.nodes[i];
  if (action == pa::Action::Collapse || action == pa::Action::Expand) {
    const auto expanded = node.semantics ? node.semantics->expanded : std::nullopt;
    if (!expanded || *expanded != (action == pa::Action::Collapse)) return std::nullopt;
  } else if (action != pa::Action::Click) {
    return std::nullopt;
  }
  const auto target = quorvel_compositor::accesible::click_target_index(arena, i);
  if (!target) return std::nullopt;
  const auto& t = arena.nodes[*target];
  if (t.on_click_at) {
    const auto rect = detail::rect_de(t, layout);
    if (!rect) return std::nullopt;
    return (*t.on_click_at)(rect->w * 0.5f, rect->h * 0.5f, rect->w, rect->h);
  }
  return t.on_click;
}

/// The message an action on a grafted node produces: a permitted click, focus, expand or collapse
/// is a click on the host at the node's centre; scrolling into view asks the host's callback.
template <class Msg>
std::optional<Msg> accion_externa(const quorvel_compositor::Mounted<Msg>& arena,
                                  const quorvel_layout::ComputedLayout& layout, pa::NodeId id, pa::Action action) {
  if (id < kBaseInjerto) return std::nullopt;
  const pa::NodeId host = (id - kBaseInjerto) / kPasoInjerto;
  const auto k = static_cast<std::uint32_t>((id - kBaseInjerto) % kPasoInjerto);
  if (host >= arena.nodes.size() || static_cast<std::uint8_t>(action) > static_cast<std::uint8_t>(pa::Action::ScrollIntoView)) {
    return std::nullopt;
  }
  const auto& h = arena.nodes[host];
  if (!h.a11y_tree || k >= h.a11y_tree->nodos.size()) return std::nullopt;
  const auto& nodo = h.a11y_tree->nodos[k];
  bool permitted = false;
  switch (action) {
    case pa::Action::Click: permitted = nodo.clicable; break;
    case pa::Action::Focus: permitted = nodo.enfocable || es_campo(nodo.rol); break;
    case pa::Action::Collapse: permitted = nodo.clicable && nodo.expandido == true; break;
    case pa::Action::Expand: permitted = nodo.clicable && nodo.expandido == false; break;
    case pa::Action::ScrollIntoView: return h.a11y_action ? (*h.a11y_action)(k) : std::nullopt;
    default: return std::nullopt;
  }
  if (!permitted || !h.on_click_at) return std::nullopt;
  const auto rect = detail::rect_de(h, layout);
  if (!rect) return std::nullopt;
  const float x = std::clamp(nodo.rect[0] + nodo.rect[2] * 0.5f, 0.0f, std::max(rect->w, 0.0f));
  const float y = std::clamp(nodo.rect[1] + nodo.rect[3] * 0.5f, 0.0f, std::max(rect->h, 0.0f));
  return (*h.on_click_at)(x, y, rect->w, rect->h);
}
}  // namespace quorvel_ui::a11y

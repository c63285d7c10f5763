#include "quorvel_ui/detail/a11y.hpp"

namespace quorvel_ui::a11y {
std::optional<std::size_t> mounted_idx_for(pa::NodeId id) {
  if (id < kBaseArena || id >= kBaseInjerto) return std::nullopt;
  return static_cast<std::size_t>(id - kBaseArena);
}

bool es_campo(std::optional<std::uint8_t> rol) {
  return rol == static_cast<std::uint8_t>(pa::Role::TextInput) ||
         rol == static_cast<std::uint8_t>(pa::Role::MultilineTextInput);
}

pa::Role rol_de(std::optional<std::uint8_t> rol) {
  if (!rol || *rol > static_cast<std::uint8_t>(pa::Role::Splitter)) return pa::Role::GenericContainer;
  return static_cast<pa::Role>(*rol);
}

void apply_semantics(pa::Node& node, const quorvel_compositor::semantics::SemanticsSpec& s) {
  if (s.label) node.label = *s.label;
  if (s.description) node.description = *s.description;
  if (s.value) node.value = *s.value;
  node.toggled = s.checked ? s.checked : s.pressed;
  node.expanded = s.expanded;
  node.disabled = s.disabled.value_or(false);
  node.read_only = s.read_only.value_or(false);
  node.required = s.required.value_or(false);
}

FocoInjerto injertar_externo(std::vector<NodoPlataforma>& out, std::size_t host,
                             const quorvel_wire_escena::accesible::ArbolAccesible& arbol, float ox, float oy,
                             bool con_scroll) {
  // Ids hold 2^24 nodes per host: beyond that they would name the next host's nodes.
  const std::size_t n = std::min<std::size_t>(arbol.nodos.size(), kPasoInjerto);
  // A child counts only after its parent, so a cycle is never followed.
  std::vector<bool> reachable(n, false);
  if (n > 0) reachable[0] = true;
  for (std::size_t k = 0; k < n; ++k) {
    if (!reachable[k]) continue;
    for (const std::uint32_t c : arbol.nodos[k].hijos) {
      if (c < n && c > k) reachable[c] = true;
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (!reachable[k]) continue;
    const auto& nodo = arbol.nodos[k];
    pa::Node node;
    node.role = rol_de(nodo.rol);
    const auto [x, y, w, h] = nodo.rect;
    node.bounds = pa::Rect{static_cast<double>(ox) + x, static_cast<double>(oy) + y,
                           static_cast<double>(ox) + x + w, static_cast<double>(oy) + y + h};
    node.label = nodo.etiqueta;
    node.description = nodo.descripcion;
    node.value = nodo.valor;
    node.toggled = nodo.marcado;
    node.expanded = nodo.expandido;
    node.disabled = nodo.deshabilitado;
    node.read_only = nodo.solo_lectura;
    node.required = nodo.requerido;
    if (nodo.clicable) node.actions.add(pa::Action::Click);
    if (nodo.enfocable || es_campo(nodo.rol)) node.actions.add(pa::Action::Focus);
    if (nodo.clicable && nodo.expandido) {
      node.actions.add(*nodo.expandido ? pa::Action::Collapse : pa::Action::Expand);
    }
    if (con_scroll) node.actions.add(pa::Action::ScrollIntoView);
    for (const std::uint32_t c : nodo.hijos) {
      if (c < n && c > k) node.children.push_back(id_injertado(host, c));
    }
    out.emplace_back(id_injertado(host, static_cast<std::uint32_t>(k)), std::move(node));
  }
  FocoInjerto foco;
  if (arbol.foco && *arbol.foco < n && reachable[*arbol.foco]) foco = {true, id_injertado(host, *arbol.foco)};
  return foco;
}
}  // namespace quorvel_ui::a11y

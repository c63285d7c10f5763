/*
 * Fills platform accessibility nodes from two sources: the semantics a view declares, and the
 * accessible tree of an external scene grafted in under ids derived from a host index. Roles
 * travel as plain numbers, so a compile-time check ties both numberings together and `rol_de`
 * needs only a range test and a cast. The graft walks its tree twice, first marking what the root
 * reaches, then appending one node per marked entry, and returns where that tree's focus landed.
 * Nothing is kept between calls.
 */
#include "quorvel_ui/detail/a11y.hpp"

namespace quorvel_ui::a11y {
namespace {
using quorvel_compositor::semantics::Role;

// Role bytes cross from views to the platform tree unchanged (`rol_de`): each toolkit role must
// carry the number of the platform role of its name, and `Absent` the first number past them.
constexpr std::pair<Role, pa::Role> kMismoRol[] = {
    {Role::Button, pa::Role::Button},
    {Role::TextInput, pa::Role::TextInput},
    {Role::Heading, pa::Role::Heading},
    {Role::CheckBox, pa::Role::CheckBox},
    {Role::Label, pa::Role::Label},
    {Role::Link, pa::Role::Link},
    {Role::MenuItem, pa::Role::MenuItem},
    {Role::Tab, pa::Role::Tab},
    {Role::Image, pa::Role::Image},
    {Role::Slider, pa::Role::Slider},
    {Role::Group, pa::Role::Group},
    {Role::TabList, pa::Role::TabList},
    {Role::Toolbar, pa::Role::Toolbar},
    {Role::MenuBar, pa::Role::MenuBar},
    {Role::Menu, pa::Role::Menu},
    {Role::List, pa::Role::List},
    {Role::ListItem, pa::Role::ListItem},
    {Role::Tree, pa::Role::Tree},
    {Role::TreeItem, pa::Role::TreeItem},
    {Role::Table, pa::Role::Table},
    {Role::Row, pa::Role::Row},
    {Role::Cell, pa::Role::Cell},
    {Role::ColumnHeader, pa::Role::ColumnHeader},
    {Role::ProgressIndicator, pa::Role::ProgressIndicator},
    {Role::Alert, pa::Role::Alert},
    {Role::Status, pa::Role::Status},
    {Role::Tooltip, pa::Role::Tooltip},
    {Role::Switch, pa::Role::Switch},
    {Role::Dialog, pa::Role::Dialog},
    {Role::MultilineTextInput, pa::Role::MultilineTextInput},
    {Role::Terminal, pa::Role::Terminal},
    {Role::Splitter, pa::Role::Splitter},
};

// Position in the table is the expected number, so a new role has to be inserted at its own value,
// not merely appended.
constexpr bool roles_alineados() {
  for (std::size_t i = 0; i < std::size(kMismoRol); ++i) {
    const auto [toolkit, platform] = kMismoRol[i];
    if (static_cast<std::size_t>(toolkit) != i || static_cast<std::size_t>(platform) != i) return false;
  }
  // With 32 entries, `Splitter` must be 31 and `Absent` 32; this catches a role added to either
  // enum's end but not to the table.
  return static_cast<std::size_t>(Role::Absent) == std::size(kMismoRol) &&
         static_cast<std::size_t>(pa::Role::Splitter) + 1 == std::size(kMismoRol);
}
static_assert(roles_alineados(), "toolkit and platform roles are numbered alike");
}  // namespace

// Testing the lower bound first keeps the subtraction from wrapping; ids from `kBaseInjerto` up
// belong to grafted nodes and have no arena index.
std::optional<std::size_t> mounted_idx_for(pa::NodeId id) {
  if (id < kBaseArena || id >= kBaseInjerto) return std::nullopt;
  return static_cast<std::size_t>(id - kBaseArena);
}

// An empty role compares unequal to both numbers, so it is not a field.
bool es_campo(std::optional<std::uint8_t> rol) {
  return rol == static_cast<std::uint8_t>(pa::Role::TextInput) ||
         rol == static_cast<std::uint8_t>(pa::Role::MultilineTextInput);
}

// Relies on `Splitter` being the last number: 31 casts to it, while 32 (`Absent`) or no role
// becomes a generic container.
pa::Role rol_de(std::optional<std::uint8_t> rol) {
  if (!rol || *rol > static_cast<std::uint8_t>(pa::Role::Splitter)) return pa::Role::GenericContainer;
  return static_cast<pa::Role>(*rol);
}

// Absent texts leave the node's own untouched, whereas the state flags are overwritten on every
// call.
void apply_semantics(pa::Node& node, const quorvel_compositor::semantics::SemanticsSpec& s) {
  if (s.label) node.label = *s.label;
  if (s.description) node.description = *s.description;
  if (s.value) node.value = *s.value;
  // `pressed` counts only when `checked` is empty.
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
  // One forward pass is enough, since accepted edges lead to higher indexes. If 0 lists 2, and 2
  // lists 1 and 3, then 2 and 3 are marked and 1 is not.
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
    // Position and size become two corners, shifted by the origin: ox 10, x 5 and w 20 give 15 and
    // 35.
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
    // Text fields accept focus even when the tree does not flag them focusable.
    if (nodo.enfocable || es_campo(nodo.rol)) node.actions.add(pa::Action::Focus);
    // The action offered is the opposite of the current state; without a state there is neither.
    if (nodo.clicable && nodo.expandido) {
      node.actions.add(*nodo.expandido ? pa::Action::Collapse : pa::Action::Expand);
    }
    if (con_scroll) node.actions.add(pa::Action::ScrollIntoView);
    for (const std::uint32_t c : nodo.hijos) {
      // The same test as in the marking pass, so each id listed here also gets a node.
      if (c < n && c > k) node.children.push_back(id_injertado(host, c));
    }
    out.emplace_back(id_injertado(host, static_cast<std::uint32_t>(k)), std::move(node));
  }
  FocoInjerto foco;
  // Focus on an entry that was not appended is dropped, leaving the default result.
  if (arbol.foco && *arbol.foco < n && reachable[*arbol.foco]) foco = {true, id_injertado(host, *arbol.foco)};
  return foco;
}
}  // namespace quorvel_ui::a11y

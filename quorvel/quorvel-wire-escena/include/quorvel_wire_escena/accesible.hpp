#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel_wire_escena::accesible {
/// One node of an accessibility subtree a view carries.
struct NodoAccesible {
  /// Indices of the children in the tree's node list, in order; each greater than this node's.
  std::vector<std::uint32_t> hijos;
  std::optional<std::string> etiqueta;
  std::optional<std::string> descripcion;
  std::optional<std::string> valor;
  /// x, y, width, height relative to the top-left corner of the carrying view.
  std::array<float, 4> rect{};
  /// Role number 0..31; absent or larger: the default role.
  std::optional<std::uint8_t> rol;
  bool deshabilitado = false;
  bool solo_lectura = false;
  bool requerido = false;
  bool clicable = false;
  bool enfocable = false;
  std::optional<bool> marcado;
  std::optional<bool> expandido;
};

/// An accessibility subtree; node 0 is its root. Shared read-only by the views that carry it.
struct ArbolAccesible {
  std::vector<NodoAccesible> nodos;
  /// The node with keyboard focus inside the subtree.
  std::optional<std::uint32_t> foco;
};
}  // namespace quorvel_wire_escena::accesible

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "quorvel_wire_escena/accesible.hpp"

namespace quorvel_wire_escena::accesible {
/// Which nodes of a subtree are published: those reachable from node 0 through child links that
/// point forward and stay inside the node list. Other links, and the nodes only they reach, are ignored.
inline std::vector<bool> nodos_publicados(const ArbolAccesible& arbol) {
  std::vector<bool> publicado(arbol.nodos.size(), false);
  if (publicado.empty()) return publicado;
  publicado[0] = true;
  // Links only point forward, so one pass in index order settles every node.
  for (std::size_t i = 0; i < arbol.nodos.size(); ++i) {
    if (!publicado[i]) continue;
    for (const std::uint32_t hijo : arbol.nodos[i].hijos) {
      if (hijo > i && hijo < arbol.nodos.size()) publicado[hijo] = true;
    }
  }
  return publicado;
}

/// The published children of a node, in order.
inline std::vector<std::uint32_t> hijos_publicados(const ArbolAccesible& arbol, std::uint32_t nodo) {
  std::vector<std::uint32_t> hijos;
  if (nodo >= arbol.nodos.size()) return hijos;
  for (const std::uint32_t hijo : arbol.nodos[nodo].hijos) {
    if (hijo > nodo && hijo < arbol.nodos.size()) hijos.push_back(hijo);
  }
  return hijos;
}

/// The node reported as focused: `foco` when it names a published node.
inline std::optional<std::uint32_t> foco_publicado(const ArbolAccesible& arbol) {
  if (!arbol.foco || *arbol.foco >= arbol.nodos.size()) return std::nullopt;
  return nodos_publicados(arbol)[*arbol.foco] ? arbol.foco : std::nullopt;
}

/// The role number to publish, 0 to 31; nothing selects the default role.
inline std::optional<std::uint8_t> rol_publicado(const NodoAccesible& nodo) {
  return nodo.rol && *nodo.rol <= 31 ? nodo.rol : std::nullopt;
}
}  // namespace quorvel_wire_escena::accesible

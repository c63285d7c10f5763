/*
 * Checks which nodes, child links, focus and role an accessibility tree publishes. Trees are
 * written as bare lists of child indices, where a list's place is its node's index and node 0 is
 * the root. A link counts when it leads from a reachable node to an existing node with a higher
 * index, and the focus cases rest on the same reachability.
 */
#include "quorvel_wire_escena/publicacion.hpp"

#include <gtest/gtest.h>

namespace quorvel_wire_escena::accesible {
namespace {
ArbolAccesible arbol(std::vector<std::vector<std::uint32_t>> hijos, std::optional<std::uint32_t> foco = {}) {
  ArbolAccesible a;
  for (auto& h : hijos) {
    NodoAccesible nodo;
    nodo.hijos = std::move(h);
    a.nodos.push_back(std::move(nodo));
  }
  a.foco = foco;
  return a;
}

TEST(NodosPublicados, OnlyForwardLinksFromReachableNodes) {
  struct Case {
    const char* name;
    ArbolAccesible tree;
    std::vector<bool> want;
  };
  // In "late parent reached" node 3 is published, yet its link to node 1 points backward, so node
  // 1 stays out.
  const Case cases[] = {
      {"empty", arbol({}), {}},
      {"chain", arbol({{1}, {2}, {}}), {true, true, true}},
      // Node 3 lists node 1, but nothing reachable does.
      {"late parent", arbol({{2}, {}, {}, {1}}), {true, false, true, false}},
      {"late parent reached", arbol({{3}, {}, {}, {1}}), {true, false, false, true}},
      {"backward and self links", arbol({{1}, {0, 1}, {}}), {true, true, false}},
      {"index out of range", arbol({{7, 1}, {}}), {true, true}},
      {"unreachable subtree", arbol({{}, {2}, {}}), {true, false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(nodos_publicados(c.tree), c.want) << c.name;
}

TEST(HijosPublicados, DropsInvalidLinksKeepingOrder) {
  // Link 0 is the node itself and 9 is past the four nodes; 3 stays before 1 because the order is
  // not sorted.
  const auto a = arbol({{3, 0, 9, 1}, {}, {}, {}});
  EXPECT_EQ(hijos_publicados(a, 0), (std::vector<std::uint32_t>{3, 1}));
  EXPECT_TRUE(hijos_publicados(a, 10).empty());
}

TEST(FocoPublicado, NamesOnlyAPublishedNode) {
  EXPECT_EQ(foco_publicado(arbol({{1}, {}}, 1)), 1u);
  // Node 1 exists here, but no link reaches it, so it cannot hold the focus.
  EXPECT_EQ(foco_publicado(arbol({{}, {}}, 1)), std::nullopt);
  EXPECT_EQ(foco_publicado(arbol({{}}, 5)), std::nullopt);
  EXPECT_EQ(foco_publicado(arbol({{}})), std::nullopt);
}

NodoAccesible con_rol(std::optional<std::uint8_t> rol) {
  NodoAccesible nodo;
  nodo.rol = rol;
  return nodo;
}

TEST(RolPublicado, AboveThirtyOneIsTheDefault) {
  EXPECT_EQ(rol_publicado(con_rol(29)), 29);
  EXPECT_EQ(rol_publicado(con_rol(31)), 31);
  EXPECT_EQ(rol_publicado(con_rol(32)), std::nullopt);
  EXPECT_EQ(rol_publicado(con_rol(40)), std::nullopt);
  EXPECT_EQ(rol_publicado(con_rol(std::nullopt)), std::nullopt);
}
}  // namespace
}  // namespace quorvel_wire_escena::accesible

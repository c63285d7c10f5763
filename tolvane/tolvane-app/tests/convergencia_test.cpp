// Whiteboards sharing one board through their own update and session code, on loopback: what one
// side draws reaches every side joined to it, directly or through another, and nothing else does.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "pizarra.hpp"
#include "tolvane_net/testing/unir.hpp"
#include "tolvane_net/tolvane_node.hpp"

namespace {
const bool kLanOff = [] {
  ::setenv("PENDREL_NO_MDNS", "1", 1);
  return true;
}();

using namespace tolvane_app;
using tolvane_app::prueba::Pizarra;
using tolvane_core::ElementoId;
using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

tolvane_core::Elemento trazo(float x) {
  return tolvane_core::Trazo{.puntos = {{x, 10}, {x + 5, 20}}, .color = tolvane_core::Color{200, 10, 10, 255}, .grosor = 3};
}

class Convergencia : public ::testing::Test {
 protected:
  Pizarra& pizarra(std::uint8_t semilla, std::uint64_t autor) {
    return pizarras_.emplace_back(rt_, semilla, tolvane_core::Tolvane::nueva(autor));
  }
  Pizarra& pizarra(std::uint8_t semilla, tolvane_core::Tolvane replica) {
    return pizarras_.emplace_back(rt_, semilla, std::move(replica));
  }

  /// Two whiteboards, by authors `autor_a` and `autor_b`, each joined to the other.
  struct Pareja {
    Pizarra& ana;
    Pizarra& beto;
    std::string dir_ana;
    std::string dir_beto;
  };
  Pareja pareja(std::uint64_t autor_a, std::uint64_t autor_b) {
    Pareja p{pizarra(1, autor_a), pizarra(2, autor_b), {}, {}};
    p.dir_ana = p.ana.direccion();
    p.dir_beto = p.beto.direccion();
    p.ana.unirse(p.dir_beto);
    p.beto.unirse(p.dir_ana);
    return p;
  }

  /// Waits, bounded, until every side shows the same board holding `ids`; how long it took.
  std::optional<Reloj::duration> convergen(const std::vector<Pizarra*>& lados, const std::vector<ElementoId>& ids,
                                           std::chrono::milliseconds limite = 20s) {
    const auto desde = Reloj::now();
    while (Reloj::now() - desde < limite) {
      const auto primero = lados.front()->tablero();
      bool iguales = std::ranges::all_of(ids, [&](ElementoId id) { return primero.get(id) != nullptr; });
      for (Pizarra* l : lados) iguales = iguales && l->tablero() == primero;
      if (iguales) return Reloj::now() - desde;
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
  }

  /// A bare session node of a peer that is not a whiteboard, listening on loopback.
  tolvane_net::TolvaneNode ajeno(std::uint8_t semilla, std::string& direccion) {
    format::Bytes32 s{};
    s[0] = semilla;
    auto nodo = tolvane_net::TolvaneNode::standalone(rt_.executor(), tolvane_net::ed25519::identidad(s));
    if (!nodo) std::abort();
    rt_.run([&]() -> asio::awaitable<void> {
      auto addr = co_await nodo->listen_str("/ip4/127.0.0.1/tcp/0");
      EXPECT_TRUE(addr.has_value());
      if (addr) direccion = *addr;
    });
    return std::move(*nodo);
  }
  /// Sends `sobre` from `de` to the whiteboard at `direccion`; whether the peer took it.
  bool mandar(tolvane_net::TolvaneNode& de, const std::string& direccion, const tolvane_net::Sobre& sobre) {
    bool hecho = false;
    rt_.run([&]() -> asio::awaitable<void> {
      if (!co_await tolvane_net::testing::unir(de, direccion)) co_return;
      hecho = (co_await de.enviar(*tolvane_net::peer_de_addr(direccion), sobre)).has_value();
    });
    return hecho;
  }

  std::list<Pizarra> pizarras_;
  p2p_test::Runtime rt_;  // stops first: the whiteboards outlive every task that posts into them
};

TEST_F(Convergencia, star_ring_and_mesh_of_three_converge_within_two_seconds_of_the_last_edit) {
  // Joins as (who, whom), made in this order; then each side draws, the last one twice.
  const struct {
    std::string_view name;
    std::vector<std::pair<std::size_t, std::size_t>> antes;    // before anyone draws
    std::vector<std::pair<std::size_t, std::size_t>> despues;  // after each side drew once
  } topologias[] = {
      // B and C joined A and A joined both: what B draws reaches C only through A.
      {"star", {{1, 0}, {2, 0}, {0, 1}, {0, 2}}, {}},
      // Each joins the next; until each is joined back, what it sends waits on the other side.
      {"ring", {{0, 1}, {1, 2}, {2, 0}}, {{1, 0}, {2, 1}, {0, 2}}},
      {"mesh", {{0, 1}, {1, 0}, {1, 2}, {2, 1}, {2, 0}, {0, 2}}, {}},
  };
  std::uint8_t semilla = 0;
  for (const auto& t : topologias) {
    SCOPED_TRACE(t.name);
    std::array<Pizarra*, 3> lados{};
    std::array<std::string, 3> direcciones;
    for (std::size_t i = 0; i < 3; ++i) {
      ++semilla;
      lados[i] = &pizarra(semilla, 100u + semilla);
      direcciones[i] = lados[i]->direccion();
      ASSERT_FALSE(direcciones[i].empty());
    }
    for (const auto& [quien, a] : t.antes) lados[quien]->unirse(direcciones[a]);
    std::vector<ElementoId> ids;
    for (std::size_t i = 0; i < 3; ++i) {
      lados[i]->dibujar(trazo(static_cast<float>(i)));
      ids.push_back({100u + semilla - 2 + i, 1});
    }
    for (const auto& [quien, a] : t.despues) lados[quien]->unirse(direcciones[a]);
    lados[1]->dibujar(trazo(50));
    ids.push_back({100u + semilla - 1, 2});
    const auto tardanza = convergen({lados[0], lados[1], lados[2]}, ids);
    ASSERT_TRUE(tardanza.has_value()) << "the boards never agreed";
    EXPECT_LT(*tardanza, 2s);
  }
}

TEST_F(Convergencia, an_outsiders_signed_envelope_changes_nothing_until_joined_back_then_merges) {
  auto& ana = pizarra(1, 3);
  const auto direccion = ana.direccion();
  ana.dibujar(trazo(0));
  const auto antes = ana.tablero();

  // Correctly signed by a key of its own: a text, ana's stroke replaced, an element deleted.
  std::string de_afuera;
  auto intruso = ajeno(9, de_afuera);
  tolvane_core::Documento falso;
  falso.set(ElementoId{66, 1}, tolvane_core::Texto{.texto = "ana no escribió esto", .tamano = 18}, 1000, 66);
  falso.set(ElementoId{3, 1}, trazo(99), 1000, 66);
  falso.remove(ElementoId{3, 2}, 1000, 66);
  ASSERT_TRUE(mandar(intruso, direccion, tolvane_net::Sobre{tolvane_net::Completo{falso}}));
  ASSERT_TRUE(mandar(intruso, direccion, tolvane_net::Sobre{tolvane_net::Presencia{.nombre = "falso"}}));
  ASSERT_TRUE(ana.esperar([](const Modelo& m) { return m.sesion->esperando == 1; }, 20s));
  EXPECT_EQ(ana.tablero(), antes);
  EXPECT_TRUE(ana.leer([](const Modelo& m) { return m.presencias.empty(); }));

  // Once ana joins that peer's address herself, what it sent is hers to see.
  ana.unirse(de_afuera);
  ASSERT_TRUE(ana.esperar([](const Modelo& m) { return m.replica.doc.get(ElementoId{66, 1}) != nullptr; }, 20s));
  EXPECT_EQ(*ana.tablero().get(ElementoId{3, 1}), trazo(99));
  EXPECT_EQ(ana.leer([](const Modelo& m) { return m.sesion->esperando; }), 0u);
}

TEST_F(Convergencia, an_entry_at_the_timestamp_bound_leaves_every_later_stroke_deliverable) {
  auto [ana, beto, dir_ana, dir_beto] = pareja(3, 4);
  ana.dibujar(trazo(0));
  ASSERT_TRUE(convergen({&ana, &beto}, {{3, 1}}).has_value());

  // A peer ana joined sends an entry as far ahead of her clock as she takes.
  std::string dir_lejos;
  auto lejos = ajeno(9, dir_lejos);
  ana.unirse(dir_lejos);
  const auto reloj = ana.leer([](const Modelo& m) { return m.replica.reloj; });
  tolvane_core::Documento adelantado;
  adelantado.set(ElementoId{66, 1}, trazo(7), reloj + tolvane_core::kHolgura, 66);
  ASSERT_TRUE(mandar(lejos, dir_ana, tolvane_net::Sobre{tolvane_net::Delta{adelantado}}));
  ASSERT_TRUE(ana.esperar([](const Modelo& m) { return m.replica.doc.get(ElementoId{66, 1}) != nullptr; }, 20s));

  std::vector<ElementoId> ids{{3, 1}, {66, 1}};
  for (std::uint64_t i = 0; i < 5; ++i) {
    ana.dibujar(trazo(static_cast<float>(10 + i)));
    ids.push_back({3, 2u + i});
  }
  beto.dibujar(trazo(30));
  ids.push_back({4, 1});
  EXPECT_TRUE(convergen({&ana, &beto}, ids).has_value());
}

TEST_F(Convergencia, a_side_restarted_from_an_older_save_converges_though_it_reuses_a_stroke_identifier) {
  auto [ana, beto, dir_ana, dir_beto] = pareja(5, 6);
  ana.dibujar(trazo(0));
  const auto guardado = ana.tablero();
  ana.dibujar(trazo(1));
  ASSERT_TRUE(convergen({&ana, &beto}, {{5, 1}, {5, 2}}).has_value());

  // The same author starts again from the save and draws before anything reaches it: (5, 2) at the
  // same timestamp, another stroke.
  auto& otra_vez = pizarra(3, tolvane_core::Tolvane::desde_doc(5, guardado));
  const auto dir_otra = otra_vez.direccion();
  otra_vez.dibujar(trazo(2));
  ASSERT_EQ(otra_vez.tablero().slot({5, 2})->ts, guardado.max_timestamp() + 1);
  otra_vez.unirse(dir_beto);
  beto.unirse(dir_otra);
  EXPECT_TRUE(convergen({&ana, &beto, &otra_vez}, {{5, 1}, {5, 2}}).has_value());
  otra_vez.dibujar(trazo(3));
  EXPECT_TRUE(convergen({&ana, &beto, &otra_vez}, {{5, 3}}).has_value());
}
}  // namespace

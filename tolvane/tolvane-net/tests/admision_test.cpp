#include "tolvane_net/admision.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/p2p/keys.hpp"

namespace {
using namespace tolvane_net;

PeerId par(std::uint8_t n) {
  std::array<std::uint8_t, 32> seed{};
  seed[0] = n;
  return PeerId::from_public_key(platform::p2p::Keypair::from_seed(seed).public_key());
}

/// A board envelope from `de` whose map holds one entry, (autor, seq), so it can be told apart.
Recibido tablero(const PeerId& de, std::uint64_t seq, bool completo = false, std::size_t bytes = 100) {
  tolvane_core::Documento doc;
  doc.set(tolvane_core::ElementoId{7, seq}, tolvane_core::Trazo{}, seq, 7);
  Sobre sobre = completo ? Sobre{Completo{std::move(doc)}} : Sobre{Delta{std::move(doc)}};
  return Recibido{.par = de, .sobre = std::move(sobre), .bytes = bytes};
}

std::uint64_t seq_de(const Recibido& r) {
  const auto& doc = std::holds_alternative<Completo>(r.sobre) ? std::get<Completo>(r.sobre).doc : std::get<Delta>(r.sobre).doc;
  return doc.slots().begin()->first.seq;
}

/// What an admission handed on (by sequence) and the counts it reported.
struct Salida {
  std::vector<std::uint64_t> entregados;
  std::vector<std::size_t> avisos;
  Admision admision(LimitesEspera limites = {}) {
    return Admision([this](Recibido r) { entregados.push_back(seq_de(r)); },
                    [this](std::size_t n) { avisos.push_back(n); }, limites);
  }
};

TEST(Admision, a_joined_peer_is_handed_on_and_the_others_wait_until_joined) {
  Salida s;
  auto a = s.admision();
  const PeerId uno = par(1), otro = par(2);
  a.unir(uno);
  a.recibir(tablero(uno, 1));
  EXPECT_EQ(s.entregados, (std::vector<std::uint64_t>{1}));

  a.recibir(tablero(otro, 2));
  a.recibir(Recibido{.par = otro, .sobre = Presencia{.nombre = "falsa"}, .bytes = 20});
  a.recibir(tablero(otro, 3));
  EXPECT_EQ(s.entregados, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(a.esperando(), 1u);
  EXPECT_EQ(s.avisos, (std::vector<std::size_t>{1}));

  a.unir(otro);
  EXPECT_EQ(s.entregados, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(a.esperando(), 0u);
  EXPECT_EQ(s.avisos, (std::vector<std::size_t>{1, 0}));
  a.recibir(tablero(otro, 4));
  EXPECT_EQ(s.entregados.back(), 4u);
}

TEST(Admision, what_is_held_is_bounded_oldest_first) {
  const struct {
    std::string_view name;
    std::vector<Recibido> llegan;
    std::vector<std::uint64_t> al_unir;
  } cases[] = {
      {"a whole board drops what came before it",
       {tablero(par(1), 1), tablero(par(1), 2, true), tablero(par(1), 3)},
       {2, 3}},
      {"past the bytes of one peer the oldest go",
       {tablero(par(1), 1, true, 400), tablero(par(1), 2, false, 400), tablero(par(1), 3, false, 400)},
       {2, 3}},
      {"an envelope above the bytes of one peer is not held", {tablero(par(1), 1), tablero(par(1), 2, true, 2000)}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Salida s;
    auto a = s.admision(LimitesEspera{.bytes_por_par = 1000, .pares = 4});
    for (const auto& r : c.llegan) a.recibir(r);
    a.unir(par(1));
    EXPECT_EQ(s.entregados, c.al_unir);
  }
}

TEST(Admision, the_peers_held_longest_and_those_gone_are_dropped) {
  Salida s;
  auto a = s.admision(LimitesEspera{.bytes_por_par = 1000, .pares = 2});
  a.recibir(tablero(par(1), 1));
  a.recibir(tablero(par(2), 2));
  a.recibir(tablero(par(1), 3));
  a.recibir(tablero(par(3), 4));
  EXPECT_EQ(a.esperando(), 2u);
  a.unir(par(1));
  EXPECT_TRUE(s.entregados.empty());

  const std::vector<PeerId> presentes{par(3), par(9)};
  a.conservar(presentes);
  EXPECT_EQ(a.esperando(), 1u);
  a.recibir(tablero(par(2), 5));
  a.conservar(presentes);
  EXPECT_EQ(a.esperando(), 1u);
  a.unir(par(2));
  a.unir(par(3));
  EXPECT_EQ(s.entregados, (std::vector<std::uint64_t>{4}));
  EXPECT_EQ(s.avisos.back(), 0u);
}
}  // namespace

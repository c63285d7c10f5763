/*
 * Checks how Reparto chooses, peer by peer, between sending a whole board and sending only its
 * changes. The tests edit a Tolvane, call siguiente with a peer name and look at the envelope it
 * returns. Reparto carries state from call to call: how many sends a peer has had and where the
 * last one ended. The order of edits and calls therefore decides the expected results.
 */
#include <cstdint>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "tolvane_net/reparto.hpp"

namespace {
using namespace tolvane_net;
using tolvane_core::Tolvane;
using Peer = std::string;

tolvane_core::Elemento punto(float x) { return tolvane_core::Trazo{.puntos = {{x, 0}}, .grosor = 1}; }

bool es_completo(const Sobre& s) { return std::holds_alternative<Completo>(s); }
// The reference points into s, so s has to outlive it; a temporary envelope is good only within
// the one expression.
const tolvane_core::Documento& doc_de(const Sobre& s) {
  return es_completo(s) ? std::get<Completo>(s).doc : std::get<Delta>(s).doc;
}

TEST(Reparto, whole_board_on_the_1st_and_every_20th_send) {
  auto reparto = Reparto<Peer>::nuevo();
  auto t = Tolvane::nueva(1);
  // Rows sit on both sides of the switches and must rise, since the loop below only moves forward:
  // from row 2 to row 19 it makes 17 sends and keeps the last envelope.
  const struct {
    int send;
    bool completo;
  } expected[] = {{1, true},   {2, false},  {19, false}, {20, true},
                  {21, false}, {39, false}, {40, true},  {41, false}};
  int send = 0;
  for (const auto& e : expected) {
    Sobre s;
    while (send < e.send) {
      t.agregar(punto(static_cast<float>(send)));
      s = reparto.siguiente("p", t);
      ++send;
    }
    SCOPED_TRACE(e.send);
    EXPECT_EQ(es_completo(s), e.completo);
    // A whole board carries every entry; a delta only the one write since the previous send.
    EXPECT_EQ(doc_de(s).slots().size(), e.completo ? static_cast<std::size_t>(send) : 1u);
  }
}

TEST(Reparto, an_empty_board_still_goes_whole_first_and_then_as_empty_deltas) {
  auto reparto = Reparto<Peer>::nuevo();
  const auto t = Tolvane::nueva(1);
  const auto primero = reparto.siguiente("p", t);
  ASSERT_TRUE(es_completo(primero));
  EXPECT_TRUE(doc_de(primero).slots().empty());
  // With nothing written in between, siguiente still returns an envelope rather than skipping the
  // send.
  const auto segundo = reparto.siguiente("p", t);
  ASSERT_FALSE(es_completo(segundo));
  EXPECT_TRUE(doc_de(segundo).slots().empty());
}

TEST(Reparto, deltas_carry_deletions_and_start_where_the_last_send_ended) {
  auto reparto = Reparto<Peer>::nuevo();
  auto t = Tolvane::nueva(1);
  const auto id = t.agregar(punto(0));
  reparto.siguiente("p", t);
  t.borrar(id);
  const auto s = reparto.siguiente("p", t);
  ASSERT_FALSE(es_completo(s));
  ASSERT_EQ(doc_de(s).slots().size(), 1u);
  // A deletion travels as a slot without a value; were the slot itself missing, the receiver could
  // not tell that anything was removed.
  EXPECT_FALSE(doc_de(s).slot(id)->valor.has_value());
}

TEST(Reparto, an_entry_merged_late_with_an_older_timestamp_is_still_a_change) {
  auto reparto = Reparto<Peer>::nuevo();
  auto t = Tolvane::nueva(1);
  t.agregar(punto(0));
  tolvane_core::Documento remoto;
  remoto.set(tolvane_core::ElementoId{2, 1}, punto(1), 500, 2);
  t.fusionar(remoto);
  reparto.siguiente("p", t);
  // A third peer's entry, written long before, reaches this replica only now; what the peer was
  // already sent comes back too and changes nothing.
  remoto.set(tolvane_core::ElementoId{3, 1}, punto(2), 7, 3);
  // remoto holds two entries, but the one stamped 500 is already here, so one counts as changed.
  // It is stamped 7: picking changes by timestamps later than 500 would lose it.
  ASSERT_EQ(t.fusionar(remoto), 1u);
  const auto s = reparto.siguiente("p", t);
  ASSERT_FALSE(es_completo(s));
  ASSERT_EQ(doc_de(s).slots().size(), 1u);
  EXPECT_NE(doc_de(s).slot(tolvane_core::ElementoId{3, 1}), nullptr);
  EXPECT_TRUE(doc_de(reparto.siguiente("p", t)).slots().empty());
}

TEST(Reparto, a_board_that_replaces_another_goes_whole_unless_it_continues_it) {
  auto t = Tolvane::nueva(1);
  for (int i = 0; i < 5; ++i) t.agregar(punto(static_cast<float>(i)));
  auto abierta = Tolvane::nueva(1);
  abierta.doc.set(tolvane_core::ElementoId{4, 1}, punto(9), 3, 4);

  auto reparto = Reparto<Peer>::nuevo();
  reparto.siguiente("p", t);
  const auto suelta = reparto.siguiente("p", abierta);
  EXPECT_TRUE(es_completo(suelta));

  auto otro = Reparto<Peer>::nuevo();
  otro.siguiente("p", t);
  abierta.continuar(t);
  const auto seguida = otro.siguiente("p", abierta);
  ASSERT_FALSE(es_completo(seguida));
  // After continuar the peer still gets all of the new board, but as changes on top of the old
  // one.
  EXPECT_EQ(doc_de(seguida), abierta.doc);
}

TEST(Reparto, peers_are_independent_and_olvidar_starts_over) {
  auto reparto = Reparto<Peer>::nuevo();
  auto t = Tolvane::nueva(1);
  for (int i = 0; i < 5; ++i) reparto.siguiente("a", t);
  EXPECT_TRUE(es_completo(reparto.siguiente("b", t)));
  // Peer a had sends 1 to 5 above, so these are 6 to 19 and the next is its 20th; the send to b in
  // between does not count for a.
  for (int i = 6; i < 20; ++i) EXPECT_FALSE(es_completo(reparto.siguiente("a", t))) << i;
  EXPECT_TRUE(es_completo(reparto.siguiente("a", t)));
  EXPECT_FALSE(es_completo(reparto.siguiente("b", t)));
  EXPECT_EQ(reparto.envios("a"), 20u);
  EXPECT_EQ(reparto.envios("b"), 2u);

  reparto.olvidar("a");
  // A forgotten peer counts as zero sends, so its next one is a first send again and goes whole.
  EXPECT_EQ(reparto.envios("a"), 0u);
  EXPECT_TRUE(es_completo(reparto.siguiente("a", t)));
  EXPECT_EQ(reparto.envios("a"), 1u);
  EXPECT_FALSE(es_completo(reparto.siguiente("a", t)));
}
}  // namespace

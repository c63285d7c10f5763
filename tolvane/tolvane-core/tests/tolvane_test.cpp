/*
 * Checks the shared board: local edits with undo and redo, merging with other replicas, the limits
 * on clocks and sequences, and the byte form of its document. A local write advances the replica's
 * clock and stamps the entry with that time and its author; on merging, the higher timestamp wins,
 * then the higher author. Deletions stay in the map as markers, so they can win over older values
 * elsewhere. Undo and redo are fresh writes and travel to peers like other edits. The closing
 * property test shuffles deliveries and expects equal documents.
 */
#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tolvane_core/guion.hpp"
#include "tolvane_core/tolvane.hpp"

namespace {
using namespace tolvane_core;

// Spans x to x + 10 and 0 to 10, so x alone tells the rectangles apart and decides what a probe
// hits.
Elemento rect(float x) { return Rectangulo{.origen = {x, 0}, .tamano = {10, 10}, .grosor = 1}; }

// Gives the entry with its timestamp and actor, for a deleted element too. The identifier must
// have an entry, since the pointer is dereferenced unchecked.
const crdt::map::Slot<Elemento>& slot_of(const Tolvane& t, ElementoId id) { return *t.doc.slot(id); }

TEST(Tolvane, agregar_numbers_elements_and_ticks_the_clock) {
  auto t = Tolvane::nueva(7);
  EXPECT_EQ(t.agregar(rect(0)), (ElementoId{7, 1}));
  EXPECT_EQ(slot_of(t, {7, 1}).ts, 1u);
  EXPECT_EQ(slot_of(t, {7, 1}).actor, 7u);
  EXPECT_EQ(t.agregar(rect(1)), (ElementoId{7, 2}));
  EXPECT_EQ(slot_of(t, {7, 2}).ts, 2u);
  EXPECT_EQ(t.reloj, 2u);
  EXPECT_EQ(t.pila_deshacer.size(), 2u);
}

TEST(Tolvane, undo_history_keeps_the_last_256_changes) {
  auto t = Tolvane::nueva(1);
  for (int i = 1; i <= 300; ++i) t.agregar(rect(static_cast<float>(i)));
  ASSERT_EQ(t.pila_deshacer.size(), 256u);
  // Of 300 changes the last 256 stay, so the oldest kept is 300 - 256 + 1 = 45. Undoing them all
  // leaves elements 1 to 44 live.
  EXPECT_EQ(t.pila_deshacer.front().id, (ElementoId{1, 45}));
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(t.deshacer().has_value()) << i;
  EXPECT_EQ(t.deshacer(), std::nullopt);
  EXPECT_EQ(t.pila_rehacer.size(), 256u);
  EXPECT_EQ(t.doc.len(), 44u);
  // Redoing everything must not trim: the two histories together stay within the bound.
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(t.rehacer().has_value()) << i;
  EXPECT_EQ(t.pila_deshacer.size(), 256u);
  EXPECT_EQ(t.doc.len(), 300u);
}

TEST(Tolvane, undo_and_redo_are_new_writes) {
  auto t = Tolvane::nueva(2);
  const auto id = t.agregar(rect(0));
  EXPECT_EQ(t.deshacer(), id);
  EXPECT_EQ(t.doc.get(id), nullptr);
  EXPECT_EQ(t.doc.slots().size(), 1u);  // a deletion marker, not a removal
  // The undo is stamped 2, above the insertion's 1. Putting back the old state under the old
  // timestamp would lose to the insertion on other replicas.
  EXPECT_EQ(slot_of(t, id).ts, 2u);
  EXPECT_EQ(t.rehacer(), id);
  ASSERT_NE(t.doc.get(id), nullptr);
  EXPECT_EQ(*t.doc.get(id), rect(0));
  EXPECT_EQ(slot_of(t, id).ts, 3u);

  t.deshacer();
  // A new change after an undo drops what could have been redone, since it would reapply over a
  // different state.
  t.agregar(rect(5));
  EXPECT_TRUE(t.pila_rehacer.empty());
  EXPECT_EQ(t.rehacer(), std::nullopt);
}

TEST(Tolvane, undo_restores_the_value_before_an_edit_or_a_deletion) {
  auto t = Tolvane::nueva(2);
  const auto id = t.agregar(rect(0));
  t.mover(id, 4, 0);
  EXPECT_EQ(*t.doc.get(id), rect(4));
  t.borrar(id);
  EXPECT_EQ(t.doc.get(id), nullptr);
  t.deshacer();
  EXPECT_EQ(*t.doc.get(id), rect(4));
  t.deshacer();
  EXPECT_EQ(*t.doc.get(id), rect(0));
}

TEST(Tolvane, mover_on_an_absent_or_deleted_element_changes_nothing) {
  auto t = Tolvane::nueva(3);
  const auto id = t.agregar(rect(0));
  t.borrar(id);
  // Copied after the deletion, so the comparison also catches a move that would advance the clock
  // or add an undo step without changing an element.
  const Tolvane before = t;
  t.mover(id, 1, 1);
  t.mover(ElementoId{9, 9}, 1, 1);
  EXPECT_EQ(t, before);
}

TEST(Tolvane, borrar_of_a_never_written_element_records_an_empty_change) {
  auto t = Tolvane::nueva(3);
  t.borrar(ElementoId{8, 1});
  ASSERT_EQ(t.pila_deshacer.size(), 1u);
  // The change is recorded although nothing existed before or after it. Undoing it writes a second
  // marker, which is why the entry ends at timestamp 2.
  EXPECT_EQ(t.pila_deshacer.back(), (Cambio{.antes = std::nullopt, .despues = std::nullopt, .id = {8, 1}}));
  EXPECT_EQ(t.deshacer(), (ElementoId{8, 1}));
  EXPECT_EQ(t.doc.slots().size(), 1u);
  EXPECT_FALSE(slot_of(t, {8, 1}).valor.has_value());
  EXPECT_EQ(slot_of(t, {8, 1}).ts, 2u);
}

TEST(Tolvane, editar_creates_an_absent_element) {
  auto t = Tolvane::nueva(3);
  t.editar(ElementoId{5, 5}, rect(1));
  EXPECT_EQ(*t.doc.get({5, 5}), rect(1));
  EXPECT_EQ(t.pila_deshacer.back().antes, std::nullopt);
  // The identifier was given by the caller and belongs to author 5, so author 3 has used none of
  // its own sequence numbers.
  EXPECT_EQ(t.seq, 0u);
}

TEST(Tolvane, fusionar_raises_the_clock_even_when_the_remote_entry_loses) {
  auto t = Tolvane::nueva(9);
  const auto id = t.agregar(rect(0));
  Documento remoto;
  remoto.set(ElementoId{1, 1}, rect(1), 1000, 1);
  // Both writes carry timestamp 1, so the actor decides: 9 beats 1.
  remoto.set(id, rect(2), 1, 1);  // loses to the local write (ts 1, actor 9)
  t.fusionar(remoto);
  EXPECT_EQ(t.reloj, 1000u);
  EXPECT_EQ(*t.doc.get(id), rect(0));
  t.agregar(rect(3));
  // The clock rose to 1000 on merging, so the next write gets 1001 and stands above what this
  // replica has seen.
  EXPECT_EQ(slot_of(t, {9, 2}).ts, 1001u);
}

TEST(Tolvane, fusionar_keeps_new_elements_off_own_identifiers_that_come_back) {
  // A replica that started afresh for an author whose elements a peer still holds, a deleted one included.
  auto antes = Tolvane::nueva(9);
  const auto primero = antes.agregar(rect(0));
  antes.agregar(rect(1));
  antes.agregar(rect(2));
  antes.borrar(ElementoId{9, 3});
  auto t = Tolvane::nueva(9);
  t.fusionar(antes.doc);
  // The deleted third element counts as well. Starting again at 1 would have made the next
  // insertion overwrite an element that the peer still shows.
  EXPECT_EQ(t.seq, 3u);
  EXPECT_EQ(t.agregar(rect(5)), (ElementoId{9, 4}));
  EXPECT_EQ(*t.doc.get(primero), rect(0));
  EXPECT_EQ(t.doc.len(), 3u);
  // Other authors' sequences and a remote map behind the local one leave the sequence alone.
  Documento ajeno;
  ajeno.set(ElementoId{2, 50}, rect(3), 1, 2);
  t.fusionar(ajeno);
  t.fusionar(antes.delta_desde(1));
  EXPECT_EQ(t.seq, 4u);
}

TEST(Tolvane, undo_after_a_remote_edit_beats_that_edit) {
  auto mia = Tolvane::nueva(1);
  // Nine edits bring the clock to 9, so the insertion that follows is stamped 10.
  for (int i = 0; i < 9; ++i) mia.editar(ElementoId{1, 100}, rect(0));
  const auto id = mia.agregar(rect(0));
  ASSERT_EQ(slot_of(mia, id).ts, 10u);

  auto otra = Tolvane::desde_doc(2, mia.doc);
  // Sets the clock by hand so that the move is stamped 50, far above the insertion at 10.
  otra.reloj = 49;
  otra.mover(id, 7, 0);
  ASSERT_EQ(slot_of(otra, id).ts, 50u);

  mia.fusionar(otra.delta_desde(10));
  EXPECT_EQ(mia.reloj, 50u);
  EXPECT_EQ(mia.deshacer(), id);
  // The undo takes 51 from the raised clock. Stamped from the old clock it would get 11, lose to
  // the edit at 50, and the element would stay.
  EXPECT_EQ(slot_of(mia, id).ts, 51u);
  otra.fusionar(mia.delta_desde(50));
  EXPECT_EQ(otra.doc.get(id), nullptr);
  EXPECT_EQ(otra.doc, mia.doc);
}

// An entry may lie at most kHolgura ahead of the clock, and an admitted entry moves that bound
// along. In the chained case the clock goes from 10 to 10 + kHolgura, then to 10 + 2 * kHolgura,
// and the third entry at 11 + 3 * kHolgura is one too far. Timestamps and sequences above kTope
// are refused in addition.
TEST(Tolvane, fusionar_leaves_out_entries_too_far_ahead_and_keeps_the_rest) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  const struct {
    std::string_view name;
    std::uint64_t reloj;
    std::vector<std::pair<ElementoId, std::uint64_t>> entradas;
    std::size_t admitidas;
    std::uint64_t reloj_despues;
  } cases[] = {
      {"at the bound", 10, {{{1, 1}, 10 + kHolgura}}, 1, 10 + kHolgura},
      {"past the bound", 10, {{{1, 1}, 11 + kHolgura}}, 0, 10},
      {"each within the bound of the one before",
       10,
       {{{1, 3}, 11 + 3 * kHolgura}, {{1, 1}, 10 + kHolgura}, {{1, 2}, 10 + 2 * kHolgura}},
       2,
       10 + 2 * kHolgura},
      {"at the ceiling", kTope - 5, {{{1, 1}, kTope}}, 1, kTope},
      {"past the ceiling", kTope - 5, {{{1, 1}, kTope + 1}}, 0, kTope - 5},
      {"timestamp at u64 max", 10, {{{1, 1}, kMax}}, 0, 10},
      {"sequence past the ceiling", 10, {{{1, kTope + 1}, 5}}, 0, 10},
      {"sequence at the ceiling", 10, {{{1, kTope}, 5}}, 1, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = Tolvane::nueva(4);
    t.reloj = c.reloj;
    Documento remoto;
    // An ordinary entry in each case shows that refusing a neighbour does not discard it. It
    // accounts for the 1 added to the expected counts, and its timestamp 3 never raises the clock.
    remoto.set(ElementoId{2, 2}, rect(1), 3, 2);
    for (const auto& [id, ts] : c.entradas) remoto.remove(id, ts, 2);
    EXPECT_EQ(t.fusionar(remoto), c.admitidas + 1);
    EXPECT_EQ(t.reloj, c.reloj_despues);
    EXPECT_EQ(*t.doc.get(ElementoId{2, 2}), rect(1));
    EXPECT_EQ(t.doc.slots().size(), c.admitidas + 1);
  }
}

TEST(Tolvane, writes_after_an_entry_at_the_bound_reach_peers_whose_clocks_are_behind) {
  auto a = Tolvane::nueva(1);
  auto b = Tolvane::nueva(2);
  a.agregar(rect(0));
  b.fusionar(a.doc);
  Documento lejano;
  lejano.set(ElementoId{9, 1}, rect(5), a.reloj + kHolgura, 9);
  ASSERT_EQ(a.fusionar(lejano), 1u);
  // Taken right after the far entry arrived, so asking from one arrival earlier includes that
  // entry. Without it the later writes would lie beyond the bound for B, whose clock is 1.
  const auto visto = a.doc.llegada();
  for (int i = 1; i <= 3; ++i) a.agregar(rect(static_cast<float>(i)));
  // B's clock is still at 1; the changes it gets carry the far entry and the writes after it.
  EXPECT_EQ(b.fusionar(a.desde_llegada(visto - 1)), 4u);
  EXPECT_EQ(b.doc, a.doc);
  const auto id = b.agregar(rect(9));
  a.fusionar(b.doc);
  EXPECT_EQ(*a.doc.get(id), rect(9));
  EXPECT_EQ(a.doc, b.doc);
}

TEST(Tolvane, a_clock_at_the_ceiling_writes_nothing) {
  Documento doc;
  doc.set(ElementoId{5, 1}, rect(0), kTope, 5);
  auto t = Tolvane::desde_doc(5, doc);
  ASSERT_EQ(t.reloj, kTope);
  // Puts a change on the undo history by hand, so that the refused undo below is due to the clock
  // and not to an empty history.
  t.pila_deshacer.push_back(Cambio{.antes = std::nullopt, .despues = rect(0), .id = {5, 1}});
  const Tolvane before = t;
  // The identifier is still returned, but nothing is stored under it and the sequence does not
  // advance, as the comparison at the end shows.
  EXPECT_EQ(t.agregar(rect(1)), (ElementoId{5, 2}));
  t.editar(ElementoId{5, 1}, rect(2));
  t.mover(ElementoId{5, 1}, 1, 1);
  t.borrar(ElementoId{5, 1});
  EXPECT_EQ(t.deshacer(), std::nullopt);
  EXPECT_EQ(t, before);
}

TEST(Tolvane, a_writer_restarted_from_an_older_save_converges_with_what_it_sent_before) {
  auto antes = Tolvane::nueva(5);
  antes.agregar(rect(0));
  const Documento guardado = antes.doc;
  antes.agregar(rect(1));
  auto otra = Tolvane::nueva(6);
  otra.fusionar(antes.doc);

  // The restarted side reuses (5, 2) at timestamp 2 for another element.
  auto despues = Tolvane::desde_doc(5, guardado);
  ASSERT_EQ(despues.agregar(rect(7)), (ElementoId{5, 2}));
  ASSERT_EQ(slot_of(despues, {5, 2}).ts, slot_of(otra, {5, 2}).ts);
  // Both sides hold (5, 2) with the same timestamp and actor but different elements. The tie must
  // be settled by something both can see; preferring the local value would leave the two documents
  // different.
  otra.fusionar(despues.desde_llegada(0));
  despues.fusionar(otra.doc);
  EXPECT_EQ(otra.doc, despues.doc);
  // From then on its writes are above everything it is known to have written.
  EXPECT_EQ(despues.agregar(rect(8)), (ElementoId{5, 3}));
  EXPECT_GT(slot_of(despues, {5, 3}).ts, slot_of(despues, {5, 2}).ts);
}

TEST(Tolvane, desde_doc_continues_after_every_own_sequence) {
  Documento doc;
  doc.set(ElementoId{5, 3}, rect(0), 4, 5);
  doc.remove(ElementoId{5, 9}, 12, 5);
  doc.set(ElementoId{6, 20}, rect(1), 8, 6);
  // The sequence comes from author 5's own entries, 3 and 9, and ignores 20 from author 6. The
  // clock is the highest timestamp in the document, 12.
  auto t = Tolvane::desde_doc(5, doc);
  // The deleted (5, 9) counts too, so a new element never takes a deleted element's identifier.
  EXPECT_EQ(t.seq, 9u);
  EXPECT_EQ(t.reloj, 12u);
  EXPECT_TRUE(t.pila_deshacer.empty());
  EXPECT_EQ(t.agregar(rect(2)), (ElementoId{5, 10}));

  EXPECT_EQ(Tolvane::desde_doc(8, doc).agregar(rect(3)), (ElementoId{8, 1}));
}

TEST(Tolvane, elemento_en_picks_the_last_live_element_in_key_order) {
  auto t = Tolvane::nueva(1);
  t.editar(ElementoId{2, 1}, rect(0));
  t.editar(ElementoId{1, 5}, rect(2));
  t.editar(ElementoId{3, 1}, rect(4));
  t.borrar(ElementoId{3, 1});
  // At x = 5 the live rectangles 0 to 10 and 2 to 12 overlap, and (2, 1) wins as the later key
  // although it was written first. The deleted (3, 1) would cover both points and must not be
  // picked.
  EXPECT_EQ(t.elemento_en(5, 5, 0), (ElementoId{2, 1}));
  EXPECT_EQ(t.elemento_en(11, 5, 0), (ElementoId{1, 5}));
  EXPECT_EQ(t.elemento_en(50, 50, 1), std::nullopt);
}

TEST(Tolvane, delta_desde_carries_markers_and_leaves_the_replica) {
  auto t = Tolvane::nueva(1);
  const auto a = t.agregar(rect(0));
  const auto b = t.agregar(rect(1));
  t.borrar(a);
  const Tolvane before = t;
  const auto delta = t.delta_desde(1);
  EXPECT_EQ(t, before);
  // Holds b, written at 2, and the marker for a, written at 3. Without the marker a peer would
  // keep showing a.
  ASSERT_EQ(delta.slots().size(), 2u);
  EXPECT_FALSE(delta.slot(a)->valor.has_value());
  EXPECT_EQ(*delta.get(b), rect(1));
  EXPECT_EQ(t.elementos(), std::vector<Elemento>{rect(1)});
}

TEST(Tolvane, doc_bytes_round_trip_and_refuse_garbage_whole) {
  auto t = Tolvane::nueva(1);
  t.agregar(Trazo{.puntos = {{1, 2}, {3, 4}}, .grosor = 2});
  t.borrar(t.agregar(rect(0)));
  const auto bytes = t.doc_a_bytes();
  EXPECT_EQ(Tolvane::doc_desde_bytes(bytes), t.doc);
  // Dropping a single byte refuses the document as a whole; no partial one is returned.
  const std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 1);
  EXPECT_EQ(Tolvane::doc_desde_bytes(cut), std::nullopt);
}

// Equality follows the stored bytes: boards written alike from a script holding nan are equal, also
// after a round trip through their bytes, and the float 0 differs from -0 as its bytes do.
TEST(Tolvane, equality_compares_the_stored_bits_of_floats) {
  const auto tablero = [] {
    auto t = Tolvane::nueva(1);
    // The script syntax accepts nan as a number, so these points and sizes really hold it.
    // Ordinary float comparison would make such a board unequal even to itself.
    for (const Elemento& e : guion::parsear_guion("trazo nan,0 1,nan\nfuncion x @ nan,5 30\nrect 0,0 nan,4"))
      t.agregar(e);
    return t;
  };
  const Tolvane a = tablero(), b = tablero();
  ASSERT_EQ(a.elementos().size(), 3u);
  EXPECT_EQ(a, b);
  EXPECT_EQ(Tolvane::doc_desde_bytes(a.doc_a_bytes()), a.doc);
  EXPECT_NE(rect(0.0F), rect(-0.0F));
  EXPECT_NE(Elemento(Trazo{.grosor = 0.0F}), Elemento(Trazo{.grosor = -0.0F}));
}

TEST(Tolvane, ill_formed_text_is_repaired_where_it_enters) {
  auto t = Tolvane::nueva(1);
  const auto texto = t.agregar(Texto{.texto = "ab\xC3", .tamano = 12});
  const auto plot = t.agregar(Funcion{.formula = "x\xFF"});
  t.editar(texto, Texto{.texto = "\xF0\x9F\x98 hola", .tamano = 12});
  EXPECT_EQ(std::get<Texto>(*t.doc.get(texto)).texto, "\uFFFD hola");
  EXPECT_EQ(std::get<Funcion>(*t.doc.get(plot)).formula, "x\uFFFD");
  ASSERT_TRUE(t.deshacer().has_value());
  // The undo history holds the repaired text as well, so undoing cannot bring the bad byte back.
  EXPECT_EQ(std::get<Texto>(*t.doc.get(texto)).texto, "ab\uFFFD");
  // So the document encodes to bytes that decode as they are; so do widths.
  const auto ancho = t.agregar(Trazo{.puntos = {{0, 0}, {1, 1}}, .grosor = std::numeric_limits<float>::infinity()});
  EXPECT_EQ(std::get<Trazo>(*t.doc.get(ancho)).grosor, kMedidaMaxima);
  EXPECT_EQ(Tolvane::doc_desde_bytes(t.doc_a_bytes()), t.doc);
}

// Three people edit; their maps reach each other in different orders and groupings.
TEST(TolvaneProperty, replicas_converge_whatever_the_arrival_order) {
  // Each seed runs 40 random steps on three replicas, so a failure can be replayed from the seed
  // in the trace.
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    std::vector<Tolvane> gente = {Tolvane::nueva(1), Tolvane::nueva(2), Tolvane::nueva(3)};
    std::vector<Documento> enviados;
    for (int paso = 0; paso < 40; ++paso) {
      auto& t = gente[rng() % 3];
      std::vector<ElementoId> ids;
      for (const auto& [id, slot] : t.doc.slots()) ids.push_back(id);
      // Deleted elements can be chosen too, which exercises moves and deletions on markers. The
      // fixed identifier covers a replica that has no entries yet.
      const auto elegido = ids.empty() ? ElementoId{1, 1} : ids[rng() % ids.size()];
      switch (rng() % 6) {
        case 0:
          t.agregar(rect(static_cast<float>(paso)));
          break;
        case 1:
          t.mover(elegido, 1, 2);
          break;
        case 2:
          t.borrar(elegido);
          break;
        case 3:
          t.deshacer();
          break;
        case 4:
          t.rehacer();
          break;
        default:
          // Starts from a random timestamp, so a replica may receive a part of another's history,
          // or its own entries again.
          t.fusionar(gente[rng() % 3].delta_desde(rng() % 8));
          break;
      }
      // Sends the complete state after each step, so the list holds many overlapping maps, and
      // merging repeated entries must have no effect.
      enviados.push_back(t.delta_desde(0));
    }
    Documento esperado;
    // The plain join in sending order is the reference. It has no clock, so the receivers must
    // reach the same document without having refused an entry.
    for (const auto& d : enviados) esperado = esperado.join(d);
    for (int orden = 0; orden < 3; ++orden) {
      std::shuffle(enviados.begin(), enviados.end(), rng);
      auto receptor = Tolvane::nueva(99);
      for (const auto& d : enviados) receptor.fusionar(d);
      EXPECT_EQ(receptor.doc, esperado);
      // The receiver makes no writes of its own, so its clock is exactly the highest timestamp it
      // was sent.
      EXPECT_EQ(receptor.reloj, esperado.max_timestamp());
    }
  }
}
}  // namespace

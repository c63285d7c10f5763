// A remote board map merged into a replica keeps what the replica's merge promises.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/diag/fatal.hpp"
#include "tolvane_core/tolvane.hpp"

namespace {
using namespace tolvane_core;

void falla(const char* que) { platform::diag::fatal(que); }

// A replica with a history: own elements created, edited, moved and deleted, and another author's
// elements merged in.
Tolvane con_historia() {
  Tolvane t = Tolvane::nueva(7);
  const ElementoId a = t.agregar(Texto{.pos = {1, 2}, .texto = "hola", .tamano = 16});
  const ElementoId b = t.agregar(Rectangulo{.origen = {0, 0}, .tamano = {10, 20}, .grosor = 2});
  t.agregar(Trazo{.puntos = {{0, 0}, {3, 4}}, .grosor = 1});
  t.editar(a, Texto{.pos = {1, 2}, .texto = "chau", .tamano = 12});
  t.mover(b, 5, 5);
  t.borrar(ElementoId{.autor = 7, .seq = 3});
  Tolvane otro = Tolvane::nueva(9);
  otro.agregar(Flecha{.desde = {0, 0}, .hasta = {8, 8}, .grosor = 3});
  otro.agregar(Elipse{.centro = {4, 4}, .radios = {2, 1}});
  t.fusionar(otro.doc);
  return t;
}

// A replica loaded from a file whose clock is close to the greatest one a replica takes.
Tolvane al_tope() {
  Documento doc;
  doc.set(ElementoId{.autor = 7, .seq = 1}, Trazo{}, kTope - 3, 7);
  doc.set(ElementoId{.autor = 9, .seq = kTope}, Texto{.texto = "x"}, kTope - 2, 9);
  doc.remove(ElementoId{.autor = 9, .seq = 1}, 5, 9);
  return Tolvane::desde_doc(7, std::move(doc));
}

void fusionar_en(const Tolvane& antes, const Documento& remoto) {
  Tolvane t = antes;
  const std::size_t cambios = t.fusionar(remoto);

  // The clock never passes its ceiling nor falls behind the document, and what came in was admitted.
  if (t.reloj > kTope || t.reloj < antes.reloj || t.reloj < t.doc.max_timestamp()) falla("merged clock out of bounds");
  if (!admisible(t.doc)) falla("merge let in an entry above the ceiling");
  if ((cambios == 0) != (t.doc == antes.doc)) falla("merge count disagrees with the document");

  // Every entry is the replica's or the remote's, and none of the replica's is lost to a loser.
  for (const auto& [id, slot] : t.doc.slots()) {
    const auto* mio = antes.doc.slot(id);
    const auto* suyo = remoto.slot(id);
    if (!(mio != nullptr && *mio == slot) && !(suyo != nullptr && *suyo == slot)) falla("merge made up an entry");
  }
  for (const auto& [id, slot] : antes.doc.slots()) {
    const auto* ahora = t.doc.slot(id);
    if (ahora == nullptr || !(*ahora == slot || ahora->gana_a(slot))) falla("merge lost a winning entry");
  }

  // Merging the same map again changes nothing at all.
  Tolvane otra_vez = t;
  if (otra_vez.fusionar(remoto) != 0 || !(otra_vez == t)) falla("second merge changed the replica");

  // The merged document reads back to itself.
  const auto leido = Tolvane::doc_desde_bytes(t.doc_a_bytes());
  if (!leido || !(*leido == t.doc)) falla("merged document does not round-trip");

  // The next own element takes an identifier no entry holds, and the next write wins.
  for (const auto& [id, slot] : t.doc.slots()) {
    if (id.autor == t.autor && id.seq > t.seq) falla("own sequence behind a merged entry");
  }
  if (t.reloj < kTope) {
    const Documento previo = t.doc;
    const ElementoId nuevo = t.agregar(Trazo{});
    if (previo.slot(nuevo) != nullptr) falla("new element reuses an identifier");
    if (t.doc.get(nuevo) == nullptr || t.doc.slot(nuevo)->ts != t.reloj) falla("local write after a merge lost");
  } else {
    const Documento previo = t.doc;
    (void)t.agregar(Trazo{});
    if (!(t.doc == previo)) falla("write past the clock's ceiling");
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Tolvane historia = con_historia();
  static const Tolvane tope = al_tope();
  const auto remoto = Tolvane::doc_desde_bytes(std::span(data, size));
  if (!remoto) return 0;
  fusionar_en(historia, *remoto);
  fusionar_en(tope, *remoto);
  fusionar_en(Tolvane::nueva(7), *remoto);
  return 0;
}

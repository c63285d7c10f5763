#include "tolvane_core/tolvane.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/diag/fatal.hpp"
#include "platform/unicode/utf8.hpp"
#include "tolvane_core/geom.hpp"

namespace tolvane_core {
namespace {
// Text reaches new and edited elements from code and the clipboard; the model keeps only well-formed
// UTF-8, so that every document can be saved and sent, and only widths and sizes that decoding keeps
// as they are, so that every replica holds the same value.
Elemento normalizado(Elemento entrada) {
  Elemento e = con_medidas_acotadas(std::move(entrada));
  const auto reparar = [](std::string& s) {
    if (!platform::unicode::is_valid_utf8(s)) s = platform::unicode::repair_utf8(s);
  };
  if (auto* texto = std::get_if<Texto>(&e)) reparar(texto->texto);
  if (auto* funcion = std::get_if<Funcion>(&e)) reparar(funcion->formula);
  return e;
}

// The greatest timestamp of `remoto` a replica whose clock is `reloj` admits.
std::uint64_t mayor_admitido(const Documento& remoto, std::uint64_t reloj) {
  // The clock is at most kTope, so the sums below stay far from wrapping.
  const std::uint64_t maximo = remoto.max_timestamp();
  if (maximo <= std::min(kTope, reloj + kHolgura)) return maximo;
  std::vector<std::uint64_t> marcas;
  marcas.reserve(remoto.slots().size());
  for (const auto& [id, slot] : remoto.slots()) marcas.push_back(slot.ts);
  std::ranges::sort(marcas);
  std::uint64_t cota = reloj;
  for (const std::uint64_t ts : marcas) {
    if (ts > kTope || ts > cota + kHolgura) break;
    cota = std::max(cota, ts);
  }
  return cota;
}
}  // namespace

bool admisible(const Documento& doc) {
  return std::ranges::all_of(
      doc.slots(), [](const auto& entry) { return entry.first.seq <= kTope && entry.second.ts <= kTope; });
}

Tolvane Tolvane::nueva(std::uint64_t autor) { return Tolvane{.autor = autor}; }

Tolvane Tolvane::desde_doc(std::uint64_t autor, Documento doc) {
  Tolvane t{.autor = autor};
  for (const auto& [id, slot] : doc.slots()) {
    if (id.autor == autor) t.seq = std::max(t.seq, id.seq);
  }
  t.reloj = doc.max_timestamp();
  t.doc = std::move(doc);
  return t;
}

std::uint64_t Tolvane::tic() {
  if (agotado()) platform::diag::fatal("reloj agotado");
  return ++reloj;
}

std::optional<Elemento> Tolvane::vivo(ElementoId id) const {
  const auto* e = doc.get(id);
  return e != nullptr ? std::optional(*e) : std::nullopt;
}

ElementoId Tolvane::agregar(Elemento entrada) {
  // Outside sequences stop at kTope, so only 2^63 local insertions could get here.
  if (seq == std::numeric_limits<std::uint64_t>::max()) platform::diag::fatal("secuencia agotada");
  const ElementoId id{.autor = autor, .seq = seq + 1};
  if (agotado()) return id;
  Elemento e = normalizado(std::move(entrada));
  seq = id.seq;
  doc.set(id, e, tic(), autor);
  anotar(id, std::nullopt, std::move(e));
  return id;
}

void Tolvane::editar(ElementoId id, Elemento entrada) {
  if (agotado()) return;
  Elemento e = normalizado(std::move(entrada));
  auto antes = vivo(id);
  doc.set(id, e, tic(), autor);
  anotar(id, std::move(antes), std::move(e));
}

void Tolvane::mover(ElementoId id, float dx, float dy) {
  const auto* e = doc.get(id);
  if (e == nullptr) return;
  editar(id, geom::trasladar(*e, dx, dy));
}

void Tolvane::borrar(ElementoId id) {
  if (agotado()) return;
  auto antes = vivo(id);
  doc.remove(id, tic(), autor);
  anotar(id, std::move(antes), std::nullopt);
}

void Tolvane::anotar(ElementoId id, std::optional<Elemento> antes, std::optional<Elemento> despues) {
  pila_rehacer.clear();
  if (pila_deshacer.size() >= kMaxDeshacer) pila_deshacer.pop_front();
  pila_deshacer.push_back(Cambio{.antes = std::move(antes), .despues = std::move(despues), .id = id});
}

std::optional<ElementoId> Tolvane::deshacer() {
  if (pila_deshacer.empty() || agotado()) return std::nullopt;
  Cambio c = std::move(pila_deshacer.back());
  pila_deshacer.pop_back();
  if (c.antes) {
    doc.set(c.id, *c.antes, tic(), autor);
  } else {
    doc.remove(c.id, tic(), autor);
  }
  const ElementoId id = c.id;
  pila_rehacer.push_back(std::move(c));
  return id;
}

std::optional<ElementoId> Tolvane::rehacer() {
  if (pila_rehacer.empty() || agotado()) return std::nullopt;
  Cambio c = std::move(pila_rehacer.back());
  pila_rehacer.pop_back();
  if (c.despues) {
    doc.set(c.id, *c.despues, tic(), autor);
  } else {
    doc.remove(c.id, tic(), autor);
  }
  const ElementoId id = c.id;
  // Redo records came from undo records, so the bound already holds.
  pila_deshacer.push_back(std::move(c));
  return id;
}

std::size_t Tolvane::fusionar(const Documento& remoto) {
  const std::uint64_t cota = mayor_admitido(remoto, reloj);
  const auto admitida = [cota](const Documento::Entrada& e) { return e.first.seq <= kTope && e.second.ts <= cota; };
  if (std::ranges::all_of(remoto.slots(), admitida)) return fusionar_admitido(remoto);
  return fusionar_admitido(remoto.donde(admitida));
}

std::size_t Tolvane::fusionar_admitido(const Documento& remoto) {
  // Entries under this author may come back from a peer after this replica started afresh (a new
  // board, a restart): the next own element must not take their identifiers, nor the next own
  // write their timestamps.
  for (const auto& [id, slot] : remoto.slots()) {
    reloj = std::max(reloj, slot.ts);
    if (id.autor == autor) seq = std::max(seq, id.seq);
  }
  return doc.join_in_place(remoto);
}

void Tolvane::continuar(const Tolvane& anterior) {
  seq = std::max(seq, anterior.seq);
  reloj = std::max(reloj, anterior.reloj);
  doc.llegar_despues_de(anterior.doc.llegada());
}

std::optional<ElementoId> Tolvane::elemento_en(float x, float y, float tolerancia) const {
  std::optional<ElementoId> arriba;
  for (const auto& [id, e] : doc.iter()) {
    if (geom::contiene(e, x, y, tolerancia)) arriba = id;
  }
  return arriba;
}

Documento Tolvane::delta_desde(std::uint64_t t) const { return doc.desde_timestamp(t); }

Documento Tolvane::desde_llegada(std::uint64_t n) const { return doc.desde_llegada(n); }

std::vector<Elemento> Tolvane::elementos() const {
  std::vector<Elemento> out;
  for (const auto& [id, e] : doc.iter()) out.push_back(e);
  return out;
}

std::vector<std::uint8_t> Tolvane::doc_a_bytes() const {
  platform::compact::Writer w;
  doc.encode(w);
  return w.take();
}

std::optional<Documento> Tolvane::doc_desde_bytes(std::span<const std::uint8_t> bytes) {
  platform::compact::Reader r(bytes);
  auto doc = Documento::decode(r);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}
}  // namespace tolvane_core

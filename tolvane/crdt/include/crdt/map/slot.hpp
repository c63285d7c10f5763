#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "crdt/codec.hpp"
#include "crdt/map/compartido.hpp"
#include "platform/compact/writer.hpp"

namespace crdt::map {
/// One entry of a last-writer-wins map; an absent value marks a deletion, which stays.
template <class V>
struct Slot {
  Compartido<V> valor{};    ///< shared, immutable
  std::uint64_t ts = 0;     ///< Lamport timestamp of the write
  std::uint64_t actor = 0;  ///< id of the writer
  /// When this slot reached the map holding it, in that map's own order of arrival. Not part of the
  /// write: never encoded, compared or carried to another replica.
  std::uint64_t llegada = 0;

  /// Whether a write carrying this slot replaces `present`: a greater timestamp, or an equal one and
  /// a greater actor; on an equal pair, the greater encoded value (a deletion below every value), so
  /// that every replica keeps the same one whatever the order of arrival.
  bool gana_a(const Slot& present) const requires Codificable<V> {
    if (ts != present.ts) return ts > present.ts;
    if (actor != present.actor) return actor > present.actor;
    if (valor == present.valor) return false;
    return codificado(valor) > codificado(present.valor);
  }

  friend bool operator==(const Slot& a, const Slot& b) {
    return a.valor == b.valor && a.ts == b.ts && a.actor == b.actor;
  }

 private:
  static std::vector<std::uint8_t> codificado(const Compartido<V>& v) requires Codificable<V> {
    platform::compact::Writer w;
    if (v) {
      w.u8(1);
      Codec<V>::write(w, *v);
    } else {
      w.u8(0);
    }
    return w.take();
  }
};
}  // namespace crdt::map

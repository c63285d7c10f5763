#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "platform/fasthash/hasher.hpp"
#include "tolvane_core/tolvane.hpp"
#include "tolvane_net/sobre.hpp"

namespace tolvane_net {
/// How many publications make one cycle: the first of each cycle carries the whole board.
inline constexpr std::uint32_t kCicloCompleto = 20;

/// Decides per peer whether a publication carries the whole board or only what changed since the
/// previous publication to that peer. The periodic whole board repairs a peer that missed a delta,
/// since failed sends are not rolled back.
///
/// What changed is what reached the replica's document after the previous publication, in the
/// document's own order of arrival: an entry merged from elsewhere with a timestamp below what a
/// peer was already sent is still a change for that peer.
template <class PeerId, class Hash = platform::fasthash::SeededHash<PeerId>>
class Reparto {
 public:
  static Reparto nuevo() { return Reparto{}; }

  /// The content of the next publication of `tolvane` to `peer`: the whole board on its 1st, 20th,
  /// 40th, ... publication, else the entries that reached the document after the previous one. A
  /// document numbered behind what the peer was sent (a board read afresh) goes whole.
  Sobre siguiente(const PeerId& peer, const tolvane_core::Tolvane& tolvane) {
    const std::uint32_t n = ++envios_[peer];  // wraps at 2^32
    const auto anterior = ultimo_.find(peer);
    const bool delta = anterior != ultimo_.end() && n % kCicloCompleto != 0 && anterior->second <= tolvane.doc.llegada();
    Sobre sobre = delta ? Sobre{Delta{tolvane.desde_llegada(anterior->second)}} : Sobre{Completo{tolvane.doc}};
    ultimo_[peer] = tolvane.doc.llegada();
    return sobre;
  }

  /// Forgets `peer`: its next publication starts a new cycle with the whole board.
  void olvidar(const PeerId& peer) {
    envios_.erase(peer);
    ultimo_.erase(peer);
  }

  /// Publications allotted to `peer` so far.
  std::uint32_t envios(const PeerId& peer) const {
    const auto it = envios_.find(peer);
    return it == envios_.end() ? 0 : it->second;
  }

 private:
  std::unordered_map<PeerId, std::uint32_t, Hash> envios_;
  std::unordered_map<PeerId, std::uint64_t, Hash> ultimo_;  ///< the document's arrival number at the last publication
};
}  // namespace tolvane_net

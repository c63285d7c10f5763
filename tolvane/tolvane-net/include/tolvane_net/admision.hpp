#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "tolvane_net/recibido.hpp"

namespace tolvane_net {
/// Bounds on what is held for peers this side has not joined.
struct LimitesEspera {
  std::size_t bytes_por_par = std::size_t{4} << 20;  ///< held for one peer, by size on the wire
  std::size_t pares = 32;                            ///< peers with envelopes held
};

/// Which envelopes reach the board: only those of peers this side joined itself, told apart by the
/// peer at the other end of the authenticated connection, not by anything inside the envelope. Two
/// people sharing a board each join the other. What a peer not joined yet sends about the board is
/// held, bounded (its newest whole board and the changes after it, the oldest dropped first, and the
/// peers held for longest dropped first), and handed on the moment this side joins that peer; its
/// pointer presences are dropped.
///
/// Safe to use from several threads at once. `entregar` and `avisar` are called with the internal
/// lock held, so envelopes of one peer are handed on in the order they were taken.
class Admision {
 public:
  using Entregar = std::function<void(Recibido recibido)>;
  /// Gets the number of peers with envelopes held whenever it changes.
  using Avisar = std::function<void(std::size_t esperando)>;

  Admision(Entregar entregar, Avisar avisar, LimitesEspera limites = {});

  /// An envelope that passed the trust check: handed on when its peer is joined, else held.
  void recibir(Recibido recibido);
  /// This side joined `par`: what was held for it is handed on, in arrival order, and so is
  /// everything it sends from now on.
  void unir(const PeerId& par);
  /// Drops what is held for every peer not in `presentes`: the peers gone away.
  void conservar(std::span<const PeerId> presentes);
  /// How many peers have envelopes held.
  std::size_t esperando() const;

 private:
  struct Espera {
    std::deque<Recibido> sobres;
    std::size_t bytes = 0;
    std::uint64_t desde = 0;  ///< when the first of what is held arrived, in arrival count
  };
  void cambio(std::size_t antes);

  mutable std::mutex mutex_;
  Entregar entregar_;
  Avisar avisar_;
  LimitesEspera limites_;
  std::unordered_set<PeerId, std::hash<PeerId>> unidos_;
  std::unordered_map<PeerId, Espera, std::hash<PeerId>> espera_;
  std::uint64_t llegadas_ = 0;
};
}  // namespace tolvane_net

#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include "format/bytes.hpp"
#include "platform/p2p/peer_id.hpp"
#include "tolvane_net/sobre.hpp"

namespace tolvane_app {
/// Most pointers kept from the keys of one peer, and from all peers together.
inline constexpr std::size_t kManosPorPar = 4;
inline constexpr std::size_t kManosMaximas = 32;
/// How long a pointer is kept without news of it.
inline constexpr std::chrono::seconds kManoVigente{120};

/// A peer's pointer as the window keeps it.
struct Mano {
  format::Bytes32 autor{};  ///< the key that signed it
  tolvane_net::Presencia presencia{};
  platform::p2p::PeerId par{};  ///< the peer it came from
  std::chrono::steady_clock::time_point visto{};  ///< when it last arrived
  friend bool operator==(const Mano&, const Mano&) = default;
};

/// Takes in a pointer that arrived at `llega.visto`: it replaces the one of its key, which keeps its
/// place, or joins at the end. Past kManosPorPar keys of its peer, or kManosMaximas in all, the ones
/// heard of least recently go; so do those not heard of for kManoVigente.
void recibir_mano(std::vector<Mano>& manos, Mano llega);
/// Drops the pointers not heard of for kManoVigente before `ahora`.
void podar_manos(std::vector<Mano>& manos, std::chrono::steady_clock::time_point ahora);
}  // namespace tolvane_app

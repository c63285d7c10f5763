/*
 * Shares a byte budget among the peers whose frames are being read. Admission counts a stream and
 * registers its read, each growth reserves bytes, and destroying the entry returns what is still
 * reserved. The tallies per peer, per read and overall must change together, under one mutex. When
 * the total runs out, a peer within an equal share can have reads of peers above it cut.
 */
#include "tolvane_net/cupo.hpp"

#include <algorithm>

namespace tolvane_net {
std::optional<Cupo::Entrada> Cupo::admitir(const std::shared_ptr<Cupo>& cupo, const platform::p2p::PeerId& peer,
                                           std::function<void()> cortar) {
  const std::lock_guard lock(cupo->mutex_);
  auto& mio = cupo->peers_[peer];
  if (mio.streams >= cupo->limites_.streams_por_peer) {
    // Only a limit of zero gets here without streams; the entry the lookup just made must not
    // linger, since the number of peers sets the share.
    if (mio.streams == 0) cupo->peers_.erase(peer);
    return std::nullopt;
  }
  ++mio.streams;
  const std::uint64_t id = cupo->siguiente_++;
  cupo->lecturas_.emplace(id, Lectura{.peer = peer, .reservado = 0, .cortar = std::move(cortar)});
  return Entrada(cupo, peer, id);
}

void Cupo::hacer_lugar(std::size_t falta, std::size_t cuota) {
  while (bytes_ + falta > limites_.bytes_total) {
    // The peer furthest above its share gives up its largest frame.
    auto mayor = peers_.end();
    for (auto it = peers_.begin(); it != peers_.end(); ++it) {
      // The peer asking for room stays within `cuota` even after its growth, so it is never
      // picked.
      if (it->second.bytes > cuota && (mayor == peers_.end() || it->second.bytes > mayor->second.bytes)) mayor = it;
    }
    if (mayor == peers_.end()) return;
    auto victima = lecturas_.end();
    for (auto it = lecturas_.begin(); it != lecturas_.end(); ++it) {
      if (it->second.peer == mayor->first && (victima == lecturas_.end() || it->second.reservado > victima->second.reservado))
        victima = it;
    }
    if (victima == lecturas_.end() || victima->second.reservado == 0) return;
    mayor->second.bytes -= victima->second.reservado;
    bytes_ -= victima->second.reservado;
    if (victima->second.cortar) victima->second.cortar();
    // With its record gone, the cut read's next growth is refused and its destructor does not
    // subtract the bytes again.
    lecturas_.erase(victima);
  }
}

bool Cupo::Entrada::crecer(std::size_t capacidad) {
  const std::lock_guard lock(cupo_->mutex_);
  const auto lectura = cupo_->lecturas_.find(id_);
  if (lectura == cupo_->lecturas_.end()) return false;
  if (capacidad <= lectura->second.reservado) return true;
  const std::size_t mas = capacidad - lectura->second.reservado;
  auto& mio = cupo_->peers_[peer_];
  const auto& limites = cupo_->limites_;
  if (mio.bytes + mas > limites.bytes_por_peer) return false;
  if (cupo_->bytes_ + mas > limites.bytes_total) {
    const std::size_t cuota = limites.bytes_total / std::max<std::size_t>(cupo_->peers_.size(), 1);
    // With a total of 100 and four peers the share is 25: a peer holding 10 may displace others
    // for 15 more, but not for 16.
    if (mio.bytes + mas > cuota) return false;
    cupo_->hacer_lugar(mas, cuota);
    if (cupo_->bytes_ + mas > limites.bytes_total) return false;
  }
  mio.bytes += mas;
  cupo_->bytes_ += mas;
  lectura->second.reservado = capacidad;
  return true;
}

Cupo::Entrada::~Entrada() {
  if (!cupo_) return;
  const std::lock_guard lock(cupo_->mutex_);
  const auto it = cupo_->peers_.find(peer_);
  if (it == cupo_->peers_.end()) return;
  if (const auto lectura = cupo_->lecturas_.find(id_); lectura != cupo_->lecturas_.end()) {
    it->second.bytes -= lectura->second.reservado;
    cupo_->bytes_ -= lectura->second.reservado;
    cupo_->lecturas_.erase(lectura);
  }
  // A cut read still counts as a stream until its entry is destroyed, so the peer's record goes
  // with the last one.
  if (--it->second.streams == 0) cupo_->peers_.erase(it);
}
}  // namespace tolvane_net

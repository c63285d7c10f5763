#include "tolvane_net/cupo.hpp"

namespace tolvane_net {
std::optional<Cupo::Entrada> Cupo::admitir(const std::shared_ptr<Cupo>& cupo, const platform::p2p::PeerId& peer) {
  const std::lock_guard lock(cupo->mutex_);
  auto& mio = cupo->peers_[peer];
  if (mio.streams >= cupo->limites_.streams_por_peer) {
    if (mio.streams == 0) cupo->peers_.erase(peer);
    return std::nullopt;
  }
  ++mio.streams;
  return Entrada(cupo, peer);
}

bool Cupo::Entrada::crecer(std::size_t capacidad) {
  if (capacidad <= reservado_) return true;
  const std::size_t mas = capacidad - reservado_;
  const std::lock_guard lock(cupo_->mutex_);
  auto& mio = cupo_->peers_[peer_];
  if (mio.bytes + mas > cupo_->limites_.bytes_por_peer || cupo_->bytes_ + mas > cupo_->limites_.bytes_total) return false;
  mio.bytes += mas;
  cupo_->bytes_ += mas;
  reservado_ = capacidad;
  return true;
}

Cupo::Entrada::~Entrada() {
  if (!cupo_) return;
  const std::lock_guard lock(cupo_->mutex_);
  const auto it = cupo_->peers_.find(peer_);
  if (it == cupo_->peers_.end()) return;
  it->second.bytes -= reservado_;
  cupo_->bytes_ -= reservado_;
  if (--it->second.streams == 0) cupo_->peers_.erase(it);
}
}  // namespace tolvane_net

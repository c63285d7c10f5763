/*
 * Delivers envelopes from joined peers at once and holds those of others within byte and peer
 * limits. Joining a peer drains its queue, and pruning drops the queues of absent ones. Both
 * callbacks run with the shared mutex held, so a slow one stalls every other caller.
 */
#include "tolvane_net/admision.hpp"

#include <algorithm>
#include <utility>
#include <variant>

namespace tolvane_net {
Admision::Admision(Entregar entregar, Avisar avisar, LimitesEspera limites)
    : entregar_(std::move(entregar)), avisar_(std::move(avisar)), limites_(limites) {}

void Admision::recibir(Recibido recibido) {
  const std::lock_guard lock(mutex_);
  if (unidos_.contains(recibido.par)) {
    entregar_(std::move(recibido));
    return;
  }
  // A pointer is only worth its latest position, and only once the peer is joined.
  if (std::holds_alternative<Presencia>(recibido.sobre)) return;
  // An envelope over the limit by itself stops here, so the trimming loop below never drops the
  // newcomer.
  if (recibido.bytes > limites_.bytes_por_par) return;
  const std::size_t antes = espera_.size();
  auto [it, nuevo] = espera_.try_emplace(recibido.par);
  Espera& espera = it->second;
  if (nuevo) espera.desde = ++llegadas_;
  // A whole board holds everything the peer sent before it.
  if (std::holds_alternative<Completo>(recibido.sobre)) {
    espera.sobres.clear();
    espera.bytes = 0;
  }
  espera.bytes += recibido.bytes;
  espera.sobres.push_back(std::move(recibido));
  // Oldest go first: with a limit of 100, holding 60 and 30 and adding 40 makes 130, so the 60
  // goes and 70 remains.
  while (espera.bytes > limites_.bytes_por_par) {
    espera.bytes -= espera.sobres.front().bytes;
    espera.sobres.pop_front();
  }
  if (espera_.size() > limites_.pares) {
    const auto mas_vieja = std::ranges::min_element(espera_, {}, [](const auto& e) { return e.second.desde; });
    espera_.erase(mas_vieja);
  }
  // A newcomer that displaces another peer leaves the count unchanged, so no notice goes out.
  cambio(antes);
}

void Admision::unir(const PeerId& par) {
  const std::lock_guard lock(mutex_);
  unidos_.insert(par);
  const auto it = espera_.find(par);
  if (it == espera_.end()) return;
  const std::size_t antes = espera_.size();
  // Handed over in arrival order under the lock, so an envelope arriving meanwhile cannot overtake
  // them.
  for (Recibido& r : it->second.sobres) entregar_(std::move(r));
  espera_.erase(it);
  cambio(antes);
}

void Admision::conservar(std::span<const PeerId> presentes) {
  const std::lock_guard lock(mutex_);
  const std::size_t antes = espera_.size();
  std::erase_if(espera_, [&](const auto& e) { return std::ranges::find(presentes, e.first) == presentes.end(); });
  cambio(antes);
}

std::size_t Admision::esperando() const {
  const std::lock_guard lock(mutex_);
  return espera_.size();
}

void Admision::cambio(std::size_t antes) {
  if (espera_.size() != antes) avisar_(espera_.size());
}
}  // namespace tolvane_net

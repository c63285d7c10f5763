/*
 * Keeps the latest pointer heard from each author, dropping old ones and trimming the list per
 * peer and overall when a new author arrives.
 */
#include "tolvane_app/manos.hpp"

#include <algorithm>
#include <utility>

namespace tolvane_app {
namespace {
// Drops the pointer heard of least recently among those `cuenta` takes, while more than `tope` are.
template <class Pred>
void recortar(std::vector<Mano>& manos, std::size_t tope, Pred cuenta) {
  while (static_cast<std::size_t>(std::ranges::count_if(manos, cuenta)) > tope) {
    auto vieja = manos.end();
    for (auto it = manos.begin(); it != manos.end(); ++it) {
      // The strict comparison keeps the earlier entry on a tie; the loop condition means at least
      // one entry matches, so `vieja` is never the end.
      if (cuenta(*it) && (vieja == manos.end() || it->visto < vieja->visto)) vieja = it;
    }
    manos.erase(vieja);
  }
}
}  // namespace

void recibir_mano(std::vector<Mano>& manos, Mano llega) {
  podar_manos(manos, llega.visto);
  const auto ya = std::ranges::find(manos, llega.autor, &Mano::autor);
  if (ya != manos.end()) {
    *ya = std::move(llega);
    return;
  }
  // Copied before the move below, which leaves `llega` unusable for the comparison.
  const platform::p2p::PeerId par = llega.par;
  manos.push_back(std::move(llega));
  recortar(manos, kManosPorPar, [&](const Mano& m) { return m.par == par; });
  recortar(manos, kManosMaximas, [](const Mano&) { return true; });
}

void podar_manos(std::vector<Mano>& manos, std::chrono::steady_clock::time_point ahora) {
  std::erase_if(manos, [&](const Mano& m) { return ahora - m.visto > kManoVigente; });
}
}  // namespace tolvane_app

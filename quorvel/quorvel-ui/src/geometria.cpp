/*
 * Publishes numbered snapshots of the layout geometry for readers on any thread. A new snapshot
 * replaces the old one under a mutex.
 */
#include "quorvel_ui/detail/geometria.hpp"

#include <mutex>

namespace quorvel_ui::geometria {
std::atomic<std::uint64_t> CUADRO{0};

namespace {
struct Ranura {
  std::mutex mutex;
  std::shared_ptr<const Geometria> ultima;
};
Ranura& ranura() {
  static Ranura r;
  return r;
}
}  // namespace

std::optional<quorvel_layout::Rect> Geometria::rect(std::uint64_t clave) const {
  // With duplicate keys the first node wins.
  for (const auto& n : nodos) {
    if (n.clave == clave) return n.rect;
  }
  return std::nullopt;
}

void publicar_geometria(Geometria geometria) {
  // fetch_add returns the old value, so the first publication is number 1.
  geometria.cuadro = CUADRO.fetch_add(1) + 1;
  auto nueva = std::make_shared<const Geometria>(std::move(geometria));
  Ranura& r = ranura();
  const std::lock_guard lock(r.mutex);
  // The previous publication is released after the lock, by whoever holds it last.
  std::swap(r.ultima, nueva);
}

// Null before the first publication; a snapshot already handed out stays valid after later ones.
std::shared_ptr<const Geometria> geometria() {
  Ranura& r = ranura();
  const std::lock_guard lock(r.mutex);
  return r.ultima;
}
}  // namespace quorvel_ui::geometria

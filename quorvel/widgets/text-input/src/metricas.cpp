/*
 * Builds and scales font metrics, and guards the metrics that copies of a field share. copia and
 * reemplazar hold a Cerrojo while they touch the shared value, so a reader cannot see a
 * half-replaced one. Metrics leave by value, so nothing refers to the block once the lock is
 * released.
 */
#include "quorvel_widget_text_input/metricas.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "quorvel_widget_text_input/metricas_compartidas.hpp"

namespace quorvel_widget_text_input {
namespace {
constexpr float kMonoLineFactor = 1.4f;
constexpr float kZoomMin = 0.5f;
constexpr float kZoomMax = 3.0f;
}  // namespace

// Rounds halves away from zero by adding 0.5 with the value's sign and truncating: 2.5 gives 3 and
// -2.5 gives -3.
float redondear(float value) {
  if (std::isnan(value)) return 0;
  const double shifted = static_cast<double>(value) + std::copysign(0.5, static_cast<double>(value));
  constexpr double kTop = 9223372036854775807.0;  // 2^63, the first double past the range
  // Casting a double outside the integer's range is undefined, so both ends are caught first.
  if (shifted >= kTop) return static_cast<float>(std::numeric_limits<std::int64_t>::max());
  if (shifted <= -kTop) return static_cast<float>(std::numeric_limits<std::int64_t>::min());
  return static_cast<float>(static_cast<std::int64_t>(shifted));
}

Metricas Metricas::mono(float size) {
  return {.family = "Liberation Mono",
          .size = size,
          .line_height = redondear(kMonoLineFactor * size),
          .pad_left = 8,
          .pad_right = 6,
          .pad_top = 5};
}

Metricas Metricas::con_zoom(float zoom) const {
  // A NaN zoom would reach the typesetter as a NaN font size: it counts as no zoom.
  const float z = std::isnan(zoom) ? 1.0f : std::clamp(zoom, kZoomMin, kZoomMax);
  Metricas m = *this;
  m.size = size * z;
  // The pads keep their size under zoom. At 1.5, size 13 and line height 18 become 19.5 and 27.
  m.line_height = redondear(line_height * z);
  return m;
}

// Holds the flag for its lifetime, sleeping while another holder has it. It is not recursive: a
// thread that takes it twice waits forever.
class MetricasCompartidas::Cerrojo {
 public:
  explicit Cerrojo(std::atomic_flag& flag) : flag_(flag) {
    while (flag_.test_and_set(std::memory_order_acquire)) flag_.wait(true, std::memory_order_relaxed);
  }
  ~Cerrojo() {
    // The flag is cleared before the wake-up, since a waiter that still saw it set would go back
    // to sleep.
    flag_.clear(std::memory_order_release);
    flag_.notify_one();
  }
  Cerrojo(const Cerrojo&) = delete;
  Cerrojo& operator=(const Cerrojo&) = delete;

 private:
  std::atomic_flag& flag_;
};

Metricas MetricasCompartidas::copia() const {
  const Cerrojo lock(bloque_->ocupado);
  return bloque_->valor;
}

bool MetricasCompartidas::reemplazar(const Metricas& m) const {
  const Cerrojo lock(bloque_->ocupado);
  if (bloque_->valor == m) return false;
  bloque_->valor = m;
  return true;
}
}  // namespace quorvel_widget_text_input

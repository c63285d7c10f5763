#pragma once

#include <atomic>
#include <memory>

#include "quorvel_widget_text_input/metricas.hpp"

namespace quorvel_widget_text_input {
/// Metrics shared by a field's state and its view's closures; copies share them. A spin lock is held
/// only while the record is copied or replaced.
class MetricasCompartidas {
 public:
  Metricas copia() const;
  /// Stores `m` unless it equals the stored record; whether it did.
  bool reemplazar(const Metricas& m) const;
  bool comparte(const MetricasCompartidas& other) const { return bloque_ == other.bloque_; }

 private:
  struct Bloque {
    std::atomic_flag ocupado;
    Metricas valor;
  };
  class Cerrojo;
  std::shared_ptr<Bloque> bloque_ = std::make_shared<Bloque>();
};
}  // namespace quorvel_widget_text_input

#pragma once

#include <atomic>
#include <memory>

namespace quorvel_widget_scroll {
/// A value shared by every copy of the cell: a painter writes it, the model reads it at the next
/// event. One atomic word, read and written without ordering; meant for one thread at a time.
template <class T>
class Celda {
 public:
  Celda() : word_(std::make_shared<std::atomic<T>>(T{})) {}
  T get() const { return word_->load(std::memory_order_relaxed); }
  void set(T value) const { word_->store(value, std::memory_order_relaxed); }
  /// Whether both cells are one.
  bool comparte(const Celda& other) const { return word_ == other.word_; }

 private:
  std::shared_ptr<std::atomic<T>> word_;
};

/// `value` when it is greater than 0, else 0 (NaN included): what a painted size may be.
inline float tamano_positivo(float value) { return value > 0 ? value : 0; }
}  // namespace quorvel_widget_scroll

#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace crdt::map {
/// An immutable value shared by every copy of the slot that holds it, read like an optional: copying
/// a map copies references, never the values, which no one can change. Safe to copy across threads.
template <class V>
class Compartido {
 public:
  Compartido() = default;
  Compartido(std::nullopt_t) {}
  Compartido(V valor) : valor_(std::make_shared<const V>(std::move(valor))) {}
  Compartido(std::optional<V> valor) {
    if (valor) valor_ = std::make_shared<const V>(std::move(*valor));
  }

  bool has_value() const { return valor_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const V& operator*() const { return *valor_; }
  const V* operator->() const { return valor_.get(); }
  /// Whether both hold the very same shared value (or both none), without reading it.
  bool mismo(const Compartido& otro) const { return valor_ == otro.valor_; }
  /// A copy as a plain optional.
  std::optional<V> copia() const { return valor_ ? std::optional<V>(*valor_) : std::nullopt; }

  friend bool operator==(const Compartido& a, const Compartido& b) {
    if (a.valor_ == b.valor_) return true;
    return a.valor_ && b.valor_ && *a.valor_ == *b.valor_;
  }
  friend bool operator==(const Compartido& a, const std::optional<V>& b) {
    return a.has_value() == b.has_value() && (!b || *a == *b);
  }
  friend bool operator==(const Compartido& a, std::nullopt_t) { return !a.has_value(); }

 private:
  std::shared_ptr<const V> valor_;
};
}  // namespace crdt::map

#pragma once

#include <concepts>

namespace crdt {
/// A state with a least upper bound: `a.join(b)` reads both and returns their merge as a new state.
template <class T>
concept JoinSemilattice = requires(const T& a, const T& b) {
  { a.join(b) } -> std::same_as<T>;
};
}  // namespace crdt

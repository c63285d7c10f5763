#pragma once

#include <memory>
#include <utility>

namespace platform::vector::geom {
/// Makes the elements a vector grows by unset, for room written before it is read (an outline's
/// points, a frame's pixels), so that it is not cleared first.
template <class T>
struct UnsetAllocator : std::allocator<T> {
  template <class U>
  void construct(U*) noexcept {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
}  // namespace platform::vector::geom

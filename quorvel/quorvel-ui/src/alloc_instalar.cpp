// Makes the counting allocator the process allocator: every global operator new and delete of the
// program that links this file goes through it.

#include <cstddef>
#include <new>

#include "quorvel_ui/detail/alloc.hpp"

namespace {
using quorvel_ui::alloc::ContadorAlloc;

// The alignment plain `new` guarantees; types that need more reach the `align_val_t` overloads
// instead.
constexpr std::size_t kComun = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

// The standard loop: on failure ask the new handler for memory, and throw once there is none.
void* pedir(std::size_t size, std::size_t alignment) {
  for (;;) {
    // The allocator counts before it tries, so each retry adds another allocation to the totals.
    if (void* block = ContadorAlloc::allocate(size, alignment)) return block;
    // Read again on every pass, because a handler may install a different one or remove itself.
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    // A handler that returns without freeing memory or changing the handler makes this loop
    // repeat.
    handler();
  }
}

// The new handler still runs here; only `bad_alloc` becomes null, and any other exception it
// throws ends the program through `noexcept`.
void* pedir_sin_lanzar(std::size_t size, std::size_t alignment) noexcept {
  try {
    return pedir(size, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::size_t al(std::align_val_t alignment) { return static_cast<std::size_t>(alignment); }
}  // namespace

void* operator new(std::size_t size) { return pedir(size, kComun); }
void* operator new[](std::size_t size) { return pedir(size, kComun); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return pedir_sin_lanzar(size, kComun);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return pedir_sin_lanzar(size, kComun);
}
// A type declared `alignas(64)` arrives with 64, and a 100-byte request then takes a 128-byte
// block from `aligned_alloc`.
void* operator new(std::size_t size, std::align_val_t a) { return pedir(size, al(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return pedir(size, al(a)); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return pedir_sin_lanzar(size, al(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return pedir_sin_lanzar(size, al(a));
}

// The size is unknown here, so 0 is passed; `release` ignores both size and alignment and frees
// every block the same way.
void operator delete(void* block) noexcept { ContadorAlloc::release(block, 0, kComun); }
void operator delete[](void* block) noexcept { ContadorAlloc::release(block, 0, kComun); }
void operator delete(void* block, std::size_t size) noexcept { ContadorAlloc::release(block, size, kComun); }
void operator delete[](void* block, std::size_t size) noexcept {
  ContadorAlloc::release(block, size, kComun);
}
// Called by a `new (std::nothrow)` expression whose constructor throws, to give the block back.
void operator delete(void* block, const std::nothrow_t&) noexcept {
  ContadorAlloc::release(block, 0, kComun);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  ContadorAlloc::release(block, 0, kComun);
}
void operator delete(void* block, std::align_val_t a) noexcept { ContadorAlloc::release(block, 0, al(a)); }
void operator delete[](void* block, std::align_val_t a) noexcept { ContadorAlloc::release(block, 0, al(a)); }
// Must stay paired with the aligned `new` forms: replacing only one side would mix allocators.
void operator delete(void* block, std::size_t size, std::align_val_t a) noexcept {
  ContadorAlloc::release(block, size, al(a));
}
void operator delete[](void* block, std::size_t size, std::align_val_t a) noexcept {
  ContadorAlloc::release(block, size, al(a));
}
// The aligned counterpart for a constructor that throws under `std::nothrow`.
void operator delete(void* block, std::align_val_t a, const std::nothrow_t&) noexcept {
  ContadorAlloc::release(block, 0, al(a));
}
void operator delete[](void* block, std::align_val_t a, const std::nothrow_t&) noexcept {
  ContadorAlloc::release(block, 0, al(a));
}

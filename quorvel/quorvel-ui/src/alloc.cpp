#include "quorvel_ui/detail/alloc.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace quorvel_ui::alloc {
std::atomic<std::uint64_t> ASIGNACIONES{0};
std::atomic<std::uint64_t> LIBERACIONES{0};
std::atomic<std::uint64_t> BYTES{0};

namespace {
// Plain data with no destructor, in the initial TLS block: reachable from inside the allocator,
// also while a thread is being torn down, and touching it never allocates.
[[gnu::tls_model("initial-exec")]] thread_local CuentasHilo t_cuentas;

void contar_asignacion(std::uint64_t bytes) {
  ASIGNACIONES.fetch_add(1, std::memory_order_relaxed);
  BYTES.fetch_add(bytes, std::memory_order_relaxed);
  t_cuentas.asignaciones += 1;
  t_cuentas.bytes += bytes;
}

// malloc's blocks are aligned for every fundamental type; stricter alignments take aligned_alloc.
bool alineacion_comun(std::size_t alignment) { return alignment <= alignof(std::max_align_t); }

void* sistema(std::size_t size, std::size_t alignment) {
  if (alineacion_comun(alignment)) return std::malloc(size);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t redondeado = (size + alignment - 1) / alignment * alignment;
  if (redondeado < size) return nullptr;
  return std::aligned_alloc(alignment, std::max(redondeado, alignment));
}
}  // namespace

CuentasHilo& hilo() { return t_cuentas; }

void* ContadorAlloc::allocate(std::size_t size, std::size_t alignment) noexcept {
  contar_asignacion(size);
  return sistema(size, alignment);
}

void* ContadorAlloc::allocate_zeroed(std::size_t size, std::size_t alignment) noexcept {
  contar_asignacion(size);
  if (alineacion_comun(alignment)) return std::calloc(1, size);
  void* block = sistema(size, alignment);
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}

void ContadorAlloc::release(void* block, std::size_t, std::size_t) noexcept {
  if (block == nullptr) return;
  LIBERACIONES.fetch_add(1, std::memory_order_relaxed);
  t_cuentas.liberaciones += 1;
  std::free(block);
}

void* ContadorAlloc::reallocate(void* block, std::size_t old_size, std::size_t alignment,
                                std::size_t new_size) noexcept {
  contar_asignacion(new_size > old_size ? new_size - old_size : 0);
  if (alineacion_comun(alignment)) return std::realloc(block, new_size);
  // realloc keeps only malloc's alignment: move the block by hand.
  void* moved = sistema(new_size, alignment);
  if (moved == nullptr) return nullptr;
  if (block != nullptr) {
    std::memcpy(moved, block, std::min(old_size, new_size));
    std::free(block);
  }
  return moved;
}
}  // namespace quorvel_ui::alloc

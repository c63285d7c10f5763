#pragma once

// The counting allocator: it counts allocations, releases and requested bytes, then hands every
// request to the system allocator unchanged. The runtime reads the counters for its performance
// sample; they stay 0 unless a program links `quorvel_ui_contador_alloc`, which makes this the
// process allocator.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quorvel_ui::alloc {
/// Allocations, zeroed allocations and reallocations of the whole process.
extern std::atomic<std::uint64_t> ASIGNACIONES;
/// Releases of the whole process.
extern std::atomic<std::uint64_t> LIBERACIONES;
/// Bytes requested by the whole process: each allocation's size, each reallocation's growth.
extern std::atomic<std::uint64_t> BYTES;

/// The same counts for the requests of one thread.
struct CuentasHilo {
  std::uint64_t asignaciones = 0;
  std::uint64_t liberaciones = 0;
  std::uint64_t bytes = 0;
};
/// The calling thread's counters.
CuentasHilo& hilo();

/// Process-wide allocations and bytes at one instant, as the frame reads them.
struct Cuentas {
  std::uint64_t asignaciones = 0;
  std::uint64_t bytes = 0;
};

inline Cuentas leer() {
  return {ASIGNACIONES.load(std::memory_order_relaxed), BYTES.load(std::memory_order_relaxed)};
}

/// The four operations of a process allocator, each counting before it forwards to the system
/// allocator. Sizes and alignments are those the caller gives; a null block is not counted.
struct ContadorAlloc {
  static void* allocate(std::size_t size, std::size_t alignment) noexcept;
  /// Zero-filled memory.
  static void* allocate_zeroed(std::size_t size, std::size_t alignment) noexcept;
  static void release(void* block, std::size_t size, std::size_t alignment) noexcept;
  /// Counts the growth only: a block that shrinks or keeps its size adds no bytes.
  static void* reallocate(void* block, std::size_t old_size, std::size_t alignment,
                          std::size_t new_size) noexcept;
};
}  // namespace quorvel_ui::alloc

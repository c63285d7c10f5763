#pragma once

// Process-wide allocation counters, for the frame's performance sample. A counting allocator
// would bump them; none is installed in this program, so they stay 0.

#include <atomic>
#include <cstdint>

namespace quorvel_ui::alloc {
extern std::atomic<std::uint64_t> ASIGNACIONES;
extern std::atomic<std::uint64_t> BYTES;

struct Cuentas {
  std::uint64_t asignaciones = 0;
  std::uint64_t bytes = 0;
};

inline Cuentas leer() {
  return {ASIGNACIONES.load(std::memory_order_relaxed), BYTES.load(std::memory_order_relaxed)};
}
}  // namespace quorvel_ui::alloc

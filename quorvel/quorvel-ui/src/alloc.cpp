#include "quorvel_ui/alloc.hpp"

namespace quorvel_ui::alloc {
std::atomic<std::uint64_t> ASIGNACIONES{0};
std::atomic<std::uint64_t> BYTES{0};
}  // namespace quorvel_ui::alloc

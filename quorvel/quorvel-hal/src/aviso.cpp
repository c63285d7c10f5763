/*
 * Forwards the muted check and the line write to platform::diag, keeping no state of its own.
 */
#include "quorvel_hal/aviso.hpp"

#include "platform/diag/warning_writer.hpp"

namespace quorvel_hal::aviso {
bool enmudecido() { return platform::diag::muted(); }

namespace detail {
void escribir_linea(std::string_view mensaje) { platform::diag::write_line(mensaje); }
}  // namespace detail
}  // namespace quorvel_hal::aviso

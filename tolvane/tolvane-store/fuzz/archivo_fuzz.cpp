#include <cstddef>
#include <cstdint>
#include <span>

#include "tolvane_store/archivo.hpp"

// Decodes arbitrary bytes as a board file; what decodes must encode and decode back to itself.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto archivo = tolvane_store::Archivo::desde_bytes(std::span(data, size));
  if (!archivo) return 0;
  const auto again = tolvane_store::Archivo::desde_bytes(archivo->a_bytes());
  if (!again || again->titulo != archivo->titulo ||
      again->doc.slots().size() != archivo->doc.slots().size()) {
    __builtin_trap();
  }
  return 0;
}

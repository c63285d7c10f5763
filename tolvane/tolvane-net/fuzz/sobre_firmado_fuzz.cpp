#include <cstddef>
#include <cstdint>
#include <span>

#include "tolvane_net/confianza.hpp"
#include "tolvane_net/sobre_firmado.hpp"

// Reads arbitrary bytes as a signed envelope and passes it through a trust check whose verifier
// accepts everything, so the content decoder sees every body; what decodes must round-trip.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto todo =
      tolvane_net::Confianza::con_verificador([](const auto&, const auto&, const auto&) { return true; });
  const auto sobre = tolvane_net::SobreFirmado::desde_bytes(std::span(data, size));
  if (!sobre) return 0;
  if (tolvane_net::SobreFirmado::desde_bytes(sobre->a_bytes()) != sobre) __builtin_trap();
  const auto contenido = todo.abrir(*sobre);
  if (!contenido) return 0;
  const auto again = tolvane_net::decode_sobre(tolvane_net::a_bytes(*contenido));
  if (!again || again->index() != contenido->index()) __builtin_trap();
  return 0;
}

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "format/cable/puente.hpp"

// Splits the input into fragments at 0xFE bytes and feeds them to one assembler; also reads the
// whole input as a bridge request and response.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  (void)format::cable::leer_solicitud_puente(input);
  (void)format::cable::leer_respuesta_puente(input);

  format::cable::ArmadorPuente armador;
  std::vector<std::uint8_t> out(4096);
  std::size_t start = 0;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == 0xFE) {
      (void)armador.absorber(input.subspan(start, i - start), out);
      start = i + 1;
    }
  }
  if (armador.escritos > out.size()) __builtin_trap();
  return 0;
}

/*
 * Fuzz entry point that turns one input into a decode and, where the decode succeeds, a re-encode.
 * The first byte picks the record type and the rest is its payload, so the fuzzer can move between
 * formats by changing one byte. Rejected payloads simply end the run, and no state carries over
 * between calls.
 */
#include <cstddef>
#include <cstdint>
#include <span>

#include "format/agente/concesion_agente.hpp"
#include "format/cable/asistente.hpp"
#include "format/concesion_tejido/concesion_tejido.hpp"
#include "format/firma/concesion_capacidad.hpp"
#include "format/firma/cuaderno_firmado.hpp"
#include "format/firma/revocacion.hpp"
#include "format/grafo/arbol.hpp"
#include "format/grafo/celdas.hpp"
#include "format/grafo/conflicto.hpp"
#include "format/recado/recado.hpp"
#include "format/tipos/canal.hpp"
#include "format/tipos/configuracion.hpp"
#include "format/tipos/manifiesto.hpp"
#include "format/tipos/objeto.hpp"
#include "format/tipos/superbloque.hpp"
#include "format/unidad/concesion_unidad.hpp"

// Every checked decoder, chosen by the first byte; whatever decodes must encode again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The selector needs one byte; with none, `size - 1` below would also wrap around.
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  // A failed decode passes. The trap makes a failed encode a crash the fuzzer reports; the encoded
  // bytes are not compared with the input.
  const auto again = [](const auto& r) {
    if (r && !r->serializar()) __builtin_trap();
  };
  // For example, 0x23 is 35, and 35 % 16 = 3.
  switch (data[0] % 16) {
    case 0: again(format::cable::MensajeAsistente::deserializar(bytes)); break;
    case 1: again(format::tipos::SuperBloque::deserializar(bytes)); break;
    case 2: again(format::tipos::Manifiesto::deserializar(bytes)); break;
    case 3: again(format::tipos::ManifiestoFirmado::deserializar(bytes)); break;
    case 4: again(format::tipos::Configuracion::deserializar(bytes)); break;
    case 5: again(format::tipos::Objeto::deserializar(bytes)); break;
    case 6: again(format::tipos::Canal::deserializar(bytes)); break;
    case 7: again(format::grafo::Arbol::deserializar(bytes)); break;
    case 8: again(format::grafo::ValorConflictuado::deserializar(bytes)); break;
    // Exercises decoding alone, as the result is dropped without encoding.
    case 9: (void)format::grafo::deserializar_celdas(bytes); break;
    case 10: again(format::firma::OverlayRevocacion::deserializar(bytes)); break;
    case 11: again(format::firma::CuadernoFirmado::deserializar(bytes)); break;
    case 12: again(format::firma::ConcesionCapacidad::deserializar(bytes)); break;
    case 13: again(format::concesion_tejido::ConcesionTejido::deserializar(bytes)); break;
    case 14: again(format::agente::ConcesionAgente::deserializar(bytes)); break;
    // Reached only by remainder 15, so both decoders read the same payload.
    default:
      again(format::unidad::ConcesionUnidad::deserializar(bytes));
      again(format::recado::Recado::deserializar(bytes));
  }
  return 0;
}

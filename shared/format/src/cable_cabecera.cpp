/*
 * Writes a 12-byte cable header into a caller's buffer and packs a payload into a zero-padded
 * record.
 */
#include "format/cable/cabecera.hpp"

#include <cstring>
#include <limits>

namespace format::cable {
Escritura escribir_cabecera_cable(std::span<std::uint8_t> out, std::uint8_t tipo, std::uint64_t valor) {
  if (out.size() < kCabeceraCable) return {.escrito = false, .necesarios = kCabeceraCable};
  out[0] = 'A';
  out[1] = 'S';
  out[2] = 0;
  out[3] = tipo;
  // Most significant byte first: i = 0 shifts by 56, unlike the little-endian length in
  // componer_registro.
  for (std::size_t i = 0; i < 8; ++i) out[4 + i] = static_cast<std::uint8_t>(valor >> (8 * (7 - i)));
  return {.escrito = true, .necesarios = kCabeceraCable};
}

std::optional<Bytes> componer_registro(std::span<const std::uint8_t> carga) {
  if (carga.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  const std::size_t m = carga.size() + 4;
  // Rounds up to a multiple of 512: a 508-byte payload gives 512, 509 gives 1024, and an empty one
  // still takes 512.
  const std::size_t total = m % 512 == 0 ? m : m + 512 - m % 512;
  Bytes out(total, 0);
  const auto n = static_cast<std::uint32_t>(carga.size());
  for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(n >> (8 * i));
  if (!carga.empty()) std::memcpy(out.data() + 4, carga.data(), carga.size());
  return out;
}
}  // namespace format::cable

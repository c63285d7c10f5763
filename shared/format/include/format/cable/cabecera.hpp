#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "format/bytes.hpp"

namespace format::cable {
/// Size of the cable header: "AS", the kind as a big-endian u16, a big-endian u64 value.
inline constexpr std::size_t kCabeceraCable = 12;

/// Writes the cable header into the first 12 bytes of `out`; a shorter slice is left untouched and
/// the result is (false, 12).
Escritura escribir_cabecera_cable(std::span<std::uint8_t> out, std::uint8_t tipo, std::uint64_t valor);

/// The payload behind its u32 little-endian length, zero-padded to a multiple of 512 bytes; nothing
/// when the payload is too long for the length field (2^32 bytes or more).
std::optional<Bytes> componer_registro(std::span<const std::uint8_t> carga);
}  // namespace format::cable

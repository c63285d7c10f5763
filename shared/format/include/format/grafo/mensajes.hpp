#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "format/bytes.hpp"

namespace format::grafo {
/// The caller's prefix, then `numero` (u64 LE) and the 32 bytes.
Bytes mensaje_a_firmar(std::span<const std::uint8_t> prefijo, std::uint64_t numero, const Bytes32& datos);

/// The 32 bytes, then `capacidad` (u32 LE).
std::array<std::uint8_t, 36> mensaje_capacidad(const Bytes32& referencia, std::uint32_t capacidad);

/// Tag "trusk-key-rotation", 01, both keys, `numero` (u64 LE): 91 bytes.
Bytes mensaje_rotacion_clave(const Bytes32& clave_a, const Bytes32& clave_b, std::uint64_t numero);

/// Tag "trusk-revocation", 01, the key, `codigo`, `desde` (u64 LE), then 01 and `hasta` or 00.
Bytes mensaje_revocacion_clave(const Bytes32& clave, std::uint8_t codigo, std::uint64_t desde,
                               std::optional<std::uint64_t> hasta);
}  // namespace format::grafo

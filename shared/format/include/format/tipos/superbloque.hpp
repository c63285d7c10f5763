#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "format/bytes.hpp"
#include "format/fallo.hpp"

namespace format::tipos {
/// A signed epoch seal carried inside a superblock.
struct SelloEpoca {
  std::uint64_t numero_a = 0;
  std::uint64_t numero_b = 0;
  Bytes32 referencia_a{};
  std::uint64_t numero_c = 0;
  Bytes32 referencia_b{};
  Bytes32 referencia_c{};
  Bytes64 firma{};

  /// The 139-byte signing message: tag "nuro::sello-epoca", 01, 00, then every field but `firma` at
  /// fixed width, little-endian.
  Bytes mensaje() const;
  /// BLAKE3 digest of the signing message.
  Bytes32 hash() const;

  friend bool operator==(const SelloEpoca&, const SelloEpoca&) = default;
};

/// The storage superblock.
struct SuperBloque {
  std::array<std::uint8_t, 8> marca{};
  std::uint32_t version = 0;
  std::uint64_t numero_a = 0;
  std::uint64_t numero_b = 0;
  std::optional<Bytes32> referencia_a{};
  std::optional<Bytes32> referencia_b{};
  std::uint64_t numero_c = 0;
  std::uint64_t numero_d = 0;
  std::optional<SelloEpoca> sello{};

  [[nodiscard]] std::expected<Bytes, Fallo> serializar() const;
  [[nodiscard]] static std::expected<SuperBloque, Fallo> deserializar(std::span<const std::uint8_t> bytes);

  friend bool operator==(const SuperBloque&, const SuperBloque&) = default;
};
}  // namespace format::tipos

#pragma once

#include <expected>
#include <span>

#include "format/bytes.hpp"
#include "format/fallo.hpp"

namespace format::firma {
/// A signed notebook reference; always 128 bytes on the wire.
struct CuadernoFirmado {
  Bytes32 referencia_a{};
  Bytes32 referencia_b{};
  Bytes64 firma{};

  [[nodiscard]] std::expected<Bytes, Fallo> serializar() const;
  [[nodiscard]] static std::expected<CuadernoFirmado, Fallo> deserializar(std::span<const std::uint8_t> bytes);
  friend bool operator==(const CuadernoFirmado&, const CuadernoFirmado&) = default;
};
}  // namespace format::firma

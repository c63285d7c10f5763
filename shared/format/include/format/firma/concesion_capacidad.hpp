#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "format/bytes.hpp"
#include "format/fallo.hpp"

namespace format::firma {
/// A capability grant; `referencia_a` and `capacidad` are the inputs of the capability message.
struct ConcesionCapacidad {
  Bytes32 referencia_a{};
  std::uint32_t capacidad = 0;
  Bytes32 firmante{};
  Bytes64 firma{};

  [[nodiscard]] std::expected<Bytes, Fallo> serializar() const;
  [[nodiscard]] static std::expected<ConcesionCapacidad, Fallo> deserializar(std::span<const std::uint8_t> bytes);
  friend bool operator==(const ConcesionCapacidad&, const ConcesionCapacidad&) = default;
};
}  // namespace format::firma

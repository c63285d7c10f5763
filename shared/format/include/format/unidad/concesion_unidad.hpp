#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "format/bytes.hpp"
#include "format/fallo.hpp"

namespace format::unidad {
/// A unit grant: a unit, a 32-bit mask and a window.
struct ConcesionUnidad {
  std::string unidad{};
  std::uint32_t mascara = 0;
  std::uint64_t desde = 0;
  std::optional<std::uint64_t> hasta{};
  Bytes32 firmante{};
  Bytes64 firma{};

  /// The signing message of the grant.
  Bytes mensaje() const;

  [[nodiscard]] std::expected<Bytes, Fallo> serializar() const;
  [[nodiscard]] static std::expected<ConcesionUnidad, Fallo> deserializar(std::span<const std::uint8_t> bytes);
  friend bool operator==(const ConcesionUnidad&, const ConcesionUnidad&) = default;
};

/// Tag "orbanite-unit-grant", 01, the unit behind its u32 LE length, the mask, `desde`, then `hasta`
/// behind 01 or 00.
Bytes mensaje_concesion_unidad(std::string_view unidad, std::uint32_t mascara, std::uint64_t desde,
                               std::optional<std::uint64_t> hasta);
}  // namespace format::unidad

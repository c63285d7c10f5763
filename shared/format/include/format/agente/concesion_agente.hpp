#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "format/bytes.hpp"
#include "format/fallo.hpp"

namespace format::agente {
/// Permission bits an agent grant can give.
inline constexpr std::uint32_t kPermisos = 0x1FF;

/// An agent grant: permission bits for the names `patron` matches during [desde, hasta).
struct ConcesionAgente {
  std::string patron{};
  std::uint32_t mascara = 0;
  std::string agente{};
  std::uint64_t desde = 0;
  std::optional<std::uint64_t> hasta{};
  Bytes32 firmante{};
  Bytes64 firma{};

  /// The permission bits granted for `nombre` at instant `t` (0 outside the window or pattern).
  std::uint32_t concede(std::string_view nombre, std::uint64_t t) const;
  /// The signing message of the grant.
  Bytes mensaje() const;

  [[nodiscard]] std::expected<Bytes, Fallo> serializar() const;
  [[nodiscard]] static std::expected<ConcesionAgente, Fallo> deserializar(std::span<const std::uint8_t> bytes);
  friend bool operator==(const ConcesionAgente&, const ConcesionAgente&) = default;
};

/// Tag "orbanite-agent-grant", 01, then the fields with u32 LE text lengths, `hasta` behind 01 or 00.
Bytes mensaje_concesion_agente(std::string_view patron, std::uint32_t mascara, std::string_view agente,
                               std::uint64_t desde, std::optional<std::uint64_t> hasta);
}  // namespace format::agente

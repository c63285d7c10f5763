#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "format/bytes.hpp"
#include "format/fallo.hpp"

namespace format::firma {
/// One co-signature of a revocation.
struct FirmaRevocacion {
  Bytes32 firmante{};
  Bytes64 firma{};
  friend bool operator==(const FirmaRevocacion&, const FirmaRevocacion&) = default;
};

/// A signed key revocation; its first four fields are the inputs of the revocation signing message.
struct RevocacionFirmada {
  Bytes32 clave{};
  std::uint8_t codigo = 0;
  std::uint64_t desde = 0;
  std::optional<std::uint64_t> hasta{};
  std::vector<FirmaRevocacion> firmas{};
  friend bool operator==(const RevocacionFirmada&, const RevocacionFirmada&) = default;
};

/// The overlay that collects revocations; version 1 is the only one read.
struct OverlayRevocacion {
  std::uint32_t version = 1;
  std::vector<RevocacionFirmada> revocaciones{};

  [[nodiscard]] std::expected<Bytes, Fallo> serializar() const;
  [[nodiscard]] static std::expected<OverlayRevocacion, Fallo> deserializar(std::span<const std::uint8_t> bytes);
  friend bool operator==(const OverlayRevocacion&, const OverlayRevocacion&) = default;
};
}  // namespace format::firma

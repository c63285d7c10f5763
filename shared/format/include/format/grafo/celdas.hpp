#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "format/bytes.hpp"
#include "format/fallo.hpp"

namespace format::grafo {
/// One cell of a cell list.
struct CeldaNuro {
  std::uint32_t numero = 0;
  Bytes32 referencia_a{};
  std::optional<Bytes32> referencia_b{};
  std::optional<std::int32_t> entero{};
  bool bandera = false;
  friend bool operator==(const CeldaNuro&, const CeldaNuro&) = default;
};

/// The bare encoded sequence: count, then each cell.
[[nodiscard]] std::expected<Bytes, Fallo> serializar_celdas(std::span<const CeldaNuro> celdas);
[[nodiscard]] std::expected<std::vector<CeldaNuro>, Fallo> deserializar_celdas(std::span<const std::uint8_t> bytes);
}  // namespace format::grafo

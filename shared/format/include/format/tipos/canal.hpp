#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "format/bytes.hpp"
#include "format/fallo.hpp"
#include "format/firma/raiz_firmada.hpp"

namespace format::tipos {
/// Longest channel name, in bytes of UTF-8.
inline constexpr std::size_t kMaxNombreCanal = 64;

/// A channel with its signed roots; version 1 is the only one read.
struct Canal {
  std::uint32_t version = 1;
  std::string nombre{};
  Bytes32 referencia_a{};
  std::vector<firma::RaizFirmada> raices{};

  [[nodiscard]] std::expected<Bytes, Fallo> serializar() const;
  [[nodiscard]] static std::expected<Canal, Fallo> deserializar(std::span<const std::uint8_t> bytes);
  friend bool operator==(const Canal&, const Canal&) = default;
};
}  // namespace format::tipos

#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>

#include "format/bytes.hpp"
#include "format/fallo.hpp"

namespace format::tipos {
/// A small configuration record; version 1 is the only one read.
struct Configuracion {
  std::uint32_t version = 1;
  std::uint16_t numero = 0;
  std::array<std::uint8_t, 20> datos{};

  [[nodiscard]] std::expected<Bytes, Fallo> serializar() const;
  [[nodiscard]] static std::expected<Configuracion, Fallo> deserializar(std::span<const std::uint8_t> bytes);
  friend bool operator==(const Configuracion&, const Configuracion&) = default;
};
}  // namespace format::tipos

/*
 * Declares a manifest of apps and a signed reference, both plain values that encode to bytes and
 * decode back. Encoding is a const method on a filled record, while decoding is static and builds
 * a new one. Either direction returns a std::expected, so a caller must test it before taking the
 * value.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "format/bytes.hpp"
#include "format/fallo.hpp"

namespace format::tipos {
/// One app of a manifest.
struct EntradaApp {
  std::string nombre{};
  Bytes32 referencia_a{};
  std::uint32_t numero_a = 0;
  std::uint32_t numero_b = 0;
  std::uint32_t numero_c = 0;
  std::uint32_t numero_d = 0;
  std::uint32_t numero_e = 0;
  std::uint32_t numero_f = 0;
  std::optional<Bytes32> referencia_b{};
  std::uint32_t numero_g = 0;
  std::optional<Bytes32> referencia_c{};
  friend bool operator==(const EntradaApp&, const EntradaApp&) = default;
};

/// The app manifest; version 7 is the only one read.
struct Manifiesto {
  std::uint32_t version = 7;
  // Equality compares the entries in order, so the same apps listed in another order make an
  // unequal manifest.
  std::vector<EntradaApp> entradas{};
  std::optional<Bytes32> referencia_a{};
  std::optional<Bytes32> referencia_b{};
  std::optional<Bytes32> referencia_c{};

  [[nodiscard]] std::expected<Bytes, Fallo> serializar() const;
  [[nodiscard]] static std::expected<Manifiesto, Fallo> deserializar(std::span<const std::uint8_t> bytes);
  friend bool operator==(const Manifiesto&, const Manifiesto&) = default;
};

/// A signed reference to a manifest.
struct ManifiestoFirmado {
  Bytes32 referencia_a{};
  Bytes32 referencia_b{};
  Bytes64 firma{};

  [[nodiscard]] std::expected<Bytes, Fallo> serializar() const;
  [[nodiscard]] static std::expected<ManifiestoFirmado, Fallo> deserializar(std::span<const std::uint8_t> bytes);
  friend bool operator==(const ManifiestoFirmado&, const ManifiestoFirmado&) = default;
};
}  // namespace format::tipos

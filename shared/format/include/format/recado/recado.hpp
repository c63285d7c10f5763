#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "format/bytes.hpp"

namespace format::recado {
namespace destino {
struct Clave {
  Bytes32 clave{};
  friend bool operator==(const Clave&, const Clave&) = default;
};
struct Texto {
  std::string texto{};
  friend bool operator==(const Texto&, const Texto&) = default;
};
struct Ninguno {
  friend bool operator==(const Ninguno&, const Ninguno&) = default;
};
}  // namespace destino

/// Where an errand goes.
using Destino = std::variant<destino::Clave, destino::Texto, destino::Ninguno>;

namespace error {
struct VersionDesconocida {
  std::uint8_t version = 0;
  friend bool operator==(const VersionDesconocida&, const VersionDesconocida&) = default;
};
struct NumeroCero {
  friend bool operator==(const NumeroCero&, const NumeroCero&) = default;
};
struct NombreInvalido {
  friend bool operator==(const NombreInvalido&, const NombreInvalido&) = default;
};
struct Codificacion {
  friend bool operator==(const Codificacion&, const Codificacion&) = default;
};
}  // namespace error

/// Why an errand is not valid.
using ErrorRecado = std::variant<error::VersionDesconocida, error::NumeroCero, error::NombreInvalido, error::Codificacion>;

/// The body of an errand: a payload for a destination under a dotted name.
struct CuerpoRecado {
  std::uint8_t version = 1;
  Bytes32 referencia_a{};
  Destino destino = destino::Ninguno{};
  std::string nombre{};
  Bytes datos{};
  std::uint32_t numero = 1;
  std::optional<Bytes32> referencia_b{};
  std::optional<Bytes32> referencia_c{};

  /// BLAKE3 digest of the body's encoding.
  [[nodiscard]] std::expected<Bytes32, ErrorRecado> id() const;
  /// The first failing check: version, number, dotted name.
  [[nodiscard]] std::expected<void, ErrorRecado> validar() const;

  friend bool operator==(const CuerpoRecado&, const CuerpoRecado&) = default;
};

/// An errand: body, then a 64-byte signature that takes no part in its identifier.
struct Recado {
  CuerpoRecado cuerpo{};
  Bytes64 firma{};

  [[nodiscard]] std::expected<Bytes32, ErrorRecado> id() const { return cuerpo.id(); }
  /// Writes the errand as it is, without validating it.
  [[nodiscard]] std::expected<Bytes, ErrorRecado> serializar() const;
  /// Decodes one errand from the front of `bytes`, then validates it.
  [[nodiscard]] static std::expected<Recado, ErrorRecado> deserializar(std::span<const std::uint8_t> bytes);

  friend bool operator==(const Recado&, const Recado&) = default;
};

namespace estado {
/// The errand ran; `resultado` is what its destination answered.
struct Ejecutado {
  std::uint64_t instante = 0;
  Bytes resultado{};
  friend bool operator==(const Ejecutado&, const Ejecutado&) = default;
};
struct Pendiente {
  friend bool operator==(const Pendiente&, const Pendiente&) = default;
};
}  // namespace estado

/// Where an errand stands.
using Estado = std::variant<estado::Pendiente, estado::Ejecutado>;

/// An errand waiting in a queue.
struct RecadoEnCola {
  Recado recado{};
  Estado estado = estado::Pendiente{};
  friend bool operator==(const RecadoEnCola&, const RecadoEnCola&) = default;
};
}  // namespace format::recado

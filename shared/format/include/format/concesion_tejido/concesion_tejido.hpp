#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>

#include "format/bytes.hpp"

namespace format::concesion_tejido {
namespace error {
struct VersionDesconocida {
  std::uint8_t version = 0;
  friend bool operator==(const VersionDesconocida&, const VersionDesconocida&) = default;
};
struct VentanaVacia {
  friend bool operator==(const VentanaVacia&, const VentanaVacia&) = default;
};
struct PatronInvalido {
  friend bool operator==(const PatronInvalido&, const PatronInvalido&) = default;
};
struct Codificacion {
  friend bool operator==(const Codificacion&, const Codificacion&) = default;
};
}  // namespace error

/// Why a fabric grant is not valid.
using ErrorConcesion =
    std::variant<error::VersionDesconocida, error::VentanaVacia, error::PatronInvalido, error::Codificacion>;

/// The body of a fabric grant: the key it is for, the names it covers and its window [desde, hasta).
struct CuerpoConcesion {
  std::uint8_t version = 1;
  Bytes32 beneficiario{};
  std::string patron{};
  std::uint64_t desde = 0;
  std::uint64_t hasta = 0;
  Bytes32 firmante{};

  /// BLAKE3 digest of the body's encoding.
  [[nodiscard]] std::expected<Bytes32, ErrorConcesion> id() const;
  /// The first failing check: version, window, pattern.
  [[nodiscard]] std::expected<void, ErrorConcesion> validar() const;
  /// Whether `clave` may use `nombre` at instant `t`; checks no signature and does not validate.
  bool permite(const Bytes32& clave, std::string_view nombre, std::uint64_t t) const;

  friend bool operator==(const CuerpoConcesion&, const CuerpoConcesion&) = default;
};

/// A fabric grant: body, then a 64-byte signature that takes no part in its identifier.
struct ConcesionTejido {
  CuerpoConcesion cuerpo{};
  Bytes64 firma{};

  [[nodiscard]] std::expected<Bytes32, ErrorConcesion> id() const { return cuerpo.id(); }
  /// Writes the grant as it is, without validating it.
  [[nodiscard]] std::expected<Bytes, ErrorConcesion> serializar() const;
  /// Decodes one grant from the front of `bytes`, then validates it.
  [[nodiscard]] static std::expected<ConcesionTejido, ErrorConcesion> deserializar(std::span<const std::uint8_t> bytes);

  friend bool operator==(const ConcesionTejido&, const ConcesionTejido&) = default;
};
}  // namespace format::concesion_tejido

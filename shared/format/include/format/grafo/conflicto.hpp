#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "format/bytes.hpp"
#include "format/fallo.hpp"
#include "format/grafo/arbol.hpp"
#include "format/tipos/objeto.hpp"

namespace format::grafo {
/// One term of a conflict.
struct TerminoConflicto {
  ModoEntrada modo = ModoEntrada::Archivo;
  Bytes32 objeto{};
  friend bool operator==(const TerminoConflicto&, const TerminoConflicto&) = default;
};

/// The terms of a conflict; `primeros` always holds exactly one term more than `segundos` (absent
/// terms are empty slots that still count). Version 1 is the only one read.
struct ValorConflictuado {
  std::uint32_t version = 1;
  std::vector<std::optional<TerminoConflicto>> primeros{};
  std::vector<std::optional<TerminoConflicto>> segundos{};

  /// The value with `primeros` [t1, t2] and `segundos` [t0].
  static ValorConflictuado de_tres(std::optional<TerminoConflicto> t0, std::optional<TerminoConflicto> t1,
                                   std::optional<TerminoConflicto> t2);

  [[nodiscard]] std::expected<Bytes, Fallo> serializar() const;
  [[nodiscard]] static std::expected<ValorConflictuado, Fallo> deserializar(std::span<const std::uint8_t> bytes);
  friend bool operator==(const ValorConflictuado&, const ValorConflictuado&) = default;
};

/// The content object of a conflict value, linking to every present term's object.
[[nodiscard]] std::expected<tipos::Objeto, Fallo> objeto_conflicto(const ValorConflictuado& valor);
}  // namespace format::grafo

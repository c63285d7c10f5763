#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "vesko_expr/dimension.hpp"

namespace vesko_expr::error {
using dimension::Dimension;

/// A character that begins no token, at its byte offset.
struct CaracterInesperado {
  char32_t caracter = 0;
  std::size_t posicion = 0;
  friend bool operator==(const CaracterInesperado&, const CaracterInesperado&) = default;
};
/// A number's text that the exact decimal refuses.
struct NumeroInvalido {
  std::size_t posicion = 0;
  std::string texto{};
  friend bool operator==(const NumeroInvalido&, const NumeroInvalido&) = default;
};
/// The parser needed something else; `que` names it.
struct Esperaba {
  std::size_t posicion = 0;
  std::string_view que{};
  friend bool operator==(const Esperaba&, const Esperaba&) = default;
};
/// A token left over after a complete expression.
struct Sobrante {
  std::size_t posicion = 0;
  friend bool operator==(const Sobrante&, const Sobrante&) = default;
};
/// A `(` whose `)` is missing.
struct ParentesisSinCerrar {
  std::size_t posicion = 0;
  friend bool operator==(const ParentesisSinCerrar&, const ParentesisSinCerrar&) = default;
};
/// A name that is no unit. It describes a value, not the text, so it carries no position.
struct UnidadDesconocida {
  std::string nombre{};
  friend bool operator==(const UnidadDesconocida&, const UnidadDesconocida&) = default;
};
/// A temperature scale combined with other units or raised to a power.
struct EscalaEnCompuesta {
  std::string simbolo{};
  friend bool operator==(const EscalaEnCompuesta&, const EscalaEnCompuesta&) = default;
};
/// The value's dimension first, the unit's second.
struct ConversionImposible {
  Dimension de{};
  Dimension a{};
  friend bool operator==(const ConversionImposible&, const ConversionImposible&) = default;
};
/// A user unit symbol that is a built-in unit or a function name.
struct NombreOcupado {
  std::string simbolo{};
  friend bool operator==(const NombreOcupado&, const NombreOcupado&) = default;
};
struct DefinicionInvalida {
  std::string simbolo{};
  std::string_view regla{};
  friend bool operator==(const DefinicionInvalida&, const DefinicionInvalida&) = default;
};
struct DimensionesDistintas {
  Dimension izquierda{};
  Dimension derecha{};
  std::string_view operacion{};
  friend bool operator==(const DimensionesDistintas&, const DimensionesDistintas&) = default;
};
/// A base with dimension raised to a power that is not an integer.
struct PotenciaNoEntera {
  Dimension base{};
  friend bool operator==(const PotenciaNoEntera&, const PotenciaNoEntera&) = default;
};
struct ExponenteConDimension {
  Dimension exponente{};
  friend bool operator==(const ExponenteConDimension&, const ExponenteConDimension&) = default;
};
/// `posicion` counts arguments from 1.
struct ArgumentoConDimension {
  std::string funcion{};
  std::size_t posicion = 0;
  Dimension dimension{};
  friend bool operator==(const ArgumentoConDimension&, const ArgumentoConDimension&) = default;
};
struct MonedasDistintas {
  std::string izquierda{};
  std::string derecha{};
  friend bool operator==(const MonedasDistintas&, const MonedasDistintas&) = default;
};
/// The right operand's dimension and the left operand's currency code.
struct MonedaYDimension {
  Dimension dimension{};
  std::string moneda{};
  friend bool operator==(const MonedaYDimension&, const MonedaYDimension&) = default;
};
struct VariableDesconocida {
  std::string nombre{};
  friend bool operator==(const VariableDesconocida&, const VariableDesconocida&) = default;
};
struct FuncionDesconocida {
  std::string nombre{};
  friend bool operator==(const FuncionDesconocida&, const FuncionDesconocida&) = default;
};
/// `esperados` is the expected count as text ("1", "2", "1 o 2", "al menos 1").
struct Aridad {
  std::string funcion{};
  std::string_view esperados{};
  std::size_t dados = 0;
  friend bool operator==(const Aridad&, const Aridad&) = default;
};
struct DivisionPorCero {
  friend bool operator==(const DivisionPorCero&, const DivisionPorCero&) = default;
};
/// `funcion` is the function's canonical name or the operator's text.
struct FueraDeDominio {
  std::string funcion{};
  friend bool operator==(const FueraDeDominio&, const FueraDeDominio&) = default;
};
struct Desbordamiento {
  friend bool operator==(const Desbordamiento&, const Desbordamiento&) = default;
};
/// An expression nested deeper than `limite` levels, refused before it can exhaust the stack.
struct DemasiadoAnidada {
  std::size_t limite = 0;
  friend bool operator==(const DemasiadoAnidada&, const DemasiadoAnidada&) = default;
};

/// Every failure of the engine; data only, no display text.
using ErrorVesko =
    std::variant<CaracterInesperado, NumeroInvalido, Esperaba, Sobrante, ParentesisSinCerrar,
                 UnidadDesconocida, EscalaEnCompuesta, ConversionImposible, NombreOcupado, DefinicionInvalida,
                 DimensionesDistintas, PotenciaNoEntera, ExponenteConDimension, ArgumentoConDimension,
                 MonedasDistintas, MonedaYDimension, VariableDesconocida, FuncionDesconocida, Aridad,
                 DivisionPorCero, FueraDeDominio, Desbordamiento, DemasiadoAnidada>;

template <typename T>
using Resultado = std::expected<T, ErrorVesko>;

/// The variant and its payload, for logs and test output.
std::string debug_string(const ErrorVesko& error);
}  // namespace vesko_expr::error

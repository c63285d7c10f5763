#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/decimal/decimal.hpp"
#include "vesko_expr/error.hpp"

namespace vesko_expr::lex {
/// Token kinds; `Numero` carries `Token::numero` and `Nombre` carries `Token::nombre`.
enum class Tipo : std::uint8_t {
  Numero,
  Nombre,
  Mas,
  Menos,
  Por,
  Entre,
  Potencia,
  Porciento,
  AbreParentesis,
  CierraParentesis,
  Coma,
  Igual,
  Distinto,
  Menor,
  MenorIgual,
  Mayor,
  MayorIgual,
  Flecha,
};

struct Token {
  Tipo tipo = Tipo::Numero;
  platform::decimal::Decimal numero{};
  std::string nombre{};
  friend bool operator==(const Token&, const Token&) = default;
};

/// A token and the byte offset of its first character.
struct Marcada {
  Token token{};
  std::size_t posicion = 0;
  friend bool operator==(const Marcada&, const Marcada&) = default;
};

/// The tokens of one expression text in order, or the first lexical error.
[[nodiscard]] error::Resultado<std::vector<Marcada>> lexear(std::string_view texto);
}  // namespace vesko_expr::lex

#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vesko_expr/dimension.hpp"
#include "vesko_expr/error.hpp"
#include "vesko_expr/magnitud.hpp"
#include "vesko_expr/valor.hpp"

namespace vesko_expr::escalar {
using valor::Valor;

/// The canonical name of a function name or alias in any letter case ("SEN" gives "sin").
std::optional<std::string_view> canonico(std::string_view nombre);
bool existe(std::string_view nombre);
/// The 25 canonical names in table order.
std::vector<std::string_view> nombres();
/// pi, tau and phi by their exact spellings.
std::optional<double> constante(std::string_view nombre);
/// The function `nombre` (canonical, exact case) applied to `argumentos`.
[[nodiscard]] error::Resultado<Valor> aplicar(std::string_view nombre, std::span<const Valor> argumentos);

/// The single argument, or `Aridad(nombre, "1", count)`.
error::Resultado<const Valor*> uno(std::string_view nombre, std::span<const Valor> argumentos);
/// The two arguments, or `Aridad(nombre, "2", count)`.
error::Resultado<std::pair<const Valor*, const Valor*>> dos(std::string_view nombre,
                                                            std::span<const Valor> argumentos);
/// Nothing when `condicion` holds, else `FueraDeDominio(nombre)`.
error::Resultado<void> exigir(std::string_view nombre, bool condicion);
/// A dimensionless double result; NaN is `FueraDeDominio(nombre)`, an infinity `Desbordamiento`.
error::Resultado<Valor> terminado(std::string_view nombre, double resultado);
/// Every exponent halved, when there is no currency and all are even.
std::optional<dimension::Dimension> mitad_dimension(const dimension::Dimension& d);
/// A value with the dimension and display unit of `molde` whose displayed number is `numero`.
error::Resultado<Valor> rearmar(const Valor& molde, const magnitud::Magnitud& numero);
}  // namespace vesko_expr::escalar

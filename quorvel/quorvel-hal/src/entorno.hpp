#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel_hal::entorno {
/// The variable's value when set and valid UTF-8.
std::optional<std::string> leer(const char* nombre);
/// Without leading and trailing white space.
std::string_view recortar(std::string_view texto);
/// ASCII letters lower-cased, everything else unchanged.
std::string minusculas(std::string_view texto);
/// The variable trimmed and lower-cased; none when unset or not UTF-8.
std::optional<std::string> leer_normalizado(const char* nombre);
}  // namespace quorvel_hal::entorno

/*
 * Reads environment variables and brings their text to one form, so that the code that picks
 * settings can compare it with plain lower-case words.
 */
#include "entorno.hpp"

#include "platform/env/env.hpp"

namespace quorvel_hal::entorno {
std::optional<std::string> leer(const char* nombre) { return platform::env::var(nombre); }

// The result points into texto, so the caller's string must outlive it.
std::string_view recortar(std::string_view texto) {
  constexpr std::string_view blancos = " \t\n\v\f\r";
  const auto inicio = texto.find_first_not_of(blancos);
  if (inicio == std::string_view::npos) return {};
  const auto fin = texto.find_last_not_of(blancos);
  // Both positions are inclusive, hence the + 1: " a b " gives inicio 1, fin 3 and length 3.
  return texto.substr(inicio, fin - inicio + 1);
}

std::string minusculas(std::string_view texto) {
  std::string out(texto);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<std::string> leer_normalizado(const char* nombre) {
  const auto valor = leer(nombre);
  if (!valor) return std::nullopt;
  return minusculas(recortar(*valor));
}
}  // namespace quorvel_hal::entorno

/*
 * Reads UTF-8 text one scalar value at a time and trims white space with that reader. decodificar
 * needs pos to be inside the text and moves it by at least one byte, which is what ends the loops
 * in recortar.
 */
#include "texto.hpp"

#include "platform/unicode/properties.hpp"

namespace vesko_expr::detail {
char32_t decodificar(std::string_view texto, std::size_t& pos) {
  const auto b0 = static_cast<unsigned char>(texto[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int largo = 0;
  char32_t c = 0;
  char32_t minimo = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    largo = 2, c = b0 & 0x1FU, minimo = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    largo = 3, c = b0 & 0x0FU, minimo = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    largo = 4, c = b0 & 0x07U, minimo = 0x10000;
  } else {
    ++pos;
    return U'\uFFFD';
  }
  if (pos + static_cast<std::size_t>(largo) > texto.size()) {
    ++pos;
    return U'\uFFFD';
  }
  for (int i = 1; i < largo; ++i) {
    const auto b = static_cast<unsigned char>(texto[pos + static_cast<std::size_t>(i)]);
    if ((b & 0xC0U) != 0x80U) {
      ++pos;
      return U'\uFFFD';
    }
    c = (c << 6) | (b & 0x3FU);
  }
  // Refuses overlong forms, values past the Unicode range and surrogates: E0 80 80 decodes to 0,
  // below its minimum of 0x800.
  if (c < minimo || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++pos;
    return U'\uFFFD';
  }
  pos += static_cast<std::size_t>(largo);
  return c;
}

std::string_view recortar(std::string_view texto) {
  std::size_t inicio = 0;
  while (inicio < texto.size()) {
    std::size_t p = inicio;
    if (!platform::unicode::is_white_space(decodificar(texto, p))) break;
    inicio = p;
  }
  std::size_t fin = inicio;
  // Scans forward and remembers the end of the last non-blank character, so inner spaces survive;
  // blank text gives an empty view.
  for (std::size_t p = inicio; p < texto.size();) {
    const bool blanco = platform::unicode::is_white_space(decodificar(texto, p));
    if (!blanco) fin = p;
  }
  return texto.substr(inicio, fin - inicio);
}
}  // namespace vesko_expr::detail

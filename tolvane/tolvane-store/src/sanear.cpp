/*
 * Turns titles into the plain text that file names are built from. Both entry points repair the
 * UTF-8 first, because the helpers need valid input; slug then trims, lowercases, replaces
 * characters and tidies the hyphens, while sanear stops after the replacing. Lowercasing has to
 * come before the replacing, since only lowercase accented letters are matched: "ÁRBOL" gives
 * "arbol" in slug, but sanear keeps the "Á".
 */
#include <cstddef>
#include <string>

#include "platform/unicode/properties.hpp"
#include "platform/unicode/utf8.hpp"
#include "tolvane_store/cajon.hpp"

namespace tolvane_store {
namespace {
std::string_view recortar_blancos(std::string_view texto) {
  std::size_t inicio = 0;
  while (inicio < texto.size()) {
    std::size_t pos = inicio;
    if (!platform::unicode::is_white_space(platform::unicode::decode_at(texto, pos))) break;
    inicio = pos;
  }
  std::size_t fin = texto.size();
  while (fin > inicio) {
    // Backs up over continuation bytes (10xxxxxx) to the first byte of the last character, so a
    // three-byte space such as U+3000 is dropped whole.
    std::size_t atras = fin - 1;
    while (atras > inicio && (static_cast<unsigned char>(texto[atras]) & 0xC0) == 0x80) --atras;
    std::size_t pos = atras;
    if (!platform::unicode::is_white_space(platform::unicode::decode_at(texto, pos))) break;
    fin = atras;
  }
  return texto.substr(inicio, fin - inicio);
}

// Decodes as it goes, so `texto` must be valid UTF-8.
std::string sanear_valido(std::string_view texto) {
  std::string out;
  for (std::size_t pos = 0; pos < texto.size();) {
    const char32_t c = platform::unicode::decode_at(texto, pos);
    switch (c) {
      case U'á':
        out += 'a';
        break;
      case U'é':
        out += 'e';
        break;
      case U'í':
        out += 'i';
        break;
      case U'ñ':
        out += 'n';
        break;
      case U'ó':
        out += 'o';
        break;
      case U'ú':
        out += 'u';
        break;
      default:
        if (platform::unicode::is_alphanumeric(c)) {
          platform::unicode::append_utf8(out, c);
        } else {
          out += '-';
        }
    }
  }
  return out;
}
}  // namespace

std::string sanear(std::string_view texto) { return sanear_valido(platform::unicode::repair_utf8(texto)); }

std::string slug(std::string_view titulo) {
  const std::string valido = platform::unicode::repair_utf8(titulo);
  const std::string saneado = sanear_valido(platform::unicode::to_lower(recortar_blancos(valido)));
  std::string out;
  for (const char ch : saneado) {
    if (ch == '-' && (out.empty() || out.back() == '-')) continue;
    out += ch;
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? "tolvane" : out;
}
}  // namespace tolvane_store

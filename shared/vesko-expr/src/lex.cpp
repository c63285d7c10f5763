/*
 * Splits formula text into tokens, each stored with the byte offset where it begins so that a
 * later error can point at it. lexear walks the text once, decoding one code point per round and
 * trying white space, number, name and operator in that order. The first character or number it
 * cannot read ends the scan with an error, and the tokens gathered so far are dropped. A leading
 * sign is a token of its own, so numbers come out unsigned.
 */
#include "vesko_expr/lex.hpp"

#include "platform/unicode/properties.hpp"
#include "texto.hpp"

namespace vesko_expr::lex {
namespace {
using error::CaracterInesperado;
using platform::decimal::Decimal;

bool es_digito(char32_t c) { return c >= U'0' && c <= U'9'; }
bool es_ascii_letra(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool empieza_nombre(char32_t c) {
  // ° is not alphabetic in Unicode, so without its own test °C would be refused instead of giving
  // one name.
  return es_ascii_letra(c) || c == U'_' || c == U'°' || c == U'µ' ||
         (c >= 0x80 && platform::unicode::is_alphabetic(c));
}
bool sigue_nombre(char32_t c) { return empieza_nombre(c) || es_digito(c); }

// Past the end it gives a zero byte, which matches none of the characters looked for, so a
// lookahead needs no bounds check.
char byte_en(std::string_view t, std::size_t i) { return i < t.size() ? t[i] : '\0'; }
bool digito_en(std::string_view t, std::size_t i) { return i < t.size() && t[i] >= '0' && t[i] <= '9'; }

/// The end of the number starting at `pos`.
std::size_t fin_de_numero(std::string_view t, std::size_t pos, bool& cientifico) {
  std::size_t i = pos;
  while (digito_en(t, i)) ++i;
  if (byte_en(t, i) == '.') {
    ++i;
    while (digito_en(t, i)) ++i;
  }
  // An e starts an exponent only when a digit follows, directly or after one sign. 1e-3 is one
  // number, while 2em ends after the 2 and leaves em to be read as a name.
  const char e = byte_en(t, i);
  if (e == 'e' || e == 'E') {
    const char s = byte_en(t, i + 1);
    std::size_t cifras = 0;
    if (digito_en(t, i + 1)) {
      cifras = i + 1;
    } else if ((s == '+' || s == '-') && digito_en(t, i + 2)) {
      cifras = i + 2;
    }
    if (cifras != 0) {
      cientifico = true;
      i = cifras;
      while (digito_en(t, i)) ++i;
    }
  }
  return i;
}

Token simple(Tipo tipo) { return Token{.tipo = tipo}; }
}  // namespace

error::Resultado<std::vector<Marcada>> lexear(std::string_view texto) {
  std::vector<Marcada> out;
  std::size_t pos = 0;
  while (pos < texto.size()) {
    const std::size_t inicio = pos;
    std::size_t siguiente = pos;
    const char32_t c = detail::decodificar(texto, siguiente);
    const auto fallo = [&] { return std::unexpected(CaracterInesperado{c, inicio}); };
    if (platform::unicode::is_white_space(c)) {
      pos = siguiente;
      continue;
    }
    if (es_digito(c) || (c == U'.' && digito_en(texto, pos + 1))) {
      bool cientifico = false;
      const std::size_t fin = fin_de_numero(texto, pos, cientifico);
      const std::string_view cifras = texto.substr(pos, fin - pos);
      const auto d = cientifico ? Decimal::parse_scientific(cifras) : Decimal::parse(cifras);
      if (!d) return std::unexpected(error::NumeroInvalido{inicio, std::string(cifras)});
      out.push_back({Token{.tipo = Tipo::Numero, .numero = *d}, inicio});
      pos = fin;
      continue;
    }
    if (empieza_nombre(c)) {
      std::size_t fin = siguiente;
      while (fin < texto.size()) {
        // p is a trial position: the character that ends the name is decoded here but left for the
        // next round.
        std::size_t p = fin;
        if (!sigue_nombre(detail::decodificar(texto, p))) break;
        fin = p;
      }
      out.push_back({Token{.tipo = Tipo::Nombre, .nombre = std::string(texto.substr(pos, fin - pos))}, inicio});
      pos = fin;
      continue;
    }
    // A single byte is enough: the bytes of a multi-byte UTF-8 character are all 0x80 or above, so
    // none can pass for > or =.
    const char prox = byte_en(texto, siguiente);
    Tipo tipo = Tipo::Mas;
    switch (c) {
      case U'+': tipo = Tipo::Mas; break;
      case U'-':
        tipo = prox == '>' ? Tipo::Flecha : Tipo::Menos;
        if (prox == '>') ++siguiente;
        break;
      case U'*': case U'·': case U'×': case U'⋅': tipo = Tipo::Por; break;
      case U'/': case U'÷': tipo = Tipo::Entre; break;
      case U'^': tipo = Tipo::Potencia; break;
      case U'%': tipo = Tipo::Porciento; break;
      case U'(': tipo = Tipo::AbreParentesis; break;
      case U')': tipo = Tipo::CierraParentesis; break;
      case U',': case U';': tipo = Tipo::Coma; break;
      case U'=': tipo = Tipo::Igual; break;
      case U'≠': tipo = Tipo::Distinto; break;
      case U'≤': tipo = Tipo::MenorIgual; break;
      case U'≥': tipo = Tipo::MayorIgual; break;
      case U'<':
        if (prox == '>' || prox == '=') {
          tipo = prox == '>' ? Tipo::Distinto : Tipo::MenorIgual;
          ++siguiente;
        } else {
          tipo = Tipo::Menor;
        }
        break;
      case U'>':
        tipo = prox == '=' ? Tipo::MayorIgual : Tipo::Mayor;
        if (prox == '=') ++siguiente;
        break;
      case U'!':
        // A lone ! has no token; it is read only as the start of !=.
        if (prox != '=') return fallo();
        tipo = Tipo::Distinto;
        ++siguiente;
        break;
      default: return fallo();
    }
    out.push_back({simple(tipo), inicio});
    pos = siguiente;
  }
  return out;
}
}  // namespace vesko_expr::lex

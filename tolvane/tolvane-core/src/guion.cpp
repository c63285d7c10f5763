/*
 * Reads the small text language that describes a board and adds the result to a replica.
 * parsear_guion cuts the script into lines and parsear_linea checks the encoding, splits off the
 * order word and hands the rest to the reader for that kind of element. White space is found by
 * decoding characters, so the helpers rely on the UTF-8 check made before them. A line that cannot
 * be used yields nothing and does not stop the others. agregar_guion then inserts each parsed
 * element through agregar.
 */
#include "tolvane_core/guion.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/unicode/properties.hpp"
#include "platform/unicode/utf8.hpp"
#include "tolvane_core/formula.hpp"
#include "tolvane_core/tolvane.hpp"

namespace tolvane_core::guion {
namespace {
// A script has no way to set the stroke width or the text size, so these are what its elements
// get. The two plot values are just defaults, which the part after "@" can replace.
constexpr float kGrosor = 2.5F;
constexpr float kTamanoTexto = 15.0F;
constexpr Punto kOrigenPlot{300.0F, 220.0F};
constexpr float kEscalaPlot = 30.0F;

/// Byte length of the white space character at `pos`, 0 when there is none (the text is valid UTF-8).
std::size_t blanco_en(std::string_view t, std::size_t pos) {
  std::size_t p = pos;
  const char32_t c = platform::unicode::decode_at(t, p);
  return platform::unicode::is_white_space(c) ? p - pos : 0;
}

// The end is found by walking forward and noting where the last character that is not white space
// stops, since characters vary in length. For "ab c  " fin ends at 4; a text of nothing but blanks
// comes out empty.
std::string_view recortar(std::string_view t) {
  while (!t.empty()) {
    const std::size_t n = blanco_en(t, 0);
    if (n == 0) break;
    t.remove_prefix(n);
  }
  std::size_t fin = 0;
  for (std::size_t pos = 0; pos < t.size();) {
    const std::size_t n = blanco_en(t, pos);
    if (n == 0) {
      platform::unicode::decode_at(t, pos);
      fin = pos;
    } else {
      pos += n;
    }
  }
  return t.substr(0, fin);
}

/// The text before the first white space and the text after it; nothing without white space.
std::optional<std::pair<std::string_view, std::string_view>> cortar_en_blanco(std::string_view t) {
  for (std::size_t pos = 0; pos < t.size();) {
    // Only one white space character is dropped, so the second part may start with more and
    // callers trim it where that matters.
    if (const std::size_t n = blanco_en(t, pos); n != 0)
      return std::pair{t.substr(0, pos), t.substr(pos + n)};
    platform::unicode::decode_at(t, pos);
  }
  return std::nullopt;
}

std::vector<std::string_view> fichas(std::string_view t) {
  std::vector<std::string_view> out;
  std::size_t inicio = 0;
  for (std::size_t pos = 0; pos < t.size();) {
    if (const std::size_t n = blanco_en(t, pos); n != 0) {
      // A run of blanks, or blanks at the start, leaves pos equal to inicio, so no empty token is
      // produced.
      if (pos > inicio) out.push_back(t.substr(inicio, pos - inicio));
      pos += n;
      inicio = pos;
    } else {
      platform::unicode::decode_at(t, pos);
    }
  }
  if (inicio < t.size()) out.push_back(t.substr(inicio));
  return out;
}

/// A strict f32: optional sign, digits with optional fraction and exponent, or inf, infinity and
/// nan in any case; values beyond the range become infinities.
std::optional<float> f32(std::string_view t) {
  std::string_view cuerpo = t;
  if (!cuerpo.empty() && (cuerpo.front() == '+' || cuerpo.front() == '-')) cuerpo.remove_prefix(1);
  // One sign has been removed already, so "+-5" is refused here, as are an empty token and a lone
  // sign.
  if (cuerpo.empty() || cuerpo.front() == '+' || cuerpo.front() == '-') return std::nullopt;
  const bool negativo = !t.empty() && t.front() == '-';
  if (std::isalpha(static_cast<unsigned char>(cuerpo.front())) != 0) {
    std::string bajo(cuerpo);
    std::transform(bajo.begin(), bajo.end(), bajo.begin(), [](unsigned char c) { return std::tolower(c); });
    float v = 0;
    if (bajo == "inf" || bajo == "infinity") {
      v = std::numeric_limits<float>::infinity();
    } else if (bajo == "nan") {
      v = std::numeric_limits<float>::quiet_NaN();
    } else {
      return std::nullopt;
    }
    return negativo ? -v : v;
  }
  for (const char c : cuerpo) {
    if (!(std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '.' || c == 'e' || c == 'E' || c == '+' ||
          c == '-')) {
      return std::nullopt;
    }
  }
  // from_chars accepts a leading minus but not a plus: "-2.5" is passed whole, "+2.5" without its
  // sign.
  const std::string_view cifras = negativo ? t : cuerpo;
  float v = 0;
  const auto [fin, ec] = std::from_chars(cifras.data(), cifras.data() + cifras.size(), v);
  // The whole token must be consumed. "1.5.2" passes the character check above, but parsing stops
  // after "1.5" and it is refused.
  if (fin != cifras.data() + cifras.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    double d = 0;
    const auto [fin_d, ec_d] = std::from_chars(cifras.data(), cifras.data() + cifras.size(), d);
    if (fin_d != cifras.data() + cifras.size() ||
        (ec_d != std::errc{} && ec_d != std::errc::result_out_of_range)) {
      return std::nullopt;
    }
    if (ec_d == std::errc::result_out_of_range)
      return negativo ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
  }
  if (ec != std::errc{}) return std::nullopt;
  return v;
}

// Tokens that are not points are dropped silently, so the callers' checks on the number of points
// see just the ones that parsed.
std::vector<Punto> puntos(const std::vector<std::string_view>& ts) {
  std::vector<Punto> out;
  for (const auto t : ts) {
    if (const auto p = par(t)) out.push_back(*p);
  }
  return out;
}

std::optional<Elemento> texto(std::string_view resto) {
  const auto partes = cortar_en_blanco(resto);
  if (!partes) return std::nullopt;
  const auto pos = par(partes->first);
  if (!pos) return std::nullopt;
  // Trimming first brings the quotes to the ends, and trimming again after they are removed takes
  // the blanks they enclosed: `" hola "` becomes `hola`. A text with nothing left is refused.
  std::string_view t = recortar(partes->second);
  while (!t.empty() && t.front() == '"') t.remove_prefix(1);
  while (!t.empty() && t.back() == '"') t.remove_suffix(1);
  t = recortar(t);
  if (t.empty()) return std::nullopt;
  return Texto{.pos = *pos, .texto = std::string(t), .tamano = kTamanoTexto};
}

// Reads a formula, optional bounds and, after "@", an optional origin and scale. "x -3 3 @ 100,50
// 20" plots x from -3 to 3 with its origin at (100,50) and scale 20.
std::optional<Elemento> funcion(std::string_view resto) {
  std::string_view cabeza = resto;
  std::optional<std::string_view> colocacion;
  if (const std::size_t arroba = resto.find('@'); arroba != std::string_view::npos) {
    cabeza = recortar(resto.substr(0, arroba));
    colocacion = recortar(resto.substr(arroba + 1));
  }
  const auto ts = fichas(cabeza);
  // The formula is the first token alone, so it cannot contain white space. Compiling serves only
  // as a check here; the element stores the text.
  if (ts.empty() || !formula::Formula::compilar(ts[0])) return std::nullopt;
  // A missing bound and an unreadable one are treated alike: the default is used and the line
  // stays valid.
  const float desde = ts.size() > 1 ? f32(ts[1]).value_or(-5.0F) : -5.0F;
  const float hasta = ts.size() > 2 ? f32(ts[2]).value_or(5.0F) : 5.0F;
  Punto origen = kOrigenPlot;
  float escala = kEscalaPlot;
  if (colocacion) {
    const auto cs = fichas(*colocacion);
    if (!cs.empty()) origen = par(cs[0]).value_or(kOrigenPlot);
    if (cs.size() > 1) {
      // The scale is never below 1. NaN needs its own case because max would return it, and an
      // unreadable scale leaves the default in place.
      if (const auto e = f32(cs[1])) escala = std::isnan(*e) ? 1.0F : std::max(*e, 1.0F);
    }
  }
  // Written as a negation so that a NaN bound is refused too, along with empty and reversed
  // intervals.
  if (!(hasta > desde)) return std::nullopt;
  return Funcion{
      .formula = std::string(ts[0]), .desde = desde, .hasta = hasta, .origen = origen, .escala = escala};
}
}  // namespace

std::optional<Punto> par(std::string_view token) {
  // Callable from outside with any token, so it makes its own check before recortar decodes the
  // text.
  if (!platform::unicode::is_valid_utf8(token)) return std::nullopt;
  // The split is at the first comma, so "1,2,3" leaves "2,3" as the second number, which f32
  // refuses.
  const std::size_t coma = token.find(',');
  if (coma == std::string_view::npos) return std::nullopt;
  const auto x = f32(recortar(token.substr(0, coma)));
  const auto y = f32(recortar(token.substr(coma + 1)));
  if (!x || !y) return std::nullopt;
  return Punto{*x, *y};
}

std::optional<Elemento> parsear_linea(std::string_view linea) {
  // Element texts must be valid UTF-8 to be written to a board file.
  if (!platform::unicode::is_valid_utf8(linea)) return std::nullopt;
  const std::string_view t = recortar(linea);
  if (t.empty()) return std::nullopt;
  const auto partes = cortar_en_blanco(t);
  // An order word with nothing after it describes no element.
  if (!partes) return std::nullopt;
  const std::string orden = platform::unicode::to_lower(partes->first);
  const std::string_view resto = recortar(partes->second);
  if (orden == "texto") return texto(resto);
  if (orden == "funcion" || orden == "función" || orden == "grafica" || orden == "gráfica")
    return funcion(resto);
  auto ts = fichas(resto);
  if (orden == "flecha") {
    std::erase_if(ts, [](std::string_view f) { return f == "->" || f == "→"; });
    const auto ps = puntos(ts);
    if (ps.size() != 2) return std::nullopt;
    return Flecha{.desde = ps[0], .hasta = ps[1], .grosor = kGrosor};
  }
  const auto ps = puntos(ts);
  if (orden == "trazo" || orden == "linea" || orden == "línea") {
    if (ps.size() < 2) return std::nullopt;
    return Trazo{.puntos = ps, .grosor = kGrosor};
  }
  if (orden == "rect" || orden == "rectangulo" || orden == "rectángulo") {
    if (ps.size() != 2) return std::nullopt;
    // The second pair is the extent, not the opposite corner: "rect 10,20 30,40" reaches to
    // (40,60).
    return Rectangulo{.origen = ps[0], .tamano = Tamano{ps[1].x, ps[1].y}, .grosor = kGrosor};
  }
  if (orden == "elipse" || orden == "circulo" || orden == "círculo") {
    if (ps.size() != 2) return std::nullopt;
    return Elipse{.centro = ps[0], .radios = ps[1], .grosor = kGrosor};
  }
  return std::nullopt;
}

std::vector<Elemento> parsear_guion(std::string_view texto) {
  std::vector<Elemento> out;
  std::size_t inicio = 0;
  // Runs one step past the last character so that the end of the text closes the final line. A ";"
  // ends a line even between quotes, and empty lines fall out in parsear_linea.
  for (std::size_t i = 0; i <= texto.size(); ++i) {
    if (i == texto.size() || texto[i] == ';' || texto[i] == '\n') {
      if (auto e = parsear_linea(texto.substr(inicio, i - inicio))) out.push_back(std::move(*e));
      inicio = i + 1;
    }
  }
  return out;
}
}  // namespace tolvane_core::guion

namespace tolvane_core {
std::size_t Tolvane::agregar_guion(std::string_view guion) {
  auto elementos = guion::parsear_guion(guion);
  // Each insertion takes its own undo record, so after a script of more than kMaxDeshacer elements
  // the earliest ones can no longer be undone. Moving the elements out does not shorten the
  // vector, which keeps the count below right.
  for (Elemento& e : elementos) agregar(std::move(e));
  return elementos.size();
}
}  // namespace tolvane_core

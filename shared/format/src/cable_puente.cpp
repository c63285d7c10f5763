/*
 * Splits bridge messages into numbered fragments, joins them again, and encodes the requests and
 * responses of the bridge. trocear_puente puts a header on every fragment; ArmadorPuente::absorber
 * checks those headers and appends the payloads to the caller's buffer, keeping its position
 * between calls. Integers are big-endian throughout. The readers return views into their input, so
 * that buffer must outlive the result.
 */
#include "format/cable/puente.hpp"

#include <algorithm>
#include <cstring>

#include "platform/unicode/utf8.hpp"

namespace format::cable {
namespace {
// Does no bounds check: the caller must already know that at + 1 lies inside the span.
std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

void put_be16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

std::uint64_t be64(std::span<const std::uint8_t> b, std::size_t at) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v = (v << 8) | b[at + i];
  return v;
}

std::string_view as_text(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// The largest length that the 16-bit length fields can hold.
constexpr std::size_t kMaxTexto = 65535;
}  // namespace

Escritura escribir_cabecera_puente(std::span<std::uint8_t> out, std::uint8_t tipo, std::uint64_t id_mensaje,
                                   std::uint16_t indice, std::uint16_t total) {
  if (out.size() < kCabeceraPuente) return {.escrito = false, .necesarios = kCabeceraPuente};
  out[0] = 'P';
  out[1] = 'R';
  // The 8-bit type fills a 16-bit field, so byte 2 is always 0 here.
  put_be16(out, 2, tipo);
  for (std::size_t i = 0; i < 8; ++i) out[4 + i] = static_cast<std::uint8_t>(id_mensaje >> (8 * (7 - i)));
  put_be16(out, 12, indice);
  put_be16(out, 14, total);
  return {.escrito = true, .necesarios = kCabeceraPuente};
}

std::optional<std::vector<Bytes>> trocear_puente(std::uint8_t tipo, std::uint64_t id_mensaje,
                                                 std::span<const std::uint8_t> mensaje) {
  // Division rounded up: one byte more than kCargaFragmento gives k = 2.
  const std::size_t k = (mensaje.size() + kCargaFragmento - 1) / kCargaFragmento;
  if (k > kMaxFragmentos) return std::nullopt;
  // An empty message still yields one header-only fragment, since absorber can only complete a
  // message after seeing index 0.
  const std::size_t count = std::max<std::size_t>(k, 1);
  std::vector<Bytes> fragmentos;
  fragmentos.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t from = std::min(i * kCargaFragmento, mensaje.size());
    const std::size_t to = std::min((i + 1) * kCargaFragmento, mensaje.size());
    Bytes f(kCabeceraPuente + (to - from), 0);
    escribir_cabecera_puente(f, tipo, id_mensaje, static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(count));
    if (to > from) std::memcpy(f.data() + kCabeceraPuente, mensaje.data() + from, to - from);
    fragmentos.push_back(std::move(f));
  }
  return fragmentos;
}

// Fragments must arrive in order, and each call for one message must pass the same `salida`,
// because `escritos` is an offset into it. A bad marker or type is rejected without disturbing a
// message in progress, while a bad total or a break in the sequence abandons it.
Absorcion ArmadorPuente::absorber(std::span<const std::uint8_t> fragmento, std::span<std::uint8_t> salida) {
  if (fragmento.size() < kCabeceraPuente || fragmento[0] != 'P' || fragmento[1] != 'R') return absorcion::Rechazado{};
  const std::uint16_t f_tipo = be16(fragmento, 2);
  if (f_tipo < 1 || f_tipo > 3) return absorcion::Rechazado{};
  const std::uint64_t f_id = be64(fragmento, 4);
  const std::uint16_t f_indice = be16(fragmento, 12);
  const std::uint16_t f_total = be16(fragmento, 14);
  if (f_total == 0 || f_total > kMaxFragmentos) {
    activo = false;
    return absorcion::Rechazado{};
  }
  // Index 0 always starts afresh, dropping any half-built message and writing from the start of
  // `salida` again.
  if (f_indice == 0) {
    activo = true;
    tipo = f_tipo;
    id_mensaje = f_id;
    total = f_total;
    siguiente = 0;
    escritos = 0;
  } else if (!activo || f_id != id_mensaje || f_tipo != tipo || f_total != total || f_indice != siguiente) {
    activo = false;
    return absorcion::Rechazado{};
  }
  const auto carga = fragmento.subspan(kCabeceraPuente);
  // Tested before the copy so nothing is written past `salida`; the message is dropped and must be
  // resent from index 0.
  if (escritos + carga.size() > salida.size()) {
    activo = false;
    return absorcion::SinEspacio{};
  }
  if (!carga.empty()) std::memcpy(salida.data() + escritos, carga.data(), carga.size());
  escritos += carga.size();
  siguiente = static_cast<std::uint16_t>(f_indice + 1);
  // A one-fragment message completes at once, since `siguiente` becomes 1 and equals `total`.
  if (siguiente == total) {
    activo = false;
    return absorcion::Completo{.tipo = tipo, .id_mensaje = id_mensaje, .longitud = escritos};
  }
  return absorcion::Pendiente{};
}

Escritura escribir_solicitud_puente(std::span<std::uint8_t> out, const SolicitudPuente& s) {
  // `necesarios` of 0 marks a text too long for its length field, which no larger buffer would
  // cure.
  if (s.primero.size() > kMaxTexto || s.segundo.size() > kMaxTexto) return {.escrito = false, .necesarios = 0};
  const std::size_t a = s.primero.size();
  const std::size_t b = s.segundo.size();
  // The 5 is the type byte plus two 2-byte lengths. With a = 2 and b = 3, the second length sits
  // at 5, its text at 7 and the payload at 10.
  const std::size_t size = 5 + a + b + s.carga.size();
  if (out.size() < size) return {.escrito = false, .necesarios = size};
  out[0] = s.tipo;
  put_be16(out, 1, static_cast<std::uint16_t>(a));
  if (a != 0) std::memcpy(out.data() + 3, s.primero.data(), a);
  put_be16(out, 3 + a, static_cast<std::uint16_t>(b));
  if (b != 0) std::memcpy(out.data() + 5 + a, s.segundo.data(), b);
  if (!s.carga.empty()) std::memcpy(out.data() + 5 + a + b, s.carga.data(), s.carga.size());
  return {.escrito = true, .necesarios = size};
}

std::optional<SolicitudPuente> leer_solicitud_puente(std::span<const std::uint8_t> d) {
  if (d.size() < 5) return std::nullopt;
  if (d[0] < 1 || d[0] > 5) return std::nullopt;
  const std::size_t a = be16(d, 1);
  // The 5 also covers the second length, which keeps the be16 read at 3 + a in bounds.
  if (d.size() < a + 5) return std::nullopt;
  const auto primero = as_text(d.subspan(3, a));
  if (!platform::unicode::is_valid_utf8(primero)) return std::nullopt;
  const std::size_t b = be16(d, 3 + a);
  if (d.size() < 5 + a + b) return std::nullopt;
  const auto segundo = as_text(d.subspan(5 + a, b));
  if (!platform::unicode::is_valid_utf8(segundo)) return std::nullopt;
  // The payload has no length of its own: it is whatever follows the second text, possibly
  // nothing.
  return SolicitudPuente{.tipo = d[0], .primero = primero, .segundo = segundo, .carga = d.subspan(5 + a + b)};
}

Escritura escribir_respuesta_puente(std::span<std::uint8_t> out, const RespuestaPuente& r) {
  if (r.texto.size() > kMaxTexto) return {.escrito = false, .necesarios = 0};
  const std::size_t t = r.texto.size();
  // The 4 is the 2-byte status plus the 2-byte text length.
  const std::size_t size = 4 + t + r.carga.size();
  if (out.size() < size) return {.escrito = false, .necesarios = size};
  put_be16(out, 0, r.estado);
  put_be16(out, 2, static_cast<std::uint16_t>(t));
  if (t != 0) std::memcpy(out.data() + 4, r.texto.data(), t);
  if (!r.carga.empty()) std::memcpy(out.data() + 4 + t, r.carga.data(), r.carga.size());
  return {.escrito = true, .necesarios = size};
}

std::optional<RespuestaPuente> leer_respuesta_puente(std::span<const std::uint8_t> d) {
  if (d.size() < 4) return std::nullopt;
  const std::size_t t = be16(d, 2);
  if (d.size() < 4 + t) return std::nullopt;
  const auto texto = as_text(d.subspan(4, t));
  if (!platform::unicode::is_valid_utf8(texto)) return std::nullopt;
  return RespuestaPuente{.estado = be16(d, 0), .texto = texto, .carga = d.subspan(4 + t)};
}
}  // namespace format::cable

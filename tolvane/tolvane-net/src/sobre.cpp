#include "tolvane_net/sobre.hpp"

#include <utility>

#include "platform/overload.hpp"
#include "platform/unicode/utf8.hpp"

namespace tolvane_net {
std::string nombre_acotado(std::string_view nombre) {
  // Cut first, so that a huge name costs no more than its first characters.
  std::size_t fin = 0;
  for (std::size_t n = 0; n < kNombreMaximo && fin < nombre.size(); ++n) {
    ++fin;
    // A character takes at most three continuation bytes; more start characters of their own.
    for (int k = 0; k < 3 && fin < nombre.size() && (static_cast<unsigned char>(nombre[fin]) & 0xC0) == 0x80; ++k) {
      ++fin;
    }
  }
  const std::string_view corto = nombre.substr(0, fin);
  if (platform::unicode::is_valid_utf8(corto)) return std::string(corto);
  // What was counted as one character may repair into several; the repaired text is cut again.
  return nombre_acotado(platform::unicode::repair_utf8(corto));
}

namespace {
using platform::compact::DecodeError;
using platform::compact::Reader;
using platform::compact::Writer;

std::expected<Presencia, DecodeError> decode_presencia(Reader& r) {
  const auto nombre = r.bytes();
  if (!nombre) return std::unexpected(nombre.error());
  const auto x = r.f32();
  if (!x) return std::unexpected(x.error());
  const auto y = r.f32();
  if (!y) return std::unexpected(y.error());
  const auto color = r.fixed<4>();
  if (!color) return std::unexpected(color.error());
  const auto dibujando = r.boolean();
  if (!dibujando) return std::unexpected(dibujando.error());
  const std::string_view texto(reinterpret_cast<const char*>(nombre->data()), nombre->size());
  return Presencia{
      .nombre = nombre_acotado(texto), .x = *x, .y = *y, .color = *color, .dibujando = *dibujando};
}
}  // namespace

void encode(Writer& w, const Sobre& sobre) {
  w.variant(static_cast<std::uint32_t>(sobre.index()));
  std::visit(platform::Overload{
                 [&](const Completo& c) { c.doc.encode(w); },
                 [&](const Delta& d) { d.doc.encode(w); },
                 [&](const Presencia& p) {
                   w.str(p.nombre);
                   w.f32(p.x);
                   w.f32(p.y);
                   w.fixed(p.color);
                   w.boolean(p.dibujando);
                 },
             },
             sobre);
}

std::vector<std::uint8_t> a_bytes(const Sobre& sobre) {
  Writer w;
  encode(w, sobre);
  return w.take();
}

std::expected<Sobre, DecodeError> decode_sobre(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  const auto index = r.variant();
  if (!index) return std::unexpected(index.error());
  switch (*index) {
    case 0:
    case 1: {
      auto doc = tolvane_core::Documento::decode(r);
      if (!doc) return std::unexpected(doc.error());
      if (*index == 0) return Completo{std::move(*doc)};
      return Delta{std::move(*doc)};
    }
    case 2: {
      auto p = decode_presencia(r);
      if (!p) return std::unexpected(p.error());
      return std::move(*p);
    }
    default:
      return std::unexpected(DecodeError::BadEnum);
  }
}
}  // namespace tolvane_net

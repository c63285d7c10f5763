#include "tolvane_net/sobre.hpp"

#include <utility>

#include "platform/overload.hpp"

namespace tolvane_net {
namespace {
using platform::compact::DecodeError;
using platform::compact::Reader;
using platform::compact::Writer;

std::expected<Presencia, DecodeError> decode_presencia(Reader& r) {
  auto nombre = r.str();
  if (!nombre) return std::unexpected(nombre.error());
  const auto x = r.f32();
  if (!x) return std::unexpected(x.error());
  const auto y = r.f32();
  if (!y) return std::unexpected(y.error());
  const auto color = r.fixed<4>();
  if (!color) return std::unexpected(color.error());
  const auto dibujando = r.boolean();
  if (!dibujando) return std::unexpected(dibujando.error());
  return Presencia{.nombre = std::move(*nombre), .x = *x, .y = *y, .color = *color, .dibujando = *dibujando};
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

/*
 * Converts assistant messages to and from bytes. A message is its variant index, a u64 id, and
 * then the fields of that alternative; a proposal nests an action encoded in the same index-first
 * way. The decoder reads fields in the order the encoder writes them, and errors collect in the
 * reader until one check at the end.
 */
#include "format/cable/asistente.hpp"

#include "escritor.hpp"
#include "lector.hpp"

namespace format::cable {
namespace {
using detail::Lector;
using detail::Writer;
using platform::compact::DecodeError;

void put_accion(Writer& w, const AccionPropuesta& a) {
  // The position in the variant is the wire tag, so reordering the alternatives of AccionPropuesta
  // would break the match with the cases in read_accion.
  w.variant(static_cast<std::uint32_t>(a.index()));
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, accion::LanzarApp>) w.u32(v.app);
        // These two carry the same payload, so only the index written above tells them apart.
        if constexpr (std::is_same_v<T, accion::InstalarApp> || std::is_same_v<T, accion::CambiarConfiguracion>)
          w.fixed(v.objeto);
        if constexpr (std::is_same_v<T, accion::Notar>) w.str(v.texto);
      },
      a);
}

AccionPropuesta read_accion(Lector& r) {
  switch (r.variant()) {
    case 0: return accion::LanzarApp{.app = r.u32()};
    case 1: return accion::InstalarApp{.objeto = r.b32()};
    case 2: return accion::CambiarConfiguracion{.objeto = r.b32()};
    case 3: return accion::Notar{.texto = r.str()};
    // The default action returned here never reaches a caller, because deserializar tests the
    // reader before returning.
    default: r.fail(DecodeError::BadEnum); return {};
  }
}
}  // namespace

std::expected<Bytes, DecodeError> MensajeAsistente::serializar() const {
  Writer w;
  w.variant(static_cast<std::uint32_t>(valor.index()));
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        w.u64(m.id);
        if constexpr (std::is_same_v<T, mensaje::Consulta>) {
          w.str(m.texto);
          w.seq(m.textos, [](Writer& ww, const std::string& s) { ww.str(s); });
          detail::put_opt_b32(w, m.referencia_a);
          detail::put_opt_b32(w, m.referencia_b);
        } else if constexpr (std::is_same_v<T, mensaje::Propuesta>) {
          put_accion(w, m.accion);
          w.str(m.texto);
          w.f32(m.puntaje);
        } else {
          // Any alternative not named above lands here, so a new one needs its own branch or a
          // `mensaje` text.
          w.str(m.mensaje);
        }
      },
      valor);
  return w.take();
}

std::expected<MensajeAsistente, DecodeError> MensajeAsistente::deserializar(std::span<const std::uint8_t> bytes) {
  Lector r(bytes);
  MensajeAsistente out;
  switch (r.variant()) {
    case 0: {
      mensaje::Consulta c;
      c.id = r.u64();
      c.texto = r.str();
      c.textos = r.seq(1, [](Lector& rr) { return rr.str(); });
      c.referencia_a = r.option([](Lector& rr) { return rr.b32(); });
      c.referencia_b = r.option([](Lector& rr) { return rr.b32(); });
      out.valor = std::move(c);
      break;
    }
    case 1: {
      mensaje::Propuesta p;
      p.id = r.u64();
      p.accion = read_accion(r);
      p.texto = r.str();
      p.puntaje = r.f32();
      out.valor = std::move(p);
      break;
    }
    case 2: {
      mensaje::Error e;
      e.id = r.u64();
      e.mensaje = r.str();
      out.valor = std::move(e);
      break;
    }
    default:
      // Keeps an earlier error, such as a failed read of the index itself, from being reported as
      // BadEnum.
      if (r.ok()) r.fail(DecodeError::BadEnum);
  }
  if (!r.ok()) return std::unexpected(r.error());
  return out;
}
}  // namespace format::cable

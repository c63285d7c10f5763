#include "format/grafo/mensajes.hpp"

#include "lector.hpp"

namespace format::grafo {
Bytes mensaje_a_firmar(std::span<const std::uint8_t> prefijo, std::uint64_t numero, const Bytes32& datos) {
  Bytes out;
  out.reserve(prefijo.size() + 40);
  detail::put_bytes(out, prefijo);
  detail::put_le(out, numero);
  detail::put_bytes(out, datos);
  return out;
}

std::array<std::uint8_t, 36> mensaje_capacidad(const Bytes32& referencia, std::uint32_t capacidad) {
  std::array<std::uint8_t, 36> out{};
  std::copy(referencia.begin(), referencia.end(), out.begin());
  for (std::size_t i = 0; i < 4; ++i) out[32 + i] = static_cast<std::uint8_t>(capacidad >> (8 * i));
  return out;
}

Bytes mensaje_rotacion_clave(const Bytes32& clave_a, const Bytes32& clave_b, std::uint64_t numero) {
  Bytes out;
  out.reserve(91);
  detail::put_ascii(out, "trusk-key-rotation");
  out.push_back(0x01);
  detail::put_bytes(out, clave_a);
  detail::put_bytes(out, clave_b);
  detail::put_le(out, numero);
  return out;
}

Bytes mensaje_revocacion_clave(const Bytes32& clave, std::uint8_t codigo, std::uint64_t desde,
                               std::optional<std::uint64_t> hasta) {
  Bytes out;
  out.reserve(67);
  detail::put_ascii(out, "trusk-revocation");
  out.push_back(0x01);
  detail::put_bytes(out, clave);
  out.push_back(codigo);
  detail::put_le(out, desde);
  detail::put_optional_le(out, hasta);
  return out;
}
}  // namespace format::grafo

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "format/bytes.hpp"

namespace format::cable {
/// Size of a bridge fragment header: "PR", kind (u16), message id (u64), index (u16), count (u16).
inline constexpr std::size_t kCabeceraPuente = 16;
/// Message bytes carried by one fragment made by `trocear_puente`.
inline constexpr std::size_t kCargaFragmento = 1400;
/// Most fragments in one message.
inline constexpr std::size_t kMaxFragmentos = 64;

/// Writes a fragment header into the first 16 bytes of `out`; a shorter slice gets nothing.
Escritura escribir_cabecera_puente(std::span<std::uint8_t> out, std::uint8_t tipo, std::uint64_t id_mensaje,
                                   std::uint16_t indice, std::uint16_t total);

/// Cuts a message into fragments in index order; nothing when it needs more than 64 fragments.
std::optional<std::vector<Bytes>> trocear_puente(std::uint8_t tipo, std::uint64_t id_mensaje,
                                                 std::span<const std::uint8_t> mensaje);

namespace absorcion {
struct Rechazado {
  friend bool operator==(const Rechazado&, const Rechazado&) = default;
};
struct Pendiente {
  friend bool operator==(const Pendiente&, const Pendiente&) = default;
};
struct Completo {
  std::uint16_t tipo = 0;
  std::uint64_t id_mensaje = 0;
  std::size_t longitud = 0;
  friend bool operator==(const Completo&, const Completo&) = default;
};
struct SinEspacio {
  friend bool operator==(const SinEspacio&, const SinEspacio&) = default;
};
}  // namespace absorcion

/// Outcome of taking one fragment.
using Absorcion = std::variant<absorcion::Rechazado, absorcion::Pendiente, absorcion::Completo, absorcion::SinEspacio>;

/// Reassembly state of one receiver; the message's bytes go into the caller's buffer, which must be
/// the same for every fragment of a message.
struct ArmadorPuente {
  std::uint64_t id_mensaje = 0;
  std::size_t escritos = 0;
  std::uint16_t siguiente = 0;
  std::uint16_t total = 0;
  std::uint16_t tipo = 0;
  bool activo = false;

  /// Takes one fragment, copying its payload into `salida` at offset `escritos`.
  Absorcion absorber(std::span<const std::uint8_t> fragmento, std::span<std::uint8_t> salida);

  friend bool operator==(const ArmadorPuente&, const ArmadorPuente&) = default;
};

/// A bridge request; texts and payload refer into the bytes it was read from.
struct SolicitudPuente {
  std::uint8_t tipo = 0;
  std::string_view primero{};
  std::string_view segundo{};
  std::span<const std::uint8_t> carga{};
};

/// A bridge response; text and payload refer into the bytes it was read from.
struct RespuestaPuente {
  std::uint16_t estado = 0;
  std::string_view texto{};
  std::span<const std::uint8_t> carga{};
};

/// Writes a request from offset 0; (false, 0) when a text exceeds 65,535 bytes, (false, size) when
/// the slice is too short.
Escritura escribir_solicitud_puente(std::span<std::uint8_t> out, const SolicitudPuente& solicitud);
/// Reads a request; nothing for truncated data, a kind outside 1 to 5 or invalid UTF-8.
std::optional<SolicitudPuente> leer_solicitud_puente(std::span<const std::uint8_t> datos);
/// Writes a response from offset 0; same outcomes as requests.
Escritura escribir_respuesta_puente(std::span<std::uint8_t> out, const RespuestaPuente& respuesta);
/// Reads a response; nothing for truncated data or invalid UTF-8.
std::optional<RespuestaPuente> leer_respuesta_puente(std::span<const std::uint8_t> datos);
}  // namespace format::cable

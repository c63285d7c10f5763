#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "format/bytes.hpp"
#include "platform/compact/decode_error.hpp"

namespace format::cable {
namespace accion {
struct LanzarApp {
  std::uint32_t app = 0;
  friend bool operator==(const LanzarApp&, const LanzarApp&) = default;
};
struct InstalarApp {
  Bytes32 objeto{};
  friend bool operator==(const InstalarApp&, const InstalarApp&) = default;
};
struct CambiarConfiguracion {
  Bytes32 objeto{};
  friend bool operator==(const CambiarConfiguracion&, const CambiarConfiguracion&) = default;
};
struct Notar {
  std::string texto{};
  friend bool operator==(const Notar&, const Notar&) = default;
};
}  // namespace accion

/// The one action an assistant proposal carries.
using AccionPropuesta = std::variant<accion::LanzarApp, accion::InstalarApp, accion::CambiarConfiguracion, accion::Notar>;

namespace mensaje {
struct Consulta {
  std::uint64_t id = 0;
  std::string texto{};
  std::vector<std::string> textos{};
  std::optional<Bytes32> referencia_a{};
  std::optional<Bytes32> referencia_b{};
  friend bool operator==(const Consulta&, const Consulta&) = default;
};
struct Propuesta {
  std::uint64_t id = 0;
  AccionPropuesta accion{};
  std::string texto{};
  float puntaje = 0;
  friend bool operator==(const Propuesta&, const Propuesta&) = default;
};
struct [[nodiscard]] Error {
  std::uint64_t id = 0;
  std::string mensaje{};
  friend bool operator==(const Error&, const Error&) = default;
};
}  // namespace mensaje

/// Context an assistant keeps about the conversation; no message carries it.
struct Contexto {
  std::uint64_t id_conversacion = 0;
  std::vector<std::string> historial{};
  friend bool operator==(const Contexto&, const Contexto&) = default;
};

/// A message exchanged with the assistant, in the compact record encoding with no header.
struct MensajeAsistente {
  std::variant<mensaje::Consulta, mensaje::Propuesta, mensaje::Error> valor{};

  [[nodiscard]] std::expected<Bytes, platform::compact::DecodeError> serializar() const;
  /// Decodes one message from the front of `bytes`; trailing bytes are ignored.
  [[nodiscard]] static std::expected<MensajeAsistente, platform::compact::DecodeError> deserializar(
      std::span<const std::uint8_t> bytes);

  friend bool operator==(const MensajeAsistente&, const MensajeAsistente&) = default;
};
}  // namespace format::cable

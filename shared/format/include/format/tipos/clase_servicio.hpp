#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace format::tipos {
/// The name of a service class ("dns", "tls-certs", "random", "tz", "syslog"); nothing unless the
/// value is exactly one of the five classes.
std::optional<std::string_view> nombre_de_clase_servicio(std::uint32_t clase);

/// The service class with exactly this name (byte for byte).
std::optional<std::uint32_t> clase_servicio_desde_nombre(std::string_view nombre);
}  // namespace format::tipos

#include "format/tipos/clase_servicio.hpp"

#include <array>
#include <utility>

namespace format::tipos {
namespace {
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 5> kClases{{
    {0x100, "dns"},
    {0x200, "tls-certs"},
    {0x400, "random"},
    {0x800, "tz"},
    {0x1000, "syslog"},
}};
}  // namespace

std::optional<std::string_view> nombre_de_clase_servicio(std::uint32_t clase) {
  for (const auto& [valor, nombre] : kClases) {
    if (valor == clase) return nombre;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> clase_servicio_desde_nombre(std::string_view nombre) {
  for (const auto& [valor, n] : kClases) {
    if (n == nombre) return valor;
  }
  return std::nullopt;
}
}  // namespace format::tipos

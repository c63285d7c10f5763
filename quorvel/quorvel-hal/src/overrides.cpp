/*
 * Turns environment variables into choices for bringing up the GPU, and derives the device limits
 * from the adapter. Words are compared trimmed and lower-cased; one that is not recognised is
 * reported and replaced by the default rather than treated as an error.
 */
#include <bit>

#include "entorno.hpp"
#include "quorvel_hal/aviso.hpp"
#include "quorvel_hal/hal.hpp"

namespace quorvel_hal {
using platform::gpu::Backends;

// The flag tells callers whether a known backend was named, in which case they do not look for an
// adapter elsewhere. It stays false for an unknown word, and an empty value counts as one.
std::pair<bool, Backends> backend_override() {
  constexpr const char* variable = "QUORVEL_WGPU_BACKEND";
  const auto crudo = entorno::leer(variable);
  if (!crudo) return {false, Backends::primary()};
  const auto valor = entorno::minusculas(entorno::recortar(*crudo));
  std::optional<Backends> elegido;
  if (valor == "gl" || valor == "egl" || valor == "gles" || valor == "opengl") {
    elegido = Backends{Backends::GL};
  } else if (valor == "vk" || valor == "vulkan") {
    elegido = Backends{Backends::VULKAN};
  } else if (valor == "primary") {
    elegido = Backends::primary();
  } else if (valor == "all") {
    elegido = Backends::all();
  }
  if (!elegido) {
    aviso::escribir("quorvel-hal: backend «{}» ({}) no reconocido; uso el default (PRIMARY)", *crudo,
                    variable);
    return {false, Backends::primary()};
  }
  aviso::escribir("quorvel-hal: backend {} pedido por {}", platform::gpu::debug_string(*elegido), variable);
  return {true, *elegido};
}

platform::gpu::PowerPreference power_preference_override() {
  using platform::gpu::PowerPreference;
  const auto valor = entorno::leer_normalizado("QUORVEL_WGPU_POWER");
  if (!valor || valor->empty()) return PowerPreference::HighPerformance;
  if (*valor == "low" || *valor == "ahorro" || *valor == "integrada") return PowerPreference::LowPower;
  if (*valor == "high" || *valor == "alto" || *valor == "discreta") return PowerPreference::HighPerformance;
  aviso::escribir("quorvel-hal: QUORVEL_WGPU_POWER=«{}» no reconocido; uso HighPerformance", *valor);
  return PowerPreference::HighPerformance;
}

platform::gpu::MemoryHints resolver_memory_hint(const platform::gpu::Adapter& adapter) {
  using platform::gpu::MemoryHints;
  // A CPU adapter takes its memory from system RAM, so thrift comes first there.
  const auto automatico = [&] {
    return adapter.info().device_type == platform::gpu::DeviceType::Cpu ? MemoryHints::MemoryUsage
                                                                        : MemoryHints::Performance;
  };
  const auto valor = entorno::leer_normalizado("QUORVEL_WGPU_MEM");
  if (!valor || valor->empty()) return automatico();
  if (*valor == "low" || *valor == "min" || *valor == "ram" || *valor == "memoria")
    return MemoryHints::MemoryUsage;
  if (*valor == "perf" || *valor == "performance" || *valor == "velocidad") return MemoryHints::Performance;
  aviso::escribir("quorvel-hal: QUORVEL_WGPU_MEM=«{}» no reconocido; autodetecto", *valor);
  return automatico();
}

// Limits other than the texture sizes stay at the defaults. The 2D size is rounded down to a power
// of two, so 20000 becomes 16384 and 16384 stays; rounding down also keeps the request within what
// the adapter supports.
platform::gpu::Limits limites_para(const platform::gpu::Adapter& adapter) {
  const auto propios = adapter.limits();
  auto limites = platform::gpu::Limits::defaults();
  limites.max_texture_dimension_1d = propios.max_texture_dimension_1d;
  limites.max_texture_dimension_2d = std::bit_floor(propios.max_texture_dimension_2d);
  limites.max_texture_dimension_3d = propios.max_texture_dimension_3d;
  return limites;
}
}  // namespace quorvel_hal

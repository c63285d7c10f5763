#include <charconv>
#include <mutex>

#include "entorno.hpp"
#include "quorvel_hal/aviso.hpp"
#include "quorvel_hal/hal.hpp"

namespace quorvel_hal {
std::atomic<bool> DEVICE_PERDIDO_GLOBAL{false};

namespace {
// Generation of the newest device whose notifications were installed; older devices are ignored.
std::atomic<std::uint64_t> g_generacion_actual{0};
std::atomic<std::uint64_t> g_cuenta_simulada{0};

// The period is read once, on first use, under the lock; tests may ask for a fresh read.
std::mutex g_periodo_mutex;
bool g_periodo_leido = false;
std::optional<std::uint64_t> g_periodo;

std::optional<std::uint64_t> periodo() {
  const std::lock_guard lock(g_periodo_mutex);
  if (!g_periodo_leido) {
    const auto valor = entorno::leer("QUORVEL_SIMULATE_DEVICE_LOSS");
    g_periodo = valor ? detail::periodo_de(*valor) : std::nullopt;
    g_periodo_leido = true;
  }
  return g_periodo;
}
}  // namespace

void instalar_handler_errores(const platform::gpu::Device& device) {
  const auto generacion = g_generacion_actual.fetch_add(1) + 1;
  // Runs on whatever thread the GPU layer reports from: only the flag and a line, no GPU calls.
  device.set_device_lost_callback(
      [generacion](platform::gpu::DeviceLostReason razon, const std::string& mensaje) {
        if (g_generacion_actual.load() != generacion) return;
        DEVICE_PERDIDO_GLOBAL.store(true);
        aviso::escribir("quorvel-hal: DEVICE PERDIDO ({}): {}", platform::gpu::debug_string(razon), mensaje);
      });
  device.set_uncaptured_error_callback([](const platform::gpu::Error& error) {
    aviso::escribir("quorvel-hal: error de la API de GPU no capturado (lo ignoro, no es fatal): {}",
                    platform::gpu::to_string(error));
  });
}

namespace detail {
std::optional<std::uint64_t> periodo_de(std::string_view valor) {
  valor = entorno::recortar(valor);
  if (!valor.empty() && valor.front() == '+') valor.remove_prefix(1);
  if (valor.empty()) return std::nullopt;
  std::uint64_t periodo = 0;
  const auto [fin, error] = std::from_chars(valor.data(), valor.data() + valor.size(), periodo);
  if (error != std::errc{} || fin != valor.data() + valor.size() || periodo == 0) return std::nullopt;
  return periodo;
}
}  // namespace detail

bool simulate_device_loss_trip() {
  const auto p = periodo();
  if (!p) return false;
  const auto cuenta = g_cuenta_simulada.fetch_add(1) + 1;
  return cuenta % *p == 0;
}

namespace detail {
void reiniciar_simulacion() {
  const std::lock_guard lock(g_periodo_mutex);
  g_periodo_leido = false;
  g_cuenta_simulada.store(0);
}
}  // namespace detail
}  // namespace quorvel_hal

#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/gpu/gpu.hpp"
#include "platform/window/window.hpp"
#include "quorvel_hal/hal_error.hpp"

namespace quorvel_hal {
class WindowSurface;

/// Set by the device-lost notification, read when presenting, cleared by a rebuild.
extern std::atomic<bool> DEVICE_PERDIDO_GLOBAL;

/// The GPU device bundle: instance, chosen adapter, logical device and its queue (shared handles).
struct Hal {
  platform::gpu::Instance instance;
  platform::gpu::Adapter adapter;
  platform::gpu::Device device;
  platform::gpu::Queue queue;

  using FabricaInstancia = std::function<platform::gpu::Instance(platform::gpu::Backends)>;

  /// First bring-up for the application window; its notifications are installed.
  [[nodiscard]] static std::expected<Hal, HalError> new_con_display(
      const std::shared_ptr<platform::window::Window>& window);
  /// The bring-up with any way of making an instance from a back-end set.
  [[nodiscard]] static std::expected<Hal, HalError> new_generico(const FabricaInstancia& fabrica);
  /// A whole new stack for the window after device loss: bundle and configured surface.
  [[nodiscard]] static std::expected<std::pair<Hal, WindowSurface>, HalError> recreate_for_window(
      const std::shared_ptr<platform::window::Window>& window);
};

/// An instance for the back ends, presenting to the window's display.
platform::gpu::Instance instancia_con(platform::gpu::Backends backends,
                                      const std::shared_ptr<platform::window::Window>& window);
/// An instance for the back ends with no display.
platform::gpu::Instance instancia(platform::gpu::Backends backends);

/// Whether QUORVEL_WGPU_BACKEND named a valid set, and the set (primary when not).
std::pair<bool, platform::gpu::Backends> backend_override();
/// QUORVEL_WGPU_POWER, high performance by default.
platform::gpu::PowerPreference power_preference_override();
/// QUORVEL_WGPU_MEM, else memory usage on software adapters and performance elsewhere.
platform::gpu::MemoryHints resolver_memory_hint(const platform::gpu::Adapter& adapter);
/// The default limits with the adapter's texture sizes (2D rounded down to a power of two).
platform::gpu::Limits limites_para(const platform::gpu::Adapter& adapter);
/// Installs the device-lost and uncaptured-error notifications; only the newest device's loss counts.
void instalar_handler_errores(const platform::gpu::Device& device);

/// True on the acquires that fake a device loss (every N-th, N from QUORVEL_SIMULATE_DEVICE_LOSS).
bool simulate_device_loss_trip();

namespace detail {
/// The period of a QUORVEL_SIMULATE_DEVICE_LOSS value; none means off.
std::optional<std::uint64_t> periodo_de(std::string_view valor);
/// Test hook: the next call reads QUORVEL_SIMULATE_DEVICE_LOSS again and counts from 0.
void reiniciar_simulacion();
}  // namespace detail
}  // namespace quorvel_hal

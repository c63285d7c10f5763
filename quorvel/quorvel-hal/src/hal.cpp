/*
 * Brings up the GPU stack in order: instance, adapter, device and queue, then the loss and error
 * handlers. Unless the environment names a backend, both paths try the primary ones first and
 * widen to all when no adapter turns up. The path for a window also creates its surface before the
 * adapter, so that the adapter can be chosen to suit it.
 */
#include "quorvel_hal/hal.hpp"

#include "quorvel_hal/window_surface.hpp"

namespace quorvel_hal {
using namespace platform::gpu;

platform::gpu::Instance instancia_con(Backends backends,
                                      const std::shared_ptr<platform::window::Window>& window) {
  return Instance::create({.backends = backends, .display = window});
}

platform::gpu::Instance instancia(Backends backends) { return Instance::create({.backends = backends}); }

namespace {
// The limits and the memory hint are read from the adapter first; instance and adapter move into
// the Hal only once request_device has succeeded.
std::expected<Hal, HalError> pedir_device(Instance instance, Adapter adapter) {
  const DeviceDescriptor descriptor{.label = "quorvel-hal-device",
                                    .required_limits = limites_para(adapter),
                                    .memory_hints = resolver_memory_hint(adapter)};
  auto device = adapter.request_device(descriptor);
  if (!device) return std::unexpected(HalError{HalErrorKind::RequestDevice, device.error()});
  return Hal{std::move(instance), std::move(adapter), device->first, device->second};
}
}  // namespace

// The factory may run twice, so it must be able to make a new instance on each call.
std::expected<Hal, HalError> Hal::new_generico(const FabricaInstancia& fabrica) {
  const auto preferencia = power_preference_override();
  const auto [valido, pedido] = backend_override();
  auto instance = fabrica(valido ? pedido : Backends::primary());
  const RequestAdapterOptions opciones{.power_preference = preferencia};
  auto adapter = instance.request_adapter(opciones);
  if (!adapter) {
    // A backend named in the environment is binding, so there is no wider search.
    if (valido) return std::unexpected(HalError{HalErrorKind::NoAdapter, {}});
    instance = fabrica(Backends::all());
    adapter = instance.request_adapter(opciones);
    if (!adapter) return std::unexpected(HalError{HalErrorKind::NoAdapter, {}});
  }
  auto hal = pedir_device(std::move(instance), std::move(*adapter));
  if (!hal) return hal;
  instalar_handler_errores(hal->device);
  return hal;
}

std::expected<Hal, HalError> Hal::new_con_display(const std::shared_ptr<platform::window::Window>& window) {
  return new_generico([&](Backends backends) { return instancia_con(backends, window); });
}

std::expected<std::pair<Hal, WindowSurface>, HalError> Hal::recreate_for_window(
    const std::shared_ptr<platform::window::Window>& window) {
  const auto [valido, pedido] = backend_override();
  auto instance = instancia_con(valido ? pedido : Backends::primary(), window);
  auto surface = instance.create_surface(window);
  if (!surface) return std::unexpected(HalError{HalErrorKind::CreateSurface, surface.error()});
  auto adapter = instance.request_adapter(
      {.power_preference = power_preference_override(), .compatible_surface = &*surface});
  // Kept until the end when the second attempt replaces them.
  Instance primera_instance;
  std::optional<platform::gpu::Surface> primera_surface;
  if (!adapter) {
    if (valido) return std::unexpected(HalError{HalErrorKind::NoAdapter, {}});
    // An adapter has to be matched with a surface of its own instance, so the second attempt needs
    // a new surface as well.
    auto segunda = instancia_con(Backends::all(), window);
    auto segunda_surface = segunda.create_surface(window);
    if (!segunda_surface)
      return std::unexpected(HalError{HalErrorKind::CreateSurface, segunda_surface.error()});
    adapter = segunda.request_adapter(
        {.power_preference = power_preference_override(), .compatible_surface = &*segunda_surface});
    if (!adapter) return std::unexpected(HalError{HalErrorKind::NoAdapter, {}});
    // The first pair is moved aside so that the assignments below do not destroy it. As
    // primera_surface is declared after primera_instance, it is also destroyed before it.
    primera_instance = std::move(instance);
    primera_surface = std::move(*surface);
    instance = std::move(segunda);
    surface = std::move(segunda_surface);
  }
  auto hal = pedir_device(std::move(instance), std::move(*adapter));
  if (!hal) return std::unexpected(hal.error());
  instalar_handler_errores(hal->device);
  // Cleared after the handlers are installed: that step raised the generation, so a late report
  // from the old device is ignored and cannot set the flag again.
  DEVICE_PERDIDO_GLOBAL.store(false);
  auto window_surface = WindowSurface::from_surface(*hal, window, std::move(*surface));
  if (!window_surface) return std::unexpected(window_surface.error());
  return std::pair<Hal, WindowSurface>{std::move(*hal), std::move(*window_surface)};
}
}  // namespace quorvel_hal

#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "platform/gpu/gpu.hpp"
#include "platform/window/window.hpp"
#include "quorvel_hal/hal.hpp"
#include "quorvel_hal/surface.hpp"

namespace quorvel_hal {
/// The application window's surface: frames with intermediates A and B, recovery from outdated and
/// lost textures, and a lost device turned into `DeviceLost`.
class WindowSurface {
 public:
  /// Makes the window's platform surface on the bundle's instance, then `from_surface`.
  [[nodiscard]] static std::expected<WindowSurface, HalError> new_(
      const Hal& hal, const std::shared_ptr<platform::window::Window>& window);
  /// Configures an already made platform surface for the window.
  [[nodiscard]] static std::expected<WindowSurface, HalError> from_surface(
      const Hal& hal, const std::shared_ptr<platform::window::Window>& window,
      platform::gpu::Surface surface);

  void resize(std::uint32_t width, std::uint32_t height);
  [[nodiscard]] std::expected<Frame, SurfaceError> acquire();
  /// Draws intermediate A into the frame and shows it.
  void present(Frame frame, const Hal& hal);
  /// Shows the frame when A holds what the last `present` showed: an image that still shows that
  /// is presented as it is, any other gets A drawn into it first.
  void present_again(Frame frame, const Hal& hal);
  /// Whether the frame's image still shows what A held when the last `present` showed it.
  bool muestra_a(const Frame& frame) const;
  /// Releases the platform surface; afterwards the surface may only be destroyed or marked lost.
  void soltar_vk_surface();
  /// Marks the surface lost until it is replaced: acquiring reports `DeviceLost` and resizing does
  /// nothing, also after `soltar_vk_surface` (a rebuild that failed keeps it so).
  void marcar_perdida();

  const platform::gpu::SurfaceConfiguration& config() const { return config_; }
  const Intermediate& a() const { return a_; }
  const Intermediate& b() const { return b_; }
  bool device_lost() const { return device_lost_; }
  bool has_platform_surface() const { return surface_.has_value(); }

 private:
  WindowSurface(std::optional<platform::gpu::Surface> surface, platform::gpu::SurfaceConfiguration config,
                std::shared_ptr<platform::window::Window> window, platform::gpu::Device device,
                platform::gpu::Instance instance, Intermediate a, Intermediate b,
                platform::gpu::TextureBlitter blitter);
  [[nodiscard]] std::expected<Frame, SurfaceError> pedir_textura(bool segunda_vez);
  [[nodiscard]] std::expected<void, SurfaceError> recuperar(platform::gpu::SurfaceStatus status);
  void show(Frame frame, const Hal& hal, bool draw);

  std::optional<platform::gpu::Surface> surface_;  // empty after soltar_vk_surface or a failed recovery
  platform::gpu::SurfaceConfiguration config_;
  std::shared_ptr<platform::window::Window> window_;
  platform::gpu::Device device_;
  platform::gpu::Instance instance_;
  Intermediate a_;
  Intermediate b_;
  platform::gpu::TextureBlitter blitter_;
  std::uint64_t contents_ = 0;         // counts the contents of A that `present` showed
  std::vector<std::uint64_t> shown_;  // per swap chain image: the contents of A drawn into it last
  bool device_lost_ = false;
  bool soltada_ = false;
  bool marcada_perdida_ = false;
};

static_assert(Surface<WindowSurface>);
}  // namespace quorvel_hal

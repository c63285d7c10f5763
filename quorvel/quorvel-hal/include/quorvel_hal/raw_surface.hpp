#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "platform/gpu/gpu.hpp"
#include "platform/window/window.hpp"
#include "quorvel_hal/hal.hpp"
#include "quorvel_hal/surface.hpp"

namespace quorvel_hal {
/// A surface made from raw display and window handles; it can make its platform surface again.
class RawSurface {
 public:
  [[nodiscard]] static std::expected<RawSurface, HalError> from_surface(const Hal& hal,
                                                                        platform::gpu::Surface surface,
                                                                        platform::window::X11Handles handles,
                                                                        std::uint32_t width,
                                                                        std::uint32_t height);
  /// A new platform surface from the raw handles, configured; the old one is replaced only on success.
  [[nodiscard]] std::expected<void, std::string> recreate();

  void resize(std::uint32_t width, std::uint32_t height);
  [[nodiscard]] std::expected<Frame, SurfaceError> acquire();
  void present(Frame frame, const Hal& hal);

  const platform::gpu::SurfaceConfiguration& config() const { return config_; }

 private:
  RawSurface(platform::gpu::Surface surface, platform::gpu::SurfaceConfiguration config,
             platform::window::X11Handles handles, platform::gpu::Device device,
             platform::gpu::Instance instance, Intermediate a, Intermediate b,
             platform::gpu::TextureBlitter blitter);

  platform::gpu::Surface surface_;
  platform::gpu::SurfaceConfiguration config_;
  platform::window::X11Handles handles_;
  platform::gpu::Device device_;
  platform::gpu::Instance instance_;
  Intermediate a_;
  Intermediate b_;
  platform::gpu::TextureBlitter blitter_;
};

static_assert(Surface<RawSurface>);
}  // namespace quorvel_hal

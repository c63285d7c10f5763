/*
 * Keeps a swapchain running on a raw X11 window and passes frames through it. from_surface picks
 * the format, alpha and present mode; after that each frame goes through acquire, drawing into the
 * intermediates, and present, which copies the result to the swapchain. When the surface goes
 * stale it is configured again, and if that fails a new one is built from the stored window
 * handles. The object holds its own device and instance, so this recovery needs no Hal.
 */
#include "quorvel_hal/raw_surface.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "frame.hpp"
#include "quorvel_hal/aviso.hpp"

namespace quorvel_hal {
using namespace platform::gpu;

RawSurface::RawSurface(platform::gpu::Surface surface, SurfaceConfiguration config,
                       platform::window::X11Handles handles, Device device, Instance instance, Intermediate a,
                       Intermediate b, TextureBlitter blitter)
    : surface_(std::move(surface)),
      config_(std::move(config)),
      handles_(handles),
      device_(std::move(device)),
      instance_(std::move(instance)),
      a_(std::move(a)),
      b_(std::move(b)),
      blitter_(std::move(blitter)) {}

std::expected<RawSurface, HalError> RawSurface::from_surface(const Hal& hal, platform::gpu::Surface surface,
                                                             platform::window::X11Handles handles,
                                                             std::uint32_t width, std::uint32_t height) {
  // A side of 0 is raised to 1, since neither a surface nor a texture can be empty.
  width = std::max<std::uint32_t>(width, 1);
  height = std::max<std::uint32_t>(height, 1);
  const auto caps = surface.capabilities(hal.adapter);
  const auto format = formato_de_swapchain(caps.formats, "layer");
  if (!format) {
    const auto info = hal.adapter.info();
    return std::unexpected(HalError{
        HalErrorKind::CreateSurface,
        fmt::format(
            "la superficie no expone formatos (adapter {}/{}): el compositor no la soporta por {} WSI",
            debug_string(info.backend), debug_string(info.device_type), debug_string(info.backend))});
  }
  const auto ofrece = [&](CompositeAlphaMode m) {
    return std::find(caps.alpha_modes.begin(), caps.alpha_modes.end(), m) != caps.alpha_modes.end();
  };
  // Starts from the surface's first mode, or Auto if it lists none. With {Inherit, PreMultiplied}
  // offered, the loop sets Inherit and then overwrites it with PreMultiplied.
  auto alpha = caps.alpha_modes.empty() ? CompositeAlphaMode::Auto : caps.alpha_modes.front();
  for (const auto preferido : {CompositeAlphaMode::Auto, CompositeAlphaMode::Inherit,
                               CompositeAlphaMode::PostMultiplied, CompositeAlphaMode::PreMultiplied}) {
    if (ofrece(preferido)) alpha = preferido;  // the last match is the most preferred
  }
  SurfaceConfiguration config{.usage = usage::RENDER_ATTACHMENT,
                              .format = *format,
                              .width = width,
                              .height = height,
                              .present_mode = choose_present_mode(caps.present_modes),
                              .desired_maximum_frame_latency = 2,
                              .alpha_mode = alpha,
                              .view_formats = {}};
  if (auto configured = configure_checked(hal.device, surface, config); !configured) {
    return std::unexpected(HalError{HalErrorKind::CreateSurface, configured.error()});
  }
  auto a = create_intermediate(hal.device, width, height, USOS_INTERMEDIA_A);
  auto b = create_intermediate(hal.device, width, height);
  // Built for the swapchain format, which resize and recreate leave alone, so the blitter need not
  // be rebuilt there.
  TextureBlitter blitter(hal.device, *format);
  return RawSurface(std::move(surface), std::move(config), handles, hal.device, hal.instance, std::move(a),
                    std::move(b), std::move(blitter));
}

// surface_ is replaced only after the new one has been configured; on failure the old one stays in
// place.
std::expected<void, std::string> RawSurface::recreate() {
  auto nueva = instance_.create_surface_from_x11(handles_);
  if (!nueva) return std::unexpected("create_surface_unsafe: " + nueva.error());
  if (auto configured = configure_checked(device_, *nueva, config_); !configured) return configured;
  surface_ = std::move(*nueva);
  return {};
}

void RawSurface::resize(std::uint32_t width, std::uint32_t height) {
  width = std::max<std::uint32_t>(width, 1);
  height = std::max<std::uint32_t>(height, 1);
  if (width == config_.width && height == config_.height) return;
  // config_ is updated first because both configure_checked and recreate take the size from it.
  config_.width = width;
  config_.height = height;
  if (auto e1 = configure_checked(device_, surface_, config_); !e1) {
    if (auto recreated = recreate()) {
      aviso::escribir("quorvel-hal: surface RECREADA en resize (reconfigure falló: {})", e1.error());
    } else {
      aviso::escribir("quorvel-hal: configure en resize falló ({}); recrear también falló ({})", e1.error(),
                      recreated.error());
    }
  }
  // Replaced even when configuring failed, so that the intermediates keep matching the size in
  // config_, which acquire puts into each frame. The extra uses must be the same as in
  // from_surface.
  a_ = create_intermediate(device_, width, height, USOS_INTERMEDIA_A);
  b_ = create_intermediate(device_, width, height);
}

// Timeout, occlusion and validation errors come back as such. DeviceLost also covers a surface
// that could not be recovered, so the caller's answer to it is a full rebuild.
std::expected<Frame, SurfaceError> RawSurface::acquire() {
  // Counts once per call, before the surface is touched: with a period of 3, every third acquire
  // reports a loss.
  if (simulate_device_loss_trip()) return std::unexpected(SurfaceError{SurfaceErrorKind::DeviceLost, {}});
  auto current = surface_.get_current_texture();
  if (current.status == SurfaceStatus::Outdated || current.status == SurfaceStatus::Lost) {
    if (auto e1 = configure_checked(device_, surface_, config_); !e1) {
      if (auto recreated = recreate(); recreated) {
        aviso::escribir("quorvel-hal: surface RECREADA tras {} (reconfigure falló: {})",
                        debug_string(current.status), e1.error());
      } else {
        aviso::escribir(
            "quorvel-hal: reconfigurar tras {} falló ({}); recrear también falló ({}) → DeviceLost",
            debug_string(current.status), e1.error(), recreated.error());
        return std::unexpected(SurfaceError{SurfaceErrorKind::DeviceLost, {}});
      }
    }
    // There is one retry only. If it fails for whatever reason, even a timeout, the result is
    // DeviceLost.
    current = surface_.get_current_texture();
    if (current.status != SurfaceStatus::Success && current.status != SurfaceStatus::Suboptimal) {
      return std::unexpected(SurfaceError{SurfaceErrorKind::DeviceLost, {}});
    }
  }
  if (current.status != SurfaceStatus::Success && current.status != SurfaceStatus::Suboptimal) {
    return std::unexpected(detail::sin_frame(current.status));
  }
  return detail::armar_frame(std::move(*current.texture), a_, b_, config_);
}

// Only the a intermediate is copied, so the finished picture has to be in it. hal must hold the
// same device that made the frame's textures.
void RawSurface::present(Frame frame, const Hal& hal) {
  auto encoder = hal.device.create_command_encoder("quorvel-blit-raw");
  blitter_.copy(hal.device, encoder, frame.a_view, frame.swapchain_view);
  hal.queue.submit({encoder.finish()});
  // Presenting comes after the submit, because the blit has to be queued before the texture is
  // handed over.
  std::move(frame.swapchain).present();
}
}  // namespace quorvel_hal

/*
 * Hands out the images of a window's swapchain as frames, paired with the intermediate textures A
 * and B, and puts A on screen. Frames come from acquire, which repairs an outdated or lost surface
 * once before giving up, and go back through present or present_again, which share show. The
 * counter contents_ and the per-image shown_ tell whether an image already carries the current
 * picture. A device loss seen in show is remembered and reported by the next acquire.
 */
#include "quorvel_hal/window_surface.hpp"

#include <algorithm>

#include "frame.hpp"
#include "platform/diag/fatal.hpp"
#include "quorvel_hal/aviso.hpp"

namespace quorvel_hal {
using namespace platform::gpu;

namespace {
// Formats a copy of A's RGBA8 texels reaches unchanged (BGRA by trading red and blue).
bool sin_conversion(TextureFormat format) {
  return format == TextureFormat::Bgra8Unorm || format == TextureFormat::Rgba8Unorm;
}
}  // namespace

// A plain texture copy neither converts nor scales, so usage, format and exact size must all fit;
// otherwise the frame needs the blit.
bool takes_pixels(const Frame& frame) {
  const auto& t = frame.swapchain.texture();
  return (t.usage() & usage::COPY_DST) != 0 && sin_conversion(t.format()) && t.width() == frame.width &&
         t.height() == frame.height;
}

WindowSurface::WindowSurface(std::optional<platform::gpu::Surface> surface, SurfaceConfiguration config,
                             std::shared_ptr<platform::window::Window> window, Device device,
                             Instance instance, Intermediate a, Intermediate b, TextureBlitter blitter)
    : surface_(std::move(surface)),
      config_(std::move(config)),
      window_(std::move(window)),
      device_(std::move(device)),
      instance_(std::move(instance)),
      a_(std::move(a)),
      b_(std::move(b)),
      blitter_(std::move(blitter)) {}

std::expected<WindowSurface, HalError> WindowSurface::new_(
    const Hal& hal, const std::shared_ptr<platform::window::Window>& window) {
  auto surface = hal.instance.create_surface(window);
  if (!surface) return std::unexpected(HalError{HalErrorKind::CreateSurface, surface.error()});
  return from_surface(hal, window, std::move(*surface));
}

std::expected<WindowSurface, HalError> WindowSurface::from_surface(
    const Hal& hal, const std::shared_ptr<platform::window::Window>& window, platform::gpu::Surface surface) {
  const auto size = window->inner_size_physical();
  // A window can report a zero side, and textures need at least one texel: 0x600 becomes 1x600.
  const auto width = std::max<std::uint32_t>(size.width, 1);
  const auto height = std::max<std::uint32_t>(size.height, 1);
  const auto caps = surface.capabilities(hal.adapter);
  const auto format = formato_de_swapchain(caps.formats, "ventana");
  if (!format) {
    return std::unexpected(
        HalError{HalErrorKind::CreateSurface, "la superficie de la ventana no expone formatos"});
  }
  if (caps.alpha_modes.empty()) {
    return std::unexpected(
        HalError{HalErrorKind::CreateSurface, "la superficie de la ventana no expone modos alfa"});
  }
  // Surface images that take copies let CPU frames skip the blit.
  const bool copies = (caps.usages & usage::COPY_DST) != 0 && sin_conversion(*format);
  SurfaceConfiguration config{.usage = usage::RENDER_ATTACHMENT | (copies ? usage::COPY_DST : 0u),
                              .format = *format,
                              .width = width,
                              .height = height,
                              .present_mode = choose_present_mode(caps.present_modes),
                              .desired_maximum_frame_latency = 2,
                              .alpha_mode = caps.alpha_modes.front(),
                              .view_formats = {}};
  if (auto configured = configure_checked(hal.device, surface, config); !configured) {
    return std::unexpected(HalError{HalErrorKind::CreateSurface, configured.error()});
  }
  auto a = create_intermediate(hal.device, width, height, USOS_INTERMEDIA_A);
  auto b = create_intermediate(hal.device, width, height);
  // The blitter is tied to this format; resize alters only the width and height in config_, so it
  // stays usable afterwards.
  TextureBlitter blitter(hal.device, *format);
  return WindowSurface(std::move(surface), std::move(config), window, hal.device, hal.instance, std::move(a),
                       std::move(b), std::move(blitter));
}

// After this, acquire and resize end in fatal, unless marcar_perdida was also called: both test
// its flag first.
void WindowSurface::soltar_vk_surface() {
  surface_.reset();
  soltada_ = true;
}

void WindowSurface::marcar_perdida() {
  marcada_perdida_ = true;
  device_lost_ = true;
}

std::expected<Frame, SurfaceError> WindowSurface::acquire() {
  if (marcada_perdida_) return std::unexpected(SurfaceError{SurfaceErrorKind::DeviceLost, {}});
  if (soltada_) platform::diag::fatal("WindowSurface usada tras soltar_vk_surface");
  if (device_lost_) return std::unexpected(SurfaceError{SurfaceErrorKind::DeviceLost, {}});
  if (simulate_device_loss_trip()) return std::unexpected(SurfaceError{SurfaceErrorKind::DeviceLost, {}});
  // After a failed recovery there is nothing left to ask; the runtime rebuilds.
  if (!surface_) return std::unexpected(SurfaceError{SurfaceErrorKind::DeviceLost, {}});
  return pedir_textura(false);
}

// Recursion is at most two deep: Outdated or Lost on the first try leads to recuperar and a retry
// with segunda_vez true, where the same answer becomes DeviceLost instead of looping.
std::expected<Frame, SurfaceError> WindowSurface::pedir_textura(bool segunda_vez) {
  auto current = surface_->get_current_texture();
  switch (current.status) {
    case SurfaceStatus::Success:
    case SurfaceStatus::Suboptimal:
      return detail::armar_frame(std::move(*current.texture), a_, b_, config_);
    case SurfaceStatus::Outdated:
    case SurfaceStatus::Lost: {
      if (segunda_vez) return std::unexpected(SurfaceError{SurfaceErrorKind::DeviceLost, {}});
      if (auto recuperada = recuperar(current.status); !recuperada)
        return std::unexpected(recuperada.error());
      return pedir_textura(true);
    }
    // No repair here: surface_ stays as it is, so a later acquire can ask again.
    default:
      return std::unexpected(detail::sin_frame(current.status));
  }
}

// Tries the cheaper repair first, configuring the existing surface again, then builds a new one
// from the window. surface_ must hold a value on entry; if both attempts fail it is left empty,
// which acquire answers with DeviceLost.
std::expected<void, SurfaceError> WindowSurface::recuperar(SurfaceStatus status) {
  const auto e1 = configure_checked(device_, *surface_, config_);
  if (e1) return {};
  // The old surface goes first, because a native window may refuse a second one while the first is
  // alive.
  surface_.reset();
  std::string e2;
  auto nueva = instance_.create_surface(window_);
  if (!nueva) {
    e2 = "create_surface: " + nueva.error();
  } else if (auto configurada = configure_checked(device_, *nueva, config_); !configurada) {
    e2 = configurada.error();
  } else {
    surface_ = std::move(*nueva);
    aviso::escribir("quorvel-hal: surface de ventana RECREADA tras {} (reconfigurar falló: {})",
                    debug_string(status), e1.error());
    return {};
  }
  aviso::escribir("quorvel-hal: reconfigurar tras {} falló ({}); recrear también falló ({}) → DeviceLost",
                  debug_string(status), e1.error(), e2);
  return std::unexpected(SurfaceError{SurfaceErrorKind::DeviceLost, {}});
}

void WindowSurface::present(Frame frame, const Hal& hal) {
  // Counting up first makes older marks stale: going from 4 to 5, an image marked 4 no longer
  // matches until show draws it.
  ++contents_;
  show(std::move(frame), hal, true);
}

bool WindowSurface::muestra_a(const Frame& frame) const {
  const auto i = frame.swapchain.image_index();
  return frame.swapchain.pixels_kept() && i < shown_.size() && shown_[i] == contents_;
}

void WindowSurface::present_again(Frame frame, const Hal& hal) {
  // Must be read before the frame is moved away below.
  const bool shows_it = muestra_a(frame);
  show(std::move(frame), hal, !shows_it);
}

void WindowSurface::show(Frame frame, const Hal& hal, bool draw) {
  if (draw) {
    // Equal values mean the image already receives A's texels by a copy, so the blit pass is
    // skipped and an empty submission is enough to flush it.
    if (frame.image_matches_a == frame.a_view.texture().writes()) {
      hal.queue.submit({});  // the pending copy into the image
    } else {
      auto encoder = hal.device.create_command_encoder("quorvel-blit");
      blitter_.copy(hal.device, encoder, frame.a_view, frame.swapchain_view);
      hal.queue.submit({encoder.finish()});
    }
    const auto i = frame.swapchain.image_index();
    // Image indices need not arrive in order: index 2 on an empty shown_ grows it to 3 slots, the
    // skipped ones holding 0.
    if (i >= shown_.size()) shown_.resize(i + 1, 0);
    shown_[i] = contents_;
  }
  // Tested after the submission, so that a loss flagged during it still prevents the present.
  if (DEVICE_PERDIDO_GLOBAL.load()) {
    device_lost_ = true;
    aviso::escribir("quorvel-hal: device perdido — no presento este frame; DeviceLost en el próximo acquire");
    return;  // the frame goes out of scope unpresented
  }
  std::move(frame.swapchain).present();
}

void WindowSurface::resize(std::uint32_t width, std::uint32_t height) {
  if (marcada_perdida_) return;
  if (soltada_) platform::diag::fatal("WindowSurface usada tras soltar_vk_surface");
  width = std::max<std::uint32_t>(width, 1);
  height = std::max<std::uint32_t>(height, 1);
  if (width == config_.width && height == config_.height) return;
  // Both textures are made before any member changes, so a failure leaves the old size,
  // configuration and picture in agreement.
  auto a = create_intermediate_checked(device_, width, height, USOS_INTERMEDIA_A);
  auto b = create_intermediate_checked(device_, width, height);
  if (!a || !b) {
    aviso::escribir("quorvel-hal: no se pudo crear la textura intermedia {}x{} ({}); me quedo en {}x{}",
                    width, height, !a ? a.error() : b.error(), config_.width, config_.height);
    return;
  }
  config_.width = width;
  config_.height = height;
  // surface_ is empty after a failed recovery. A configure error is only reported, and the new
  // size is kept for recuperar to use.
  if (surface_) {
    if (auto configured = configure_checked(device_, *surface_, config_); !configured) {
      aviso::escribir("quorvel-hal: configure en resize falló (surface perdida?): {}", configured.error());
    }
  }
  a_ = std::move(*a);
  b_ = std::move(*b);
  // The new A holds none of the old picture, so present_again must draw instead of trusting
  // shown_.
  ++contents_;
}
}  // namespace quorvel_hal

/*
 * Settles how a surface shows colour and when it presents, and makes the textures that frames are
 * drawn into. A colour target, taken from the environment or srgb8 by default, becomes a chain of
 * ever plainer targets, and the first of their formats that the surface offers wins. The surface
 * is then configured inside a validation error scope, so a rejected setup comes back as text
 * instead of reaching the device's uncaptured-error handler.
 */
#include <fmt/format.h>

#include <algorithm>

#include "entorno.hpp"
#include "quorvel_hal/aviso.hpp"
#include "quorvel_hal/surface.hpp"

namespace quorvel_hal {
using platform::gpu::TextureFormat;

std::string_view nombre(ColorTarget target) {
  switch (target) {
    case ColorTarget::Srgb8:
      return "srgb8";
    case ColorTarget::Rgb10:
      return "rgb10";
    case ColorTarget::Float16:
      return "float16";
  }
  return "srgb8";
}

// Formats stand in order of preference, and the arrays are static so that the returned span stays
// valid after the call.
std::span<const TextureFormat> candidatos(ColorTarget target) {
  static constexpr TextureFormat srgb8[] = {TextureFormat::Bgra8Unorm, TextureFormat::Rgba8Unorm};
  static constexpr TextureFormat rgb10[] = {TextureFormat::Rgb10a2Unorm};
  static constexpr TextureFormat float16[] = {TextureFormat::Rgba16Float};
  switch (target) {
    case ColorTarget::Srgb8:
      return srgb8;
    case ColorTarget::Rgb10:
      return rgb10;
    case ColorTarget::Float16:
      return float16;
  }
  return srgb8;
}

// One array, ordered from richest to plainest, serves every target: the span starts at the
// requested entry, so Rgb10 yields {Rgb10, Srgb8} and a request can step down but not up.
std::span<const ColorTarget> cadena(ColorTarget target) {
  static constexpr ColorTarget chain[] = {ColorTarget::Float16, ColorTarget::Rgb10, ColorTarget::Srgb8};
  switch (target) {
    case ColorTarget::Float16:
      return chain;
    case ColorTarget::Rgb10:
      return std::span(chain).subspan(1);
    case ColorTarget::Srgb8:
      return std::span(chain).subspan(2);
  }
  return std::span(chain).subspan(2);
}

// No value means that nothing was asked for, which differs from an explicit srgb8: only a request
// gets a report. An unknown word counts as a request for Srgb8.
std::optional<ColorTarget> objetivo_pedido() {
  const auto valor = entorno::leer_normalizado("QUORVEL_COLOR");
  if (!valor || valor->empty()) return std::nullopt;
  if (*valor == "8" || *valor == "srgb" || *valor == "srgb8") return ColorTarget::Srgb8;
  if (*valor == "10" || *valor == "rgb10" || *valor == "10bit") return ColorTarget::Rgb10;
  if (*valor == "f16" || *valor == "hdr" || *valor == "float16") return ColorTarget::Float16;
  aviso::escribir("quorvel-hal: QUORVEL_COLOR=«{}» no reconocido; uso srgb8", *valor);
  return ColorTarget::Srgb8;
}

// The order of our own lists decides, not that of the surface. With Float16 asked and {Bgra8Unorm,
// Rgb10a2Unorm} offered, the Float16 step finds nothing and the Rgb10 step returns Rgb10a2Unorm.
std::optional<TextureFormat> elegir_formato(std::span<const TextureFormat> ofrecidos, ColorTarget target) {
  for (const auto t : cadena(target)) {
    for (const auto f : candidatos(t)) {
      if (std::find(ofrecidos.begin(), ofrecidos.end(), f) != ofrecidos.end()) return f;
    }
  }
  return std::nullopt;
}

namespace {
std::string lista(std::span<const TextureFormat> formatos) {
  std::string out = "[";
  for (std::size_t i = 0; i < formatos.size(); ++i) {
    if (i > 0) out += ", ";
    out += platform::gpu::name(formatos[i]);
  }
  return out + "]";
}
}  // namespace

// A request is granted when elegido is among the target's own candidates; a format found further
// down the chain, or taken as a last resort, is reported as degraded together with both lists.
std::string informe_formato(ColorTarget target, std::optional<TextureFormat> elegido,
                            std::span<const TextureFormat> ofrecidos) {
  if (!elegido) return fmt::format("QUORVEL_COLOR={}: la surface no ofrece ningún formato", nombre(target));
  const auto propios = candidatos(target);
  if (std::find(propios.begin(), propios.end(), *elegido) != propios.end()) {
    return fmt::format("QUORVEL_COLOR={} concedido: {}", nombre(target), platform::gpu::name(*elegido));
  }
  return fmt::format("QUORVEL_COLOR={} DEGRADADO a {}: la surface no ofrece ninguno de {}; ofrece {}",
                     nombre(target), platform::gpu::name(*elegido), lista(propios), lista(ofrecidos));
}

std::optional<TextureFormat> formato_de_swapchain(std::span<const TextureFormat> ofrecidos,
                                                  std::string_view etiqueta) {
  const auto target = objetivo_pedido().value_or(ColorTarget::Srgb8);
  std::optional<TextureFormat> elegido;
  // When nothing in the chain matches, the surface's first format is used. Only an empty list
  // leaves elegido empty, which callers must treat as failure.
  if (!ofrecidos.empty()) elegido = elegir_formato(ofrecidos, target).value_or(ofrecidos.front());
  if (objetivo_pedido()) {
    aviso::escribir("quorvel-hal[{}]: {}", etiqueta, informe_formato(target, elegido, ofrecidos));
  }
  return elegido;
}

// An unknown word leaves pedido empty and an unsupported mode fails the check; both end silently
// in the default, Mailbox if supported and else Fifo. Fifo is returned unchecked, as it is the
// mode surfaces are required to support.
platform::gpu::PresentMode choose_present_mode(std::span<const platform::gpu::PresentMode> soportados) {
  using platform::gpu::PresentMode;
  const auto soporta = [&](PresentMode m) {
    return std::find(soportados.begin(), soportados.end(), m) != soportados.end();
  };
  std::optional<PresentMode> pedido;
  if (const auto valor = entorno::leer_normalizado("QUORVEL_PRESENT_MODE")) {
    if (*valor == "fifo" || *valor == "vsync") pedido = PresentMode::Fifo;
    if (*valor == "fifo_relaxed" || *valor == "fiforelaxed") pedido = PresentMode::FifoRelaxed;
    if (*valor == "mailbox") pedido = PresentMode::Mailbox;
    if (*valor == "immediate" || *valor == "novsync") pedido = PresentMode::Immediate;
  }
  if (pedido && soporta(*pedido)) return *pedido;
  return soporta(PresentMode::Mailbox) ? PresentMode::Mailbox : PresentMode::Fifo;
}

std::expected<void, std::string> configure_checked(const platform::gpu::Device& device,
                                                   const platform::gpu::Surface& surface,
                                                   const platform::gpu::SurfaceConfiguration& config) {
  // Error scopes form a stack, so this push needs its pop on every path, with no return in
  // between.
  device.push_error_scope(platform::gpu::ErrorFilter::Validation);
  surface.configure(device, config);
  if (const auto error = device.pop_error_scope()) return std::unexpected(platform::gpu::to_string(*error));
  return {};
}

// usos_extra can only add to the uses listed here. The format has to match the pipelines that draw
// into the texture, such as the overlay one.
Intermediate create_intermediate(const platform::gpu::Device& device, std::uint32_t width,
                                 std::uint32_t height, std::uint32_t usos_extra) {
  using namespace platform::gpu::usage;
  auto texture =
      device.create_texture({.label = "quorvel-intermediate",
                             .width = width,
                             .height = height,
                             .format = TextureFormat::Rgba8Unorm,
                             .usage = TEXTURE_BINDING | STORAGE_BINDING | RENDER_ATTACHMENT | usos_extra});
  auto view = texture.create_view();
  return {std::move(texture), std::move(view)};
}

std::expected<Intermediate, std::string> create_intermediate_checked(const platform::gpu::Device& device,
                                                                     std::uint32_t width,
                                                                     std::uint32_t height,
                                                                     std::uint32_t usos_extra) {
  // create_intermediate reports no error of its own, so made may hold an invalid texture until the
  // scope has been popped.
  device.push_error_scope(platform::gpu::ErrorFilter::Validation);
  auto made = create_intermediate(device, width, height, usos_extra);
  if (const auto error = device.pop_error_scope()) return std::unexpected(platform::gpu::to_string(*error));
  return made;
}

std::string to_string(const SurfaceError& error) {
  switch (error.kind) {
    case SurfaceErrorKind::Lost:
      return "surface lost";
    case SurfaceErrorKind::Outdated:
      return "surface outdated";
    case SurfaceErrorKind::OutOfMemory:
      return "surface out of memory";
    case SurfaceErrorKind::Timeout:
      return "surface timeout";
    case SurfaceErrorKind::Occluded:
      return "ventana tapada (no es falla: saltear el cuadro)";
    case SurfaceErrorKind::DeviceLost:
      return "device lost (full GPU-stack rebuild required)";
    case SurfaceErrorKind::Other:
      return "surface error: " + error.texto;
  }
  return {};
}

// Only Other carries texto, quoted so that even an empty text shows up, as Other("").
std::string debug_string(const SurfaceError& error) {
  switch (error.kind) {
    case SurfaceErrorKind::Lost:
      return "Lost";
    case SurfaceErrorKind::Outdated:
      return "Outdated";
    case SurfaceErrorKind::OutOfMemory:
      return "OutOfMemory";
    case SurfaceErrorKind::Timeout:
      return "Timeout";
    case SurfaceErrorKind::Occluded:
      return "Occluded";
    case SurfaceErrorKind::DeviceLost:
      return "DeviceLost";
    case SurfaceErrorKind::Other:
      return "Other(" + debug_quoted(error.texto) + ")";
  }
  return {};
}
}  // namespace quorvel_hal

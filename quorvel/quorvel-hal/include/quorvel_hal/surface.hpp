#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gpu/gpu.hpp"
#include "quorvel_hal/hal.hpp"

namespace quorvel_hal {
enum class SurfaceErrorKind { Lost, Outdated, OutOfMemory, Timeout, Occluded, DeviceLost, Other };

/// Why `acquire` gave no frame; `texto` is the status name for `Other`.
struct [[nodiscard]] SurfaceError {
  SurfaceErrorKind kind = SurfaceErrorKind::Other;
  std::string texto;
  friend bool operator==(const SurfaceError&, const SurfaceError&) = default;
};
std::string to_string(const SurfaceError& error);
std::string debug_string(const SurfaceError& error);

/// One acquired frame: the surface texture of this refresh and shared views of the intermediates.
/// Presenting consumes it; destroying it instead drops the surface texture unshown.
struct Frame {
  platform::gpu::SurfaceTexture swapchain;
  platform::gpu::TextureView swapchain_view;
  platform::gpu::TextureView a_view;
  platform::gpu::TextureView b_view;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  /// A's write count when the surface texture was given the same pixels; presenting then draws
  /// nothing while A has not been written since.
  std::optional<std::uint64_t> image_matches_a{};
};

/// Whether the frame's surface texture takes the CPU pixels of A as they are: it has copy-dst usage,
/// an 8-bit RGBA or BGRA format that stores them unconverted, and the frame's size.
bool takes_pixels(const Frame& frame);

/// A presentable surface.
template <class S>
concept Surface = requires(S surface, Frame frame, const Hal& hal, std::uint32_t size) {
  surface.resize(size, size);
  { surface.acquire() } -> std::same_as<std::expected<Frame, SurfaceError>>;
  surface.present(std::move(frame), hal);
};

/// Colour precision asked for through QUORVEL_COLOR.
enum class ColorTarget { Srgb8, Rgb10, Float16 };
/// "srgb8", "rgb10", "float16".
std::string_view nombre(ColorTarget target);
/// The target's own candidate formats, in order of preference.
std::span<const platform::gpu::TextureFormat> candidatos(ColorTarget target);
/// The targets tried in order for a request.
std::span<const ColorTarget> cadena(ColorTarget target);

/// The target QUORVEL_COLOR asks for (read on every call); an unknown value warns and asks for srgb8.
std::optional<ColorTarget> objetivo_pedido();
/// The swapchain format for the offered formats, reporting the outcome when a target was asked for.
std::optional<platform::gpu::TextureFormat> formato_de_swapchain(
    std::span<const platform::gpu::TextureFormat> ofrecidos, std::string_view etiqueta);
/// The report text of a format negotiation.
std::string informe_formato(ColorTarget target, std::optional<platform::gpu::TextureFormat> elegido,
                            std::span<const platform::gpu::TextureFormat> ofrecidos);
/// The first candidate of the target's chain that is offered, with no fallback.
std::optional<platform::gpu::TextureFormat> elegir_formato(
    std::span<const platform::gpu::TextureFormat> ofrecidos, ColorTarget target);
/// QUORVEL_PRESENT_MODE when supported, else Mailbox when supported, else Fifo.
platform::gpu::PresentMode choose_present_mode(std::span<const platform::gpu::PresentMode> soportados);

/// Configures inside a validation scope; the caught error's text on failure.
[[nodiscard]] std::expected<void, std::string> configure_checked(
    const platform::gpu::Device& device, const platform::gpu::Surface& surface,
    const platform::gpu::SurfaceConfiguration& config);

struct Intermediate {
  platform::gpu::Texture texture;
  platform::gpu::TextureView view;
};
/// Texture A also takes copy-destination usage, for uploads of CPU-rendered scenes.
inline constexpr std::uint32_t USOS_INTERMEDIA_A = platform::gpu::usage::COPY_DST;
/// An intermediate texture (Rgba8Unorm, sampled, storage and render target) with its default view;
/// `usos_extra` adds usages.
Intermediate create_intermediate(const platform::gpu::Device& device, std::uint32_t width,
                                 std::uint32_t height, std::uint32_t usos_extra = 0);
/// The same inside a validation scope; the caught error's text on failure.
[[nodiscard]] std::expected<Intermediate, std::string> create_intermediate_checked(
    const platform::gpu::Device& device, std::uint32_t width, std::uint32_t height,
    std::uint32_t usos_extra = 0);
}  // namespace quorvel_hal

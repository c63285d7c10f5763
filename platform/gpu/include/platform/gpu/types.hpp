/*
 * Holds the plain values that the GPU API passes around: back-end and usage bit sets, limits,
 * formats, modes, errors and statuses. They own no GPU objects, and most compare member by member
 * or as enums. The `debug_string`, `name` and `to_string` functions give their text for messages.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::gpu {
/// A set of back ends as bits: noop 1, Vulkan 2, Metal 4, Direct3D 12 8, OpenGL 16, browser 32.
struct Backends {
  std::uint32_t bits = 0;
  static constexpr std::uint32_t NOOP = 1, VULKAN = 2, METAL = 4, DX12 = 8, GL = 16, BROWSER_WEBGPU = 32;
  // Leaves out NOOP and GL, which a caller has to ask for by bit: 2 + 4 + 8 + 32 = 46.
  static constexpr Backends primary() { return {VULKAN | METAL | DX12 | BROWSER_WEBGPU}; }
  static constexpr Backends all() { return {63}; }
  // True only when every bit of the argument is set. For `primary()` (46), VULKAN | GL (18) gives
  // 46 & 18 = 2, so false; an argument of 0 is always contained.
  constexpr bool contains(std::uint32_t bit) const { return (bits & bit) == bit; }
  friend bool operator==(const Backends&, const Backends&) = default;
};
/// Member names in upper case joined by " | " ("VULKAN", "GL", "VULKAN | METAL | DX12 | BROWSER_WEBGPU").
std::string debug_string(Backends backends);

// In the same order as the bits of `Backends`: 1 shifted left by the enumerator's value gives its
// bit, as Vulkan (1) gives 2 and Gl (4) gives 16. Keep the two in step.
enum class Backend : std::uint8_t { Noop, Vulkan, Metal, Dx12, Gl, BrowserWebGpu };
std::string_view debug_string(Backend backend);

enum class PowerPreference : std::uint8_t { None, LowPower, HighPerformance };
std::string_view debug_string(PowerPreference preference);

enum class MemoryHints : std::uint8_t { Performance, MemoryUsage };
std::string_view debug_string(MemoryHints hints);

enum class DeviceType : std::uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };
std::string_view debug_string(DeviceType type);

struct AdapterInfo {
  std::string name{};
  Backend backend = Backend::Noop;
  DeviceType device_type = DeviceType::Other;
};

/// Device limits in the WebGPU vocabulary; a request names the least the device must offer.
struct Limits {
  // Zero in every field means that a default-constructed request demands no capacity; use
  // `defaults()` for the WebGPU baseline.
  std::uint32_t max_texture_dimension_1d = 0;
  std::uint32_t max_texture_dimension_2d = 0;
  std::uint32_t max_texture_dimension_3d = 0;
  std::uint32_t max_texture_array_layers = 0;
  std::uint32_t max_bind_groups = 0;
  std::uint32_t max_bindings_per_bind_group = 0;
  std::uint32_t max_dynamic_uniform_buffers_per_pipeline_layout = 0;
  std::uint32_t max_dynamic_storage_buffers_per_pipeline_layout = 0;
  std::uint32_t max_sampled_textures_per_shader_stage = 0;
  std::uint32_t max_samplers_per_shader_stage = 0;
  std::uint32_t max_storage_buffers_per_shader_stage = 0;
  std::uint32_t max_storage_textures_per_shader_stage = 0;
  std::uint32_t max_uniform_buffers_per_shader_stage = 0;
  std::uint32_t max_binding_array_elements_per_shader_stage = 0;
  std::uint32_t max_binding_array_sampler_elements_per_shader_stage = 0;
  std::uint32_t max_uniform_buffer_binding_size = 0;
  std::uint32_t max_storage_buffer_binding_size = 0;
  std::uint32_t max_vertex_buffers = 0;
  std::uint64_t max_buffer_size = 0;
  std::uint32_t max_vertex_attributes = 0;
  std::uint32_t max_vertex_buffer_array_stride = 0;
  std::uint32_t max_inter_stage_shader_variables = 0;
  // The two alignments run the other way from the maximums: in WebGPU a smaller value is the
  // better one, since it allows more offsets.
  std::uint32_t min_uniform_buffer_offset_alignment = 0;
  std::uint32_t min_storage_buffer_offset_alignment = 0;
  std::uint32_t max_color_attachments = 0;
  std::uint32_t max_color_attachment_bytes_per_sample = 0;
  std::uint32_t max_compute_workgroup_storage_size = 0;
  std::uint32_t max_compute_invocations_per_workgroup = 0;
  std::uint32_t max_compute_workgroup_size_x = 0;
  std::uint32_t max_compute_workgroup_size_y = 0;
  std::uint32_t max_compute_workgroup_size_z = 0;
  std::uint32_t max_compute_workgroups_per_dimension = 0;
  std::uint32_t max_immediate_size = 0;
  std::uint32_t max_non_sampler_bindings = 0;
  friend bool operator==(const Limits&, const Limits&) = default;

  /// The WebGPU default limits.
  static Limits defaults();
};

// The Srgb variants have the same byte layout as their plain forms and differ in how shaders'
// values are converted. The Bgra forms store blue first, so RGBA bytes need red and blue swapped
// before upload.
enum class TextureFormat : std::uint8_t {
  R8Unorm,
  Rgba8Unorm,
  Rgba8UnormSrgb,
  Bgra8Unorm,
  Bgra8UnormSrgb,
  Rgb10a2Unorm,
  Rgba16Float,
};
/// The format's name ("Bgra8Unorm", …).
std::string_view name(TextureFormat format);
/// Bytes per texel.
std::uint32_t texel_size(TextureFormat format);

namespace usage {
// Texture bits only. Both sets are plain integers, so the compiler cannot catch a mix-up:
// `buffer_usage::COPY_SRC` is 4, which here reads as TEXTURE_BINDING.
inline constexpr std::uint32_t COPY_SRC = 1, COPY_DST = 2, TEXTURE_BINDING = 4, STORAGE_BINDING = 8,
                               RENDER_ATTACHMENT = 16;
}  // namespace usage
namespace buffer_usage {
inline constexpr std::uint32_t COPY_SRC = 4, COPY_DST = 8, UNIFORM = 64;
}  // namespace buffer_usage

// Fifo shows frames in order at each refresh, and FifoRelaxed lets a late one tear. Mailbox
// replaces the waiting frame with the newest, and Immediate does not wait at all.
enum class PresentMode : std::uint8_t { Fifo, FifoRelaxed, Mailbox, Immediate };
std::string_view debug_string(PresentMode mode);

enum class CompositeAlphaMode : std::uint8_t { Auto, Opaque, PreMultiplied, PostMultiplied, Inherit };

enum class FilterMode : std::uint8_t { Nearest, Linear };

// Serves both as the filter of an error scope and as the kind stored in an `Error`, so a scope can
// be matched by comparing the two.
enum class ErrorFilter : std::uint8_t { Validation, OutOfMemory, Internal };

/// An error the device caught: validation, out of memory or internal.
struct [[nodiscard]] Error {
  ErrorFilter kind = ErrorFilter::Validation;
  std::string message{};
  // Compares the message text as well as the kind.
  friend bool operator==(const Error&, const Error&) = default;
};
/// "Validation Error: <message>" and likewise for the other kinds.
std::string to_string(const Error& error);

enum class DeviceLostReason : std::uint8_t { Unknown, Destroyed };
std::string_view debug_string(DeviceLostReason reason);

/// What asking a surface for its current texture gave.
enum class SurfaceStatus : std::uint8_t {
  Success,
  Suboptimal,
  // From here on the answer comes without a texture; only the two above carry one.
  Timeout,
  Occluded,
  Outdated,
  Lost,
  Validation
};
std::string_view debug_string(SurfaceStatus status);

struct Color {
  // The default is transparent black, not opaque black.
  double r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

/// A pixel rectangle, origin top-left.
struct ScissorRect {
  // Extent, not a far corner: x 10 with width 5 covers columns 10 to 14. The default covers no
  // pixels.
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const ScissorRect&, const ScissorRect&) = default;
};
}  // namespace platform::gpu

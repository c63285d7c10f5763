/*
 * Turns the GPU layer's enums, flag sets and errors into readable text, and supplies the default
 * limits and the byte size of a texel. The functions are free of shared state and can be called in
 * any order. Those returning string_view hand out string literals, so the result stays valid for
 * the whole program and need not be copied. The two that build text, for a backend set and for an
 * error, return an owned string instead.
 */
#include "platform/gpu/types.hpp"

#include <utility>

namespace platform::gpu {
std::string debug_string(Backends backends) {
  // The table order fixes the output order, whatever order the bits were set in. A backend bit
  // missing here is left out of the text without notice, so a new backend needs a row.
  static constexpr std::pair<std::uint32_t, std::string_view> names[] = {
      {Backends::NOOP, "NOOP"}, {Backends::VULKAN, "VULKAN"}, {Backends::METAL, "METAL"},
      {Backends::DX12, "DX12"}, {Backends::GL, "GL"},         {Backends::BROWSER_WEBGPU, "BROWSER_WEBGPU"},
  };
  std::string out;
  for (const auto& [bit, name] : names) {
    if (!backends.contains(bit)) continue;
    // The separator goes in front of every name but the first: VULKAN and GL together give "VULKAN
    // | GL", and GL alone gives "GL".
    if (!out.empty()) out += " | ";
    out += name;
  }
  return out.empty() ? std::string("empty") : out;
}

// The switch has no default, so a compiler can warn when an enumerator is added without a case.
// The return after it serves values outside the enum, for instance from a cast.
std::string_view debug_string(Backend backend) {
  switch (backend) {
    case Backend::Noop:
      return "Noop";
    case Backend::Vulkan:
      return "Vulkan";
    case Backend::Metal:
      return "Metal";
    case Backend::Dx12:
      return "Dx12";
    case Backend::Gl:
      return "Gl";
    case Backend::BrowserWebGpu:
      return "BrowserWebGpu";
  }
  return "Noop";
}

std::string_view debug_string(PowerPreference preference) {
  switch (preference) {
    case PowerPreference::None:
      return "None";
    case PowerPreference::LowPower:
      return "LowPower";
    case PowerPreference::HighPerformance:
      return "HighPerformance";
  }
  return "None";
}

std::string_view debug_string(MemoryHints hints) {
  return hints == MemoryHints::Performance ? "Performance" : "MemoryUsage";
}

std::string_view debug_string(DeviceType type) {
  switch (type) {
    case DeviceType::Other:
      return "Other";
    case DeviceType::IntegratedGpu:
      return "IntegratedGpu";
    case DeviceType::DiscreteGpu:
      return "DiscreteGpu";
    case DeviceType::VirtualGpu:
      return "VirtualGpu";
    case DeviceType::Cpu:
      return "Cpu";
  }
  return "Other";
}

Limits Limits::defaults() {
  // Designated initialisers must follow the declaration order of the fields in Limits. The byte
  // limits are plain powers of two: 134217728 is 128 MiB and 268435456 is 256 MiB.
  return Limits{
      .max_texture_dimension_1d = 8192,
      .max_texture_dimension_2d = 8192,
      .max_texture_dimension_3d = 2048,
      .max_texture_array_layers = 256,
      .max_bind_groups = 4,
      .max_bindings_per_bind_group = 1000,
      .max_dynamic_uniform_buffers_per_pipeline_layout = 8,
      .max_dynamic_storage_buffers_per_pipeline_layout = 4,
      .max_sampled_textures_per_shader_stage = 16,
      .max_samplers_per_shader_stage = 16,
      .max_storage_buffers_per_shader_stage = 8,
      .max_storage_textures_per_shader_stage = 4,
      .max_uniform_buffers_per_shader_stage = 12,
      .max_binding_array_elements_per_shader_stage = 0,
      .max_binding_array_sampler_elements_per_shader_stage = 0,
      .max_uniform_buffer_binding_size = 65536,
      .max_storage_buffer_binding_size = 134217728,
      .max_vertex_buffers = 8,
      .max_buffer_size = 268435456,
      .max_vertex_attributes = 16,
      .max_vertex_buffer_array_stride = 2048,
      .max_inter_stage_shader_variables = 16,
      .min_uniform_buffer_offset_alignment = 256,
      .min_storage_buffer_offset_alignment = 256,
      .max_color_attachments = 8,
      .max_color_attachment_bytes_per_sample = 32,
      .max_compute_workgroup_storage_size = 16384,
      .max_compute_invocations_per_workgroup = 256,
      .max_compute_workgroup_size_x = 256,
      .max_compute_workgroup_size_y = 256,
      .max_compute_workgroup_size_z = 64,
      .max_compute_workgroups_per_dimension = 65535,
      .max_immediate_size = 0,
      .max_non_sampler_bindings = 1000000,
  };
}

std::string_view name(TextureFormat format) {
  switch (format) {
    case TextureFormat::R8Unorm:
      return "R8Unorm";
    case TextureFormat::Rgba8Unorm:
      return "Rgba8Unorm";
    case TextureFormat::Rgba8UnormSrgb:
      return "Rgba8UnormSrgb";
    case TextureFormat::Bgra8Unorm:
      return "Bgra8Unorm";
    case TextureFormat::Bgra8UnormSrgb:
      return "Bgra8UnormSrgb";
    case TextureFormat::Rgb10a2Unorm:
      return "Rgb10a2Unorm";
    case TextureFormat::Rgba16Float:
      return "Rgba16Float";
  }
  return "Rgba8Unorm";
}

// Bytes per texel, which the Vulkan readback multiplies by width and height: 100 x 50 texels take
// 5000 bytes as R8Unorm and 40000 as Rgba16Float. The default covers the 8-bit four-channel
// formats and Rgb10a2Unorm, so a new format of another size needs its own case.
std::uint32_t texel_size(TextureFormat format) {
  switch (format) {
    case TextureFormat::R8Unorm:
      return 1;
    case TextureFormat::Rgba16Float:
      return 8;
    default:
      return 4;
  }
}

std::string_view debug_string(PresentMode mode) {
  switch (mode) {
    case PresentMode::Fifo:
      return "Fifo";
    case PresentMode::FifoRelaxed:
      return "FifoRelaxed";
    case PresentMode::Mailbox:
      return "Mailbox";
    case PresentMode::Immediate:
      return "Immediate";
  }
  return "Fifo";
}

// The kind becomes a prefix to the message; a kind outside the enum yields the bare message.
std::string to_string(const Error& error) {
  switch (error.kind) {
    case ErrorFilter::Validation:
      return "Validation Error: " + error.message;
    case ErrorFilter::OutOfMemory:
      return "Out of Memory: " + error.message;
    case ErrorFilter::Internal:
      return "Internal error: " + error.message;
  }
  return error.message;
}

std::string_view debug_string(DeviceLostReason reason) {
  return reason == DeviceLostReason::Unknown ? "Unknown" : "Destroyed";
}

std::string_view debug_string(SurfaceStatus status) {
  switch (status) {
    case SurfaceStatus::Success:
      return "Success";
    case SurfaceStatus::Suboptimal:
      return "Suboptimal";
    case SurfaceStatus::Timeout:
      return "Timeout";
    case SurfaceStatus::Occluded:
      return "Occluded";
    case SurfaceStatus::Outdated:
      return "Outdated";
    case SurfaceStatus::Lost:
      return "Lost";
    case SurfaceStatus::Validation:
      return "Validation";
  }
  return "Validation";
}
}  // namespace platform::gpu

#pragma once

// The in-memory back end (bit 1), for tests without a GPU. It answers adapter requests only while
// enabled here, runs passes in C++ on the shaders' CPU emulation, and its surfaces do what the test
// scripts. All of it is process-wide and meant for a single test thread.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/gpu/gpu.hpp"

namespace platform::gpu::noop {
struct Control {
  /// The noop adapter answers requests whose back ends include bit 1.
  bool enabled = false;
  /// The Vulkan back end finds no adapter, as on a machine without Vulkan.
  bool vulkan_hidden = false;

  AdapterInfo adapter_info{.name = "noop", .backend = Backend::Noop, .device_type = DeviceType::Cpu};
  Limits adapter_limits = Limits::defaults();
  /// When set, device requests fail with this text.
  std::optional<std::string> request_device_error{};

  SurfaceCapabilities capabilities{
      .formats = {TextureFormat::Bgra8Unorm, TextureFormat::Rgba8Unorm},
      .present_modes = {PresentMode::Fifo, PresentMode::Mailbox, PresentMode::Immediate},
      .alpha_modes = {CompositeAlphaMode::Opaque},
  };
  /// Whether noop adapters can present to noop surfaces.
  bool surface_supported = true;
  /// Texts of the next surface creations that fail (one entry per failure, in order).
  std::deque<std::string> surface_creation_failures{};
  /// Texts of the next configurations that fail; an empty text lets that configuration succeed.
  std::deque<std::string> configure_failures{};
  /// The answers of the next texture requests; success once it is empty.
  std::deque<SurfaceStatus> statuses{};
  /// Surface images that keep what they were presented with, taken in turn; none: every texture is
  /// new and blank.
  std::uint32_t kept_images = 0;

  // What happened.
  std::uint32_t surfaces_created = 0;
  std::uint32_t configures = 0;
  std::uint32_t acquires = 0;
  std::uint32_t presents = 0;
  std::uint32_t discards = 0;
  std::uint32_t submits = 0;
  std::uint32_t draws = 0;
  SurfaceConfiguration last_configuration{};
  std::map<std::string, std::uint32_t> textures_created{};  ///< by label
  std::map<std::string, std::uint32_t> buffers_created{};   ///< by label
  /// RGBA8 bytes of the last presented surface texture (formats are stored as RGBA8 here).
  std::vector<std::uint8_t> last_presented{};
};

/// The process's control record.
Control& control();
/// Back to the defaults, counters at zero.
void reset();
/// The bytes of a noop texture, whatever its usages (RGBA8 for every format but R8Unorm).
std::vector<std::uint8_t> contents(const Texture& texture);
}  // namespace platform::gpu::noop

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/gpu/gpu.hpp"

namespace gpu_test {
/// A device, its queue and the errors nobody caught.
struct Bench {
  platform::gpu::Instance instance;
  platform::gpu::Adapter adapter;
  platform::gpu::Device device;
  platform::gpu::Queue queue;
  std::shared_ptr<std::vector<std::string>> uncaptured = std::make_shared<std::vector<std::string>>();
};

/// A device of the in-memory back end (resets its control record).
Bench noop_bench();
/// A device on the Vulkan driver with the validation layer on when installed; none (with `why`) when
/// there is no Vulkan adapter.
std::optional<Bench> vulkan_bench(std::string& why,
                                  std::shared_ptr<platform::window::Window> display = nullptr);

/// Reads any RGBA8 texture back by blitting it into a copy-source texture.
std::vector<std::uint8_t> read_rgba(const Bench& bench, const platform::gpu::Texture& texture);
std::array<std::uint8_t, 4> pixel(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x,
                                  std::uint32_t y);
}  // namespace gpu_test

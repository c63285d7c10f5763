/*
 * Loads the Vulkan drivers on a separate thread, started by the constructor if Vulkan is wanted
 * and joined by the destructor.
 */
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/noop.hpp"
#include "state.hpp"

namespace platform::gpu {
DriverPreload::DriverPreload(Backends backends) {
  if (!backends.contains(Backends::VULKAN) || noop::control().vulkan_hidden) return;
  thread_ = std::thread([] { detail::load_vulkan_drivers(); });
}

DriverPreload::~DriverPreload() {
  if (thread_.joinable()) thread_.join();
}
}  // namespace platform::gpu

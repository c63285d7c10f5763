#pragma once

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "platform/gpu/noop.hpp"
#include "platform/window/fake_window.hpp"
#include "platform/window/testing/drivers.hpp"
#include "quorvel_hal/hal.hpp"

namespace hal_test {
/// Clears the variables the bring-up reads and points the GPU layer at its in-memory back end, as on
/// a machine without Vulkan.
inline void entorno_limpio() {
  platform::window::testing::keep_gpu_drivers_loaded();
  for (const char* v : {"QUORVEL_WGPU_BACKEND", "QUORVEL_WGPU_POWER", "QUORVEL_WGPU_MEM", "QUORVEL_COLOR",
                        "QUORVEL_PRESENT_MODE", "QUORVEL_OVERLAY_BLEND", "QUORVEL_SIMULATE_DEVICE_LOSS"}) {
    unsetenv(v);
  }
  platform::gpu::noop::reset();
  platform::gpu::noop::control().enabled = true;
  platform::gpu::noop::control().vulkan_hidden = true;
  quorvel_hal::DEVICE_PERDIDO_GLOBAL.store(false);
  quorvel_hal::detail::reiniciar_simulacion();
}

/// A bundle on the in-memory back end, for a fake window of the given size.
inline quorvel_hal::Hal hal_noop(const std::shared_ptr<platform::window::Window>& window) {
  auto hal = quorvel_hal::Hal::new_con_display(window);
  EXPECT_TRUE(hal.has_value());
  return std::move(*hal);
}
}  // namespace hal_test

#pragma once

namespace platform::window::testing {
/// Keeps the Vulkan driver and validation layer mapped after the loader closes them, so that leak
/// reports at exit can name (and suppress) what they keep.
void keep_gpu_drivers_loaded();
}  // namespace platform::window::testing

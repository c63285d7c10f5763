#include "platform/window/testing/drivers.hpp"

#include <dlfcn.h>

#include <initializer_list>

namespace platform::window::testing {
// The handles are dropped on purpose, since RTLD_NODELETE does the keeping; a library that fails
// to load is skipped.
void keep_gpu_drivers_loaded() {
  for (const char* library : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"}) {
    dlopen(library, RTLD_LAZY | RTLD_NODELETE);
  }
}
}  // namespace platform::window::testing

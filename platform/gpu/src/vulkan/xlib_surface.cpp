#include <X11/Xlib.h>
#include <vulkan/vulkan.h>
#include <vulkan/vulkan_xlib.h>

#include <cstdint>

namespace platform::gpu::detail::vulkan {
VkResult create_xlib_surface(VkInstance instance, void* display, std::uint64_t window,
                             VkSurfaceKHR* surface) {
  const VkXlibSurfaceCreateInfoKHR info{.sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR,
                                        .pNext = nullptr,
                                        .flags = 0,
                                        .dpy = static_cast<Display*>(display),
                                        .window = static_cast<::Window>(window)};
  return vkCreateXlibSurfaceKHR(instance, &info, nullptr, surface);
}
}  // namespace platform::gpu::detail::vulkan

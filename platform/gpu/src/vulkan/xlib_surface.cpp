/*
 * Holds the two calls that need Xlib's types, taking the display as a plain pointer so that
 * callers need not include its headers. One creates a Vulkan surface for a window, the other
 * enlarges the connection's send buffer.
 */
#include <X11/Xlib.h>
#include <sys/socket.h>
#include <vulkan/vulkan.h>
#include <vulkan/vulkan_xlib.h>

#include <algorithm>
#include <climits>
#include <cstddef>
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

void grow_x11_send_buffer(void* display, std::size_t bytes) {
  const int fd = ConnectionNumber(static_cast<Display*>(display));
  int size = 0;
  socklen_t length = sizeof size;
  // Linux doubles the value it is given, so half of INT_MAX keeps the result within an int: a wish
  // for 3 GiB becomes 1073741823.
  const int wanted = static_cast<int>(std::min<std::size_t>(bytes, INT_MAX / 2));
  // Returning when the buffer is already large enough is what keeps it from shrinking.
  if (getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &length) != 0 || size >= wanted) return;
  // The kernel caps the request at net.core.wmem_max without failing.
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &wanted, sizeof wanted);
}
}  // namespace platform::gpu::detail::vulkan

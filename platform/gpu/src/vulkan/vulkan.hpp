#pragma once

// Pieces of the Vulkan back end shared by its instance, device and surface files.

#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "../state.hpp"

namespace platform::gpu::detail::vulkan {
/// The VkInstance, alive while any adapter, device or surface made from it is.
struct InstanceCore {
  VkInstance instance = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  std::atomic<std::uint32_t> messages{0};
  bool xlib_surface = false;
  ~InstanceCore();
};

/// The logical device and the bookkeeping every Vulkan object of it needs.
struct DeviceCore {
  std::shared_ptr<InstanceCore> instance;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  std::uint32_t family = 0;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties memory{};
  /// Host memory import (software devices): the alignment of imported pointers and sizes, and the
  /// query of which memory types can hold a pointer; zero and null when not enabled.
  VkDeviceSize host_pointer_alignment = 0;
  PFN_vkGetMemoryHostPointerPropertiesEXT host_pointer_properties = nullptr;
  DeviceState* front = nullptr;  // owns the back end, so outlives it

  /// Held while recording, submitting or collecting finished work: the frame's thread and the
  /// surfaces' present threads share the pool and the bookkeeping below. Taken before `queue_lock`.
  std::recursive_mutex lock;
  /// Held across every use of the queue (submissions, presents, idle waits).
  std::mutex queue_lock;

  /// Serial of the last submission and of the last one known complete.
  std::uint64_t submitted = 0;
  std::uint64_t completed = 0;
  struct InFlight {
    std::uint64_t serial = 0;
    VkFence fence = VK_NULL_HANDLE;
  };
  std::vector<InFlight> in_flight;
  /// Unsignalled semaphores for acquiring swapchain images.
  std::vector<VkSemaphore> free_semaphores;
  VkSemaphore take_semaphore();
  /// Destructions waiting for the submission that may still use the object.
  std::vector<std::pair<std::uint64_t, std::function<void()>>> garbage;

  ~DeviceCore();
  /// Runs `destroy` once every submission made so far has completed.
  void defer(std::function<void()> destroy);
  /// Waits until at most `keep` submissions are in flight, then frees what became unused.
  void wait_in_flight(std::size_t keep);
  /// Checks a result for device loss (reported once through the front end).
  bool check(VkResult result, const char* where);
  std::uint32_t memory_type(std::uint32_t bits, VkMemoryPropertyFlags wanted) const;
  VkCommandBuffer begin_commands();
  /// Submits and tracks the buffer; waits on and signals the given semaphores.
  void submit_commands(VkCommandBuffer commands, VkSemaphore wait, VkSemaphore signal);
  /// Waits until the device has finished all work, then frees what became unused.
  void wait_idle();
};

struct Texture final : BackendObject {
  DeviceCore* core = nullptr;
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;  // none for swapchain images
  VkFormat format = VK_FORMAT_UNDEFINED;
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
  bool cleared = false;
  VkSemaphore acquire_wait = VK_NULL_HANDLE;  // swapchain images: signalled when the image is ours
  std::uint32_t image_index = 0;
  ~Texture() override;
};

VkFormat to_vk(TextureFormat format);
std::optional<TextureFormat> from_vk(VkFormat format);
const char* result_name(VkResult result);
Texture& vk_texture(const TextureState& texture);
/// Records a full barrier moving the image to `layout`.
/// A 2D image of one level in device-local memory; empty on failure.
std::pair<VkImage, VkDeviceMemory> make_image(DeviceCore& core, VkFormat format, std::uint32_t width,
                                              std::uint32_t height, VkImageUsageFlags usage);
void transition(VkCommandBuffer commands, Texture& texture, VkImageLayout layout);
/// One full barrier moving each image to its layout; an image already there is left out.
void transition_all(VkCommandBuffer commands, std::span<const std::pair<Texture*, VkImageLayout>> moves);

std::unique_ptr<DeviceBackend> make_device(std::shared_ptr<DeviceCore> core);
/// `display` is the Xlib `Display*` the surface was made on, or null when it is not known.
std::unique_ptr<SurfaceBackend> make_surface(std::shared_ptr<InstanceCore> instance, VkSurfaceKHR surface,
                                             void* display);
/// A surface that shows a software device's frames through memory shared with the local X server
/// of the window, and otherwise through `swapchain`.
std::unique_ptr<SurfaceBackend> make_shared_memory_surface(std::unique_ptr<SurfaceBackend> swapchain,
                                                           platform::window::X11Handles handles);
/// vkCreateXlibSurfaceKHR, kept apart so Xlib's macros stay out of the other files.
VkResult create_xlib_surface(VkInstance instance, void* display, std::uint64_t window, VkSurfaceKHR* surface);
/// Lets the display connection queue at least `bytes` unsent (as far as the system allows); never
/// shrinks it.
void grow_x11_send_buffer(void* display, std::size_t bytes);
/// The Vulkan physical device behind an adapter of this back end.
VkPhysicalDevice physical_device(const AdapterState& adapter);
/// The device core behind a device of this back end.
std::shared_ptr<DeviceCore> device_core(const DeviceState& device);
}  // namespace platform::gpu::detail::vulkan

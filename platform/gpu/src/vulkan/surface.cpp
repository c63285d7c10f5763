#include <fmt/format.h>

#include <algorithm>

#include "vulkan.hpp"

namespace platform::gpu::detail::vulkan {
namespace {
constexpr std::uint64_t kAcquireTimeout = 1'000'000'000;  // 1 s, then the frame is skipped

std::optional<PresentMode> from_vk(VkPresentModeKHR mode) {
  switch (mode) {
    case VK_PRESENT_MODE_FIFO_KHR:
      return PresentMode::Fifo;
    case VK_PRESENT_MODE_FIFO_RELAXED_KHR:
      return PresentMode::FifoRelaxed;
    case VK_PRESENT_MODE_MAILBOX_KHR:
      return PresentMode::Mailbox;
    case VK_PRESENT_MODE_IMMEDIATE_KHR:
      return PresentMode::Immediate;
    default:
      return std::nullopt;
  }
}

VkPresentModeKHR to_vk(PresentMode mode) {
  switch (mode) {
    case PresentMode::Fifo:
      return VK_PRESENT_MODE_FIFO_KHR;
    case PresentMode::FifoRelaxed:
      return VK_PRESENT_MODE_FIFO_RELAXED_KHR;
    case PresentMode::Mailbox:
      return VK_PRESENT_MODE_MAILBOX_KHR;
    case PresentMode::Immediate:
      return VK_PRESENT_MODE_IMMEDIATE_KHR;
  }
  return VK_PRESENT_MODE_FIFO_KHR;
}

VkCompositeAlphaFlagBitsKHR to_vk(CompositeAlphaMode mode, VkCompositeAlphaFlagsKHR supported) {
  switch (mode) {
    case CompositeAlphaMode::Opaque:
      return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    case CompositeAlphaMode::PreMultiplied:
      return VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR;
    case CompositeAlphaMode::PostMultiplied:
      return VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR;
    case CompositeAlphaMode::Inherit:
      return VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    case CompositeAlphaMode::Auto:
      break;
  }
  return (supported & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) != 0 ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                                                              : VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
}

class Surface final : public SurfaceBackend {
 public:
  Surface(std::shared_ptr<InstanceCore> instance, VkSurfaceKHR surface)
      : instance_(std::move(instance)), surface_(surface) {}
  ~Surface() override {
    destroy_swapchain();
    vkDestroySurfaceKHR(instance_->instance, surface_, nullptr);
  }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  Backend backend() const override { return Backend::Vulkan; }

  SurfaceCapabilities capabilities(const AdapterState& adapter) override {
    const auto physical = physical_device(adapter);
    SurfaceCapabilities caps;
    std::uint32_t count = 0;
    if (vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface_, &count, nullptr) != VK_SUCCESS) return caps;
    std::vector<VkSurfaceFormatKHR> formats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface_, &count, formats.data());
    for (const auto& f : formats) {
      if (f.colorSpace != VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) continue;
      if (const auto ours = vulkan::from_vk(f.format)) caps.formats.push_back(*ours);
    }
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface_, &count, nullptr);
    std::vector<VkPresentModeKHR> modes(count);
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface_, &count, modes.data());
    for (const auto m : modes) {
      if (const auto ours = from_vk(m)) caps.present_modes.push_back(*ours);
    }
    VkSurfaceCapabilitiesKHR vk{};
    if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, surface_, &vk) == VK_SUCCESS) {
      const std::pair<VkCompositeAlphaFlagBitsKHR, CompositeAlphaMode> alphas[] = {
          {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, CompositeAlphaMode::Opaque},
          {VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, CompositeAlphaMode::PreMultiplied},
          {VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR, CompositeAlphaMode::PostMultiplied},
          {VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR, CompositeAlphaMode::Inherit},
      };
      for (const auto& [bit, mode] : alphas) {
        if ((vk.supportedCompositeAlpha & bit) != 0) caps.alpha_modes.push_back(mode);
      }
    }
    return caps;
  }

  bool supported_by(const AdapterState& adapter) override {
    const auto physical = physical_device(adapter);
    std::uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, families.data());
    for (std::uint32_t i = 0; i < count; ++i) {
      VkBool32 present = VK_FALSE;
      if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0 &&
          vkGetPhysicalDeviceSurfaceSupportKHR(physical, i, surface_, &present) == VK_SUCCESS && present) {
        return true;
      }
    }
    return false;
  }

  std::string configure(const std::shared_ptr<DeviceState>& device,
                        const SurfaceConfiguration& config) override {
    if (device_ && device_ != device) destroy_swapchain();
    const auto core = device_core(*device);
    VkBool32 present = VK_FALSE;
    if (const auto r = vkGetPhysicalDeviceSurfaceSupportKHR(core->physical, core->family, surface_, &present);
        r != VK_SUCCESS || !present) {
      return r != VK_SUCCESS ? fmt::format("vkGetPhysicalDeviceSurfaceSupportKHR: {}", result_name(r))
                             : std::string("the device's queue cannot present to this surface");
    }
    VkSurfaceCapabilitiesKHR caps{};
    if (const auto r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(core->physical, surface_, &caps);
        r != VK_SUCCESS) {
      return fmt::format("vkGetPhysicalDeviceSurfaceCapabilitiesKHR: {}", result_name(r));
    }
    std::uint32_t images = std::max(config.desired_maximum_frame_latency + 1, caps.minImageCount);
    if (caps.maxImageCount != 0) images = std::min(images, caps.maxImageCount);
    VkExtent2D extent{config.width, config.height};
    if (caps.currentExtent.width != 0xffffffffu) {
      extent.width = std::clamp(extent.width, caps.minImageExtent.width, caps.maxImageExtent.width);
      extent.height = std::clamp(extent.height, caps.minImageExtent.height, caps.maxImageExtent.height);
    }
    // Images of the old swap chain may still be drawn to or shown.
    vkDeviceWaitIdle(core->device);
    core->wait_in_flight(0);
    const VkSwapchainKHR old = swapchain_;
    const VkSwapchainCreateInfoKHR info{
        .sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR,
        .surface = surface_,
        .minImageCount = images,
        .imageFormat = vulkan::to_vk(config.format),
        .imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR,
        .imageExtent = extent,
        .imageArrayLayers = 1,
        .imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
        .imageSharingMode = VK_SHARING_MODE_EXCLUSIVE,
        .preTransform = caps.currentTransform,
        .compositeAlpha = to_vk(config.alpha_mode, caps.supportedCompositeAlpha),
        .presentMode = to_vk(config.present_mode),
        .clipped = VK_TRUE,
        .oldSwapchain = old};
    VkSwapchainKHR made = VK_NULL_HANDLE;
    const auto r = vkCreateSwapchainKHR(core->device, &info, nullptr, &made);
    if (r != VK_SUCCESS) {
      core->check(r, "vkCreateSwapchainKHR");
      destroy_swapchain();
      return fmt::format("vkCreateSwapchainKHR: {}", result_name(r));
    }
    destroy_swapchain();
    core_ = core;
    device_ = device;
    swapchain_ = made;
    config_ = config;
    extent_ = extent;
    stale_ = false;
    std::uint32_t count = 0;
    vkGetSwapchainImagesKHR(core->device, swapchain_, &count, nullptr);
    images_.resize(count);
    vkGetSwapchainImagesKHR(core->device, swapchain_, &count, images_.data());
    const VkSemaphoreCreateInfo semaphore{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    ready_.assign(count, VK_NULL_HANDLE);
    presented_.assign(count, false);
    for (auto& s : ready_) vkCreateSemaphore(core->device, &semaphore, nullptr, &s);
    return {};
  }

  Acquired acquire() override {
    if (swapchain_ == VK_NULL_HANDLE) return {SurfaceStatus::Validation, nullptr};
    if (stale_) {
      // A dropped frame keeps its image acquired; a new swap chain gives it back.
      if (!configure(device_, config_).empty()) return {SurfaceStatus::Lost, nullptr};
    }
    VkSemaphore semaphore = core_->take_semaphore();
    std::uint32_t index = 0;
    const auto r =
        vkAcquireNextImageKHR(core_->device, swapchain_, kAcquireTimeout, semaphore, VK_NULL_HANDLE, &index);
    SurfaceStatus status = SurfaceStatus::Validation;
    switch (r) {
      case VK_SUCCESS:
        status = SurfaceStatus::Success;
        break;
      case VK_SUBOPTIMAL_KHR:
        status = SurfaceStatus::Suboptimal;
        break;
      case VK_TIMEOUT:
      case VK_NOT_READY:
        status = SurfaceStatus::Timeout;
        break;
      case VK_ERROR_OUT_OF_DATE_KHR:
        status = SurfaceStatus::Outdated;
        break;
      case VK_ERROR_SURFACE_LOST_KHR:
        status = SurfaceStatus::Lost;
        break;
      default:
        core_->check(r, "vkAcquireNextImageKHR");
        break;
    }
    if (status != SurfaceStatus::Success && status != SurfaceStatus::Suboptimal) {
      core_->free_semaphores.push_back(semaphore);  // a failed acquire does not signal it
      return {status, nullptr};
    }
    auto texture = std::make_shared<TextureState>();
    texture->descriptor = {.label = "platform-gpu-surface-texture",
                           .width = extent_.width,
                           .height = extent_.height,
                           .format = config_.format,
                           .usage = usage::RENDER_ATTACHMENT};
    texture->valid = true;
    texture->swapchain = true;
    texture->device = device_;
    auto t = std::make_unique<Texture>();
    t->core = core_.get();
    t->image = images_[index];
    t->format = vulkan::to_vk(config_.format);
    t->acquire_wait = semaphore;
    t->image_index = index;
    const bool kept = presented_[index];
    // Moving on from the layout it was shown in keeps its pixels.
    if (kept) t->layout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    texture->impl = std::move(t);
    return {status, std::move(texture), index, kept};
  }

  void present(const std::shared_ptr<TextureState>& texture) override {
    auto& t = vk_texture(*texture);
    if (core_->front->lost.load()) return;
    VkCommandBuffer commands = core_->begin_commands();
    if (commands == VK_NULL_HANDLE) return;
    transition(commands, t, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    const VkSemaphore wait = t.acquire_wait;
    t.acquire_wait = VK_NULL_HANDLE;
    const VkSemaphore ready = ready_[t.image_index];
    core_->submit_commands(commands, wait, ready);
    const VkPresentInfoKHR info{.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR,
                                .waitSemaphoreCount = 1,
                                .pWaitSemaphores = &ready,
                                .swapchainCount = 1,
                                .pSwapchains = &swapchain_,
                                .pImageIndices = &t.image_index};
    const auto r = vkQueuePresentKHR(core_->queue, &info);
    core_->check(r, "vkQueuePresentKHR");
    presented_[t.image_index] = r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR;
  }

  void discard(const std::shared_ptr<TextureState>& texture) override {
    auto& t = vk_texture(*texture);
    if (t.acquire_wait != VK_NULL_HANDLE) {
      // Signalled and never waited on: only a new swap chain (after an idle wait) frees it.
      orphaned_.push_back(t.acquire_wait);
      t.acquire_wait = VK_NULL_HANDLE;
    }
    stale_ = true;
  }

 private:
  void destroy_swapchain() {
    if (!core_) return;
    vkDeviceWaitIdle(core_->device);
    core_->wait_in_flight(0);
    for (auto s : ready_) vkDestroySemaphore(core_->device, s, nullptr);
    for (auto s : orphaned_) vkDestroySemaphore(core_->device, s, nullptr);
    ready_.clear();
    orphaned_.clear();
    presented_.clear();
    if (swapchain_ != VK_NULL_HANDLE) vkDestroySwapchainKHR(core_->device, swapchain_, nullptr);
    swapchain_ = VK_NULL_HANDLE;
    images_.clear();
  }

  std::shared_ptr<InstanceCore> instance_;
  VkSurfaceKHR surface_;
  std::shared_ptr<DeviceState> device_;
  std::shared_ptr<DeviceCore> core_;
  VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
  SurfaceConfiguration config_;
  VkExtent2D extent_{};
  bool stale_ = false;
  std::vector<VkImage> images_;
  std::vector<VkSemaphore> ready_;     // per image: the present waits for the last submission
  std::vector<VkSemaphore> orphaned_;  // signalled and never waited on
  std::vector<bool> presented_;        // per image: shown since the swap chain was made
};
}  // namespace

std::unique_ptr<SurfaceBackend> make_surface(std::shared_ptr<InstanceCore> instance, VkSurfaceKHR surface) {
  return std::make_unique<Surface>(std::move(instance), surface);
}
}  // namespace platform::gpu::detail::vulkan

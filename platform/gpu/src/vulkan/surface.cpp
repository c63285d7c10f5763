#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "vulkan.hpp"

namespace platform::gpu::detail::vulkan {
namespace {
constexpr std::uint64_t kAcquireTimeout = 1'000'000'000;  // 1 s, then the frame is skipped
constexpr std::size_t kRequestSlack = 64 * 1024;            // the requests queued beside an image

bool software(VkPhysicalDevice physical) {
  VkPhysicalDeviceProperties p{};
  vkGetPhysicalDeviceProperties(physical, &p);
  return p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
}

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

// Sending an image to the window system blocks until it is sent (a software swap chain copies it to
// the X server). Presents therefore run on a thread of the surface's own, which first acquires the
// image of the next frame, so that the next frame is drawn while this one is sent. A present only
// hands the image over: the present thread moves it to the present layout and shows it, so the
// frame's thread never waits for an earlier send to finish. The swap chain belongs to that thread
// from a hand-over until it has shown everything handed to it (`busy_`); the frame's thread touches
// it only while the present thread is idle.
class Surface final : public SurfaceBackend {
 public:
  Surface(std::shared_ptr<InstanceCore> instance, VkSurfaceKHR surface, void* display)
      : instance_(std::move(instance)), surface_(surface), display_(display) {}
  ~Surface() override {
    {
      const std::lock_guard held(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (presenter_.joinable()) presenter_.join();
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
      caps.usages = 0;
      if ((vk.supportedUsageFlags & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) != 0) caps.usages |= usage::RENDER_ATTACHMENT;
      if ((vk.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT) != 0) caps.usages |= usage::COPY_DST;
      const std::pair<VkCompositeAlphaFlagBitsKHR, CompositeAlphaMode> alphas[] = {
          {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, CompositeAlphaMode::Opaque},
          {VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, CompositeAlphaMode::PreMultiplied},
          {VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR, CompositeAlphaMode::PostMultiplied},
          {VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR, CompositeAlphaMode::Inherit},
      };
      for (const auto& [bit, mode] : alphas) {
        if ((vk.supportedCompositeAlpha & static_cast<VkCompositeAlphaFlagsKHR>(bit)) != 0)
          caps.alpha_modes.push_back(mode);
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
    wait_presenter_idle();
    drop_ahead();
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
    core->wait_idle();
    const VkSwapchainKHR old = swapchain_;
    const VkSwapchainCreateInfoKHR info{
        .sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR,
        .surface = surface_,
        .minImageCount = images,
        .imageFormat = vulkan::to_vk(config.format),
        .imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR,
        .imageExtent = extent,
        .imageArrayLayers = 1,
        .imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                      ((config.usage & usage::COPY_DST) != 0 ? VkImageUsageFlags{VK_IMAGE_USAGE_TRANSFER_DST_BIT} : 0u),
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
    {
      const std::lock_guard held(mutex_);
      stale_ = false;
    }
    std::uint32_t count = 0;
    vkGetSwapchainImagesKHR(core->device, swapchain_, &count, nullptr);
    images_.resize(count);
    vkGetSwapchainImagesKHR(core->device, swapchain_, &count, images_.data());
    const VkSemaphoreCreateInfo semaphore{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    ready_.assign(count, VK_NULL_HANDLE);
    presented_.assign(count, false);
    for (auto& s : ready_) vkCreateSemaphore(core->device, &semaphore, nullptr, &s);
    if (display_ != nullptr && software(core->physical)) {
      // A software swap chain sends each present as one image-sized request over the display
      // connection. With a send buffer smaller than the image, that takes one write per buffer-full,
      // each waiting for the X server to read the last (19 writes for 1280x800 and 208 KiB).
      grow_x11_send_buffer(display_, std::size_t{extent.width} * extent.height * 4 + kRequestSlack);
    }
    return {};
  }

  Acquired acquire() override {
    bool stale = false;
    {
      std::unique_lock held(mutex_);
      changed_.wait(held, [&] { return ahead_.has_value() || !busy_; });
      if (ahead_) {
        Acquired next = std::move(*ahead_);
        ahead_.reset();
        return next;
      }
      stale = stale_;
    }
    // The present thread is idle and stays so: only this thread hands it work.
    if (swapchain_ == VK_NULL_HANDLE) return {SurfaceStatus::Validation, nullptr};
    if (stale) {
      // A dropped frame keeps its image acquired; a new swap chain gives it back.
      if (!configure(device_, config_).empty()) return {SurfaceStatus::Lost, nullptr};
    }
    return acquire_now();
  }

  void present(const std::shared_ptr<TextureState>& texture) override {
    if (core_->front->lost.load()) return;
    {
      const std::lock_guard held(mutex_);
      jobs_.push_back(texture);
      busy_ = true;
      if (!presenter_.joinable()) presenter_ = std::thread([this] { present_loop(); });
    }
    changed_.notify_all();
  }

  void discard(const std::shared_ptr<TextureState>& texture) override {
    auto& t = vk_texture(*texture);
    const std::lock_guard held(mutex_);
    if (t.acquire_wait != VK_NULL_HANDLE) {
      // Signalled and never waited on: only a new swap chain (after an idle wait) frees it.
      orphaned_.push_back(t.acquire_wait);
      t.acquire_wait = VK_NULL_HANDLE;
    }
    stale_ = true;
  }

  void fail_next_acquire(SurfaceStatus status) override {
    const std::lock_guard held(mutex_);
    failing_ = status;
  }

 private:
  /// Acquires the next image; the caller owns the swap chain.
  Acquired acquire_now() {
    {
      const std::lock_guard held(mutex_);
      if (const auto failing = std::exchange(failing_, std::nullopt)) return {*failing, nullptr};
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
      const std::lock_guard held(core_->lock);
      core_->free_semaphores.push_back(semaphore);  // a failed acquire does not signal it
      return {status, nullptr};
    }
    auto texture = surface_texture(device_, config_, extent_.width, extent_.height);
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

  /// Shows a texture whose rendering was submitted; the caller owns the swap chain.
  void present_now(const std::shared_ptr<TextureState>& texture) {
    if (core_->front->lost.load()) return;
    auto& t = vk_texture(*texture);
    const std::uint32_t index = t.image_index;
    {
      const std::lock_guard held(core_->lock);
      VkCommandBuffer commands = core_->begin_commands();
      if (commands == VK_NULL_HANDLE) return;
      transition(commands, t, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
      const VkSemaphore wait = t.acquire_wait;
      t.acquire_wait = VK_NULL_HANDLE;
      core_->submit_commands(commands, wait, ready_[index]);
    }
    const VkPresentInfoKHR info{.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR,
                                .waitSemaphoreCount = 1,
                                .pWaitSemaphores = &ready_[index],
                                .swapchainCount = 1,
                                .pSwapchains = &swapchain_,
                                .pImageIndices = &index};
    VkResult r = VK_SUCCESS;
    {
      const std::lock_guard held(core_->queue_lock);
      r = vkQueuePresentKHR(core_->queue, &info);
    }
    core_->check(r, "vkQueuePresentKHR");
    presented_[index] = r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR;
  }

  void present_loop() {
    std::unique_lock held(mutex_);
    for (;;) {
      changed_.wait(held, [&] { return !jobs_.empty() || stop_; });
      if (jobs_.empty()) return;
      const auto texture = std::move(jobs_.front());
      jobs_.pop_front();
      const bool ahead = !stale_ && !ahead_;
      held.unlock();
      if (ahead) {
        // The next frame's image first: that frame can then be drawn while this one is sent.
        Acquired next = acquire_now();
        held.lock();
        ahead_ = std::move(next);
        held.unlock();
        changed_.notify_all();
      }
      present_now(texture);
      held.lock();
      busy_ = !jobs_.empty();
      if (!busy_) changed_.notify_all();
    }
  }

  void wait_presenter_idle() {
    std::unique_lock held(mutex_);
    changed_.wait(held, [&] { return !busy_; });
  }

  /// Gives back an image acquired ahead that no frame will use; the present thread is idle.
  void drop_ahead() {
    const std::lock_guard held(mutex_);
    if (!ahead_) return;
    if (ahead_->texture) {
      auto& t = vk_texture(*ahead_->texture);
      if (t.acquire_wait != VK_NULL_HANDLE) orphaned_.push_back(t.acquire_wait);
      t.acquire_wait = VK_NULL_HANDLE;
    }
    ahead_.reset();
  }

 private:
  void destroy_swapchain() {
    if (!core_) return;
    drop_ahead();
    core_->wait_idle();
    for (auto s : ready_) vkDestroySemaphore(core_->device, s, nullptr);
    {
      const std::lock_guard held(mutex_);
      for (auto s : orphaned_) vkDestroySemaphore(core_->device, s, nullptr);
      orphaned_.clear();
    }
    ready_.clear();
    presented_.clear();
    if (swapchain_ != VK_NULL_HANDLE) vkDestroySwapchainKHR(core_->device, swapchain_, nullptr);
    swapchain_ = VK_NULL_HANDLE;
    images_.clear();
  }

  std::shared_ptr<InstanceCore> instance_;
  VkSurfaceKHR surface_;
  void* display_;  // the Xlib display the surface was made on; null when not known
  std::shared_ptr<DeviceState> device_;
  std::shared_ptr<DeviceCore> core_;
  VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
  SurfaceConfiguration config_;
  VkExtent2D extent_{};
  std::vector<VkImage> images_;
  std::vector<VkSemaphore> ready_;  // per image: the present waits for the last submission
  std::vector<bool> presented_;     // per image: shown since the swap chain was made

  std::mutex mutex_;  // guards what follows
  std::condition_variable changed_;
  std::thread presenter_;
  std::deque<std::shared_ptr<TextureState>> jobs_;  // handed over, not yet taken
  bool busy_ = false;  // from a hand-over until the present thread has shown all it was handed
  bool stop_ = false;
  std::optional<Acquired> ahead_;      // the next frame's image, acquired by the present thread
  bool stale_ = false;                 // a frame was dropped: the swap chain is made again
  std::vector<VkSemaphore> orphaned_;  // signalled and never waited on
  std::optional<SurfaceStatus> failing_;  // test hook: the next acquire's answer
};
}  // namespace

std::unique_ptr<SurfaceBackend> make_surface(std::shared_ptr<InstanceCore> instance, VkSurfaceKHR surface,
                                             void* display) {
  return std::make_unique<Surface>(std::move(instance), surface, display);
}
}  // namespace platform::gpu::detail::vulkan

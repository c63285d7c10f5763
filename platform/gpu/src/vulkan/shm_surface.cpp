#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>

#include "vulkan.hpp"
#include "x11_shm.hpp"

namespace platform::gpu::detail::vulkan {
namespace {
constexpr auto kAcquireTimeout = std::chrono::seconds(1);  // then the frame is skipped
constexpr int kSendTimeoutMs = 2000;                       // a server this slow is given up on
constexpr std::uint64_t kCopyTimeout = 10'000'000'000;     // 10 s

// A software device on a local X server shows its frames from memory shared with the server. Each
// image of the surface has a segment the device's copy writes into (imported as a Vulkan buffer), and
// the X server reads it from there, so no image goes through the display connection. An image is
// drawn again only after the server said it is done reading its segment.
//
// Everything else (hardware devices, remote displays, servers without MIT-SHM, segments refused) goes
// through the swap chain surface this one wraps, which also answers the capability queries.
//
// A present only records the copy into the segment; the surface's present thread waits for it, sends
// the image and waits for the server's completion. The connection belongs to that thread from a
// hand-over until it has finished all it was handed (`busy_`), and to the frame's thread otherwise.
class SharedMemorySurface final : public SurfaceBackend {
 public:
  SharedMemorySurface(std::unique_ptr<SurfaceBackend> swapchain, platform::window::X11Handles handles)
      : swapchain_(std::move(swapchain)), handles_(handles) {}
  ~SharedMemorySurface() override {
    stop_presenter();
    destroy_images();
  }
  SharedMemorySurface(const SharedMemorySurface&) = delete;
  SharedMemorySurface& operator=(const SharedMemorySurface&) = delete;

  Backend backend() const override { return Backend::Vulkan; }
  SurfaceCapabilities capabilities(const AdapterState& adapter) override {
    return swapchain_->capabilities(adapter);
  }
  bool supported_by(const AdapterState& adapter) override { return swapchain_->supported_by(adapter); }

  std::string configure(const std::shared_ptr<DeviceState>& device,
                        const SurfaceConfiguration& config) override {
    wait_presenter_idle();
    destroy_images();
    shared_ = make_images(device, config);
    return shared_ ? std::string() : swapchain_->configure(device, config);
  }

  Acquired acquire() override {
    if (!shared_) return swapchain_->acquire();
    std::unique_lock held(mutex_);
    if (const auto failing = std::exchange(failing_, std::nullopt)) return {*failing, nullptr};
    if (!busy_) {
      x11_->poll();
      note_window();
    }
    const auto free = [&] {
      return std::find_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.use == Use::Free; });
    };
    if (!changed_.wait_for(held, kAcquireTimeout, [&] { return free() != slots_.end(); })) {
      return {SurfaceStatus::Timeout, nullptr};
    }
    if (window_.gone) return {SurfaceStatus::Lost, nullptr};
    // The least recently shown free image: the others may still be on their way.
    auto slot = free();
    for (auto s = slot; s != slots_.end(); ++s) {
      if (s->use == Use::Free && s->shown < slot->shown) slot = s;
    }
    slot->use = Use::Drawn;
    const auto index = static_cast<std::uint32_t>(slot - slots_.begin());
    auto texture = surface_texture(device_, config_, config_.width, config_.height);
    auto t = std::make_unique<Texture>();
    t->core = core_.get();
    t->image = slot->image;
    t->format = vulkan::to_vk(config_.format);
    t->layout = slot->layout;
    t->image_index = index;
    texture->impl = std::move(t);
    const bool resized = window_.width != config_.width || window_.height != config_.height;
    return {resized ? SurfaceStatus::Suboptimal : SurfaceStatus::Success, std::move(texture), index, slot->kept};
  }

  void present(const std::shared_ptr<TextureState>& texture) override {
    if (!shared_) return swapchain_->present(texture);
    auto& t = vk_texture(*texture);
    auto& slot = slots_[t.image_index];
    WrittenBox written;
    {
      const std::lock_guard held(texture->device->mutex);
      written = texture->written;
    }
    if (core_->front->lost.load() || !record_copy(t, slot, written)) {
      release(texture);
      return;
    }
    {
      const std::lock_guard held(mutex_);
      slot.layout = t.layout;
      slot.use = Use::Queued;
      jobs_.push_back(t.image_index);
      busy_ = true;
      if (!presenter_.joinable()) presenter_ = std::thread([this] { present_loop(); });
    }
    changed_.notify_all();
  }

  void discard(const std::shared_ptr<TextureState>& texture) override {
    if (!shared_) return swapchain_->discard(texture);
    release(texture);
  }

  void fail_next_acquire(SurfaceStatus status) override {
    if (!shared_) return swapchain_->fail_next_acquire(status);
    const std::lock_guard held(mutex_);
    failing_ = status;
  }

 private:
  enum class Use { Free, Drawn, Queued };
  struct Slot {
    X11Shm::Segment segment{};
    VkBuffer buffer = VK_NULL_HANDLE;  // over the segment
    VkDeviceMemory imported = VK_NULL_HANDLE;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkCommandBuffer commands = VK_NULL_HANDLE;  // the copy into the segment
    VkFence copied = VK_NULL_HANDLE;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    bool kept = false;       // holds the pixels it was last shown with
    std::uint64_t shown = 0;  // when it was last handed over
    Use use = Use::Free;
  };

  /// Images over shared segments for a software device; false when this surface cannot have them.
  bool make_images(const std::shared_ptr<DeviceState>& device, const SurfaceConfiguration& config) {
    const auto core = device_core(*device);
    VkPhysicalDeviceProperties p{};
    vkGetPhysicalDeviceProperties(core->physical, &p);
    const bool bgra = config.format == TextureFormat::Bgra8Unorm || config.format == TextureFormat::Bgra8UnormSrgb;
    if (p.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU || core->host_pointer_properties == nullptr || !bgra) {
      return false;
    }
    if (!x11_ && !tried_x11_) {
      tried_x11_ = true;
      x11_ = X11Shm::open(handles_.display, handles_.window);
    }
    if (!x11_) return false;
    x11_->query_size();
    if (x11_->gone()) return false;
    note_window();
    core_ = core;
    device_ = device;
    config_ = config;
    // Like the swap chain, the images take the window's size.
    config_.width = window_.width;
    config_.height = window_.height;
    slots_.resize(std::max(config.desired_maximum_frame_latency, 1u) + 1);
    for (auto& slot : slots_) {
      if (!make_slot(slot)) {
        destroy_images();
        return false;
      }
    }
    return true;
  }

  bool make_slot(Slot& slot) {
    const VkDeviceSize size = VkDeviceSize{config_.width} * config_.height * 4;
    const auto segment = x11_->attach(size, core_->host_pointer_alignment);
    if (!segment) return false;
    slot.segment = *segment;
    const auto d = core_->device;
    const VkExternalMemoryBufferCreateInfo external{
        .sType = VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_BUFFER_CREATE_INFO,
        .handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT};
    const VkBufferCreateInfo buffer{.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                                    .pNext = &external,
                                    .size = size,
                                    .usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                    .sharingMode = VK_SHARING_MODE_EXCLUSIVE};
    if (vkCreateBuffer(d, &buffer, nullptr, &slot.buffer) != VK_SUCCESS) return false;
    VkMemoryHostPointerPropertiesEXT host{.sType = VK_STRUCTURE_TYPE_MEMORY_HOST_POINTER_PROPERTIES_EXT};
    if (core_->host_pointer_properties(d, VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT,
                                       slot.segment.bytes.data(), &host) != VK_SUCCESS) {
      return false;
    }
    VkMemoryRequirements req{};
    vkGetBufferMemoryRequirements(d, slot.buffer, &req);
    const VkImportMemoryHostPointerInfoEXT import{
        .sType = VK_STRUCTURE_TYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT,
        .handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT,
        .pHostPointer = slot.segment.bytes.data()};
    const auto types = req.memoryTypeBits & host.memoryTypeBits;
    if (types == 0 || req.size > slot.segment.bytes.size()) return false;
    const VkMemoryAllocateInfo imported{.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
                                        .pNext = &import,
                                        .allocationSize = slot.segment.bytes.size(),
                                        .memoryTypeIndex = core_->memory_type(types, 0)};
    if (vkAllocateMemory(d, &imported, nullptr, &slot.imported) != VK_SUCCESS ||
        vkBindBufferMemory(d, slot.buffer, slot.imported, 0) != VK_SUCCESS) {
      return false;
    }
    const VkImageUsageFlags flags =
        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
        ((config_.usage & usage::COPY_DST) != 0 ? VkImageUsageFlags{VK_IMAGE_USAGE_TRANSFER_DST_BIT} : 0u);
    std::tie(slot.image, slot.memory) =
        make_image(*core_, vulkan::to_vk(config_.format), config_.width, config_.height, flags);
    if (slot.image == VK_NULL_HANDLE) return false;
    const VkFenceCreateInfo fence{.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    if (vkCreateFence(d, &fence, nullptr, &slot.copied) != VK_SUCCESS) return false;
    const std::lock_guard held(core_->lock);
    const VkCommandBufferAllocateInfo alloc{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
                                            .commandPool = core_->pool,
                                            .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
                                            .commandBufferCount = 1};
    return vkAllocateCommandBuffers(d, &alloc, &slot.commands) == VK_SUCCESS;
  }

  /// Records and submits the copy of the frame's image into its segment, after the frame's work: of
  /// only what the frame wrote when the segment holds what the image was last shown with.
  bool record_copy(Texture& t, Slot& slot, const WrittenBox& written) {
    const std::lock_guard held(core_->lock);
    const VkCommandBufferBeginInfo begin{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                         .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
    if (vkBeginCommandBuffer(slot.commands, &begin) != VK_SUCCESS) return false;
    transition(slot.commands, t, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    const VkBufferImageCopy all{.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                .imageExtent = {config_.width, config_.height, 1}};
    std::vector<VkBufferImageCopy> regions;
    const bool part = slot.kept && !written.whole &&
                      std::ranges::all_of(written.boxes, [&](const WrittenBox::Box& b) {
                        return b.x1 <= config_.width && b.y1 <= config_.height;
                      });
    if (!part) regions.push_back(all);
    for (const WrittenBox::Box& b : written.boxes) {
      if (!part) break;
      VkBufferImageCopy r = all;
      r.bufferOffset = (std::uint64_t{b.y0} * config_.width + b.x0) * texel_size(config_.format);
      r.bufferRowLength = config_.width;
      r.bufferImageHeight = config_.height;
      r.imageOffset = {static_cast<std::int32_t>(b.x0), static_cast<std::int32_t>(b.y0), 0};
      r.imageExtent = {b.x1 - b.x0, b.y1 - b.y0, 1};
      regions.push_back(r);
    }
    if (!regions.empty()) {
      vkCmdCopyImageToBuffer(slot.commands, t.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, slot.buffer,
                             static_cast<std::uint32_t>(regions.size()), regions.data());
    }
    const VkBufferMemoryBarrier visible{.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER,
                                        .srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT,
                                        .dstAccessMask = VK_ACCESS_HOST_READ_BIT,
                                        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                                        .buffer = slot.buffer,
                                        .size = VK_WHOLE_SIZE};
    vkCmdPipelineBarrier(slot.commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr,
                         1, &visible, 0, nullptr);
    if (vkEndCommandBuffer(slot.commands) != VK_SUCCESS) return false;
    vkResetFences(core_->device, 1, &slot.copied);
    const VkSubmitInfo info{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
                            .commandBufferCount = 1,
                            .pCommandBuffers = &slot.commands};
    const std::lock_guard queue_held(core_->queue_lock);
    return core_->check(vkQueueSubmit(core_->queue, 1, &info, slot.copied), "vkQueueSubmit");
  }

  /// Gives an image back unshown, keeping the layout its last use left it in.
  void release(const std::shared_ptr<TextureState>& texture) {
    const auto& t = vk_texture(*texture);
    const std::lock_guard held(mutex_);
    auto& slot = slots_[t.image_index];
    slot.layout = t.layout;
    slot.kept = false;
    slot.use = Use::Free;
    changed_.notify_all();
  }

  void present_loop() {
    std::unique_lock held(mutex_);
    for (;;) {
      changed_.wait(held, [&] { return !jobs_.empty() || stop_; });
      if (jobs_.empty()) return;
      auto& slot = slots_[jobs_.front()];
      jobs_.pop_front();
      slot.shown = ++shown_;
      held.unlock();
      bool sent = core_->check(vkWaitForFences(core_->device, 1, &slot.copied, VK_TRUE, kCopyTimeout),
                               "vkWaitForFences");
      sent = sent && x11_->put(slot.segment, config_.width, config_.height);
      // The segment is written again only once the server has read it.
      if (sent) x11_->wait_done(slot.segment, kSendTimeoutMs);
      held.lock();
      note_window();
      slot.kept = sent;
      slot.use = Use::Free;
      busy_ = !jobs_.empty();
      changed_.notify_all();
    }
  }

  /// Takes in what the connection learnt of the window; its owner calls it with `mutex_` held.
  void note_window() { window_ = {x11_->width(), x11_->height(), x11_->gone()}; }

  void wait_presenter_idle() {
    std::unique_lock held(mutex_);
    changed_.wait(held, [&] { return !busy_; });
  }

  void stop_presenter() {
    {
      const std::lock_guard held(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (presenter_.joinable()) presenter_.join();
  }

  /// Frees the images; the present thread is idle.
  void destroy_images() {
    if (!core_) return;
    core_->wait_idle();
    const auto d = core_->device;
    for (auto& slot : slots_) {
      {
        const std::lock_guard held(core_->lock);
        if (slot.commands != VK_NULL_HANDLE) vkFreeCommandBuffers(d, core_->pool, 1, &slot.commands);
      }
      vkDestroyFence(d, slot.copied, nullptr);
      vkDestroyImage(d, slot.image, nullptr);
      vkFreeMemory(d, slot.memory, nullptr);
      vkDestroyBuffer(d, slot.buffer, nullptr);
      vkFreeMemory(d, slot.imported, nullptr);
      if (!slot.segment.bytes.empty()) x11_->detach(slot.segment);
    }
    // The server has let go of the segments, so they are gone with it.
    if (!slots_.empty()) x11_->sync();
    slots_.clear();
    shared_ = false;
    core_.reset();
    device_.reset();
  }

  std::unique_ptr<SurfaceBackend> swapchain_;
  platform::window::X11Handles handles_;
  std::unique_ptr<X11Shm> x11_;
  bool tried_x11_ = false;
  bool shared_ = false;  // configured for shared images, not the swap chain
  std::shared_ptr<DeviceState> device_;
  std::shared_ptr<DeviceCore> core_;
  SurfaceConfiguration config_;

  std::mutex mutex_;  // guards what follows and the slots' use, layout, kept and shown
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  std::thread presenter_;
  std::deque<std::uint32_t> jobs_;  // handed over, not yet taken
  bool busy_ = false;
  bool stop_ = false;
  std::uint64_t shown_ = 0;
  struct {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool gone = false;
  } window_;  // as the connection saw it last
  std::optional<SurfaceStatus> failing_;  // test hook: the next acquire's answer
};
}  // namespace

std::unique_ptr<SurfaceBackend> make_shared_memory_surface(std::unique_ptr<SurfaceBackend> swapchain,
                                                           platform::window::X11Handles handles) {
  return std::make_unique<SharedMemorySurface>(std::move(swapchain), handles);
}
}  // namespace platform::gpu::detail::vulkan

#pragma once

// Shared state behind the handles, and the interface each back end implements. The front end owns
// descriptors, validation, error scopes and recorded commands; a back end only owns its own objects
// and runs submissions.

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/gpu/gpu.hpp"

namespace platform::gpu::detail {
struct BackendObject {
  virtual ~BackendObject() = default;
};

class DeviceBackend;

/// The parts of a texture its writes reached: the boxes of its queue writes (a few; past them their
/// bounding box), or all of it once a render pass drew into it.
struct WrittenBox {
  struct Box {
    std::uint32_t x0 = 0;
    std::uint32_t y0 = 0;
    std::uint32_t x1 = 0;
    std::uint32_t y1 = 0;
  };
  static constexpr std::size_t kMostBoxes = 8;
  bool whole = false;
  std::vector<Box> boxes{};
  bool empty() const { return !whole && boxes.empty(); }
  void take(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    if (w == 0 || h == 0 || whole) return;
    if (boxes.size() == kMostBoxes) {
      Box all = boxes.front();
      for (const Box& b : boxes) {
        all = {std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1), std::max(all.y1, b.y1)};
      }
      boxes = {all};
    }
    boxes.push_back({x, y, x + w, y + h});
  }
};

struct TextureState {
  TextureDescriptor descriptor{};
  bool valid = false;
  bool swapchain = false;  ///< a surface's image: presentable, never cleared by us
  std::atomic<std::uint64_t> writes{0};
  /// Where the writes recorded so far reach (guarded by the device's mutex); a surface's image is
  /// a new texture at each request, so there it is what the frame wrote.
  WrittenBox written{};
  std::shared_ptr<DeviceState> device{};
  std::unique_ptr<BackendObject> impl{};
};

/// A surface's image of `width` x `height` as `config` describes it; the back end adds its `impl`.
inline std::shared_ptr<TextureState> surface_texture(std::shared_ptr<DeviceState> device,
                                                     const SurfaceConfiguration& config, std::uint32_t width,
                                                     std::uint32_t height) {
  auto texture = std::make_shared<TextureState>();
  texture->descriptor = {.label = "platform-gpu-surface-texture",
                         .width = width,
                         .height = height,
                         .format = config.format,
                         .usage = config.usage};
  texture->valid = true;
  texture->swapchain = true;
  texture->device = std::move(device);
  return texture;
}

struct ViewState {
  std::shared_ptr<TextureState> texture{};
  std::unique_ptr<BackendObject> impl{};
};

struct BufferState {
  BufferDescriptor descriptor{};
  bool valid = false;
  std::shared_ptr<DeviceState> device{};
  std::unique_ptr<BackendObject> impl{};
};

struct SamplerState {
  SamplerDescriptor descriptor{};
  std::shared_ptr<DeviceState> device{};
  std::unique_ptr<BackendObject> impl{};
};

struct BindGroupLayoutState {
  BindGroupLayoutDescriptor descriptor{};
  std::shared_ptr<DeviceState> device{};
  std::unique_ptr<BackendObject> impl{};
};

struct BindGroupState {
  BindGroupDescriptor descriptor{};
  bool valid = false;
  std::shared_ptr<DeviceState> device{};
  std::unique_ptr<BackendObject> impl{};
  const BindGroupEntry* entry(std::uint32_t binding) const;
};

struct PipelineLayoutState {
  PipelineLayoutDescriptor descriptor{};
  std::shared_ptr<DeviceState> device{};
  std::unique_ptr<BackendObject> impl{};
};

struct ShaderModuleState {
  ShaderModuleDescriptor descriptor{};
  std::vector<std::vector<std::uint32_t>> code{};  ///< owned copies of the stages' SPIR-V
  std::shared_ptr<DeviceState> device{};
};

struct PipelineState {
  RenderPipelineDescriptor descriptor{};
  bool valid = false;
  std::shared_ptr<DeviceState> device{};
  std::unique_ptr<BackendObject> impl{};
};

struct DrawRecord {
  std::shared_ptr<PipelineState> pipeline{};
  std::shared_ptr<BindGroupState> bind_group{};
  ScissorRect scissor{};
  std::uint32_t vertex_count = 0;
  std::uint32_t instance_count = 0;
};

struct PassRecord {
  std::string label{};
  std::shared_ptr<ViewState> target{};
  std::optional<Color> clear{};
  bool store = true;
  bool valid = true;
  std::vector<DrawRecord> draws{};
  // State set on the pass and not yet drawn with.
  std::shared_ptr<PipelineState> pipeline{};
  std::shared_ptr<BindGroupState> bind_group{};
  ScissorRect scissor{};
};

struct CommandBufferState {
  std::string label{};
  std::vector<PassRecord> passes{};
};

// Pending writes hold their resources weakly: a resource dropped before the submit loses its write,
// and the device never keeps its own resources (and so itself) alive.
struct BufferWrite {
  std::weak_ptr<BufferState> buffer{};
  std::uint64_t offset = 0;
  std::vector<std::byte> data{};
};

/// Where a texture write's bytes wait for the submit: the back end's upload memory where it has
/// some, so that the bytes are copied once on the way in and not again at the submit.
struct UploadBytes {
  std::span<std::byte> bytes{};
  std::shared_ptr<BackendObject> memory{};  ///< owns `bytes`
};

/// A texture write with its rows packed to `width × texel size` bytes.
struct TextureWrite {
  std::weak_ptr<TextureState> texture{};
  Origin2d origin{};
  Extent2d extent{};
  UploadBytes data{};
};

struct PendingWrites {
  std::vector<BufferWrite> buffers{};
  std::vector<TextureWrite> textures{};
  /// In recording order across both kinds: true picks the next buffer write, false the next texture write.
  std::vector<bool> order{};
};

class DeviceBackend {
 public:
  virtual ~DeviceBackend() = default;
  virtual std::unique_ptr<BackendObject> create_texture(const TextureState& texture) = 0;
  virtual std::unique_ptr<BackendObject> create_view(const ViewState& view) = 0;
  virtual std::unique_ptr<BackendObject> create_buffer(const BufferState& buffer) = 0;
  virtual std::unique_ptr<BackendObject> create_sampler(const SamplerState& sampler) = 0;
  virtual std::unique_ptr<BackendObject> create_bind_group_layout(const BindGroupLayoutState& layout) = 0;
  virtual std::unique_ptr<BackendObject> create_bind_group(const BindGroupState& group) = 0;
  virtual std::unique_ptr<BackendObject> create_pipeline_layout(const PipelineLayoutState& layout) = 0;
  /// Empty with a message when the driver refused the pipeline.
  virtual std::unique_ptr<BackendObject> create_pipeline(const PipelineState& pipeline,
                                                         std::string& error) = 0;
  virtual void submit(const PendingWrites& writes,
                      const std::vector<std::shared_ptr<CommandBufferState>>& buffers) = 0;
  /// Memory for `size` bytes of a texture write; plain heap memory unless the back end has better.
  virtual UploadBytes upload_memory(std::size_t size);
  virtual std::vector<std::uint8_t> read_texture(const TextureState& texture) = 0;
};

struct ErrorScope {
  ErrorFilter filter = ErrorFilter::Validation;
  std::optional<Error> error{};
};

struct DeviceState : std::enable_shared_from_this<DeviceState> {
  std::string label{};
  Limits limits{};
  Backend backend = Backend::Noop;
  std::shared_ptr<AdapterState> adapter{};
  std::unique_ptr<DeviceBackend> impl{};  // set right after construction, reset last

  std::mutex mutex{};  // guards the scopes, callbacks and pending writes
  std::vector<ErrorScope> scopes{};
  DeviceLostCallback lost_callback{};
  UncapturedErrorCallback error_callback{};
  std::atomic<bool> lost{false};
  PendingWrites pending{};

  ~DeviceState();
  void report(Error error);
  void report_validation(std::string message) { report({ErrorFilter::Validation, std::move(message)}); }
  /// Marks the device lost and calls the lost callback, the first time only.
  void notify_lost(DeviceLostReason reason, const std::string& message);
};

/// What a back end's surface gave for a texture request.
struct Acquired {
  SurfaceStatus status = SurfaceStatus::Timeout;
  std::shared_ptr<TextureState> texture{};
  std::uint32_t index = 0;
  /// The image still holds what it was last presented with.
  bool kept = false;
};

class SurfaceBackend {
 public:
  virtual ~SurfaceBackend() = default;
  virtual Backend backend() const = 0;
  virtual SurfaceCapabilities capabilities(const AdapterState& adapter) = 0;
  virtual bool supported_by(const AdapterState& adapter) = 0;
  /// An empty string on success, else the reason.
  virtual std::string configure(const std::shared_ptr<DeviceState>& device,
                                const SurfaceConfiguration& config) = 0;
  virtual Acquired acquire() = 0;
  virtual void present(const std::shared_ptr<TextureState>& texture) = 0;
  virtual void discard(const std::shared_ptr<TextureState>& texture) = 0;
  virtual void fail_next_acquire(SurfaceStatus status) = 0;
};

struct SurfaceState {
  std::shared_ptr<InstanceState> instance{};
  std::shared_ptr<platform::window::Window> window{};  // for occlusion; may be empty
  std::vector<std::unique_ptr<SurfaceBackend>> backends{};
  SurfaceBackend* configured = nullptr;  // the back end of the device last configured with
  std::shared_ptr<DeviceState> device{};
  ~SurfaceState();
  SurfaceBackend* for_backend(Backend backend) const;
};

struct SurfaceTextureState {
  std::shared_ptr<SurfaceState> surface{};
  SurfaceBackend* backend = nullptr;
  Texture texture{};
  std::uint32_t index = 0;
  bool kept = false;
  bool done = false;
};

class AdapterBackend {
 public:
  virtual ~AdapterBackend() = default;
  virtual AdapterInfo info() const = 0;
  virtual Limits limits() const = 0;
  [[nodiscard]] virtual std::expected<std::unique_ptr<DeviceBackend>, std::string> request_device(
      DeviceState& device, const DeviceDescriptor& descriptor) = 0;
};

struct AdapterState {
  std::shared_ptr<InstanceState> instance{};
  std::unique_ptr<AdapterBackend> impl{};
};

class InstanceBackend {
 public:
  virtual ~InstanceBackend() = default;
  virtual Backend backend() const = 0;
  virtual std::vector<std::unique_ptr<AdapterBackend>> adapters() = 0;
  [[nodiscard]] virtual std::expected<std::unique_ptr<SurfaceBackend>, std::string> create_surface(
      const std::shared_ptr<platform::window::Window>& window) = 0;
  [[nodiscard]] virtual std::expected<std::unique_ptr<SurfaceBackend>, std::string> create_surface_from_x11(
      platform::window::X11Handles handles) = 0;
  virtual std::uint32_t validation_messages() const { return 0; }
};

struct InstanceState {
  Backends backends{};
  std::vector<std::unique_ptr<InstanceBackend>> impls{};
};

std::unique_ptr<InstanceBackend> make_noop_instance();
/// Empty when the Vulkan loader or driver is missing.
std::unique_ptr<InstanceBackend> make_vulkan_instance(const InstanceDescriptor& descriptor);
/// Has the Vulkan loader find and load the system's drivers, as the first instance would.
void load_vulkan_drivers();
}  // namespace platform::gpu::detail

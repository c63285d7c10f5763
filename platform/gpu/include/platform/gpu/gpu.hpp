#pragma once

// A small GPU API in the WebGPU object model. Objects are shared handles: copying one shares the
// object, and an object lives while any handle (or any recorded command using it) does. Every request
// is synchronous. Validation errors go to the innermost open error scope of their kind, else to the
// device's uncaptured-error callback; an object made from an invalid request is itself invalid.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "platform/gpu/types.hpp"
#include "platform/window/window.hpp"

namespace platform::gpu {
namespace detail {
struct InstanceState;
struct AdapterState;
struct DeviceState;
struct TextureState;
struct ViewState;
struct BufferState;
struct SamplerState;
struct BindGroupLayoutState;
struct BindGroupState;
struct PipelineLayoutState;
struct ShaderModuleState;
struct PipelineState;
struct CommandBufferState;
struct SurfaceState;
struct SurfaceTextureState;
}  // namespace detail

class Device;

/// Base of every handle: empty (default-constructed) or sharing one object.
template <class State>
class Handle {
 public:
  Handle() = default;
  explicit Handle(std::shared_ptr<State> state) : state_(std::move(state)) {}
  explicit operator bool() const { return state_ != nullptr; }
  const std::shared_ptr<State>& state() const { return state_; }
  friend bool operator==(const Handle& a, const Handle& b) { return a.state_ == b.state_; }

 protected:
  std::shared_ptr<State> state_{};
};

struct TextureDescriptor {
  std::string label{};
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::uint32_t usage = 0;  ///< `usage::` bits
};

class TextureView;

/// A 2D texture with one mip level and one sample; its contents start as zero.
class Texture : public Handle<detail::TextureState> {
 public:
  using Handle::Handle;
  std::uint32_t width() const;
  std::uint32_t height() const;
  TextureFormat format() const;
  std::uint32_t usage() const;
  const std::string& label() const;
  /// False when the request that made it failed validation.
  bool valid() const;
  /// How many writes into it were recorded: queue writes and render passes drawing into it.
  std::uint64_t writes() const;
  /// The default view (whole texture, its own format); the view keeps the texture alive.
  TextureView create_view() const;
};

class TextureView : public Handle<detail::ViewState> {
 public:
  using Handle::Handle;
  Texture texture() const;
};

struct BufferDescriptor {
  std::string label{};
  std::uint64_t size = 0;
  std::uint32_t usage = 0;  ///< `buffer_usage::` bits
};

class Buffer : public Handle<detail::BufferState> {
 public:
  using Handle::Handle;
  std::uint64_t size() const;
  const std::string& label() const;
};

/// Samplers always clamp to the edge and never compare.
struct SamplerDescriptor {
  std::string label{};
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
  FilterMode mipmap_filter = FilterMode::Nearest;
  float lod_min_clamp = 0.0f;
  float lod_max_clamp = 32.0f;
};

class Sampler : public Handle<detail::SamplerState> {
 public:
  using Handle::Handle;
  const SamplerDescriptor& descriptor() const;
};

namespace stage {
inline constexpr std::uint32_t VERTEX = 1, FRAGMENT = 2;
}  // namespace stage

enum class BindingKind : std::uint8_t { SampledTexture, FilteringSampler, UniformBuffer };

struct BindGroupLayoutEntry {
  std::uint32_t binding = 0;
  std::uint32_t visibility = 0;  ///< `stage::` bits
  BindingKind kind = BindingKind::SampledTexture;
};

struct BindGroupLayoutDescriptor {
  std::string label{};
  std::vector<BindGroupLayoutEntry> entries{};
};

class BindGroupLayout : public Handle<detail::BindGroupLayoutState> {
 public:
  using Handle::Handle;
};

struct BindGroupEntry {
  std::uint32_t binding = 0;
  std::variant<TextureView, Sampler, Buffer> resource{};
};

struct BindGroupDescriptor {
  std::string label{};
  BindGroupLayout layout{};
  std::vector<BindGroupEntry> entries{};
};

class BindGroup : public Handle<detail::BindGroupState> {
 public:
  using Handle::Handle;
  const std::string& label() const;
};

struct PipelineLayoutDescriptor {
  std::string label{};
  std::vector<BindGroupLayout> bind_group_layouts{};
};

class PipelineLayout : public Handle<detail::PipelineLayoutState> {
 public:
  using Handle::Handle;
};

/// What the CPU emulation of a shader sees of its bind group.
class CpuBindings {
 public:
  virtual ~CpuBindings() = default;
  /// The texture at `texture_binding` sampled with the sampler at `sampler_binding` (RGBA in [0, 1]).
  virtual std::array<float, 4> sample(std::uint32_t texture_binding, std::uint32_t sampler_binding, float u,
                                      float v) const = 0;
  /// The bytes of the uniform buffer at `binding`.
  virtual std::span<const std::byte> uniform(std::uint32_t binding) const = 0;
};

/// One vertex as the vertex stage leaves it: clip position and one vec2 varying.
struct CpuVertex {
  std::array<float, 4> position{};
  std::array<float, 2> varying{};
};

/// A shader written in C++, run by the in-memory back end in place of the SPIR-V.
struct CpuShader {
  std::function<CpuVertex(std::uint32_t vertex_index, const CpuBindings&)> vertex;
  std::function<std::array<float, 4>(std::array<float, 2> varying, const CpuBindings&)> fragment;
};

enum class ShaderStageKind : std::uint8_t { Vertex, Fragment };

/// One compiled stage: SPIR-V whose entry point carries `entry`'s name.
struct ShaderStage {
  std::string entry{};
  ShaderStageKind kind = ShaderStageKind::Vertex;
  std::span<const std::uint32_t> spirv{};
};

struct ShaderModuleDescriptor {
  std::string label{};
  std::vector<ShaderStage> stages{};
  CpuShader cpu{};
};

class ShaderModule : public Handle<detail::ShaderModuleState> {
 public:
  using Handle::Handle;
  const std::string& label() const;
  /// The stage with that entry name and kind, if the module has it.
  const ShaderStage* find(std::string_view entry, ShaderStageKind kind) const;
};

enum class BlendFactor : std::uint8_t { Zero, One, SrcAlpha, OneMinusSrcAlpha };

/// result = src × src_factor + dst × dst_factor
struct BlendComponent {
  BlendFactor src_factor = BlendFactor::One;
  BlendFactor dst_factor = BlendFactor::Zero;
  friend bool operator==(const BlendComponent&, const BlendComponent&) = default;
};

struct BlendState {
  BlendComponent color{};
  BlendComponent alpha{};
  friend bool operator==(const BlendState&, const BlendState&) = default;
};

/// Triangle list, no vertex buffers, no culling, one colour target writing all channels.
struct RenderPipelineDescriptor {
  std::string label{};
  PipelineLayout layout{};
  ShaderModule module{};
  std::string vertex_entry = "vs";
  std::string fragment_entry = "fs";
  TextureFormat target_format = TextureFormat::Rgba8Unorm;
  std::optional<BlendState> blend{};  ///< none replaces the target
};

class RenderPipeline : public Handle<detail::PipelineState> {
 public:
  using Handle::Handle;
  const std::string& label() const;
};

class CommandBuffer : public Handle<detail::CommandBufferState> {
 public:
  using Handle::Handle;
};

struct RenderPassDescriptor {
  std::string label{};
  TextureView target{};
  std::optional<Color> clear{};  ///< none loads the existing contents
  bool store = true;
};

/// Records one render pass into its encoder; ends when `end` is called or it is destroyed.
class RenderPass {
 public:
  RenderPass(const RenderPass&) = delete;
  RenderPass& operator=(const RenderPass&) = delete;
  RenderPass(RenderPass&& other) noexcept;
  RenderPass& operator=(RenderPass&&) = delete;
  ~RenderPass();

  void set_pipeline(const RenderPipeline& pipeline);
  void set_bind_group(std::uint32_t index, const BindGroup& group);
  /// Limits drawing to the rectangle; it must lie within the target.
  void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
  void draw(std::uint32_t vertex_count, std::uint32_t instance_count);
  void end();

 private:
  friend class CommandEncoder;
  RenderPass(std::shared_ptr<detail::DeviceState> device,
             std::shared_ptr<detail::CommandBufferState> commands, std::size_t index);
  std::shared_ptr<detail::DeviceState> device_{};
  std::shared_ptr<detail::CommandBufferState> commands_{};  // empty once ended or moved from
  std::size_t index_ = 0;
};

class CommandEncoder {
 public:
  RenderPass begin_render_pass(const RenderPassDescriptor& descriptor);
  /// The recorded commands; the encoder is empty afterwards.
  CommandBuffer finish();
  const std::string& label() const;

 private:
  friend class Device;
  CommandEncoder(std::shared_ptr<detail::DeviceState> device, std::string label);
  std::shared_ptr<detail::DeviceState> device_{};
  std::shared_ptr<detail::CommandBufferState> commands_{};
};

struct DeviceDescriptor {
  std::string label{};
  Limits required_limits{};
  MemoryHints memory_hints = MemoryHints::Performance;
};

using DeviceLostCallback = std::function<void(DeviceLostReason, const std::string&)>;
using UncapturedErrorCallback = std::function<void(const Error&)>;

class Device : public Handle<detail::DeviceState> {
 public:
  using Handle::Handle;
  const std::string& label() const;
  const Limits& limits() const;
  Backend backend() const;

  Texture create_texture(const TextureDescriptor& descriptor) const;
  Buffer create_buffer(const BufferDescriptor& descriptor) const;
  Sampler create_sampler(const SamplerDescriptor& descriptor) const;
  BindGroupLayout create_bind_group_layout(const BindGroupLayoutDescriptor& descriptor) const;
  BindGroup create_bind_group(const BindGroupDescriptor& descriptor) const;
  PipelineLayout create_pipeline_layout(const PipelineLayoutDescriptor& descriptor) const;
  ShaderModule create_shader_module(const ShaderModuleDescriptor& descriptor) const;
  RenderPipeline create_render_pipeline(const RenderPipelineDescriptor& descriptor) const;
  CommandEncoder create_command_encoder(std::string label) const;

  void push_error_scope(ErrorFilter filter) const;
  /// Closes the innermost scope: the first error it caught, if any. Popping with no scope open is
  /// itself a validation error (reported outside any scope) and gives nothing.
  std::optional<Error> pop_error_scope() const;

  /// Called once, from any thread, when the device is lost; dropping the device does not call it.
  void set_device_lost_callback(DeviceLostCallback callback) const;
  void set_uncaptured_error_callback(UncapturedErrorCallback callback) const;
  /// Reports the device lost as a driver would (test hook): the lost callback runs once.
  void lose_for_testing(DeviceLostReason reason, const std::string& message) const;
  /// True once the device was lost.
  bool lost() const;
};

/// Where a texture write starts, in texels.
struct Origin2d {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};

struct Extent2d {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class Queue : public Handle<detail::DeviceState> {
 public:
  using Handle::Handle;
  /// Deferred: the bytes reach the buffer when the next submission runs, before its commands.
  void write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) const;
  /// Deferred like `write_buffer`; `data` holds rows of `bytes_per_row` bytes.
  void write_texture(const Texture& texture, Origin2d origin, std::span<const std::byte> data,
                     std::uint32_t bytes_per_row, std::uint32_t rows_per_image, Extent2d extent) const;
  /// `write_texture` of RGBA8 texels into a texture of any 8-bit RGBA or BGRA format: for BGRA the
  /// red and blue bytes trade places on the way in.
  void write_texture_rgba8(const Texture& texture, Origin2d origin, std::span<const std::byte> data,
                           std::uint32_t bytes_per_row, std::uint32_t rows_per_image, Extent2d extent) const;
  /// Runs the pending writes, then the command buffers in order.
  void submit(std::vector<CommandBuffer> buffers) const;
  /// Waits for the GPU and returns the texture's bytes, rows tightly packed (needs copy-src usage).
  std::vector<std::uint8_t> read_texture(const Texture& texture) const;

 private:
  void write(const Texture& texture, Origin2d origin, std::span<const std::byte> data, std::uint32_t bytes_per_row,
             std::uint32_t rows_per_image, Extent2d extent, bool swap_red_blue) const;
};

struct SurfaceCapabilities {
  /// `usage::` bits its textures can take: render attachment, and copy-dst where the surface allows it.
  std::uint32_t usages = usage::RENDER_ATTACHMENT;
  std::vector<TextureFormat> formats{};
  std::vector<PresentMode> present_modes{};
  std::vector<CompositeAlphaMode> alpha_modes{};
};

struct SurfaceConfiguration {
  /// Render attachment, with copy-dst when the capabilities offer it.
  std::uint32_t usage = usage::RENDER_ATTACHMENT;
  TextureFormat format = TextureFormat::Bgra8Unorm;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PresentMode present_mode = PresentMode::Fifo;
  std::uint32_t desired_maximum_frame_latency = 2;
  CompositeAlphaMode alpha_mode = CompositeAlphaMode::Opaque;
  std::vector<TextureFormat> view_formats{};
};

/// The texture of one refresh. Presenting consumes it; destroying it unpresented drops the frame.
class SurfaceTexture {
 public:
  SurfaceTexture(SurfaceTexture&&) noexcept;
  SurfaceTexture& operator=(SurfaceTexture&&) noexcept;
  SurfaceTexture(const SurfaceTexture&) = delete;
  SurfaceTexture& operator=(const SurfaceTexture&) = delete;
  ~SurfaceTexture();

  const Texture& texture() const;
  /// Which of the swap chain's images this is.
  std::uint32_t image_index() const;
  /// Whether the image still holds the pixels it was last presented with: never for an image not
  /// shown since the swap chain was made, nor on a back end whose images do not keep them.
  bool pixels_kept() const;
  void present() &&;

 private:
  friend class Surface;
  explicit SurfaceTexture(std::shared_ptr<detail::SurfaceTextureState> state);
  std::shared_ptr<detail::SurfaceTextureState> state_{};
};

struct CurrentSurfaceTexture {
  SurfaceStatus status = SurfaceStatus::Timeout;
  std::optional<SurfaceTexture> texture{};  ///< present for success and suboptimal
};

class Adapter;

class Surface : public Handle<detail::SurfaceState> {
 public:
  using Handle::Handle;
  SurfaceCapabilities capabilities(const Adapter& adapter) const;
  /// (Re)creates the swap chain; a configuration the surface cannot take is a validation error.
  void configure(const Device& device, const SurfaceConfiguration& configuration) const;
  CurrentSurfaceTexture get_current_texture() const;
  /// The next request the surface makes of the driver answers `status` instead (test hook); on a
  /// back end that asks ahead, that is the request made while the last texture is presented.
  void fail_next_acquire_for_testing(SurfaceStatus status) const;
};

struct RequestAdapterOptions {
  PowerPreference power_preference = PowerPreference::None;
  bool force_fallback_adapter = false;
  const Surface* compatible_surface = nullptr;
};

class Adapter : public Handle<detail::AdapterState> {
 public:
  using Handle::Handle;
  AdapterInfo info() const;
  Limits limits() const;
  /// A device meeting every requested limit, or the reason why not.
  [[nodiscard]] std::expected<std::pair<Device, Queue>, std::string> request_device(
      const DeviceDescriptor& descriptor) const;
};

struct InstanceDescriptor {
  Backends backends = Backends::primary();
  /// The window whose display the instance presents to; none for offscreen work.
  std::shared_ptr<platform::window::Window> display{};
  /// Enables the driver's validation layer when it is installed (tests); PLATFORM_GPU_VALIDATION=1
  /// does the same for every instance.
  bool validation = false;
};

class Instance : public Handle<detail::InstanceState> {
 public:
  using Handle::Handle;
  static Instance create(const InstanceDescriptor& descriptor);
  Backends backends() const;
  /// The adapter that best fits the options, or none.
  std::optional<Adapter> request_adapter(const RequestAdapterOptions& options) const;
  [[nodiscard]] std::expected<Surface, std::string> create_surface(
      std::shared_ptr<platform::window::Window> window) const;
  [[nodiscard]] std::expected<Surface, std::string> create_surface_from_x11(
      platform::window::X11Handles handles) const;
  /// Messages the validation layer wrote so far.
  std::uint32_t validation_messages() const;
};

/// Loads the system's drivers for `backends` on a thread of its own, so that the first instance
/// finds them loaded: a software driver brings a compiler whose loading and linking is tens of
/// milliseconds, which a program can spend meanwhile opening its window. Instances may be made at
/// any time; destruction waits for the loading to end.
class DriverPreload {
 public:
  explicit DriverPreload(Backends backends = Backends::primary());
  ~DriverPreload();
  DriverPreload(const DriverPreload&) = delete;
  DriverPreload& operator=(const DriverPreload&) = delete;

 private:
  std::thread thread_;
};

/// Draws a whole view over a whole target of another format (a full-target triangle, nearest).
class TextureBlitter {
 public:
  TextureBlitter(const Device& device, TextureFormat target_format);
  void copy(const Device& device, CommandEncoder& encoder, const TextureView& source,
            const TextureView& target) const;

 private:
  Sampler sampler_{};
  BindGroupLayout layout_{};
  RenderPipeline pipeline_{};
};
}  // namespace platform::gpu

/*
 * Finds adapters, opens devices and drives the acquire and present cycle of surfaces. An Instance
 * owns a list of back ends; adapters and surfaces are gathered from all of them, and a surface
 * keeps one back-end object for each that could make one. Surface::configure picks the object that
 * matches the device, and get_current_texture can only succeed after that. An acquired
 * SurfaceTexture is either presented or, when it is destroyed, given back to the back end. The
 * states hold references to what they were made from.
 */
#include <fmt/format.h>

#include <algorithm>

#include "platform/gpu/noop.hpp"
#include "state.hpp"

namespace platform::gpu {
namespace detail {
SurfaceState::~SurfaceState() {
  // Back-end surfaces go before the instance they were made on.
  backends.clear();
}

// The pointer belongs to this surface state and must not outlive it. Null means that this back end
// could not make a surface when the surface was created.
SurfaceBackend* SurfaceState::for_backend(Backend backend) const {
  for (const auto& b : backends) {
    if (b->backend() == backend) return b.get();
  }
  return nullptr;
}
}  // namespace detail

// The order of the pushes matters: Vulkan comes before the no-op back end, and request_adapter
// settles ties in favour of the earlier one. A Vulkan instance that cannot be made is left out
// without an error, so the list may end up empty.
Instance Instance::create(const InstanceDescriptor& descriptor) {
  auto state = std::make_shared<detail::InstanceState>();
  state->backends = descriptor.backends;
  if (descriptor.backends.contains(Backends::VULKAN) && !noop::control().vulkan_hidden) {
    if (auto vulkan = detail::make_vulkan_instance(descriptor)) state->impls.push_back(std::move(vulkan));
  }
  if (descriptor.backends.contains(Backends::NOOP)) state->impls.push_back(detail::make_noop_instance());
  return Instance(std::move(state));
}

// Gives the back ends that were asked for, which may include one that could not be made.
Backends Instance::backends() const { return state_->backends; }

std::uint32_t Instance::validation_messages() const {
  std::uint32_t total = 0;
  for (const auto& impl : state_->impls) total += impl->validation_messages();
  return total;
}

namespace {
// Lower is better. With HighPerformance a discrete GPU ranks 0, an integrated one 1 and anything
// else 2; LowPower swaps the first two. With None everything ranks 0, so the first adapter found
// wins.
int rank(DeviceType type, PowerPreference preference) {
  switch (preference) {
    case PowerPreference::HighPerformance:
      return type == DeviceType::DiscreteGpu ? 0 : type == DeviceType::IntegratedGpu ? 1 : 2;
    case PowerPreference::LowPower:
      return type == DeviceType::IntegratedGpu ? 0 : type == DeviceType::DiscreteGpu ? 1 : 2;
    case PowerPreference::None:
      return 0;
  }
  return 0;
}
}  // namespace

std::optional<Adapter> Instance::request_adapter(const RequestAdapterOptions& options) const {
  std::vector<std::shared_ptr<detail::AdapterState>> found;
  for (const auto& impl : state_->impls) {
    for (auto& adapter_impl : impl->adapters()) {
      auto adapter = std::make_shared<detail::AdapterState>();
      adapter->instance = state_;
      adapter->impl = std::move(adapter_impl);
      // With a surface given, an adapter is kept only if the surface has an object for the same
      // back end and that object accepts the adapter.
      if (options.compatible_surface != nullptr) {
        auto* surface = options.compatible_surface->state()->for_backend(adapter->impl->info().backend);
        if (surface == nullptr || !surface->supported_by(*adapter)) continue;
      }
      found.push_back(std::move(adapter));
    }
  }
  if (found.empty()) return std::nullopt;
  // min_element returns the first of equal elements, so adapters of the same rank are chosen in
  // the order the back ends listed them.
  const auto chosen = std::min_element(found.begin(), found.end(), [&](const auto& a, const auto& b) {
    return rank(a->impl->info().device_type, options.power_preference) <
           rank(b->impl->info().device_type, options.power_preference);
  });
  return Adapter(*chosen);
}

// One back end that succeeds is enough. Failures of the others are dropped, and only when none
// succeeds does the caller see an error, namely the first non-empty one.
std::expected<Surface, std::string> Instance::create_surface(
    std::shared_ptr<platform::window::Window> window) const {
  auto surface = std::make_shared<detail::SurfaceState>();
  surface->instance = state_;
  // The window is kept with the surface so that get_current_texture can ask whether it is
  // occluded.
  surface->window = window;
  std::string first_error;
  for (const auto& impl : state_->impls) {
    auto made = impl->create_surface(window);
    if (made) {
      surface->backends.push_back(std::move(*made));
    } else if (first_error.empty()) {
      first_error = made.error();
    }
  }
  if (surface->backends.empty()) {
    // first_error is still empty if the instance has no back ends at all, hence the fallback text.
    return std::unexpected(first_error.empty() ? std::string("no back end of this instance can make surfaces")
                                               : first_error);
  }
  return Surface(std::move(surface));
}

// Works like create_surface, but with no window to store, so the occlusion test in
// get_current_texture is skipped for these surfaces.
std::expected<Surface, std::string> Instance::create_surface_from_x11(
    platform::window::X11Handles handles) const {
  auto surface = std::make_shared<detail::SurfaceState>();
  surface->instance = state_;
  std::string first_error;
  for (const auto& impl : state_->impls) {
    auto made = impl->create_surface_from_x11(handles);
    if (made) {
      surface->backends.push_back(std::move(*made));
    } else if (first_error.empty()) {
      first_error = made.error();
    }
  }
  if (surface->backends.empty()) {
    return std::unexpected(first_error.empty() ? std::string("no back end of this instance can make surfaces")
                                               : first_error);
  }
  return Surface(std::move(surface));
}

AdapterInfo Adapter::info() const { return state_->impl->info(); }
Limits Adapter::limits() const { return state_->impl->limits(); }

namespace {
// The first limit of `want` that `have` does not meet, as text.
std::string unmet_limit(const Limits& want, const Limits& have) {
  std::string out;
  // Both helpers write only while out is empty, so the first unmet limit in the order below is the
  // one reported.
  const auto max = [&](const char* field, auto w, auto h) {
    if (out.empty() && w > h) out = fmt::format("{} {} above the adapter's {}", field, w, h);
  };
  // Alignments work the other way round, since a smaller value asks for more. Wanting 64 from an
  // adapter that needs 256 fails, and wanting 256 from one that needs 64 passes. Zero counts as
  // not asked for.
  const auto min = [&](const char* field, auto w, auto h) {
    if (out.empty() && w != 0 && w < h) out = fmt::format("{} {} below the adapter's {}", field, w, h);
  };
  max("max_texture_dimension_1d", want.max_texture_dimension_1d, have.max_texture_dimension_1d);
  max("max_texture_dimension_2d", want.max_texture_dimension_2d, have.max_texture_dimension_2d);
  max("max_texture_dimension_3d", want.max_texture_dimension_3d, have.max_texture_dimension_3d);
  max("max_texture_array_layers", want.max_texture_array_layers, have.max_texture_array_layers);
  max("max_bind_groups", want.max_bind_groups, have.max_bind_groups);
  max("max_bindings_per_bind_group", want.max_bindings_per_bind_group, have.max_bindings_per_bind_group);
  max("max_dynamic_uniform_buffers_per_pipeline_layout", want.max_dynamic_uniform_buffers_per_pipeline_layout,
      have.max_dynamic_uniform_buffers_per_pipeline_layout);
  max("max_dynamic_storage_buffers_per_pipeline_layout", want.max_dynamic_storage_buffers_per_pipeline_layout,
      have.max_dynamic_storage_buffers_per_pipeline_layout);
  max("max_sampled_textures_per_shader_stage", want.max_sampled_textures_per_shader_stage,
      have.max_sampled_textures_per_shader_stage);
  max("max_samplers_per_shader_stage", want.max_samplers_per_shader_stage,
      have.max_samplers_per_shader_stage);
  max("max_storage_buffers_per_shader_stage", want.max_storage_buffers_per_shader_stage,
      have.max_storage_buffers_per_shader_stage);
  max("max_storage_textures_per_shader_stage", want.max_storage_textures_per_shader_stage,
      have.max_storage_textures_per_shader_stage);
  max("max_uniform_buffers_per_shader_stage", want.max_uniform_buffers_per_shader_stage,
      have.max_uniform_buffers_per_shader_stage);
  max("max_binding_array_elements_per_shader_stage", want.max_binding_array_elements_per_shader_stage,
      have.max_binding_array_elements_per_shader_stage);
  max("max_binding_array_sampler_elements_per_shader_stage",
      want.max_binding_array_sampler_elements_per_shader_stage,
      have.max_binding_array_sampler_elements_per_shader_stage);
  max("max_uniform_buffer_binding_size", want.max_uniform_buffer_binding_size,
      have.max_uniform_buffer_binding_size);
  max("max_storage_buffer_binding_size", want.max_storage_buffer_binding_size,
      have.max_storage_buffer_binding_size);
  max("max_vertex_buffers", want.max_vertex_buffers, have.max_vertex_buffers);
  max("max_buffer_size", want.max_buffer_size, have.max_buffer_size);
  max("max_vertex_attributes", want.max_vertex_attributes, have.max_vertex_attributes);
  max("max_vertex_buffer_array_stride", want.max_vertex_buffer_array_stride,
      have.max_vertex_buffer_array_stride);
  max("max_inter_stage_shader_variables", want.max_inter_stage_shader_variables,
      have.max_inter_stage_shader_variables);
  min("min_uniform_buffer_offset_alignment", want.min_uniform_buffer_offset_alignment,
      have.min_uniform_buffer_offset_alignment);
  min("min_storage_buffer_offset_alignment", want.min_storage_buffer_offset_alignment,
      have.min_storage_buffer_offset_alignment);
  max("max_color_attachments", want.max_color_attachments, have.max_color_attachments);
  max("max_color_attachment_bytes_per_sample", want.max_color_attachment_bytes_per_sample,
      have.max_color_attachment_bytes_per_sample);
  max("max_compute_workgroup_storage_size", want.max_compute_workgroup_storage_size,
      have.max_compute_workgroup_storage_size);
  max("max_compute_invocations_per_workgroup", want.max_compute_invocations_per_workgroup,
      have.max_compute_invocations_per_workgroup);
  max("max_compute_workgroup_size_x", want.max_compute_workgroup_size_x, have.max_compute_workgroup_size_x);
  max("max_compute_workgroup_size_y", want.max_compute_workgroup_size_y, have.max_compute_workgroup_size_y);
  max("max_compute_workgroup_size_z", want.max_compute_workgroup_size_z, have.max_compute_workgroup_size_z);
  max("max_compute_workgroups_per_dimension", want.max_compute_workgroups_per_dimension,
      have.max_compute_workgroups_per_dimension);
  max("max_immediate_size", want.max_immediate_size, have.max_immediate_size);
  return out;
}
}  // namespace

std::expected<std::pair<Device, Queue>, std::string> Adapter::request_device(
    const DeviceDescriptor& descriptor) const {
  // Checked before any device state exists, so a request the adapter cannot meet never reaches the
  // back end.
  if (const auto why = unmet_limit(descriptor.required_limits, state_->impl->limits()); !why.empty()) {
    return std::unexpected("limit " + why);
  }
  auto device = std::make_shared<detail::DeviceState>();
  device->label = descriptor.label;
  // The device gets the limits that were requested, not the adapter's. Later checks, such as the
  // texture size in create_texture, therefore hold to the request even if the hardware could do
  // more.
  device->limits = descriptor.required_limits;
  device->backend = state_->impl->info().backend;
  device->adapter = state_;
  // The back end receives the half-built state, so label, limits, back end and adapter must be
  // filled in first. impl is still null during this call.
  auto impl = state_->impl->request_device(*device, descriptor);
  if (!impl) return std::unexpected(impl.error());
  device->impl = std::move(*impl);
  // The Device and the Queue share one state, so the device stays alive until both handles and the
  // objects made from it are gone.
  return std::pair{Device(device), Queue(device)};
}

SurfaceCapabilities Surface::capabilities(const Adapter& adapter) const {
  auto* backend = state_->for_backend(adapter.info().backend);
  // A surface with no object for this adapter's back end answers with default capabilities rather
  // than an error.
  if (backend == nullptr) return {};
  return backend->capabilities(*adapter.state());
}

namespace {
// Returns the first reason the configuration is refused, or an empty string. The lists in caps
// come from the surface, while the size limit comes from the device.
std::string check_configuration(const SurfaceCapabilities& caps, const SurfaceConfiguration& config,
                                const Limits& limits) {
  const auto has = [](const auto& list, auto value) {
    return std::find(list.begin(), list.end(), value) != list.end();
  };
  if (config.width == 0 || config.height == 0 || config.width > limits.max_texture_dimension_2d ||
      config.height > limits.max_texture_dimension_2d) {
    return fmt::format("size {}x{} is outside 1..{}", config.width, config.height,
                       limits.max_texture_dimension_2d);
  }
  if (!has(caps.formats, config.format)) return fmt::format("format {} is not offered", name(config.format));
  if (!has(caps.present_modes, config.present_mode)) {
    return fmt::format("present mode {} is not offered", debug_string(config.present_mode));
  }
  // Auto is accepted even when the surface does not list it; any other mode must be on the list.
  if (config.alpha_mode != CompositeAlphaMode::Auto && !has(caps.alpha_modes, config.alpha_mode)) {
    return "alpha mode is not offered";
  }
  // The first test demands the render-attachment bit, the second refuses every bit besides that
  // and copy-dst. The check after them may still refuse copy-dst if the surface does not offer it.
  if ((config.usage & usage::RENDER_ATTACHMENT) == 0 ||
      (config.usage & ~(usage::RENDER_ATTACHMENT | usage::COPY_DST)) != 0) {
    return "surface usage must be render attachment, with copy-dst at most";
  }
  if ((config.usage & ~caps.usages) != 0) return "surface usage is not offered";
  return {};
}
}  // namespace

void Surface::configure(const Device& device, const SurfaceConfiguration& configuration) const {
  auto* backend = state_->for_backend(device.backend());
  if (backend == nullptr) {
    device.state()->report_validation("configure: the surface was not made for the device's back end");
    return;
  }
  const auto caps = backend->capabilities(*device.state()->adapter);
  auto why = check_configuration(caps, configuration, device.limits());
  // The back end is asked only once the general checks have passed, and it too answers with an
  // empty string on success.
  if (why.empty()) why = backend->configure(device.state(), configuration);
  if (!why.empty()) {
    device.state()->report_validation("surface configure: " + why);
    return;
  }
  // Set only on success, so after a refused call the surface still points at the back end and
  // device of its last good configuration.
  state_->configured = backend;
  state_->device = device.state();
}

CurrentSurfaceTexture Surface::get_current_texture() const {
  // A surface that was never configured answers with a Validation status and does not report an
  // error on any device.
  if (state_->configured == nullptr) return {SurfaceStatus::Validation, std::nullopt};
  // An occluded window is tested before acquiring, so no image is taken that would have to be
  // given back.
  if (state_->window && state_->window->occluded()) return {SurfaceStatus::Occluded, std::nullopt};
  auto acquired = state_->configured->acquire();
  // Suboptimal still delivers a usable image, and its status is passed on so that the caller can
  // decide to configure again.
  if (acquired.status != SurfaceStatus::Success && acquired.status != SurfaceStatus::Suboptimal) {
    return {acquired.status, std::nullopt};
  }
  auto texture = std::make_shared<detail::SurfaceTextureState>();
  texture->surface = state_;
  // The back end is remembered separately because the surface may be configured for another one
  // while this texture is held; present and the destructor compare the two.
  texture->backend = state_->configured;
  texture->texture = Texture(std::move(acquired.texture));
  texture->index = acquired.index;
  texture->kept = acquired.kept;
  return {acquired.status, SurfaceTexture(std::move(texture))};
}

// Does nothing before the first successful configure, as there is no back end yet to take the
// status.
void Surface::fail_next_acquire_for_testing(SurfaceStatus status) const {
  if (state_->configured != nullptr) state_->configured->fail_next_acquire(status);
}

SurfaceTexture::SurfaceTexture(std::shared_ptr<detail::SurfaceTextureState> state)
    : state_(std::move(state)) {}
SurfaceTexture::SurfaceTexture(SurfaceTexture&&) noexcept = default;
SurfaceTexture& SurfaceTexture::operator=(SurfaceTexture&& other) noexcept {
  if (this != &other) {
    // The old texture moves into a local that is destroyed at the end of this block, after state_
    // has taken the new one. That runs the destructor's discard for an image that was not
    // presented; a plain pointer assignment would skip it.
    SurfaceTexture dropped(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

SurfaceTexture::~SurfaceTexture() {
  // A moved-from or presented texture has no state left, so only an image that was acquired and
  // never shown is discarded.
  if (state_ && !state_->done) {
    state_->done = true;
    // If the surface now uses a different back end, this image no longer belongs to its current
    // configuration and is not handed back.
    if (state_->surface->configured == state_->backend) state_->backend->discard(state_->texture.state());
  }
}

const Texture& SurfaceTexture::texture() const { return state_->texture; }

std::uint32_t SurfaceTexture::image_index() const { return state_->index; }
bool SurfaceTexture::pixels_kept() const { return state_->kept; }

// Callable only on an rvalue, which makes the caller give the texture up. A second call finds no
// state and returns.
void SurfaceTexture::present() && {
  if (!state_ || state_->done) return;
  // Marked as done before the back end is called, so the destructor cannot also discard the image.
  state_->done = true;
  if (state_->surface->configured == state_->backend) state_->backend->present(state_->texture.state());
  state_.reset();
}
}  // namespace platform::gpu

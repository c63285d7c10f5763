/*
 * Creates the objects of a device and routes its errors. A create call copies the descriptor into
 * a shared state object, and textures, buffers, bind groups and render pipelines are checked
 * before the back end sees them. A refused object still comes back as a handle, but marked
 * invalid, so later calls that use it can report it in turn. Errors go to the innermost open scope
 * of their kind, or else to the uncaptured-error callback. The scopes and both callbacks share the
 * device mutex, which is released before a callback runs.
 */
#include <fmt/format.h>

#include <algorithm>

#include "state.hpp"

namespace platform::gpu {
namespace detail {
DeviceState::~DeviceState() {
  // Unsubmitted writes may hold the back end's upload memory.
  pending = {};
  // The back end goes first: its objects were made from this device's handles.
  impl.reset();
}

namespace {
struct HeapBytes final : BackendObject {
  std::vector<std::byte> bytes;
};
}  // namespace

// Plain heap memory for uploads. The returned pair carries the heap object along with its bytes,
// so the storage lives for as long as the receiver holds on to it.
UploadBytes DeviceBackend::upload_memory(std::size_t size) {
  auto heap = std::make_shared<HeapBytes>();
  heap->bytes.resize(size);
  return {heap->bytes, heap};
}

// Scopes are searched from the newest to the oldest. With a validation scope opened first and an
// out-of-memory scope inside it, a validation error passes over the inner one and lands in the
// outer one.
void DeviceState::report(Error error) {
  UncapturedErrorCallback callback;
  {
    const std::lock_guard lock(mutex);
    for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope) {
      if (scope->filter != error.kind) continue;
      // A scope keeps its first error only. Later errors of the same kind are swallowed by it and
      // reach neither an outer scope nor the callback.
      if (!scope->error) scope->error = std::move(error);
      return;
    }
    // The callback is copied under the lock and called after it, so it may call back into the
    // device, for example to push a scope, without meeting a mutex its own thread holds.
    callback = error_callback;
  }
  if (callback) callback(error);
}

void DeviceState::notify_lost(DeviceLostReason reason, const std::string& message) {
  // The exchange lets one caller through, so the loss is announced at most once even when several
  // threads notice it. A callback set after that point is stored but not called.
  if (lost.exchange(true)) return;
  DeviceLostCallback callback;
  {
    const std::lock_guard lock(mutex);
    callback = lost_callback;
  }
  if (callback) callback(reason, message);
}

// Linear search by binding number, not by position in the list. The pointer leads into this
// group's descriptor, so it is good only while the group lives; null means the binding is absent.
const BindGroupEntry* BindGroupState::entry(std::uint32_t binding) const {
  for (const auto& e : descriptor.entries) {
    if (e.binding == binding) return &e;
  }
  return nullptr;
}
}  // namespace detail

std::uint32_t Texture::width() const { return state_->descriptor.width; }
std::uint32_t Texture::height() const { return state_->descriptor.height; }
TextureFormat Texture::format() const { return state_->descriptor.format; }
std::uint32_t Texture::usage() const { return state_->descriptor.usage; }
std::uint64_t Texture::writes() const { return state_->writes.load(); }
const std::string& Texture::label() const { return state_->descriptor.label; }
// The only texture accessor here that accepts an empty handle; the others read the state without
// testing it.
bool Texture::valid() const { return state_ && state_->valid; }

TextureView Texture::create_view() const {
  auto view = std::make_shared<detail::ViewState>();
  view->texture = state_;
  // A view of an invalid texture gets no back-end object but still points at its texture, which is
  // how check_bind_group and begin_render_pass find out and report it.
  if (state_->valid) view->impl = state_->device->impl->create_view(*view);
  return TextureView(std::move(view));
}

Texture TextureView::texture() const { return Texture(state_->texture); }

std::uint64_t Buffer::size() const { return state_->descriptor.size; }
const std::string& Buffer::label() const { return state_->descriptor.label; }
const SamplerDescriptor& Sampler::descriptor() const { return state_->descriptor; }
const std::string& BindGroup::label() const { return state_->descriptor.label; }
const std::string& ShaderModule::label() const { return state_->descriptor.label; }
const std::string& RenderPipeline::label() const { return state_->descriptor.label; }

// Name and stage must both match, so a fragment stage called "vs" is not found when a vertex entry
// "vs" is asked for.
const ShaderStage* ShaderModule::find(std::string_view entry, ShaderStageKind kind) const {
  for (const auto& stage : state_->descriptor.stages) {
    if (stage.entry == entry && stage.kind == kind) return &stage;
  }
  return nullptr;
}

const std::string& Device::label() const { return state_->label; }
const Limits& Device::limits() const { return state_->limits; }
Backend Device::backend() const { return state_->backend; }
bool Device::lost() const { return state_->lost.load(); }

// The checks form one chain, so a descriptor with several problems reports only the first.
// Whatever the outcome, the caller gets a handle, and valid stays false unless the back end made
// the texture.
Texture Device::create_texture(const TextureDescriptor& descriptor) const {
  auto texture = std::make_shared<detail::TextureState>();
  texture->descriptor = descriptor;
  // The device is set before the back end is called, since create_texture receives this state and
  // not the device.
  texture->device = state_;
  const auto max = state_->limits.max_texture_dimension_2d;
  if (descriptor.width == 0 || descriptor.height == 0 || descriptor.width > max || descriptor.height > max) {
    state_->report_validation(fmt::format("texture \"{}\": size {}x{} is outside 1..{}", descriptor.label,
                                          descriptor.width, descriptor.height, max));
  } else if (descriptor.usage == 0) {
    state_->report_validation(fmt::format("texture \"{}\": no usage", descriptor.label));
  } else if ((descriptor.usage & usage::STORAGE_BINDING) != 0 &&
             descriptor.format != TextureFormat::Rgba8Unorm &&
             descriptor.format != TextureFormat::Rgba16Float) {
    state_->report_validation(fmt::format("texture \"{}\": format {} cannot be a storage texture",
                                          descriptor.label, name(descriptor.format)));
  } else {
    texture->impl = state_->impl->create_texture(*texture);
    texture->valid = texture->impl != nullptr;
    if (!texture->valid) {
      // A failed allocation is reported as out of memory, not as validation, so a scope filtering
      // for validation errors does not catch it.
      state_->report(
          {ErrorFilter::OutOfMemory, fmt::format("texture \"{}\": allocation failed", descriptor.label)});
    }
  }
  return Texture(std::move(texture));
}

Buffer Device::create_buffer(const BufferDescriptor& descriptor) const {
  auto buffer = std::make_shared<detail::BufferState>();
  buffer->descriptor = descriptor;
  buffer->device = state_;
  // The limit is the one the device was requested with, which may be lower than what the adapter
  // offers.
  if (descriptor.size > state_->limits.max_buffer_size) {
    state_->report_validation(fmt::format("buffer \"{}\": size {} is above the limit {}", descriptor.label,
                                          descriptor.size, state_->limits.max_buffer_size));
  } else {
    buffer->impl = state_->impl->create_buffer(*buffer);
    buffer->valid = buffer->impl != nullptr;
  }
  return Buffer(std::move(buffer));
}

Sampler Device::create_sampler(const SamplerDescriptor& descriptor) const {
  auto sampler = std::make_shared<detail::SamplerState>();
  sampler->descriptor = descriptor;
  sampler->device = state_;
  sampler->impl = state_->impl->create_sampler(*sampler);
  return Sampler(std::move(sampler));
}

BindGroupLayout Device::create_bind_group_layout(const BindGroupLayoutDescriptor& descriptor) const {
  auto layout = std::make_shared<detail::BindGroupLayoutState>();
  layout->descriptor = descriptor;
  layout->device = state_;
  layout->impl = state_->impl->create_bind_group_layout(*layout);
  return BindGroupLayout(std::move(layout));
}

namespace {
// Returns the reason a bind group does not fit its layout, or an empty string when it does. It
// stops at the first mismatch.
std::string check_bind_group(const BindGroupDescriptor& descriptor) {
  if (!descriptor.layout) return "no layout";
  const auto& entries = descriptor.layout.state()->descriptor.entries;
  // Equal counts plus the search below rule out extra entries when the layout's bindings are
  // distinct. For a layout of 0 and 1, a group with 0 and 0 passes the count but then fails
  // because binding 1 is missing.
  if (entries.size() != descriptor.entries.size()) {
    return fmt::format("{} entries for a layout of {}", descriptor.entries.size(), entries.size());
  }
  for (const auto& want : entries) {
    const auto found = std::find_if(descriptor.entries.begin(), descriptor.entries.end(),
                                    [&](const BindGroupEntry& e) { return e.binding == want.binding; });
    if (found == descriptor.entries.end()) return fmt::format("binding {} is missing", want.binding);
    switch (want.kind) {
      case BindingKind::SampledTexture: {
        const auto* view = std::get_if<TextureView>(&found->resource);
        // A null view means the entry holds another kind of resource; an empty view handle is
        // refused too, because the next line reads its state.
        if (view == nullptr || !*view) return fmt::format("binding {} needs a texture view", want.binding);
        const auto& texture = *view->state()->texture;
        if (!texture.valid)
          return fmt::format("binding {}: texture \"{}\" is invalid", want.binding, texture.descriptor.label);
        if ((texture.descriptor.usage & usage::TEXTURE_BINDING) == 0) {
          return fmt::format("binding {}: texture \"{}\" lacks the texture-binding usage", want.binding,
                             texture.descriptor.label);
        }
        break;
      }
      case BindingKind::FilteringSampler: {
        const auto* sampler = std::get_if<Sampler>(&found->resource);
        if (sampler == nullptr || !*sampler) return fmt::format("binding {} needs a sampler", want.binding);
        break;
      }
      case BindingKind::UniformBuffer: {
        const auto* buffer = std::get_if<Buffer>(&found->resource);
        if (buffer == nullptr || !*buffer || !buffer->state()->valid) {
          return fmt::format("binding {} needs a valid buffer", want.binding);
        }
        if ((buffer->state()->descriptor.usage & buffer_usage::UNIFORM) == 0) {
          return fmt::format("binding {}: buffer \"{}\" lacks the uniform usage", want.binding,
                             buffer->label());
        }
        break;
      }
    }
  }
  return {};
}
}  // namespace

BindGroup Device::create_bind_group(const BindGroupDescriptor& descriptor) const {
  auto group = std::make_shared<detail::BindGroupState>();
  group->descriptor = descriptor;
  group->device = state_;
  // The back end is reached only when the check found nothing, so it can rely on the resource
  // kinds and usages matching the layout.
  if (const auto why = check_bind_group(descriptor); !why.empty()) {
    state_->report_validation(fmt::format("bind group \"{}\": {}", descriptor.label, why));
  } else {
    group->impl = state_->impl->create_bind_group(*group);
    group->valid = true;
  }
  return BindGroup(std::move(group));
}

PipelineLayout Device::create_pipeline_layout(const PipelineLayoutDescriptor& descriptor) const {
  auto layout = std::make_shared<detail::PipelineLayoutState>();
  layout->descriptor = descriptor;
  layout->device = state_;
  layout->impl = state_->impl->create_pipeline_layout(*layout);
  return PipelineLayout(std::move(layout));
}

ShaderModule Device::create_shader_module(const ShaderModuleDescriptor& descriptor) const {
  auto module = std::make_shared<detail::ShaderModuleState>();
  // The state takes its own copy of the descriptor, and the loop below redirects the spans of that
  // copy; the caller's descriptor stays as it was.
  module->descriptor = descriptor;
  module->device = state_;
  // Keep the code with the module, so the descriptor's spans may point at temporaries.
  for (auto& stage : module->descriptor.stages) {
    module->code.emplace_back(stage.spirv.begin(), stage.spirv.end());
    stage.spirv = module->code.back();
  }
  return ShaderModule(std::move(module));
}

RenderPipeline Device::create_render_pipeline(const RenderPipelineDescriptor& descriptor) const {
  auto pipeline = std::make_shared<detail::PipelineState>();
  pipeline->descriptor = descriptor;
  pipeline->device = state_;
  const ShaderModule& module = descriptor.module;
  std::string why;
  // Both handles are tested first because the branches after this one read the module's stages and
  // label.
  if (!module || !descriptor.layout) {
    why = "module and layout are required";
  } else if (module.find(descriptor.vertex_entry, ShaderStageKind::Vertex) == nullptr) {
    why = fmt::format("module \"{}\" has no vertex entry \"{}\"", module.label(), descriptor.vertex_entry);
  } else if (module.find(descriptor.fragment_entry, ShaderStageKind::Fragment) == nullptr) {
    why =
        fmt::format("module \"{}\" has no fragment entry \"{}\"", module.label(), descriptor.fragment_entry);
  } else {
    // The back end is given why while it is still empty, so on failure the report below ends with
    // whatever reason the back end wrote there.
    pipeline->impl = state_->impl->create_pipeline(*pipeline, why);
    pipeline->valid = pipeline->impl != nullptr;
  }
  if (!pipeline->valid)
    state_->report_validation(fmt::format("render pipeline \"{}\": {}", descriptor.label, why));
  return RenderPipeline(std::move(pipeline));
}

CommandEncoder Device::create_command_encoder(std::string label) const {
  return CommandEncoder(state_, std::move(label));
}

// Scopes form a stack on the device, shared by every thread that uses it, so pushes and pops must
// be paired in order.
void Device::push_error_scope(ErrorFilter filter) const {
  const std::lock_guard lock(state_->mutex);
  state_->scopes.push_back({filter, std::nullopt});
}

// An empty result can mean that the scope caught nothing or that no scope was open; only the
// second case also reports an error.
std::optional<Error> Device::pop_error_scope() const {
  {
    const std::lock_guard lock(state_->mutex);
    if (!state_->scopes.empty()) {
      auto error = std::move(state_->scopes.back().error);
      state_->scopes.pop_back();
      return error;
    }
  }
  // This comes after the locked block has ended, because DeviceState::report takes the same mutex.
  state_->report_validation("pop_error_scope with no open scope");
  return std::nullopt;
}

void Device::set_device_lost_callback(DeviceLostCallback callback) const {
  const std::lock_guard lock(state_->mutex);
  state_->lost_callback = std::move(callback);
}

void Device::set_uncaptured_error_callback(UncapturedErrorCallback callback) const {
  const std::lock_guard lock(state_->mutex);
  state_->error_callback = std::move(callback);
}

// Takes the same path as notify_lost, so the callback runs on the calling thread, and a second
// call does nothing.
void Device::lose_for_testing(DeviceLostReason reason, const std::string& message) const {
  state_->notify_lost(reason, message);
}
}  // namespace platform::gpu

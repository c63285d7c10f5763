/*
 * Records render passes into command buffers and queues uploads until submit. A RenderPass writes
 * into its encoder's command buffer by pass index, and the first bad call marks the pass invalid,
 * after which further draws are ignored. Queue writes copy the caller's bytes at once into the
 * device's pending list, and submit hands that list to the back end together with the command
 * buffers. The pending list and each texture's written region are guarded by the device mutex.
 */
#include <fmt/format.h>

#include <cstring>

#include "state.hpp"

namespace platform::gpu {
CommandEncoder::CommandEncoder(std::shared_ptr<detail::DeviceState> device, std::string label)
    : device_(std::move(device)), commands_(std::make_shared<detail::CommandBufferState>()) {
  commands_->label = std::move(label);
}

const std::string& CommandEncoder::label() const { return commands_->label; }

RenderPass CommandEncoder::begin_render_pass(const RenderPassDescriptor& descriptor) {
  detail::PassRecord pass;
  pass.label = descriptor.label;
  pass.target = descriptor.target.state();
  pass.clear = descriptor.clear;
  pass.store = descriptor.store;
  // The target may be null here, so this test must come before its texture is read. The later
  // methods avoid a null target by testing valid first.
  if (!pass.target || !pass.target->texture->valid) {
    device_->report_validation(fmt::format("render pass \"{}\": the target is invalid", descriptor.label));
    pass.valid = false;
  } else if ((pass.target->texture->descriptor.usage & usage::RENDER_ATTACHMENT) == 0) {
    device_->report_validation(
        fmt::format("render pass \"{}\": texture \"{}\" lacks the render-attachment usage", descriptor.label,
                    pass.target->texture->descriptor.label));
    pass.valid = false;
  } else {
    const auto& t = pass.target->texture->descriptor;
    // The scissor starts as the whole target, so a pass that never calls set_scissor_rect draws
    // everywhere.
    pass.scissor = {0, 0, t.width, t.height};
    // The write counter goes up when the pass is recorded, not when it is submitted, and it does
    // so even if the pass ends up with no draws.
    pass.target->texture->writes.fetch_add(1);
    {
      // Queue::write updates the same written region from its own calls, so both sides take the
      // device mutex.
      const std::lock_guard lock(device_->mutex);
      pass.target->texture->written.whole = true;
    }
  }
  // An invalid pass is stored as well, which gives the returned RenderPass a real index to work
  // on. An index is used because it stays right when more passes are added.
  commands_->passes.push_back(std::move(pass));
  return RenderPass(device_, commands_, commands_->passes.size() - 1);
}

// The encoder starts over with an empty command buffer under the same label, so it can record
// again. A RenderPass begun earlier still refers to the buffer that was handed out.
CommandBuffer CommandEncoder::finish() {
  auto done = std::move(commands_);
  commands_ = std::make_shared<detail::CommandBufferState>();
  commands_->label = done->label;
  return CommandBuffer(std::move(done));
}

RenderPass::RenderPass(std::shared_ptr<detail::DeviceState> device,
                       std::shared_ptr<detail::CommandBufferState> commands, std::size_t index)
    : device_(std::move(device)), commands_(std::move(commands)), index_(index) {}

// Moving leaves the other pass without commands, so its later calls and its destructor have no
// effect.
RenderPass::RenderPass(RenderPass&& other) noexcept
    : device_(std::move(other.device_)), commands_(std::move(other.commands_)), index_(other.index_) {}

RenderPass::~RenderPass() { end(); }

// Nothing is recorded at the end of a pass. Dropping the reference is what turns later set and
// draw calls into no-ops, and calling this twice is harmless.
void RenderPass::end() { commands_.reset(); }

void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
  // An invalid pipeline is accepted here and reported by draw, so a pipeline that is set but never
  // drawn with causes no error.
  if (commands_) commands_->passes[index_].pipeline = pipeline.state();
}

void RenderPass::set_bind_group(std::uint32_t index, const BindGroup& group) {
  if (!commands_) return;
  if (index != 0) {
    device_->report_validation(fmt::format("set_bind_group: only group 0 is supported, not {}", index));
    commands_->passes[index_].valid = false;
    return;
  }
  commands_->passes[index_].bind_group = group.state();
}

void RenderPass::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                  std::uint32_t height) {
  if (!commands_) return;
  auto& pass = commands_->passes[index_];
  if (!pass.valid) return;
  const auto& t = pass.target->texture->descriptor;
  // x and y are compared first so that the unsigned subtractions cannot wrap. On a target 100
  // wide, x = 90 with width 20 fails because 20 > 10, while x = 100 with width 0 is allowed.
  if (x > t.width || y > t.height || width > t.width - x || height > t.height - y) {
    device_->report_validation(
        fmt::format("render pass \"{}\": scissor ({}, {}, {}, {}) leaves the {}x{} target", pass.label, x, y,
                    width, height, t.width, t.height));
    pass.valid = false;
    return;
  }
  pass.scissor = {x, y, width, height};
}

void RenderPass::draw(std::uint32_t vertex_count, std::uint32_t instance_count) {
  if (!commands_) return;
  auto& pass = commands_->passes[index_];
  if (!pass.valid) return;
  std::string why;
  if (!pass.pipeline || !pass.pipeline->valid) {
    why = "no valid pipeline set";
  } else if (pass.pipeline->descriptor.target_format != pass.target->texture->descriptor.format) {
    why = fmt::format("pipeline \"{}\" writes {} but the target \"{}\" is {}",
                      pass.pipeline->descriptor.label, name(pass.pipeline->descriptor.target_format),
                      pass.target->texture->descriptor.label, name(pass.target->texture->descriptor.format));
  } else if (!pass.bind_group || !pass.bind_group->valid) {
    why = "no valid bind group set";
  } else {
    for (const auto& entry : pass.bind_group->descriptor.entries) {
      const auto* view = std::get_if<TextureView>(&entry.resource);
      // The texture states are compared, not the views, so a second view of the target is caught
      // too.
      if (view != nullptr && view->state()->texture == pass.target->texture) {
        why = fmt::format("texture \"{}\" is both sampled and the target",
                          pass.target->texture->descriptor.label);
      }
    }
  }
  if (!why.empty()) {
    device_->report_validation(fmt::format("render pass \"{}\": draw: {}", pass.label, why));
    pass.valid = false;
    return;
  }
  // Each draw keeps the pipeline, bind group and scissor in force at this moment, so later set
  // calls do not change draws already recorded.
  pass.draws.push_back({pass.pipeline, pass.bind_group, pass.scissor, vertex_count, instance_count});
}

void Queue::write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) const {
  const auto& b = *buffer.state();
  if (!b.valid || (b.descriptor.usage & buffer_usage::COPY_DST) == 0) {
    state_->report_validation(fmt::format(
        "write_buffer: buffer \"{}\" is invalid or lacks the copy-dst usage", b.descriptor.label));
    return;
  }
  // Testing the offset first keeps the subtraction from wrapping. In a buffer of 256 bytes, 10
  // bytes at 250 are refused because only 6 remain.
  if (offset > b.descriptor.size || data.size() > b.descriptor.size - offset) {
    state_->report_validation(fmt::format("write_buffer: {} bytes at {} overrun buffer \"{}\" of {}",
                                          data.size(), offset, b.descriptor.label, b.descriptor.size));
    return;
  }
  const std::lock_guard lock(state_->mutex);
  state_->pending.buffers.push_back({buffer.state(), offset, {data.begin(), data.end()}});
  // Buffers and textures wait in separate lists, and order records how they interleave: true for a
  // buffer, false for a texture. A buffer, a texture and a buffer give true, false, true. Each
  // push to a list needs its matching push here.
  state_->pending.order.push_back(true);
}

namespace {
bool is_bgra8(TextureFormat format) {
  return format == TextureFormat::Bgra8Unorm || format == TextureFormat::Bgra8UnormSrgb;
}

// Copies rows of RGBA8 texels, swapping red and blue.
void copy_swapping_red_blue(std::byte* out, const std::byte* in, std::uint32_t texels) {
  for (std::uint32_t i = 0; i < texels; ++i) {
    std::uint32_t v = 0;
    std::memcpy(&v, in + std::size_t{i} * 4, 4);
    // Green and alpha stay in place while the outer two colours trade places. On a little-endian
    // host the bytes 10 20 30 40 (hex) load as 0x40302010, become 0x40102030 and are stored as 30
    // 20 10 40.
    v = (v & 0xff00ff00u) | ((v >> 16) & 0xffu) | ((v & 0xffu) << 16);
    std::memcpy(out + std::size_t{i} * 4, &v, 4);
  }
}
}  // namespace

void Queue::write_texture(const Texture& texture, Origin2d origin, std::span<const std::byte> data,
                          std::uint32_t bytes_per_row, std::uint32_t rows_per_image, Extent2d extent) const {
  write(texture, origin, data, bytes_per_row, rows_per_image, extent, false);
}

// The input is RGBA whatever the texture's channel order, and the bytes are swapped only for BGRA
// formats. The sRGB variants get the same bytes with no colour conversion.
void Queue::write_texture_rgba8(const Texture& texture, Origin2d origin, std::span<const std::byte> data,
                                std::uint32_t bytes_per_row, std::uint32_t rows_per_image, Extent2d extent) const {
  const auto format = texture.state()->descriptor.format;
  if (format != TextureFormat::Rgba8Unorm && format != TextureFormat::Rgba8UnormSrgb && !is_bgra8(format)) {
    state_->report_validation(fmt::format("write_texture_rgba8 \"{}\": format {} is not 8-bit RGBA or BGRA",
                                          texture.state()->descriptor.label, name(format)));
    return;
  }
  write(texture, origin, data, bytes_per_row, rows_per_image, extent, is_bgra8(format));
}

void Queue::write(const Texture& texture, Origin2d origin, std::span<const std::byte> data,
                  std::uint32_t bytes_per_row, std::uint32_t rows_per_image, Extent2d extent,
                  bool swap_red_blue) const {
  const auto& t = *texture.state();
  std::string why;
  // The size of one row without padding, in 64 bits so that a large width cannot overflow.
  const std::uint64_t row = std::uint64_t{extent.width} * texel_size(t.descriptor.format);
  if (!t.valid || (t.descriptor.usage & usage::COPY_DST) == 0) {
    why = "the texture is invalid or lacks the copy-dst usage";
  } else if (origin.x > t.descriptor.width || origin.y > t.descriptor.height ||
             extent.width > t.descriptor.width - origin.x || extent.height > t.descriptor.height - origin.y) {
    why = fmt::format("region ({}, {}) {}x{} leaves the {}x{} texture", origin.x, origin.y, extent.width,
                      extent.height, t.descriptor.width, t.descriptor.height);
  } else if (extent.height > 0 && (bytes_per_row < row || rows_per_image < extent.height)) {
    why = fmt::format("bytes per row {} or rows per image {} too small", bytes_per_row, rows_per_image);
  } else if (extent.height > 0 && data.size() < std::uint64_t{bytes_per_row} * (extent.height - 1) + row) {
    why = fmt::format("{} bytes are too few", data.size());
  }
  if (!why.empty()) {
    state_->report_validation(fmt::format("write_texture \"{}\": {}", t.descriptor.label, why));
    return;
  }
  // An empty region is valid once it lies inside the texture, but it queues nothing and leaves the
  // write counter alone.
  if (extent.width == 0 || extent.height == 0) return;
  // The upload copy is packed tightly, so the back end sees rows of exactly row bytes whatever
  // padding the caller used.
  detail::TextureWrite write{texture.state(), origin, extent, state_->impl->upload_memory(row * extent.height)};
  auto* out = write.data.bytes.data();
  if (swap_red_blue) {
    for (std::uint32_t y = 0; y < extent.height; ++y) {
      copy_swapping_red_blue(out + row * y, data.data() + std::uint64_t{bytes_per_row} * y, extent.width);
    }
  } else if (bytes_per_row == row) {
    std::memcpy(out, data.data(), row * extent.height);
  } else {
    for (std::uint32_t y = 0; y < extent.height; ++y) {
      std::memcpy(out + row * y, data.data() + std::uint64_t{bytes_per_row} * y, row);
    }
  }
  // The lock is taken only after the copying, so a large upload does not hold up other threads.
  const std::lock_guard lock(state_->mutex);
  state_->pending.textures.push_back(std::move(write));
  state_->pending.order.push_back(false);
  texture.state()->written.take(origin.x, origin.y, extent.width, extent.height);
  texture.state()->writes.fetch_add(1);
}

// Pending writes go out even when the list of command buffers is empty, so an empty submit is
// enough to flush uploads.
void Queue::submit(std::vector<CommandBuffer> buffers) const {
  detail::PendingWrites writes;
  {
    const std::lock_guard lock(state_->mutex);
    writes = std::move(state_->pending);
    // A moved-from container has no guaranteed contents, so the list is reset explicitly;
    // otherwise old writes could be sent again.
    state_->pending = {};
  }
  std::vector<std::shared_ptr<detail::CommandBufferState>> states;
  for (auto& buffer : buffers) {
    if (buffer) states.push_back(buffer.state());
  }
  // The back end runs without the mutex, on lists that belong to this call alone, and other
  // threads can queue new writes meanwhile.
  state_->impl->submit(writes, states);
}

std::vector<std::uint8_t> Queue::read_texture(const Texture& texture) const {
  const auto& t = *texture.state();
  if (!t.valid || (t.descriptor.usage & usage::COPY_SRC) == 0) {
    state_->report_validation(
        fmt::format("read_texture \"{}\": invalid or lacks the copy-src usage", t.descriptor.label));
    return {};
  }
  return state_->impl->read_texture(t);
}
}  // namespace platform::gpu

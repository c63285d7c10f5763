/*
 * Runs the GPU layer on Vulkan: it creates resources, records queued writes and render passes into
 * one command buffer per submit, and reads textures back. Device does the recording, while
 * DeviceCore owns the queue, the list of submissions in flight and the garbage waiting for them.
 * Each successful submission gets a rising serial; a destroyed resource is tagged with the latest
 * one and freed once that serial counts as completed. Image layouts are tracked on each Texture as
 * commands are recorded, so recording order must match submission order. DeviceCore's lock guards
 * this and is taken again by nested calls, so it must be recursive.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "vulkan.hpp"

namespace platform::gpu::detail::vulkan {
namespace {
constexpr std::uint64_t kFenceTimeout = 10'000'000'000;  // 10 s: a lavapipe frame takes milliseconds

// The wrappers below share one pattern: the destructor passes the raw handle to DeviceCore::defer,
// as the GPU may still be using it. The closure copies the handles because the wrapper is gone by
// the time it runs. The core pointer does not own, so the core must outlive every wrapper.
struct View final : BackendObject {
  DeviceCore* core = nullptr;
  VkImageView view = VK_NULL_HANDLE;
  ~View() override {
    core->defer([device = core->device, v = view] { vkDestroyImageView(device, v, nullptr); });
  }
};

// Each buffer has a memory allocation of its own, so both go in one closure, the buffer before the
// memory it is bound to.
struct Buffer final : BackendObject {
  DeviceCore* core = nullptr;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  ~Buffer() override {
    core->defer([device = core->device, b = buffer, m = memory] {
      vkDestroyBuffer(device, b, nullptr);
      vkFreeMemory(device, m, nullptr);
    });
  }
};

struct Sampler final : BackendObject {
  DeviceCore* core = nullptr;
  VkSampler sampler = VK_NULL_HANDLE;
  ~Sampler() override {
    core->defer([device = core->device, s = sampler] { vkDestroySampler(device, s, nullptr); });
  }
};

struct SetLayout final : BackendObject {
  DeviceCore* core = nullptr;
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  ~SetLayout() override {
    core->defer([device = core->device, l = layout] { vkDestroyDescriptorSetLayout(device, l, nullptr); });
  }
};

// Each group has a private pool holding its single set. Destroying the pool frees the set with it,
// so the set needs no release of its own.
struct Group final : BackendObject {
  DeviceCore* core = nullptr;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  VkDescriptorSet set = VK_NULL_HANDLE;
  ~Group() override {
    core->defer([device = core->device, p = pool] { vkDestroyDescriptorPool(device, p, nullptr); });
  }
};

struct Layout final : BackendObject {
  DeviceCore* core = nullptr;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  ~Layout() override {
    core->defer([device = core->device, l = layout] { vkDestroyPipelineLayout(device, l, nullptr); });
  }
};

struct Pipeline final : BackendObject {
  DeviceCore* core = nullptr;
  VkPipeline pipeline = VK_NULL_HANDLE;
  ~Pipeline() override {
    core->defer([device = core->device, p = pipeline] { vkDestroyPipeline(device, p, nullptr); });
  }
};

VkBlendFactor to_vk(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero:
      return VK_BLEND_FACTOR_ZERO;
    case BlendFactor::One:
      return VK_BLEND_FACTOR_ONE;
    case BlendFactor::SrcAlpha:
      return VK_BLEND_FACTOR_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha:
      return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  }
  return VK_BLEND_FACTOR_ONE;
}

VkFilter to_vk(FilterMode f) { return f == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST; }

// Translates bit by bit, so a binding visible to both stages gets both Vulkan flags. Bits other
// than these two are dropped.
VkShaderStageFlags to_vk_stages(std::uint32_t visibility) {
  VkShaderStageFlags out = 0;
  if ((visibility & stage::VERTEX) != 0) out |= VK_SHADER_STAGE_VERTEX_BIT;
  if ((visibility & stage::FRAGMENT) != 0) out |= VK_SHADER_STAGE_FRAGMENT_BIT;
  return out;
}

// Both the set layout and the pool sizes of a bind group come from this mapping, and
// create_bind_group writes the same descriptor types by hand. A change here must be matched there.
VkDescriptorType to_vk(BindingKind kind) {
  switch (kind) {
    case BindingKind::SampledTexture:
      return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case BindingKind::FilteringSampler:
      return VK_DESCRIPTOR_TYPE_SAMPLER;
    case BindingKind::UniformBuffer:
      return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  }
  return VK_DESCRIPTOR_TYPE_SAMPLER;
}

// A buffer with host-visible memory; empty on failure.
std::pair<VkBuffer, VkDeviceMemory> make_buffer(DeviceCore& core, VkDeviceSize size,
                                                VkBufferUsageFlags usage) {
  // Vulkan rejects a buffer of size zero, so an empty request becomes 4 bytes.
  const VkBufferCreateInfo info{.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                                .size = std::max<VkDeviceSize>(size, 4),
                                .usage = usage,
                                .sharingMode = VK_SHARING_MODE_EXCLUSIVE};
  VkBuffer buffer = VK_NULL_HANDLE;
  if (vkCreateBuffer(core.device, &info, nullptr, &buffer) != VK_SUCCESS) return {};
  VkMemoryRequirements req{};
  vkGetBufferMemoryRequirements(core.device, buffer, &req);
  // Allocation uses the size and type bits Vulkan asks for, which can exceed the buffer's own
  // size. Coherent memory lets the CPU write and read through a mapping without explicit flushes.
  const VkMemoryAllocateInfo alloc{
      .sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
      .allocationSize = req.size,
      .memoryTypeIndex = core.memory_type(
          req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT)};
  VkDeviceMemory memory = VK_NULL_HANDLE;
  if (vkAllocateMemory(core.device, &alloc, nullptr, &memory) != VK_SUCCESS) {
    vkDestroyBuffer(core.device, buffer, nullptr);
    return {};
  }
  vkBindBufferMemory(core.device, buffer, memory, 0);
  return {buffer, memory};
}

// Gives a texture zeroed contents before its first use, so unwritten texels read as zero. It does
// nothing for swapchain images or once the clear has been recorded. The clear command is not
// allowed while rendering is active, so callers must come here before vkCmdBeginRendering.
void clear_if_new(VkCommandBuffer commands, const TextureState& state) {
  auto& t = vk_texture(state);
  if (t.cleared || state.swapchain) return;
  transition(commands, t, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  const VkClearColorValue zero{};
  const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdClearColorImage(commands, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
  // Set at recording time, so a second use of the texture in the same command buffer does not wipe
  // what was written in between.
  t.cleared = true;
  // A write into the texture recorded next (a copy into the same layout) must come after the clear.
  const VkMemoryBarrier full{.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
                             .srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT,
                             .dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT};
  vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1,
                       &full, 0, nullptr, 0, nullptr);
}

// Device turns the portable descriptors into Vulkan objects and records the work of each submit.
// It also keeps a small stock of mapped staging buffers, under a mutex of their own, because
// upload memory can be requested while another thread is submitting.
class Device final : public DeviceBackend {
 public:
  explicit Device(std::shared_ptr<DeviceCore> core) : core_(std::move(core)) {}
  ~Device() override {
    // Waiting comes first because deferred callbacks hold a pointer to this Device and return
    // staging buffers to spare_staging_. After the wait they have run, and the loop sees every
    // buffer they gave back.
    core_->wait_idle();
    for (const auto& s : spare_staging_) destroy_staging(s);
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const std::shared_ptr<DeviceCore>& core() const { return core_; }

  std::unique_ptr<BackendObject> create_texture(const TextureState& texture) override {
    const auto& d = texture.descriptor;
    VkImageUsageFlags u = VK_IMAGE_USAGE_TRANSFER_DST_BIT;  // zero-initialisation clears it
    // Each portable usage bit adds one Vulkan usage flag. A texture to be read back needs
    // COPY_SRC, since read_texture copies out of the image.
    if ((d.usage & usage::COPY_SRC) != 0) u |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if ((d.usage & usage::TEXTURE_BINDING) != 0) u |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if ((d.usage & usage::STORAGE_BINDING) != 0) u |= VK_IMAGE_USAGE_STORAGE_BIT;
    if ((d.usage & usage::RENDER_ATTACHMENT) != 0) u |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    auto t = std::make_unique<Texture>();
    t->core = core_.get();
    // The qualification is needed: the to_vk overloads in the unnamed namespace hide the one for
    // TextureFormat, which is declared in the enclosing namespace.
    t->format = vulkan::to_vk(d.format);
    std::tie(t->image, t->memory) = make_image(*core_, t->format, d.width, d.height, u);
    // On failure make_image has returned null for both handles, so the Texture dropped here has no
    // memory and its destructor defers nothing.
    if (t->image == VK_NULL_HANDLE) return nullptr;
    return t;
  }

  std::unique_ptr<BackendObject> create_view(const ViewState& view) override {
    auto& t = vk_texture(*view.texture);
    auto v = std::make_unique<View>();
    v->core = core_.get();
    // A view covers the one mip level and one layer that make_image creates, in the texture's own
    // format.
    const VkImageViewCreateInfo info{.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
                                     .image = t.image,
                                     .viewType = VK_IMAGE_VIEW_TYPE_2D,
                                     .format = t.format,
                                     .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
    core_->check(vkCreateImageView(core_->device, &info, nullptr, &v->view), "vkCreateImageView");
    return v;
  }

  std::unique_ptr<BackendObject> create_buffer(const BufferState& buffer) override {
    VkBufferUsageFlags u = VK_BUFFER_USAGE_TRANSFER_DST_BIT;  // queue writes go through a copy
    if ((buffer.descriptor.usage & buffer_usage::UNIFORM) != 0) u |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    if ((buffer.descriptor.usage & buffer_usage::COPY_SRC) != 0) u |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    // The memory is host-visible here too, but queue writes still go through a staging copy. That
    // keeps them in order with the GPU work already submitted.
    const auto [b, m] = make_buffer(*core_, buffer.descriptor.size, u);
    if (b == VK_NULL_HANDLE) return nullptr;
    auto out = std::make_unique<Buffer>();
    out->core = core_.get();
    out->buffer = b;
    out->memory = m;
    return out;
  }

  std::unique_ptr<BackendObject> create_sampler(const SamplerState& sampler) override {
    const auto& d = sampler.descriptor;
    // Every sampler clamps in all directions, so coordinates outside 0 to 1 read the edge texel.
    const VkSamplerCreateInfo info{.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
                                   .magFilter = to_vk(d.mag_filter),
                                   .minFilter = to_vk(d.min_filter),
                                   .mipmapMode = d.mipmap_filter == FilterMode::Linear
                                                     ? VK_SAMPLER_MIPMAP_MODE_LINEAR
                                                     : VK_SAMPLER_MIPMAP_MODE_NEAREST,
                                   .addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                   .addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                   .addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                   .minLod = d.lod_min_clamp,
                                   .maxLod = d.lod_max_clamp};
    auto s = std::make_unique<Sampler>();
    s->core = core_.get();
    core_->check(vkCreateSampler(core_->device, &info, nullptr, &s->sampler), "vkCreateSampler");
    return s;
  }

  // Each entry becomes one descriptor at its own binding number; arrays of descriptors are not
  // used. The pool sizes and writes in create_bind_group rely on that count of one.
  std::unique_ptr<BackendObject> create_bind_group_layout(const BindGroupLayoutState& layout) override {
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (const auto& e : layout.descriptor.entries) {
      bindings.push_back({.binding = e.binding,
                          .descriptorType = to_vk(e.kind),
                          .descriptorCount = 1,
                          .stageFlags = to_vk_stages(e.visibility)});
    }
    const VkDescriptorSetLayoutCreateInfo info{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
                                               .bindingCount = static_cast<std::uint32_t>(bindings.size()),
                                               .pBindings = bindings.data()};
    auto l = std::make_unique<SetLayout>();
    l->core = core_.get();
    core_->check(vkCreateDescriptorSetLayout(core_->device, &info, nullptr, &l->layout),
                 "vkCreateDescriptorSetLayout");
    return l;
  }

  // Builds a set in three steps: a pool sized from the layout, one set allocated from it, then one
  // write per entry. The group's entries must fit the layout in binding number and kind.
  std::unique_ptr<BackendObject> create_bind_group(const BindGroupState& group) override {
    const auto& layout = static_cast<const SetLayout&>(*group.descriptor.layout.state()->impl);
    std::vector<VkDescriptorPoolSize> sizes;
    // One size record per entry is enough, as Vulkan adds up records of the same type. Two
    // textures and a sampler give three records of one, which hold two images and one sampler.
    for (const auto& e : group.descriptor.layout.state()->descriptor.entries)
      sizes.push_back({to_vk(e.kind), 1});
    const VkDescriptorPoolCreateInfo pool_info{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
                                               .maxSets = 1,
                                               .poolSizeCount = static_cast<std::uint32_t>(sizes.size()),
                                               .pPoolSizes = sizes.data()};
    auto g = std::make_unique<Group>();
    g->core = core_.get();
    if (!core_->check(vkCreateDescriptorPool(core_->device, &pool_info, nullptr, &g->pool),
                      "vkCreateDescriptorPool")) {
      return g;
    }
    const VkDescriptorSetAllocateInfo alloc{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
                                            .descriptorPool = g->pool,
                                            .descriptorSetCount = 1,
                                            .pSetLayouts = &layout.layout};
    core_->check(vkAllocateDescriptorSets(core_->device, &alloc, &g->set), "vkAllocateDescriptorSets");
    // Sized in full before the loop because the writes keep pointers into these vectors. Growing
    // them with push_back could move the elements and leave earlier pointers dangling.
    std::vector<VkDescriptorImageInfo> images(group.descriptor.entries.size());
    std::vector<VkDescriptorBufferInfo> buffers(group.descriptor.entries.size());
    std::vector<VkWriteDescriptorSet> writes;
    for (std::size_t i = 0; i < group.descriptor.entries.size(); ++i) {
      const auto& e = group.descriptor.entries[i];
      VkWriteDescriptorSet w{.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                             .dstSet = g->set,
                             .dstBinding = e.binding,
                             .descriptorCount = 1};
      if (const auto* view = std::get_if<TextureView>(&e.resource)) {
        // The layout named here is a promise about the image at draw time. record_pass keeps it by
        // moving each sampled texture to this layout before rendering begins.
        images[i] = {.imageView = static_cast<const View&>(*view->state()->impl).view,
                     .imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        w.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        w.pImageInfo = &images[i];
      } else if (const auto* sampler = std::get_if<gpu::Sampler>(&e.resource)) {
        images[i] = {.sampler = static_cast<const Sampler&>(*sampler->state()->impl).sampler};
        w.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
        w.pImageInfo = &images[i];
      } else {
        // Anything that is neither a view nor a sampler must be a buffer, or std::get throws. It
        // is bound from its start to its end, with no offset.
        const auto& buffer = std::get<gpu::Buffer>(e.resource);
        buffers[i] = {.buffer = static_cast<const Buffer&>(*buffer.state()->impl).buffer,
                      .offset = 0,
                      .range = VK_WHOLE_SIZE};
        w.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        w.pBufferInfo = &buffers[i];
      }
      writes.push_back(w);
    }
    // Vulkan reads the writes and the info they point to during this call, so the local vectors
    // may go afterwards.
    vkUpdateDescriptorSets(core_->device, static_cast<std::uint32_t>(writes.size()), writes.data(), 0,
                           nullptr);
    return g;
  }

  std::unique_ptr<BackendObject> create_pipeline_layout(const PipelineLayoutState& layout) override {
    // The position in this list is the set number the shaders see. record_pass binds one group per
    // draw, at set 0.
    std::vector<VkDescriptorSetLayout> sets;
    for (const auto& l : layout.descriptor.bind_group_layouts) {
      sets.push_back(static_cast<const SetLayout&>(*l.state()->impl).layout);
    }
    const VkPipelineLayoutCreateInfo info{.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
                                          .setLayoutCount = static_cast<std::uint32_t>(sets.size()),
                                          .pSetLayouts = sets.data()};
    auto l = std::make_unique<Layout>();
    l->core = core_.get();
    core_->check(vkCreatePipelineLayout(core_->device, &info, nullptr, &l->layout), "vkCreatePipelineLayout");
    return l;
  }

  // Builds a graphics pipeline for triangle lists drawn into one colour target. Nearly all state
  // is fixed; the descriptor chooses the shaders, blending, target format and layout. On failure
  // it returns null and puts the Vulkan call and result name in error.
  std::unique_ptr<BackendObject> create_pipeline(const PipelineState& pipeline, std::string& error) override {
    const auto& d = pipeline.descriptor;
    // Both entry points must exist in the module, since the loop below dereferences what find
    // returns. Index 0 is the vertex stage and index 1 the fragment stage.
    const ShaderStage* stages[2] = {d.module.find(d.vertex_entry, ShaderStageKind::Vertex),
                                    d.module.find(d.fragment_entry, ShaderStageKind::Fragment)};
    VkShaderModule modules[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
    VkPipelineShaderStageCreateInfo stage_info[2]{};
    for (int i = 0; i < 2; ++i) {
      const VkShaderModuleCreateInfo info{.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
                                          .codeSize = stages[i]->spirv.size_bytes(),
                                          .pCode = stages[i]->spirv.data()};
      if (const auto r = vkCreateShaderModule(core_->device, &info, nullptr, &modules[i]); r != VK_SUCCESS) {
        error = fmt::format("vkCreateShaderModule: {}", result_name(r));
        // If the fragment module fails, the vertex module already exists and has to be destroyed
        // here. The null entries mark modules that were not created.
        for (auto* m : modules) {
          if (m != VK_NULL_HANDLE) vkDestroyShaderModule(core_->device, m, nullptr);
        }
        return nullptr;
      }
      stage_info[i] = {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                       .stage = i == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT,
                       .module = modules[i],
                       .pName = stages[i]->entry.c_str()};
    }
    // Left empty because no vertex buffers are bound: a vertex shader works from its vertex and
    // instance indices and the bound resources.
    const VkPipelineVertexInputStateCreateInfo vertex{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    const VkPipelineInputAssemblyStateCreateInfo assembly{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
        .topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST};
    // Only the counts are given, as the rectangles are dynamic state set by record_pass. One
    // pipeline therefore serves targets of different sizes.
    const VkPipelineViewportStateCreateInfo viewport{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
        .viewportCount = 1,
        .scissorCount = 1};
    // Culling is off, so the winding has no effect on what is drawn. Turning it on would have to
    // allow for the negative viewport height in record_pass, which mirrors triangles and reverses
    // their winding.
    const VkPipelineRasterizationStateCreateInfo raster{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
        .polygonMode = VK_POLYGON_MODE_FILL,
        .cullMode = VK_CULL_MODE_NONE,
        .frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE,
        .lineWidth = 1.0f};
    const VkPipelineMultisampleStateCreateInfo multisample{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
        .rasterizationSamples = VK_SAMPLE_COUNT_1_BIT};
    // The write mask applies even with blending off; left at zero it would discard the shader's
    // output. The blend factors are ignored while blendEnable is false, so they are filled in only
    // when needed.
    VkPipelineColorBlendAttachmentState attachment{
        .blendEnable = d.blend ? VK_TRUE : VK_FALSE,
        .colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                          VK_COLOR_COMPONENT_A_BIT};
    if (d.blend) {
      attachment.srcColorBlendFactor = to_vk(d.blend->color.src_factor);
      attachment.dstColorBlendFactor = to_vk(d.blend->color.dst_factor);
      attachment.colorBlendOp = VK_BLEND_OP_ADD;
      attachment.srcAlphaBlendFactor = to_vk(d.blend->alpha.src_factor);
      attachment.dstAlphaBlendFactor = to_vk(d.blend->alpha.dst_factor);
      attachment.alphaBlendOp = VK_BLEND_OP_ADD;
    }
    const VkPipelineColorBlendStateCreateInfo blend{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
        .attachmentCount = 1,
        .pAttachments = &attachment};
    const VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    const VkPipelineDynamicStateCreateInfo dynamic{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO,
        .dynamicStateCount = 2,
        .pDynamicStates = dynamic_states};
    const VkFormat format = vulkan::to_vk(d.target_format);
    // Pipelines are made for dynamic rendering, so this chained struct stands in for a render pass
    // object. The format must match that of the view record_pass draws into.
    const VkPipelineRenderingCreateInfo rendering{.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO,
                                                  .colorAttachmentCount = 1,
                                                  .pColorAttachmentFormats = &format};
    const VkGraphicsPipelineCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
        .pNext = &rendering,
        .stageCount = 2,
        .pStages = stage_info,
        .pVertexInputState = &vertex,
        .pInputAssemblyState = &assembly,
        .pViewportState = &viewport,
        .pRasterizationState = &raster,
        .pMultisampleState = &multisample,
        .pColorBlendState = &blend,
        .pDynamicState = &dynamic,
        .layout = static_cast<const Layout&>(*d.layout.state()->impl).layout};
    auto p = std::make_unique<Pipeline>();
    p->core = core_.get();
    const auto r = vkCreateGraphicsPipelines(core_->device, VK_NULL_HANDLE, 1, &info, nullptr, &p->pipeline);
    // Modules are needed only during pipeline creation, so they go on success and on failure
    // alike.
    for (auto* m : modules) vkDestroyShaderModule(core_->device, m, nullptr);
    if (r != VK_SUCCESS) {
      // The result of check is not needed here; the call is made so that a lost device gets
      // reported as well as returned in the error text.
      core_->check(r, "vkCreateGraphicsPipelines");
      error = fmt::format("vkCreateGraphicsPipelines: {}", result_name(r));
      p->pipeline = VK_NULL_HANDLE;
      return nullptr;
    }
    return p;
  }

  void submit(const PendingWrites& writes,
              const std::vector<std::shared_ptr<CommandBufferState>>& buffers) override {
    // Once the device is lost, work is dropped before the lock is taken or anything is recorded.
    if (core_->front->lost.load()) return;
    // Held from recording to submission. A resource dropped by another thread meanwhile waits in
    // defer for this lock and is then tagged with the new serial, so it cannot be freed between
    // the two steps.
    const std::lock_guard lock(core_->lock);
    // Leaves at most one earlier submission in flight, so with this one there are at most two.
    // This keeps the CPU from running far ahead of the GPU.
    core_->wait_in_flight(1);
    VkCommandBuffer commands = core_->begin_commands();
    if (commands == VK_NULL_HANDLE) return;
    std::vector<std::shared_ptr<BackendObject>> uploads;
    VkSemaphore wait = VK_NULL_HANDLE;
    // Writes are recorded ahead of the passes, so each pass in this submit sees their data. If
    // either step uses a freshly acquired surface image, its semaphore comes back in wait;
    // otherwise wait stays null.
    const auto staging = record_writes(commands, writes, uploads, wait);
    for (const auto& buffer : buffers) {
      for (const auto& pass : buffer->passes) record_pass(commands, pass, wait);
    }
    // Must come before the defer calls below. They tag garbage with the latest serial, so the
    // staging memory would otherwise be tied to the previous submission and reused while this one
    // still reads it.
    core_->submit_commands(commands, wait, VK_NULL_HANDLE);
    // The staging buffers are free again once this submission has run.
    if (staging) core_->defer([this, s = *staging] { release_staging(s); });
    // The closure does nothing when called; it just holds the references. When it is destroyed,
    // the last reference to an Upload returns its staging buffer to the stock.
    if (!uploads.empty()) core_->defer([u = std::move(uploads)] {});
  }

  // Large writes land straight in a staging buffer of their own; small ones share one at the submit.
  UploadBytes upload_memory(std::size_t size) override {
    // The limit is 65536 bytes: a write of 65535 takes the base class path, and one of 65536 gets
    // mapped memory. If no staging buffer can be had, the base class path serves large writes too.
    if (size < kOwnStaging) return DeviceBackend::upload_memory(size);
    auto staging = take_staging(size);
    if (!staging) return DeviceBackend::upload_memory(size);
    auto upload = std::make_shared<Upload>(this, *staging);
    // The span has the size asked for, though the buffer may be larger. The Upload beside it owns
    // the loan, so the bytes may be written only while that pointer is held.
    return {{staging->mapped, size}, std::move(upload)};
  }

  // Copies the whole texture into a temporary host-visible buffer and blocks until the in-flight
  // list is empty. The result has tightly packed rows, top row first in image order. It is empty
  // if the buffer, the command buffer or the mapping fails.
  std::vector<std::uint8_t> read_texture(const TextureState& texture) override {
    auto& t = vk_texture(texture);
    // Widening the first factor makes the product 64-bit. A 256 x 128 Rgba8Unorm texture gives 256
    // * 128 * 4 = 131072 bytes.
    const VkDeviceSize size = VkDeviceSize{texture.descriptor.width} * texture.descriptor.height *
                              texel_size(texture.descriptor.format);
    const auto [buffer, memory] = make_buffer(*core_, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
    if (buffer == VK_NULL_HANDLE) return {};
    const std::lock_guard lock(core_->lock);
    VkCommandBuffer commands = core_->begin_commands();
    std::vector<std::uint8_t> out;
    if (commands != VK_NULL_HANDLE) {
      // A texture that nothing has written yet is cleared first, so it reads back as zeros.
      clear_if_new(commands, texture);
      transition(commands, t, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
      // Row length and image height are left at zero, which in Vulkan means the buffer rows are
      // packed with no padding.
      const VkBufferImageCopy region{.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                     .imageExtent = {texture.descriptor.width, texture.descriptor.height, 1}};
      vkCmdCopyImageToBuffer(commands, t.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &region);
      core_->submit_commands(commands, VK_NULL_HANDLE, VK_NULL_HANDLE);
      core_->wait_in_flight(0);
      void* mapped = nullptr;
      if (vkMapMemory(core_->device, memory, 0, size, 0, &mapped) == VK_SUCCESS) {
        out.assign(static_cast<const std::uint8_t*>(mapped), static_cast<const std::uint8_t*>(mapped) + size);
        vkUnmapMemory(core_->device, memory);
      }
    }
    // Destroyed directly rather than through defer, as this buffer was used by the one submission
    // waited for above.
    vkDestroyBuffer(core_->device, buffer, nullptr);
    vkFreeMemory(core_->device, memory, nullptr);
    return out;
  }

 private:
  /// A host-visible buffer that queue writes are copied through, mapped for its whole life.
  struct Staging {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    // The capacity after rounding up, which take_staging compares with later requests.
    VkDeviceSize size = 0;
    std::byte* mapped = nullptr;
  };

  /// A staging buffer lent to one pending texture write; given back when the write is dropped or
  /// its submission has run.
  struct Upload final : BackendObject {
    // Copying is disabled because two copies would return the same buffer twice, and two later
    // writes would then share it. The owner pointer is raw, so an Upload must be gone before its
    // Device is.
    Upload(Device* device, Staging lent) : owner(device), staging(lent) {}
    ~Upload() override { owner->release_staging(staging); }
    Upload(const Upload&) = delete;
    Upload& operator=(const Upload&) = delete;
    Device* owner;
    Staging staging;
  };

  // Reusing staging buffers spares a frame the allocation and first-touch faults of a
  // window-sized upload.
  std::optional<Staging> take_staging(VkDeviceSize size) {
    const std::lock_guard lock(staging_mutex_);
    // The list is sorted largest first, so the first fit is the largest spare. The entry is copied
    // before the erase, which invalidates the iterator, and removal ensures that a buffer has one
    // borrower at a time.
    const auto fits = std::find_if(spare_staging_.begin(), spare_staging_.end(),
                                   [&](const Staging& s) { return s.size >= size; });
    if (fits != spare_staging_.end()) {
      const Staging s = *fits;
      spare_staging_.erase(fits);
      return s;
    }
    // Sizes start at 64 KiB and double until they fit, so slightly different requests can reuse a
    // buffer: 100000 bytes gets 131072.
    VkDeviceSize rounded = 64 * 1024;
    while (rounded < size) rounded *= 2;
    Staging s;
    std::tie(s.buffer, s.memory) = make_buffer(*core_, rounded, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    if (s.buffer == VK_NULL_HANDLE) return std::nullopt;
    void* mapped = nullptr;
    if (vkMapMemory(core_->device, s.memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
      destroy_staging(s);
      return std::nullopt;
    }
    s.size = rounded;
    s.mapped = static_cast<std::byte*>(mapped);
    return s;
  }

  // The caller must be sure that no submission still reads the buffer, because it can be lent out
  // or destroyed at once. submit ensures this through defer, and an Upload by staying referenced
  // until its submission counts as completed.
  void release_staging(const Staging& staging) {
    const std::lock_guard lock(staging_mutex_);
    spare_staging_.push_back(staging);
    // A few buffers cover the writes of the frames in flight; the largest are kept.
    std::sort(spare_staging_.begin(), spare_staging_.end(),
              [](const Staging& a, const Staging& b) { return a.size > b.size; });
    // With spares of 1 MiB, 256 KiB and 128 KiB, returning 512 KiB makes four, so the 128 KiB
    // buffer at the back is destroyed.
    while (spare_staging_.size() > kSpareStaging) {
      destroy_staging(spare_staging_.back());
      spare_staging_.pop_back();
    }
  }

  // No unmap is needed, as freeing Vulkan memory also ends its mapping. This also lets
  // take_staging pass in a buffer whose mapping failed.
  void destroy_staging(const Staging& staging) const {
    vkDestroyBuffer(core_->device, staging.buffer, nullptr);
    vkFreeMemory(core_->device, staging.memory, nullptr);
  }

  /// Records the pending writes: those already in a staging buffer of their own (kept alive in
  /// `uploads`) from there, the rest through one shared staging buffer; that buffer, if one was used.
  /// A write into a surface image makes the submission wait for the image (`wait`).
  std::optional<Staging> record_writes(VkCommandBuffer commands, const PendingWrites& writes,
                                       std::vector<std::shared_ptr<BackendObject>>& uploads, VkSemaphore& wait) {
    if (writes.order.empty()) return std::nullopt;
    // Tells the two kinds of upload memory apart by type. Null memory or memory from the base
    // class gives null, which means the bytes still have to be copied into the shared buffer.
    const auto own = [](const TextureWrite& w) { return dynamic_cast<const Upload*>(w.data.memory.get()); };
    // Every copy starts on a 4-byte boundary.
    VkDeviceSize total = 0;
    // Adding 3 and clearing the low two bits rounds up to a multiple of 4: 5 becomes 8 and 8 stays
    // 8. The offsets below must advance by the same rounding, or the copies could run past this
    // total.
    for (const auto& w : writes.buffers) total += (w.data.size() + 3) & ~VkDeviceSize{3};
    for (const auto& w : writes.textures) {
      if (own(w) == nullptr) total += (w.data.bytes.size() + 3) & ~VkDeviceSize{3};
    }
    std::optional<Staging> staging;
    // The total is zero when every write brought its own staging buffer; no shared one is taken
    // then.
    if (total != 0) {
      staging = take_staging(total);
      if (!staging) {
        core_->front->report({ErrorFilter::OutOfMemory, "staging buffer for queue writes"});
        return std::nullopt;
      }
    }
    std::byte* bytes = staging ? staging->mapped : nullptr;
    VkDeviceSize offset = 0;
    std::size_t next_buffer = 0;
    std::size_t next_texture = 0;
    const VkMemoryBarrier full{.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER,
                               .srcAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
                               .dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT};
    // A full barrier between all earlier commands and all later ones, covering buffers and images
    // alike.
    const auto barrier = [&] {
      vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0,
                           1, &full, 0, nullptr, 0, nullptr);
    };
    // Copies into distinct resources need no order among themselves; a resource written twice
    // waits for its earlier write.
    std::vector<const void*> written;
    // For writes to A, B and A, the first two are recorded without a barrier and the third puts
    // one in front. That barrier covers every earlier copy, so the list restarts with A alone.
    const auto before_write = [&](const void* resource) {
      if (std::find(written.begin(), written.end(), resource) != written.end()) {
        barrier();
        written.clear();
      }
      written.push_back(resource);
    };
    // Makes the copies wait for earlier submissions on the queue that may still read or write the
    // same resources.
    barrier();
    // Buffer and texture writes sit in two lists, and order tells which list comes next. The
    // values true, false, true replay buffer 0, texture 0 and buffer 1, in the order they were
    // queued.
    for (const bool is_buffer : writes.order) {
      if (is_buffer) {
        const auto& w = writes.buffers[next_buffer++];
        // The write holds a weak reference. If the buffer has been dropped, its copy is skipped
        // but its bytes still use up their share of the staging space.
        const auto buffer = w.buffer.lock();
        std::memcpy(bytes + offset, w.data.data(), w.data.size());
        const VkBufferCopy region{offset, w.offset, w.data.size()};
        if (buffer && !w.data.empty()) {
          before_write(buffer.get());
          vkCmdCopyBuffer(commands, staging->buffer, static_cast<const Buffer&>(*buffer->impl).buffer, 1,
                          &region);
        }
        offset += (w.data.size() + 3) & ~VkDeviceSize{3};
        continue;
      }
      const auto& w = writes.textures[next_texture++];
      const auto texture = w.texture.lock();
      // Skipping without advancing the offset is fine: the total counted this write, so the space
      // left is merely larger than needed.
      if (!texture) continue;
      const auto* upload = own(w);
      VkBuffer source = VK_NULL_HANDLE;
      VkDeviceSize at = 0;
      if (upload != nullptr) {
        source = upload->staging.buffer;
        // The GPU will read this memory after recording ends, so the reference is kept until the
        // submission is done with it.
        uploads.push_back(w.data.memory);
      } else {
        std::memcpy(bytes + offset, w.data.bytes.data(), w.data.bytes.size());
        source = staging->buffer;
        at = offset;
        offset += (w.data.bytes.size() + 3) & ~VkDeviceSize{3};
      }
      before_write(texture.get());
      // The clear has to precede the copy: the write may cover just part of the texture, and the
      // rest must be zero.
      clear_if_new(commands, *texture);
      auto& t = vk_texture(*texture);
      // Moving the semaphore out of the texture makes one submission wait for the image. A later
      // use finds null and does not wait on it again.
      if (t.acquire_wait != VK_NULL_HANDLE) {
        wait = t.acquire_wait;
        t.acquire_wait = VK_NULL_HANDLE;
      }
      transition(commands, t, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
      // Source rows are as wide as the written area, with no padding; row length and image height
      // are in texels, not bytes.
      const VkBufferImageCopy region{
          .bufferOffset = at,
          .bufferRowLength = w.extent.width,
          .bufferImageHeight = w.extent.height,
          .imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
          .imageOffset = {static_cast<std::int32_t>(w.origin.x), static_cast<std::int32_t>(w.origin.y), 0},
          .imageExtent = {w.extent.width, w.extent.height, 1}};
      vkCmdCopyBufferToImage(commands, source, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    }
    // Makes the copied data visible to the passes that follow. Buffers have no layout change to
    // bring a barrier with it, so uniform reads depend on this one.
    barrier();
    return staging;
  }

  // Records one render pass: clears and layout changes first, then the draws. The order matters
  // because neither clears nor these image barriers may be recorded once rendering has begun.
  void record_pass(VkCommandBuffer commands, const PassRecord& pass, VkSemaphore& wait) {
    if (!pass.valid) return;
    auto& target_state = *pass.target->texture;
    auto& target = vk_texture(target_state);
    if (target.acquire_wait != VK_NULL_HANDLE) {
      wait = target.acquire_wait;
      target.acquire_wait = VK_NULL_HANDLE;
    }
    // Done even when the pass has its own clear value; it marks the target as initialised before
    // anything is drawn.
    clear_if_new(commands, target_state);
    // One barrier moves every texture of the pass: each barrier costs a software driver a flush.
    std::vector<std::pair<Texture*, VkImageLayout>> moves;
    for (const auto& draw : pass.draws) {
      for (const auto& e : draw.bind_group->descriptor.entries) {
        if (const auto* view = std::get_if<TextureView>(&e.resource)) {
          // The clear leaves a new texture in the transfer layout, so it must come before
          // transition_all, which then moves it to the sampled layout. A texture used by several
          // draws may be listed repeatedly; the repeats cost no barrier.
          clear_if_new(commands, *view->state()->texture);
          moves.emplace_back(&vk_texture(*view->state()->texture), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        }
      }
    }
    // The target must not also be sampled in this pass: an image has one layout at a time, and
    // this entry comes last.
    moves.emplace_back(&target, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    transition_all(commands, moves);
    VkRenderingAttachmentInfo attachment{
        .sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO,
        .imageView = static_cast<const View&>(*pass.target->impl).view,
        .imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
        .loadOp = pass.clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD,
        .storeOp = pass.store ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE};
    // The clear value is read by Vulkan only with the clear load operation; otherwise the earlier
    // contents are loaded and drawn over.
    if (pass.clear) {
      attachment.clearValue.color = {{static_cast<float>(pass.clear->r), static_cast<float>(pass.clear->g),
                                      static_cast<float>(pass.clear->b), static_cast<float>(pass.clear->a)}};
    }
    const auto w = target_state.descriptor.width;
    const auto h = target_state.descriptor.height;
    const VkRenderingInfo info{.sType = VK_STRUCTURE_TYPE_RENDERING_INFO,
                               .renderArea = {{0, 0}, {w, h}},
                               .layerCount = 1,
                               .colorAttachmentCount = 1,
                               .pColorAttachments = &attachment};
    vkCmdBeginRendering(commands, &info);
    // A negative height keeps clip-space y pointing up, as the shaders expect.
    const VkViewport viewport{0, static_cast<float>(h), static_cast<float>(w), -static_cast<float>(h), 0, 1};
    // For a height of 600, clip-space y = 1 lands on row 0 and y = -1 on row 600. The viewport is
    // the same for all draws, so it is set once per pass.
    vkCmdSetViewport(commands, 0, 1, &viewport);
    for (const auto& draw : pass.draws) {
      // Scissors are in pixels from the top left corner and are not flipped by the viewport. The
      // pipeline declares them dynamic, so one must be set before the first draw.
      const VkRect2D scissor{
          {static_cast<std::int32_t>(draw.scissor.x), static_cast<std::int32_t>(draw.scissor.y)},
          {draw.scissor.width, draw.scissor.height}};
      vkCmdSetScissor(commands, 0, 1, &scissor);
      vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS,
                        static_cast<const Pipeline&>(*draw.pipeline->impl).pipeline);
      const auto& layout = *draw.pipeline->descriptor.layout.state();
      // The group's set layout must be compatible with set 0 of this pipeline layout, as Vulkan
      // checks the binding against it.
      vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS,
                              static_cast<const Layout&>(*layout.impl).layout, 0, 1,
                              &static_cast<const Group&>(*draw.bind_group->impl).set, 0, nullptr);
      vkCmdDraw(commands, draw.vertex_count, draw.instance_count, 0, 0);
    }
    vkCmdEndRendering(commands);
  }

  // The most free staging buffers kept between submits; further ones are destroyed on return.
  static constexpr std::size_t kSpareStaging = 3;
  // Equal to the smallest size take_staging allocates, so a write with a buffer of its own fills
  // at least half of a newly made one.
  static constexpr std::size_t kOwnStaging = 64 * 1024;
  std::shared_ptr<DeviceCore> core_;
  std::mutex staging_mutex_;            // writes may come from any thread
  std::vector<Staging> spare_staging_;  // free: no submission in flight reads them
};
}  // namespace

Texture::~Texture() {
  if (memory == VK_NULL_HANDLE) return;  // swapchain images belong to their swapchain
  core->defer([device = core->device, i = image, m = memory] {
    vkDestroyImage(device, i, nullptr);
    vkFreeMemory(device, m, nullptr);
  });
}

// The wait runs the remaining garbage, which returns semaphores to free_semaphores and command
// buffers to the pool. It must therefore precede the loop and the pool's destruction, and the
// device goes last because everything else belongs to it.
DeviceCore::~DeviceCore() {
  if (device == VK_NULL_HANDLE) return;
  wait_idle();
  for (auto* s : free_semaphores) vkDestroySemaphore(device, s, nullptr);
  if (pool != VK_NULL_HANDLE) vkDestroyCommandPool(device, pool, nullptr);
  vkDestroyDevice(device, nullptr);
}

// Runs the callback at once if nothing is in flight, else files it under the newest serial, since
// any submission up to that one may use the object. With 6 and 7 in flight it is tagged 7 and
// waits for both.
void DeviceCore::defer(std::function<void()> destroy) {
  const std::lock_guard held(lock);
  if (in_flight.empty()) {
    destroy();
    return;
  }
  garbage.emplace_back(submitted, std::move(destroy));
}

// Waits for the oldest submissions until no more than keep remain, then runs the garbage that has
// come due. Submissions are listed in serial order, so the front is the oldest.
void DeviceCore::wait_in_flight(std::size_t keep) {
  const std::lock_guard held(lock);
  while (in_flight.size() > keep) {
    // Copied rather than referenced, because the serial is still needed after the entry is erased.
    const auto oldest = in_flight.front();
    const auto r = vkWaitForFences(device, 1, &oldest.fence, VK_TRUE, kFenceTimeout);
    check(r, "vkWaitForFences");
    vkDestroyFence(device, oldest.fence, nullptr);
    in_flight.erase(in_flight.begin());
    completed = oldest.serial;
  }
  // Also collect submissions that finished on their own.
  while (!in_flight.empty() && vkGetFenceStatus(device, in_flight.front().fence) == VK_SUCCESS) {
    vkDestroyFence(device, in_flight.front().fence, nullptr);
    completed = in_flight.front().serial;
    in_flight.erase(in_flight.begin());
  }
  // With nothing in flight, no garbage has anything left to wait for, so all of it falls due.
  if (in_flight.empty()) completed = submitted;
  // Entries still waiting move to the front and due ones to the back, both keeping their order.
  // With completed at 6, entries tagged 5 and 6 run and one tagged 7 stays.
  auto done = std::stable_partition(garbage.begin(), garbage.end(),
                                    [&](const auto& g) { return g.first > completed; });
  // The callbacks are moved out before they run, because one may destroy an object that calls
  // defer. That can append to garbage and would invalidate iterators into it.
  std::vector<std::function<void()>> run;
  for (auto it = done; it != garbage.end(); ++it) run.push_back(std::move(it->second));
  garbage.erase(done, garbage.end());
  for (auto& f : run) f();
}

// Returns true for VK_SUCCESS alone, so other non-error codes such as VK_TIMEOUT give false too. A
// lost device is the one result it reports itself; other failures are left to the caller.
bool DeviceCore::check(VkResult result, const char* where) {
  if (result == VK_ERROR_DEVICE_LOST) {
    front->notify_lost(DeviceLostReason::Unknown, fmt::format("{}: VK_ERROR_DEVICE_LOST", where));
  }
  return result == VK_SUCCESS;
}

// First looks for an allowed type with all the wanted properties, then settles for the first
// allowed type. If bits allows types 1 and 2 and only type 2 has the properties, the result is 2;
// if neither has them, it is 1.
std::uint32_t DeviceCore::memory_type(std::uint32_t bits, VkMemoryPropertyFlags wanted) const {
  for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
    if ((bits & (1u << i)) != 0 && (memory.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
  }
  for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
    if ((bits & (1u << i)) != 0) return i;
  }
  return 0;
}

// Hands out an unsignalled semaphore, reusing a returned one if possible. It comes back to the
// list after being passed as the wait semaphore of a successful submit_commands.
VkSemaphore DeviceCore::take_semaphore() {
  const std::lock_guard held(lock);
  // Besides limiting the submissions in flight to two, this runs due garbage, which may put a used
  // semaphore back on the list just before it is searched.
  wait_in_flight(2);
  if (!free_semaphores.empty()) {
    const auto s = free_semaphores.back();
    free_semaphores.pop_back();
    return s;
  }
  const VkSemaphoreCreateInfo info{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  VkSemaphore s = VK_NULL_HANDLE;
  vkCreateSemaphore(device, &info, nullptr, &s);
  return s;
}

// Allocates a fresh command buffer and starts recording; null means failure. Vulkan wants one
// thread at a time on a command pool, recording included, so the caller must hold the lock until
// submit_commands.
VkCommandBuffer DeviceCore::begin_commands() {
  const std::lock_guard held(lock);
  const VkCommandBufferAllocateInfo alloc{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
                                          .commandPool = pool,
                                          .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
                                          .commandBufferCount = 1};
  VkCommandBuffer commands = VK_NULL_HANDLE;
  if (!check(vkAllocateCommandBuffers(device, &alloc, &commands), "vkAllocateCommandBuffers"))
    return VK_NULL_HANDLE;
  const VkCommandBufferBeginInfo begin{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                       .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
  vkBeginCommandBuffer(commands, &begin);
  return commands;
}

// Ends the buffer and queues it without waiting for it to run. It takes over the command buffer: a
// failed submit frees it at once, a successful one through garbage.
void DeviceCore::submit_commands(VkCommandBuffer commands, VkSemaphore wait, VkSemaphore signal) {
  const std::lock_guard held(lock);
  vkEndCommandBuffer(commands);
  const VkFenceCreateInfo fence_info{.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  VkFence fence = VK_NULL_HANDLE;
  vkCreateFence(device, &fence_info, nullptr, &fence);
  // The wait covers all stages, because the first use of an acquired image can be a clear or a
  // copy and not just a colour write.
  const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
  const VkSubmitInfo info{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
                          .waitSemaphoreCount = wait != VK_NULL_HANDLE ? 1u : 0u,
                          .pWaitSemaphores = &wait,
                          .pWaitDstStageMask = &wait_stage,
                          .commandBufferCount = 1,
                          .pCommandBuffers = &commands,
                          .signalSemaphoreCount = signal != VK_NULL_HANDLE ? 1u : 0u,
                          .pSignalSemaphores = &signal};
  VkResult r = VK_SUCCESS;
  {
    // Vulkan requires calls on a queue to be serialised. This lock is taken after the main lock
    // here and in wait_idle; taking them in the other order elsewhere could deadlock.
    const std::lock_guard queue_held(queue_lock);
    r = vkQueueSubmit(queue, 1, &info, fence);
  }
  if (!check(r, "vkQueueSubmit")) {
    // Nothing was queued: the fence will never signal, and the buffer is free to go.
    vkDestroyFence(device, fence, nullptr);
    vkFreeCommandBuffers(device, pool, 1, &commands);
    return;
  }
  // Serials advance only on success, so each one has a matching fence. If the last was 7, this
  // submission is 8, and the garbage added below waits for 8.
  ++submitted;
  in_flight.push_back({submitted, fence});
  garbage.emplace_back(submitted,
                       [d = device, p = pool, commands] { vkFreeCommandBuffers(d, p, 1, &commands); });
  // Once this submission is done, the semaphore it waited on is unsignalled again.
  if (wait != VK_NULL_HANDLE)
    garbage.emplace_back(submitted, [this, wait] { free_semaphores.push_back(wait); });
}

// The device wait stops the GPU work but leaves the bookkeeping alone. The second call then
// retires every fence and runs the garbage.
void DeviceCore::wait_idle() {
  const std::lock_guard held(lock);
  {
    const std::lock_guard queue_held(queue_lock);
    vkDeviceWaitIdle(device);
  }
  wait_in_flight(0);
}

std::pair<VkImage, VkDeviceMemory> make_image(DeviceCore& core, VkFormat format, std::uint32_t width,
                                              std::uint32_t height, VkImageUsageFlags usage) {
  // The image has one mip level, one layer and one sample, matching the ranges used by the views,
  // clears and barriers here. Its layout starts as undefined, so the layout tracked on a new
  // Texture has to start there too.
  const VkImageCreateInfo info{.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
                               .imageType = VK_IMAGE_TYPE_2D,
                               .format = format,
                               .extent = {width, height, 1},
                               .mipLevels = 1,
                               .arrayLayers = 1,
                               .samples = VK_SAMPLE_COUNT_1_BIT,
                               .tiling = VK_IMAGE_TILING_OPTIMAL,
                               .usage = usage,
                               .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
                               .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED};
  VkImage image = VK_NULL_HANDLE;
  if (!core.check(vkCreateImage(core.device, &info, nullptr, &image), "vkCreateImage")) return {};
  VkMemoryRequirements req{};
  vkGetImageMemoryRequirements(core.device, image, &req);
  const VkMemoryAllocateInfo alloc{
      .sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
      .allocationSize = req.size,
      .memoryTypeIndex = core.memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT)};
  VkDeviceMemory memory = VK_NULL_HANDLE;
  if (!core.check(vkAllocateMemory(core.device, &alloc, nullptr, &memory), "vkAllocateMemory") ||
      vkBindImageMemory(core.device, image, memory, 0) != VK_SUCCESS) {
    // Serves both failures: if the allocation failed, memory is null, and Vulkan ignores a null
    // handle when freeing.
    vkFreeMemory(core.device, memory, nullptr);
    vkDestroyImage(core.device, image, nullptr);
    return {};
  }
  return {image, memory};
}

// The cast is unchecked, so the state must come from this backend and have a live impl. The
// reference is mutable even for a const state, since layout, clear flag and semaphore change
// during recording.
Texture& vk_texture(const TextureState& texture) { return static_cast<Texture&>(*texture.impl); }

void transition(VkCommandBuffer commands, Texture& texture, VkImageLayout layout) {
  const std::pair<Texture*, VkImageLayout> move{&texture, layout};
  transition_all(commands, {&move, 1});
}

// Gathers the needed layout changes into a single barrier call. The tracked layout is updated as
// each entry is handled, so a texture listed twice with the same layout yields one barrier.
void transition_all(VkCommandBuffer commands, std::span<const std::pair<Texture*, VkImageLayout>> moves) {
  std::vector<VkImageMemoryBarrier> barriers;
  for (const auto& [texture, layout] : moves) {
    // No change of layout means no barrier, and so no ordering either. Two writes in the same
    // layout need a separate barrier, as clear_if_new and record_writes provide.
    if (texture->layout == layout) continue;
    barriers.push_back({.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                        .srcAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
                        .dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
                        .oldLayout = texture->layout,
                        .newLayout = layout,
                        .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                        .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                        .image = texture->image,
                        .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}});
    texture->layout = layout;
  }
  if (barriers.empty()) return;
  vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                       nullptr, 0, nullptr, static_cast<std::uint32_t>(barriers.size()), barriers.data());
}

VkFormat to_vk(TextureFormat format) {
  switch (format) {
    case TextureFormat::R8Unorm:
      return VK_FORMAT_R8_UNORM;
    case TextureFormat::Rgba8Unorm:
      return VK_FORMAT_R8G8B8A8_UNORM;
    case TextureFormat::Rgba8UnormSrgb:
      return VK_FORMAT_R8G8B8A8_SRGB;
    case TextureFormat::Bgra8Unorm:
      return VK_FORMAT_B8G8R8A8_UNORM;
    case TextureFormat::Bgra8UnormSrgb:
      return VK_FORMAT_B8G8R8A8_SRGB;
    case TextureFormat::Rgb10a2Unorm:
      // Vulkan names packed formats from the highest bit down, so this one holds red in the lowest
      // ten bits and alpha in the top two.
      return VK_FORMAT_A2B10G10R10_UNORM_PACK32;
    case TextureFormat::Rgba16Float:
      return VK_FORMAT_R16G16B16A16_SFLOAT;
  }
  return VK_FORMAT_UNDEFINED;
}

// Inverts to_vk by trying each known format, so the two cannot disagree. A format missing from
// this list gives nullopt even if to_vk handles it, so new formats must be added in both places.
std::optional<TextureFormat> from_vk(VkFormat format) {
  for (const auto f : {TextureFormat::R8Unorm, TextureFormat::Rgba8Unorm, TextureFormat::Rgba8UnormSrgb,
                       TextureFormat::Bgra8Unorm, TextureFormat::Bgra8UnormSrgb, TextureFormat::Rgb10a2Unorm,
                       TextureFormat::Rgba16Float}) {
    if (to_vk(f) == format) return f;
  }
  return std::nullopt;
}

// The text is a literal and needs no freeing. Codes without a case share one generic text, so they
// cannot be told apart in a message.
const char* result_name(VkResult result) {
  switch (result) {
    case VK_SUCCESS:
      return "VK_SUCCESS";
    case VK_NOT_READY:
      return "VK_NOT_READY";
    case VK_TIMEOUT:
      return "VK_TIMEOUT";
    case VK_SUBOPTIMAL_KHR:
      return "VK_SUBOPTIMAL_KHR";
    case VK_ERROR_OUT_OF_HOST_MEMORY:
      return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY:
      return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED:
      return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_DEVICE_LOST:
      return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_EXTENSION_NOT_PRESENT:
      return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_FEATURE_NOT_PRESENT:
      return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_SURFACE_LOST_KHR:
      return "VK_ERROR_SURFACE_LOST_KHR";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR:
      return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
    case VK_ERROR_OUT_OF_DATE_KHR:
      return "VK_ERROR_OUT_OF_DATE_KHR";
    default:
      return "VkResult error";
  }
}

std::unique_ptr<DeviceBackend> make_device(std::shared_ptr<DeviceCore> core) {
  return std::make_unique<Device>(std::move(core));
}

// The cast is unchecked: the state must hold a Device made by make_device above. The returned
// pointer shares ownership, so the core lives at least as long as the caller keeps it.
std::shared_ptr<DeviceCore> device_core(const DeviceState& device) {
  return static_cast<const Device&>(*device.impl).core();
}
}  // namespace platform::gpu::detail::vulkan

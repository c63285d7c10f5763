/*
 * Brings up Vulkan for the GPU layer and turns its raw handles into the backend objects the rest
 * of the layer uses. Control runs from an instance, built with whichever optional extensions and
 * validation the machine offers, to adapters filtered by API version, and from an adapter to a
 * device core with one queue and one command pool. Surfaces come from the instance, either through
 * a window or from raw X11 handles. The instance and its adapters hold the same reference-counted
 * InstanceCore, so the VkInstance outlives them. The validation callback writes into that core
 * too, which is why the core must stay at one address.
 */
#include <vulkan/vulkan.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gpu/noop.hpp"
#include "vulkan.hpp"

namespace platform::gpu::detail {
namespace vulkan {
namespace {
// Called by the validation layer on whichever thread made the offending Vulkan call, hence the
// fetch_add on the counter. The user pointer must be the InstanceCore given when the messenger was
// created. It counts warnings as well as errors, since the messenger subscribes to both.
VKAPI_ATTR VkBool32 VKAPI_CALL on_validation_message(VkDebugUtilsMessageSeverityFlagBitsEXT,
                                                     VkDebugUtilsMessageTypeFlagsEXT,
                                                     const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                     void* user) {
  static_cast<InstanceCore*>(user)->messages.fetch_add(1);
  std::fprintf(stderr, "vulkan validation: %s\n", data->pMessage);
  // VK_FALSE lets the Vulkan call that triggered the message carry on; VK_TRUE would make it abort
  // with a validation error.
  return VK_FALSE;
}

bool has_extension(const std::vector<VkExtensionProperties>& all, const char* name) {
  return std::any_of(all.begin(), all.end(),
                     [&](const auto& e) { return std::strcmp(e.extensionName, name) == 0; });
}

// Uses the usual two-call pattern: the first call yields only the count, the second fills the
// array. With no layers installed the vector is empty and the answer is false.
bool has_layer(const char* name) {
  std::uint32_t count = 0;
  vkEnumerateInstanceLayerProperties(&count, nullptr);
  std::vector<VkLayerProperties> layers(count);
  vkEnumerateInstanceLayerProperties(&count, layers.data());
  return std::any_of(layers.begin(), layers.end(),
                     [&](const auto& l) { return std::strcmp(l.layerName, name) == 0; });
}

DeviceType to_device_type(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
      return DeviceType::IntegratedGpu;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
      return DeviceType::DiscreteGpu;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
      return DeviceType::VirtualGpu;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
      return DeviceType::Cpu;
    // Catches VK_PHYSICAL_DEVICE_TYPE_OTHER as well as values added by later Vulkan headers.
    default:
      return DeviceType::Other;
  }
}

// One physical device. A VkPhysicalDevice is owned by its VkInstance and is never destroyed by
// itself, so the adapter keeps a share of the instance core to hold the handle valid even after
// the Instance object is gone.
class Adapter final : public AdapterBackend {
 public:
  Adapter(std::shared_ptr<InstanceCore> instance, VkPhysicalDevice physical)
      : instance_(std::move(instance)), physical_(physical) {}

  VkPhysicalDevice physical() const { return physical_; }

  AdapterInfo info() const override {
    VkPhysicalDeviceProperties p{};
    vkGetPhysicalDeviceProperties(physical_, &p);
    return {.name = p.deviceName, .backend = Backend::Vulkan, .device_type = to_device_type(p.deviceType)};
  }

  // Translates Vulkan's limits into the layer's own names. One query fills three structs, because
  // the buffer size and per-set descriptor limits live outside the base VkPhysicalDeviceLimits.
  Limits limits() const override {
    // The structs are declared innermost first so that each can point to the one before: p2 leads
    // to m3, which leads to m4. Each sType must be set, as the driver uses it to recognise a
    // chained struct. The maintenance4 struct is core from 1.3, which adapters() has already
    // required.
    VkPhysicalDeviceMaintenance4Properties m4{.sType =
                                                  VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_4_PROPERTIES};
    VkPhysicalDeviceMaintenance3Properties m3{
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_3_PROPERTIES, .pNext = &m4};
    VkPhysicalDeviceProperties2 p2{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, .pNext = &m3};
    vkGetPhysicalDeviceProperties2(physical_, &p2);
    const auto& l = p2.properties.limits;
    // Some values are derived. Vulkan counts vertex outputs in scalar components, so 128
    // components become 128 / 4 = 32 four-component variables. The attachment byte budget scales
    // with the attachment count: 8 attachments give 16 * 8 = 128 bytes. The workgroup count is one
    // number for all axes, so the smallest axis is taken: 65535, 65535 and 1024 would give 1024.
    // The zero binding-array limits offer no such elements. Offset alignments are 64-bit in Vulkan
    // but small enough for the narrowing casts.
    return Limits{
        .max_texture_dimension_1d = l.maxImageDimension1D,
        .max_texture_dimension_2d = l.maxImageDimension2D,
        .max_texture_dimension_3d = l.maxImageDimension3D,
        .max_texture_array_layers = l.maxImageArrayLayers,
        .max_bind_groups = l.maxBoundDescriptorSets,
        .max_bindings_per_bind_group = m3.maxPerSetDescriptors,
        .max_dynamic_uniform_buffers_per_pipeline_layout = l.maxDescriptorSetUniformBuffersDynamic,
        .max_dynamic_storage_buffers_per_pipeline_layout = l.maxDescriptorSetStorageBuffersDynamic,
        .max_sampled_textures_per_shader_stage = l.maxPerStageDescriptorSampledImages,
        .max_samplers_per_shader_stage = l.maxPerStageDescriptorSamplers,
        .max_storage_buffers_per_shader_stage = l.maxPerStageDescriptorStorageBuffers,
        .max_storage_textures_per_shader_stage = l.maxPerStageDescriptorStorageImages,
        .max_uniform_buffers_per_shader_stage = l.maxPerStageDescriptorUniformBuffers,
        .max_binding_array_elements_per_shader_stage = 0,
        .max_binding_array_sampler_elements_per_shader_stage = 0,
        .max_uniform_buffer_binding_size = l.maxUniformBufferRange,
        .max_storage_buffer_binding_size = l.maxStorageBufferRange,
        .max_vertex_buffers = l.maxVertexInputBindings,
        .max_buffer_size = m4.maxBufferSize,
        .max_vertex_attributes = l.maxVertexInputAttributes,
        .max_vertex_buffer_array_stride = l.maxVertexInputBindingStride,
        .max_inter_stage_shader_variables = l.maxVertexOutputComponents / 4,
        .min_uniform_buffer_offset_alignment = static_cast<std::uint32_t>(l.minUniformBufferOffsetAlignment),
        .min_storage_buffer_offset_alignment = static_cast<std::uint32_t>(l.minStorageBufferOffsetAlignment),
        .max_color_attachments = l.maxColorAttachments,
        // Vulkan has no per-sample byte budget; eight 16-byte attachments always fit.
        .max_color_attachment_bytes_per_sample = 16 * l.maxColorAttachments,
        .max_compute_workgroup_storage_size = l.maxComputeSharedMemorySize,
        .max_compute_invocations_per_workgroup = l.maxComputeWorkGroupInvocations,
        .max_compute_workgroup_size_x = l.maxComputeWorkGroupSize[0],
        .max_compute_workgroup_size_y = l.maxComputeWorkGroupSize[1],
        .max_compute_workgroup_size_z = l.maxComputeWorkGroupSize[2],
        .max_compute_workgroups_per_dimension = std::min(
            {l.maxComputeWorkGroupCount[0], l.maxComputeWorkGroupCount[1], l.maxComputeWorkGroupCount[2]}),
        .max_immediate_size = l.maxPushConstantsSize,
        // No Vulkan counterpart: any request is accepted.
        .max_non_sampler_bindings = 0xffffffffu,
    };
  }

  // Picks a queue family, chooses extensions, creates the device and then fills a DeviceCore step
  // by step before handing it to make_device. Failures come back as text naming the step, with the
  // Vulkan result for failed calls. The core keeps the address of front, not a copy, so front must
  // stay in place for as long as the core uses it.
  std::expected<std::unique_ptr<DeviceBackend>, std::string> request_device(
      DeviceState& front, const DeviceDescriptor&) override {
    std::uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical_, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(physical_, &count, families.data());
    // Starting at count marks "not found", since valid indices end at count - 1. With two families
    // where only the second has graphics, the loop stops at 1; with none, family stays 2 and the
    // request fails below.
    std::uint32_t family = count;
    for (std::uint32_t i = 0; i < count; ++i) {
      if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0) {
        family = i;
        break;
      }
    }
    if (family == count) return std::unexpected(std::string("the adapter has no graphics queue"));

    std::uint32_t ext_count = 0;
    vkEnumerateDeviceExtensionProperties(physical_, nullptr, &ext_count, nullptr);
    std::vector<VkExtensionProperties> exts(ext_count);
    vkEnumerateDeviceExtensionProperties(physical_, nullptr, &ext_count, exts.data());
    // Holds only pointers to string literals, so they stay valid through vkCreateDevice. The
    // swapchain extension is optional here: a device without it is still created.
    std::vector<const char*> enabled;
    if (has_extension(exts, VK_KHR_SWAPCHAIN_EXTENSION_NAME))
      enabled.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(physical_, &properties);
    // A software device reads and writes memory the X server shares with us.
    const bool host_memory = properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU &&
                             has_extension(exts, VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME);
    // The extension must be enabled before the device exists; its entry point is looked up on the
    // device later under the same host_memory condition.
    if (host_memory) enabled.push_back(VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME);

    const float priority = 1.0f;
    const VkDeviceQueueCreateInfo queue_info{.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
                                             .queueFamilyIndex = family,
                                             .queueCount = 1,
                                             .pQueuePriorities = &priority};
    // Chained into the create info because features are off unless requested. Dynamic rendering
    // lets command buffers render without render pass or framebuffer objects.
    VkPhysicalDeviceVulkan13Features v13{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    v13.dynamicRendering = VK_TRUE;
    const VkDeviceCreateInfo info{.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO,
                                  .pNext = &v13,
                                  .queueCreateInfoCount = 1,
                                  .pQueueCreateInfos = &queue_info,
                                  .enabledExtensionCount = static_cast<std::uint32_t>(enabled.size()),
                                  .ppEnabledExtensionNames = enabled.data()};
    auto core = std::make_shared<DeviceCore>();
    core->instance = instance_;
    core->physical = physical_;
    core->family = family;
    core->front = &front;
    if (const auto r = vkCreateDevice(physical_, &info, nullptr, &core->device); r != VK_SUCCESS) {
      return std::unexpected(fmt::format("vkCreateDevice: {}", result_name(r)));
    }
    // Index 0 is the only valid one, as a single queue was requested from this family.
    vkGetDeviceQueue(core->device, family, 0, &core->queue);
    vkGetPhysicalDeviceMemoryProperties(physical_, &core->memory);
    // Reads the alignment that imported host pointers and sizes must meet, and fetches the
    // extension function through the device, since the loader doesn't export it directly. On other
    // devices both core fields keep their initial values.
    if (host_memory) {
      VkPhysicalDeviceExternalMemoryHostPropertiesEXT host{
          .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_MEMORY_HOST_PROPERTIES_EXT};
      VkPhysicalDeviceProperties2 all{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, .pNext = &host};
      vkGetPhysicalDeviceProperties2(physical_, &all);
      core->host_pointer_alignment = host.minImportedHostPointerAlignment;
      core->host_pointer_properties = reinterpret_cast<PFN_vkGetMemoryHostPointerPropertiesEXT>(
          vkGetDeviceProcAddr(core->device, "vkGetMemoryHostPointerPropertiesEXT"));
    }
    // The reset flag allows a single command buffer to be reset and recorded again without
    // resetting the whole pool. The pool's family must match the queue's, or its buffers could not
    // be submitted there.
    const VkCommandPoolCreateInfo pool_info{.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
                                            .flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT,
                                            .queueFamilyIndex = family};
    if (const auto r = vkCreateCommandPool(core->device, &pool_info, nullptr, &core->pool); r != VK_SUCCESS) {
      return std::unexpected(fmt::format("vkCreateCommandPool: {}", result_name(r)));
    }
    return make_device(std::move(core));
  }

 private:
  std::shared_ptr<InstanceCore> instance_;
  VkPhysicalDevice physical_;
};

class Instance final : public InstanceBackend {
 public:
  explicit Instance(std::shared_ptr<InstanceCore> core) : core_(std::move(core)) {}

  Backend backend() const override { return Backend::Vulkan; }
  std::uint32_t validation_messages() const override { return core_->messages.load(); }

  // Lists the usable devices in the driver's order. Hidden Vulkan, a failed enumeration and a
  // machine without suitable devices all give an empty list rather than an error.
  std::vector<std::unique_ptr<AdapterBackend>> adapters() override {
    std::vector<std::unique_ptr<AdapterBackend>> out;
    if (noop::control().vulkan_hidden) return out;
    std::uint32_t count = 0;
    if (vkEnumeratePhysicalDevices(core_->instance, &count, nullptr) != VK_SUCCESS) return out;
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(core_->instance, &count, devices.data());
    for (auto* d : devices) {
      VkPhysicalDeviceProperties p{};
      vkGetPhysicalDeviceProperties(d, &p);
      // Dynamic rendering needs 1.3.
      if (p.apiVersion >= VK_API_VERSION_1_3) out.push_back(std::make_unique<Adapter>(core_, d));
    }
    return out;
  }

  // The window makes the VkSurfaceKHR itself, from this instance. If it also has X11 handles, the
  // surface is wrapped in a shared memory one; otherwise the plain surface is returned with a null
  // display.
  std::expected<std::unique_ptr<SurfaceBackend>, std::string> create_surface(
      const std::shared_ptr<platform::window::Window>& window) override {
    if (!window) return std::unexpected(std::string("no window"));
    auto made = window->create_vulkan_surface(core_->instance);
    if (!made) return std::unexpected(made.error());
    const auto handles = window->x11_handles();
    auto surface = make_surface(core_, reinterpret_cast<VkSurfaceKHR>(*made), handles ? handles->display : nullptr);
    if (!handles) return surface;
    return make_shared_memory_surface(std::move(surface), *handles);
  }

  // Same result as create_surface for callers that hold only X11 handles. The extension is checked
  // first because the creation call is valid only if the instance enabled it. Zero is never a
  // valid X11 window id.
  std::expected<std::unique_ptr<SurfaceBackend>, std::string> create_surface_from_x11(
      platform::window::X11Handles handles) override {
    if (!core_->xlib_surface) return std::unexpected(std::string("VK_KHR_xlib_surface is not available"));
    if (handles.display == nullptr || handles.window == 0)
      return std::unexpected(std::string("empty X11 handles"));
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    if (const auto r = create_xlib_surface(core_->instance, handles.display, handles.window, &surface);
        r != VK_SUCCESS) {
      return std::unexpected(fmt::format("vkCreateXlibSurfaceKHR: {}", result_name(r)));
    }
    return make_shared_memory_surface(make_surface(core_, surface, handles.display), handles);
  }

 private:
  std::shared_ptr<InstanceCore> core_;
};
}  // namespace

// Runs when the last holder of the core lets go. The messenger is a child of the instance and must
// go first, while the instance can still resolve the destroy function. Without validation the
// messenger is null and is skipped.
InstanceCore::~InstanceCore() {
  if (messenger != VK_NULL_HANDLE) {
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy != nullptr) destroy(instance, messenger, nullptr);
  }
  if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
}

// The downcast is unchecked, so the adapter must have come from a Vulkan instance; with another
// backend's adapter the behaviour is undefined.
VkPhysicalDevice physical_device(const AdapterState& adapter) {
  return static_cast<const Adapter&>(*adapter.impl).physical();
}
}  // namespace vulkan

// The count is thrown away. The query is made for its side effect: to answer it, the Vulkan loader
// has to find and load the installed drivers.
void load_vulkan_drivers() {
  std::uint32_t count = 0;
  vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
}

// Returns null if the extensions can't be listed or the instance can't be created, so callers must
// check the result. Missing validation support is not a failure: the instance is then made without
// it.
std::unique_ptr<InstanceBackend> make_vulkan_instance(const InstanceDescriptor& descriptor) {
  using namespace vulkan;
  std::uint32_t count = 0;
  if (vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr) != VK_SUCCESS) return nullptr;
  std::vector<VkExtensionProperties> available(count);
  vkEnumerateInstanceExtensionProperties(nullptr, &count, available.data());

  // Owns its strings, since names from the display may be temporaries. The display's extensions
  // are taken as given, whereas the two surface extensions are added only when available; if a
  // requested one is missing, vkCreateInstance fails.
  std::vector<std::string> wanted;
  if (descriptor.display) wanted = descriptor.display->vulkan_instance_extensions();
  for (const char* name : {VK_KHR_SURFACE_EXTENSION_NAME, "VK_KHR_xlib_surface"}) {
    if (has_extension(available, name)) wanted.emplace_back(name);
  }
  // PLATFORM_GPU_VALIDATION=1 turns the layer on for programs that make their own instances (tests).
  const char* forced = std::getenv("PLATFORM_GPU_VALIDATION");
  const bool asked = descriptor.validation || (forced != nullptr && std::strcmp(forced, "1") == 0);
  // Both the layer and the debug utils extension are needed: the layer produces the messages and
  // the extension delivers them to the callback.
  const bool validation = asked && has_layer("VK_LAYER_KHRONOS_validation") &&
                          has_extension(available, VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  if (validation) wanted.emplace_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  // The display may already have named VK_KHR_surface, which would then appear twice. std::unique
  // drops only adjacent duplicates, so the sort has to come first.
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  // Points into the strings of wanted, so it is built only after sorting and erasing, which move
  // strings around. wanted must not change again before vkCreateInstance.
  std::vector<const char*> names;
  for (const auto& w : wanted) names.push_back(w.c_str());
  const char* layer = "VK_LAYER_KHRONOS_validation";

  auto core = std::make_shared<InstanceCore>();
  core->xlib_surface = std::find(wanted.begin(), wanted.end(), "VK_KHR_xlib_surface") != wanted.end();
  const VkApplicationInfo app{.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO,
                              .pApplicationName = "quorvel",
                              .apiVersion = VK_API_VERSION_1_3};
  VkDebugUtilsMessengerCreateInfoEXT messenger{
      .sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT,
      .messageSeverity =
          VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
      .messageType =
          VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT,
      .pfnUserCallback = on_validation_message,
      .pUserData = core.get()};
  const VkInstanceCreateInfo info{.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO,
                                  .pApplicationInfo = &app,
                                  .enabledLayerCount = validation ? 1u : 0u,
                                  .ppEnabledLayerNames = validation ? &layer : nullptr,
                                  .enabledExtensionCount = static_cast<std::uint32_t>(names.size()),
                                  .ppEnabledExtensionNames = names.data()};
  if (vkCreateInstance(&info, nullptr, &core->instance) != VK_SUCCESS) return nullptr;
  if (validation) {
    // Extension functions are not exported by the loader and must be looked up on the live
    // instance. If the lookup gives null, the instance still works but no messages are counted.
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(core->instance, "vkCreateDebugUtilsMessengerEXT"));
    if (create != nullptr) create(core->instance, &messenger, nullptr, &core->messenger);
  }
  return std::make_unique<Instance>(std::move(core));
}
}  // namespace platform::gpu::detail

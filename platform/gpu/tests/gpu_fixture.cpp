/*
 * Builds the devices the GPU tests run on and reads their textures back as RGBA8 bytes. Both bench
 * functions reset the in-memory back end's control record, go from instance to adapter to device,
 * and finally hook up the list of uncaptured errors. A test then draws or writes, calls read_rgba
 * and picks out single texels with pixel.
 */
#include "gpu_fixture.hpp"

#include "platform/gpu/noop.hpp"
#include "platform/window/testing/drivers.hpp"

namespace gpu_test {
using namespace platform::gpu;

namespace {
void collect(Bench& bench) {
  // The callback shares ownership of the list, so it stays valid when the bench is moved or
  // destroyed before the device's last error.
  auto sink = bench.uncaptured;
  bench.device.set_uncaptured_error_callback([sink](const Error& e) { sink->push_back(to_string(e)); });
}
}  // namespace

Bench noop_bench() {
  // The control record is global, so settings left by an earlier test are wiped before this bench
  // makes its own.
  noop::reset();
  noop::control().enabled = true;
  noop::control().vulkan_hidden = true;
  Bench bench;
  bench.instance = Instance::create({.backends = {Backends::NOOP}});
  bench.adapter = *bench.instance.request_adapter({});
  auto made = bench.adapter.request_device({.label = "test", .required_limits = Limits::defaults()});
  bench.device = made->first;
  bench.queue = made->second;
  collect(bench);
  return bench;
}

std::optional<Bench> vulkan_bench(std::string& why, std::shared_ptr<platform::window::Window> display) {
  noop::reset();
  platform::window::testing::keep_gpu_drivers_loaded();
  Bench bench;
  bench.instance =
      Instance::create({.backends = {Backends::VULKAN}, .display = std::move(display), .validation = true});
  auto adapter = bench.instance.request_adapter({.power_preference = PowerPreference::HighPerformance});
  if (!adapter) {
    why = "no Vulkan adapter (install mesa-vulkan-drivers for lavapipe)";
    return std::nullopt;
  }
  bench.adapter = *adapter;
  auto limits = Limits::defaults();
  // Asks for exactly what the adapter offers: large textures become usable where supported, and a
  // smaller adapter does not refuse the device over this limit.
  limits.max_texture_dimension_2d = adapter->limits().max_texture_dimension_2d;
  auto made = bench.adapter.request_device({.label = "test", .required_limits = limits});
  if (!made) {
    why = "Vulkan device refused: " + made.error();
    return std::nullopt;
  }
  bench.device = made->first;
  bench.queue = made->second;
  collect(bench);
  return bench;
}

std::vector<std::uint8_t> read_rgba(const Bench& bench, const Texture& texture) {
  if (bench.device.backend() == Backend::Noop) return noop::contents(texture);
  // Blitting into a texture of our own means the one under test needs no COPY_SRC usage, and
  // formats other than RGBA8 are converted on the way.
  const auto copy = bench.device.create_texture({.label = "test-readback",
                                                 .width = texture.width(),
                                                 .height = texture.height(),
                                                 .format = TextureFormat::Rgba8Unorm,
                                                 .usage = usage::RENDER_ATTACHMENT | usage::COPY_SRC});
  const TextureBlitter blitter(bench.device, TextureFormat::Rgba8Unorm);
  auto encoder = bench.device.create_command_encoder("test-readback");
  blitter.copy(bench.device, encoder, texture.create_view(), copy.create_view());
  // The blit has to be submitted before the read, or the copy would not hold the image yet.
  bench.queue.submit({encoder.finish()});
  return bench.queue.read_texture(copy);
}

std::array<std::uint8_t, 4> pixel(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x,
                                  std::uint32_t y) {
  // Texel (3, 1) of an image 4 wide starts at (1 * 4 + 3) * 4 = 28. A position past the end of the
  // data throws through at(), but an `x` beyond `width` just lands in a later row.
  const std::size_t at = (std::size_t{y} * width + x) * 4;
  return {rgba.at(at), rgba.at(at + 1), rgba.at(at + 2), rgba.at(at + 3)};
}
}  // namespace gpu_test

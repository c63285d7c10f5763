#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "gpu_fixture.hpp"
#include "platform/window/testing/x_server.hpp"
#include "platform/window/video.hpp"

namespace {
using namespace platform::gpu;
using gpu_test::pixel;
using Px = std::array<std::uint8_t, 4>;

class VulkanOffscreen : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    bench = gpu_test::vulkan_bench(why);
    if (!bench) GTEST_SKIP() << why;
  }
  void TearDown() override {
    if (!bench) return;
    EXPECT_EQ(bench->instance.validation_messages(), 0u);
    EXPECT_TRUE(bench->uncaptured->empty());
  }
  std::optional<gpu_test::Bench> bench;
};

TEST_F(VulkanOffscreen, reports_the_software_adapter_and_its_limits) {
  const auto info = bench->adapter.info();
  EXPECT_EQ(info.backend, Backend::Vulkan);
  EXPECT_FALSE(info.name.empty());
  EXPECT_GE(bench->adapter.limits().max_texture_dimension_2d, 8192u);
}

TEST_F(VulkanOffscreen, new_textures_read_as_zero) {
  const auto t = bench->device.create_texture(
      {.label = "fresh", .width = 8, .height = 8, .usage = usage::COPY_SRC | usage::TEXTURE_BINDING});
  EXPECT_EQ(bench->queue.read_texture(t), std::vector<std::uint8_t>(8 * 8 * 4, 0));
}

TEST_F(VulkanOffscreen, uploads_and_blits_pixels) {
  const auto source = bench->device.create_texture(
      {.label = "s", .width = 2, .height = 2, .usage = usage::COPY_DST | usage::TEXTURE_BINDING});
  std::vector<std::byte> data;
  for (int v : {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 40}) data.push_back(std::byte(v));
  bench->queue.write_texture(source, {0, 0}, data, 8, 2, {2, 2});
  const auto target = bench->device.create_texture(
      {.label = "d", .width = 4, .height = 4, .usage = usage::RENDER_ATTACHMENT | usage::TEXTURE_BINDING});
  const TextureBlitter blitter(bench->device, TextureFormat::Rgba8Unorm);
  auto encoder = bench->device.create_command_encoder("blit");
  blitter.copy(bench->device, encoder, source.create_view(), target.create_view());
  bench->queue.submit({encoder.finish()});
  const auto out = gpu_test::read_rgba(*bench, target);
  EXPECT_EQ(pixel(out, 4, 0, 0), (Px{255, 0, 0, 255}));
  EXPECT_EQ(pixel(out, 4, 3, 1), (Px{0, 255, 0, 255}));
  EXPECT_EQ(pixel(out, 4, 1, 3), (Px{0, 0, 255, 255}));
  EXPECT_EQ(pixel(out, 4, 3, 3), (Px{10, 20, 30, 40}));
}

TEST_F(VulkanOffscreen, uploads_single_channel_rows_of_any_width) {
  // Three-byte rows: the copy must not assume padded rows.
  const auto t = bench->device.create_texture({.label = "r8",
                                               .width = 3,
                                               .height = 2,
                                               .format = TextureFormat::R8Unorm,
                                               .usage = usage::COPY_DST | usage::COPY_SRC});
  std::vector<std::byte> data;
  for (int v : {1, 2, 3, 4, 5, 6}) data.push_back(std::byte(v));
  bench->queue.write_texture(t, {0, 0}, data, 3, 2, {3, 2});
  bench->queue.write_texture(t, {2, 1}, std::span(data).first(1), 1, 1, {1, 1});
  bench->queue.submit({});
  EXPECT_EQ(bench->queue.read_texture(t), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 1}));
}

TEST_F(VulkanOffscreen, device_lost_hook_runs_the_callback_once) {
  int calls = 0;
  bench->device.set_device_lost_callback([&](DeviceLostReason, const std::string&) { ++calls; });
  bench->device.lose_for_testing(DeviceLostReason::Unknown, "test");
  bench->device.lose_for_testing(DeviceLostReason::Unknown, "test");
  EXPECT_EQ(calls, 1);
}

class VulkanWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = platform::window::testing::ensure_display(); !why.empty()) GTEST_SKIP() << why;
    auto video = platform::window::Video::open();
    if (!video) GTEST_SKIP() << "no display: " << video.error();
    auto made = (*video)->create_window({.title = "gpu-test", .width = 64, .height = 48});
    ASSERT_TRUE(made.has_value()) << made.error();
    window = *made;
    std::string why;
    bench = gpu_test::vulkan_bench(why, window);
    if (!bench) GTEST_SKIP() << why;
  }
  void TearDown() override {
    if (!bench) return;
    EXPECT_EQ(bench->instance.validation_messages(), 0u);
    EXPECT_TRUE(bench->uncaptured->empty());
  }

  void present_one(const Surface& surface, SurfaceStatus want = SurfaceStatus::Success) {
    auto current = surface.get_current_texture();
    ASSERT_EQ(current.status, want);
    ASSERT_TRUE(current.texture.has_value());
    const auto a = bench->device.create_texture({.label = "a",
                                                 .width = 64,
                                                 .height = 48,
                                                 .usage = usage::TEXTURE_BINDING | usage::RENDER_ATTACHMENT});
    const TextureBlitter blitter(bench->device, current.texture->texture().format());
    auto encoder = bench->device.create_command_encoder("frame");
    blitter.copy(bench->device, encoder, a.create_view(), current.texture->texture().create_view());
    bench->queue.submit({encoder.finish()});
    std::move(*current.texture).present();
  }

  std::shared_ptr<platform::window::Window> window;
  std::optional<gpu_test::Bench> bench;
};

SurfaceConfiguration config_for(const SurfaceCapabilities& caps, std::uint32_t w, std::uint32_t h) {
  return {.format = caps.formats.front(),
          .width = w,
          .height = h,
          .present_mode = PresentMode::Fifo,
          .alpha_mode = caps.alpha_modes.front()};
}

TEST_F(VulkanWindow, presents_frames_and_survives_dropped_ones) {
  auto surface = bench->instance.create_surface(window);
  ASSERT_TRUE(surface.has_value()) << surface.error();
  const auto caps = surface->capabilities(bench->adapter);
  ASSERT_FALSE(caps.formats.empty());
  EXPECT_NE(std::find(caps.formats.begin(), caps.formats.end(), TextureFormat::Bgra8Unorm),
            caps.formats.end());
  EXPECT_NE(std::find(caps.present_modes.begin(), caps.present_modes.end(), PresentMode::Fifo),
            caps.present_modes.end());
  surface->configure(bench->device, config_for(caps, 64, 48));
  for (int i = 0; i < 5; ++i) present_one(*surface);
  // Dropping frames unpresented must not starve the swap chain.
  for (int i = 0; i < 5; ++i) {
    auto dropped = surface->get_current_texture();
    ASSERT_EQ(dropped.status, SurfaceStatus::Success);
  }
  present_one(*surface);
}

TEST_F(VulkanWindow, reports_a_hidden_window_as_occluded) {
  auto surface = bench->instance.create_surface(window);
  ASSERT_TRUE(surface.has_value());
  surface->configure(bench->device, config_for(surface->capabilities(bench->adapter), 64, 48));
  window->set_visible(false);
  EXPECT_EQ(surface->get_current_texture().status, SurfaceStatus::Occluded);
  window->set_visible(true);
  present_one(*surface);
}

TEST_F(VulkanWindow, presents_through_a_surface_from_raw_x11_handles) {
  const auto handles = window->x11_handles();
  ASSERT_TRUE(handles.has_value());
  auto surface = bench->instance.create_surface_from_x11(*handles);
  ASSERT_TRUE(surface.has_value()) << surface.error();
  surface->configure(bench->device, config_for(surface->capabilities(bench->adapter), 64, 48));
  present_one(*surface);
}

TEST_F(VulkanWindow, refuses_a_configuration_the_surface_cannot_take) {
  auto surface = bench->instance.create_surface(window);
  ASSERT_TRUE(surface.has_value());
  auto config = config_for(surface->capabilities(bench->adapter), 64, 48);
  config.format = TextureFormat::Rgba16Float;
  bench->device.push_error_scope(ErrorFilter::Validation);
  surface->configure(bench->device, config);
  const auto error = bench->device.pop_error_scope();
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->message.find("Rgba16Float"), std::string::npos);
}
}  // namespace

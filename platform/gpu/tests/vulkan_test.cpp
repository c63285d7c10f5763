/*
 * Exercises the Vulkan GPU backend end to end through Google Test, both on textures read back from
 * memory and on real X11 windows. Each fixture opens a bench (instance, adapter, device and queue)
 * before the test body and checks afterwards that no validation message or uncaptured error was
 * left behind. The offscreen tests write or blit, submit, then compare bytes. The window tests
 * configure a surface, take its current texture, fill it, submit and present it, and some then
 * capture the window to see what the X server shows. A machine with no usable display or bench
 * skips these tests instead of failing them.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <expected>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gpu_fixture.hpp"
#include "platform/window/testing/x_server.hpp"
#include "platform/window/testing/x_window.hpp"
#include "platform/window/video.hpp"

namespace {
using namespace platform::gpu;
using gpu_test::pixel;
using Px = std::array<std::uint8_t, 4>;

// Fixture for tests that need a device but no window. The bench is optional because SetUp may
// leave it empty when it skips.
class VulkanOffscreen : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    bench = gpu_test::vulkan_bench(why);
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so the bodies can
    // dereference bench without checking it.
    if (!bench) GTEST_SKIP() << why;
  }
  void TearDown() override {
    // Google Test calls TearDown after a skipped SetUp as well, when there is no bench to ask.
    if (!bench) return;
    // Every test ends with this check, so a test that provokes an error on purpose has to catch it
    // itself, for instance in an error scope.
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
  // Nothing is written before the read, so the expected 8 * 8 * 4 = 256 zero bytes must come from
  // the texture's creation.
  EXPECT_EQ(bench->queue.read_texture(t), std::vector<std::uint8_t>(8 * 8 * 4, 0));
}

TEST_F(VulkanOffscreen, uploads_and_blits_pixels) {
  const auto source = bench->device.create_texture(
      {.label = "s", .width = 2, .height = 2, .usage = usage::COPY_DST | usage::TEXTURE_BINDING});
  std::vector<std::byte> data;
  // Four RGBA texels in row order: red and green on the first row, blue and (10, 20, 30, 40) on
  // the second. The stride passed below is therefore 2 * 4 = 8 bytes.
  for (int v : {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 40}) data.push_back(std::byte(v));
  bench->queue.write_texture(source, {0, 0}, data, 8, 2, {2, 2});
  const auto target = bench->device.create_texture(
      {.label = "d", .width = 4, .height = 4, .usage = usage::RENDER_ATTACHMENT | usage::TEXTURE_BINDING});
  const TextureBlitter blitter(bench->device, TextureFormat::Rgba8Unorm);
  auto encoder = bench->device.create_command_encoder("blit");
  blitter.copy(bench->device, encoder, source.create_view(), target.create_view());
  bench->queue.submit({encoder.finish()});
  const auto out = gpu_test::read_rgba(*bench, target);
  // Going from 2x2 to 4x4, each source texel fills a 2x2 block of the target. Pixel (3, 1) falls
  // in the top right block and is green; (1, 3) falls in the bottom left one and is blue. A
  // flipped or transposed blit would swap these two.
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
  // Overwrites only the last texel, at (2, 1), with the first byte of data, so the 6 written there
  // by the previous line reads back as 1. This also shows that two writes queued before one submit
  // land in call order.
  bench->queue.write_texture(t, {2, 1}, std::span(data).first(1), 1, 1, {1, 1});
  // An empty submit carries no command buffers; it is there to send the queued writes.
  bench->queue.submit({});
  EXPECT_EQ(bench->queue.read_texture(t), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 1}));
}

TEST_F(VulkanOffscreen, large_writes_keep_their_order_and_rows) {
  // Writes this large go through staging memory of their own, small ones through the shared buffer.
  constexpr std::uint32_t w = 160, h = 120, row = w * 4, padded = row + 12;
  const auto t = bench->device.create_texture(
      {.label = "big", .width = w, .height = h, .usage = usage::COPY_DST | usage::COPY_SRC});
  std::vector<std::byte> rows(std::size_t{padded} * h, std::byte{7});
  // The first byte of each row holds the row's number and every other byte is 7, so a row read
  // from the wrong offset shows. The highest number, 119, fits in a byte.
  for (std::uint32_t y = 0; y < h; ++y) rows[std::size_t{padded} * y] = std::byte(y);
  bench->queue.write_texture(t, {0, 0}, rows, padded, h, {w, h});
  const std::vector<std::byte> small(4, std::byte{200});
  // Lands inside the area of the large write queued just before. If the two upload paths were not
  // kept in call order, the large write would cover this texel with 7s.
  bench->queue.write_texture(t, {1, 1}, small, 4, 1, {1, 1});
  {
    // A write whose texture is gone before the submit gives its staging memory back unused.
    const auto dropped = bench->device.create_texture(
        {.label = "dropped", .width = w, .height = h, .usage = usage::COPY_DST});
    bench->queue.write_texture(dropped, {0, 0}, rows, padded, h, {w, h});
  }
  bench->queue.submit({});
  const auto out = bench->queue.read_texture(t);
  // The data read back is tightly packed, 640 * 120 bytes, without the padding of the source. This
  // is an ASSERT because the pixel lookups below index into it.
  ASSERT_EQ(out.size(), std::size_t{row} * h);
  EXPECT_EQ(pixel(out, w, 0, 5), (Px{5, 7, 7, 7}));
  EXPECT_EQ(pixel(out, w, 1, 1), (Px{200, 200, 200, 200}));
  EXPECT_EQ(pixel(out, w, w - 1, h - 1), (Px{7, 7, 7, 7}));
}

TEST_F(VulkanOffscreen, device_lost_hook_runs_the_callback_once) {
  int calls = 0;
  bench->device.set_device_lost_callback([&](DeviceLostReason, const std::string&) { ++calls; });
  bench->device.lose_for_testing(DeviceLostReason::Unknown, "test");
  // The repeated loss must not reach the callback again, so the count stays at 1.
  bench->device.lose_for_testing(DeviceLostReason::Unknown, "test");
  EXPECT_EQ(calls, 1);
}

// In a process that has not loaded the drivers yet, they load on the preload's thread while an
// instance is made on this one: that instance finds the adapter an instance made later finds.
TEST(VulkanDriverPreload, an_instance_made_while_the_drivers_load_finds_the_adapter) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a child of its own, loading the drivers afresh
  // Set by the exit predicate, which runs in the parent process; the child's own copy of this
  // variable is of no use here.
  int code = -1;
  EXPECT_EXIT(
      {
        std::string during;
        {
          const DriverPreload preload;
          const auto adapter = Instance::create({.backends = {Backends::VULKAN}}).request_adapter({});
          if (adapter) during = adapter->info().name;
        }
        const auto later = Instance::create({.backends = {Backends::VULKAN}}).request_adapter({});
        std::_Exit(!later ? 2 : during == later->info().name ? 0 : 1);
      },
      [&](int status) {
        // A child ended by a signal has no exit code and is recorded as -1. The predicate accepts
        // every outcome, because whether a nonzero code is a failure is decided only after the
        // bench check below.
        code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
      },
      "");
  std::string why;
  // Must stay after the death test. In the threadsafe style the child runs this test again from
  // its start, so a bench made earlier would use Vulkan in the child before the preload does. On a
  // machine without a usable bench the recorded code is ignored and the test skips.
  if (!gpu_test::vulkan_bench(why)) GTEST_SKIP() << why;
  EXPECT_EQ(code, 0);
}

// Picks the first format and alpha mode the surface lists, so both lists must be non-empty:
// front() on an empty vector is undefined. The usage and frame latency keep their defaults, so
// callers that copy into the images set the usage themselves.
SurfaceConfiguration config_for(const SurfaceCapabilities& caps, std::uint32_t w, std::uint32_t h) {
  return {.format = caps.formats.front(),
          .width = w,
          .height = h,
          .present_mode = PresentMode::Fifo,
          .alpha_mode = caps.alpha_modes.front()};
}

// Fixture for tests that present to a 64x48 window on an X display. Its helpers draw and present
// frames, open further windows and wait for the screen to show a colour.
class VulkanWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The display has to be there before Video::open() looks for one.
    if (const auto why = platform::window::testing::ensure_display(); !why.empty()) GTEST_SKIP() << why;
    auto video = platform::window::Video::open();
    if (!video) GTEST_SKIP() << "no display: " << video.error();
    auto made = (*video)->create_window({.title = "gpu-test", .width = 64, .height = 48});
    // With a display open, failing to make a window counts as a test failure and not as a reason
    // to skip.
    ASSERT_TRUE(made.has_value()) << made.error();
    window = *made;
    std::string why;
    // The bench is made for this window, so the window has to exist first.
    bench = gpu_test::vulkan_bench(why, window);
    if (!bench) GTEST_SKIP() << why;
  }
  void TearDown() override {
    if (!bench) return;
    EXPECT_EQ(bench->instance.validation_messages(), 0u);
    EXPECT_TRUE(bench->uncaptured->empty());
  }

  void present_one(const Surface& surface, SurfaceStatus want = SurfaceStatus::Success) {
    // Takes the next frame, blits a texture over it and presents it. The ASSERTs return from this
    // helper alone; the calling test goes on, though it is still marked as failed.
    auto current = surface.get_current_texture();
    ASSERT_EQ(current.status, want);
    ASSERT_TRUE(current.texture.has_value());
    const auto a = bench->device.create_texture({.label = "a",
                                                 .width = 64,
                                                 .height = 48,
                                                 .usage = usage::TEXTURE_BINDING | usage::RENDER_ATTACHMENT});
    // The blitter is built for the format of the frame's own texture, since configurations here
    // differ in format. The 64x48 source is scaled when the surface has another size, as in the
    // test that uses 32x24 images.
    const TextureBlitter blitter(bench->device, current.texture->texture().format());
    auto encoder = bench->device.create_command_encoder("frame");
    blitter.copy(bench->device, encoder, a.create_view(), current.texture->texture().create_view());
    bench->queue.submit({encoder.finish()});
    // Presenting consumes the frame, hence the move, and comes after the submit so that the
    // drawing is already queued.
    std::move(*current.texture).present();
  }

  /// A second window of the process, with its X11 handles.
  struct OtherWindow {
    // Kept beside the window so that a test can pump events after it has dropped the window.
    std::shared_ptr<platform::window::Video> video;
    std::shared_ptr<platform::window::Window> window;
    platform::window::X11Handles handles;
  };
  static std::expected<OtherWindow, std::string> other_window(const char* title, std::uint32_t width,
                                                              std::uint32_t height) {
    // Stops at the first step that fails and returns that step's message, so the caller gets
    // either a complete window with handles or an error.
    auto video = platform::window::Video::open();
    if (!video) return std::unexpected(video.error());
    auto made = (*video)->create_window({.title = title, .width = width, .height = height});
    if (!made) return std::unexpected(made.error());
    auto handles = (*made)->x11_handles();
    if (!handles) return std::unexpected(handles.error());
    // The handles were read through made before its pointer is moved away here.
    return OtherWindow{std::move(*video), std::move(*made), *handles};
  }

  /// A surface configured for the whole window, its images taking copies.
  std::optional<Surface> copying_surface() {
    auto surface = bench->instance.create_surface(window);
    EXPECT_TRUE(surface.has_value()) << surface.error();
    if (!surface) return std::nullopt;
    const auto caps = surface->capabilities(bench->adapter);
    // The usage is requested below, so the surface must offer it; without it present_colour could
    // not write to the images.
    EXPECT_NE(caps.usages & usage::COPY_DST, 0u);
    auto config = config_for(caps, 64, 48);
    // Replaces the surface's first choice with a fixed format. The presenting test checks that
    // this format is among those the surface lists.
    config.format = TextureFormat::Bgra8Unorm;
    config.usage = usage::RENDER_ATTACHMENT | usage::COPY_DST;
    surface->configure(bench->device, config);
    return std::move(*surface);
  }

  /// Copies one RGBA colour over the frame's image and presents it.
  void present_colour(SurfaceTexture frame, std::array<int, 3> rgb) {
    // The size comes from the frame and not from the window, so the helper also serves surfaces
    // configured to other sizes. For 64x48 it builds 12288 bytes with a stride of 256.
    const auto w = frame.texture().width();
    const auto h = frame.texture().height();
    std::vector<std::byte> texels;
    for (std::uint32_t i = 0; i < w * h; ++i) {
      for (int c : {rgb[0], rgb[1], rgb[2], 255}) texels.push_back(static_cast<std::byte>(c));
    }
    bench->queue.write_texture_rgba8(frame.texture(), {0, 0}, texels, w * 4, h, {w, h});
    // Sends the queued write before the image is handed over; there are no command buffers to
    // submit.
    bench->queue.submit({});
    std::move(frame).present();
  }

  /// Whether the window, `width` x `height`, comes to show `rgb` at its centre and near its corners
  /// within a few seconds.
  bool shows(std::array<int, 3> rgb, int width = 64, int height = 48) {
    const auto id = std::to_string(window->x11_handles()->window);
    // Polls up to this deadline because the X server shows a presented frame at some later moment,
    // not when present() returns.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      const auto picture = platform::window::testing::capture_window(id);
      // A failed capture, or one still at the old size after a resize, is taken as not ready yet
      // and tried again.
      if (!picture || picture->width != width || picture->height != height) continue;
      const int x = width - 1;
      const int y = height - 1;
      // For 64x48 the points are (31, 23), (0, 0) and (63, 47). Testing opposite corners as well
      // as the centre rejects an image that was shown only in part or at the wrong size. The match
      // is exact.
      if (picture->at(x / 2, y / 2) == rgb && picture->at(0, 0) == rgb && picture->at(x, y) == rgb) return true;
    }
    return false;
  }

  // Members are destroyed in reverse order, so the bench goes before the window it was made for.
  // Keep this order.
  std::shared_ptr<platform::window::Window> window;
  std::optional<gpu_test::Bench> bench;
};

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
    // The frame is destroyed at the end of each pass without being presented. Had its image not
    // been given back, a later request would stop returning Success.
    auto dropped = surface->get_current_texture();
    ASSERT_EQ(dropped.status, SurfaceStatus::Success);
  }
  present_one(*surface);
}

TEST_F(VulkanWindow, an_image_keeps_its_pixels_once_presented_from_the_swap_chain) {
  auto surface = bench->instance.create_surface(window);
  ASSERT_TRUE(surface.has_value()) << surface.error();
  const auto config = config_for(surface->capabilities(bench->adapter), 64, 48);
  surface->configure(bench->device, config);
  // Indexed by swap chain image and grown as new indices turn up, so the test does not depend on
  // the number of images or their order. If the indices came as 0, 1, 2, 0, pixels_kept() would be
  // expected to be false three times and then true.
  std::vector<bool> presented;
  for (int i = 0; i < 4; ++i) {
    auto current = surface->get_current_texture();
    ASSERT_TRUE(current.texture.has_value());
    const auto index = current.texture->image_index();
    if (index >= presented.size()) presented.resize(index + 1, false);
    EXPECT_EQ(current.texture->pixels_kept(), presented[index]);
    std::move(*current.texture).present();
    presented[index] = true;
  }
  // A new swap chain's images hold nothing shown yet.
  surface->configure(bench->device, config);
  auto current = surface->get_current_texture();
  ASSERT_TRUE(current.texture.has_value());
  EXPECT_FALSE(current.texture->pixels_kept());
}

TEST_F(VulkanWindow, reports_a_hidden_window_as_occluded) {
  auto surface = bench->instance.create_surface(window);
  ASSERT_TRUE(surface.has_value());
  surface->configure(bench->device, config_for(surface->capabilities(bench->adapter), 64, 48));
  window->set_visible(false);
  EXPECT_EQ(surface->get_current_texture().status, SurfaceStatus::Occluded);
  window->set_visible(true);
  // The surface must give frames again once the window is visible, without being configured anew.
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
  // The scope catches the expected error, which would otherwise be uncaptured and fail TearDown.
  // TearDown also wants no validation messages, so the refusal has to come without one.
  bench->device.push_error_scope(ErrorFilter::Validation);
  surface->configure(bench->device, config);
  const auto error = bench->device.pop_error_scope();
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->message.find("Rgba16Float"), std::string::npos);
}
TEST_F(VulkanWindow, shows_every_frame_in_order_while_the_next_is_drawn) {
  auto surface = copying_surface();
  ASSERT_TRUE(surface.has_value());
  window->set_visible(true);
  // Each frame must reach the window before the one after it is presented over it.
  for (const std::array<int, 3> rgb : {std::array{200, 30, 60}, std::array{20, 180, 90}, std::array{10, 40, 230}}) {
    auto current = surface->get_current_texture();
    ASSERT_EQ(current.status, SurfaceStatus::Success);
    present_colour(std::move(*current.texture), rgb);
    EXPECT_TRUE(shows(rgb)) << rgb[0] << "," << rgb[1] << "," << rgb[2];
  }
}

// On a local server with MIT-SHM, a software device's images are shown from segments shared with the
// server, one per image, private to the two and marked for removal; elsewhere from the swap chain.
TEST_F(VulkanWindow, shows_frames_from_memory_shared_with_the_server_when_it_offers_some) {
  const auto handles = window->x11_handles();
  ASSERT_TRUE(handles.has_value()) << handles.error();
  const bool shared = platform::window::testing::has_extension(handles->display, "MIT-SHM");
  window->set_visible(true);
  {
    // The surface lives in this scope so that the last check of the test runs after it has been
    // destroyed.
    auto surface = copying_surface();
    ASSERT_TRUE(surface.has_value());
    auto config = config_for(surface->capabilities(bench->adapter), 64, 48);
    // config_for leaves the usage at its default, but present_colour writes into the images, so
    // the copy usage is added again.
    config.usage = usage::RENDER_ATTACHMENT | usage::COPY_DST;
    const std::array<std::array<int, 3>, 3> colours = {
        std::array{200, 30, 60}, std::array{20, 180, 90}, std::array{10, 40, 230}};
    auto video = platform::window::Video::open();
    ASSERT_TRUE(video.has_value()) << video.error();
    // The first size is the one the window already has. The second makes the surface replace its
    // images with larger ones.
    for (const auto& [w, h] : {std::pair{64u, 48u}, std::pair{100u, 70u}}) {
      window->request_inner_size({w, h});
      (*video)->pump();
      config.width = w;
      config.height = h;
      surface->configure(bench->device, config);
      const auto segments = platform::window::testing::shared_segments_of(getpid());
      // One segment per image: a latency of 2, say, would give 3. At the second size the count
      // also proves that the segments of the first were released, or they would be counted too.
      EXPECT_EQ(segments.size(), shared ? config.desired_maximum_frame_latency + 1 : 0u) << w << "x" << h;
      for (const auto& segment : segments) {
        // At least four bytes a pixel: 12288 for 64x48 and 28000 for 100x70.
        EXPECT_GE(segment.size, std::size_t{w} * h * 4);
        // Only the owning user may read or write the segment.
        EXPECT_EQ(segment.mode & 0777, 0600u);
        // The 01000 bit is Linux's SHM_DEST. A segment marked this way is freed by the kernel at
        // its last detach, so it does not remain even if the process dies early.
        EXPECT_NE(segment.mode & 01000, 0u) << "not marked for removal";
        EXPECT_EQ(segment.attaches, 2u) << "this process and the X server";
      }
      // More frames than images: each image is drawn again after the server has shown it.
      for (int round = 0; round < 2; ++round) {
        for (const auto& rgb : colours) {
          auto current = surface->get_current_texture();
          ASSERT_EQ(current.status, SurfaceStatus::Success);
          present_colour(std::move(*current.texture), rgb);
          EXPECT_TRUE(shows(rgb, static_cast<int>(w), static_cast<int>(h)))
              << w << "x" << h << ": " << rgb[0] << "," << rgb[1] << "," << rgb[2];
        }
      }
    }
  }
  // Holds on either kind of server: the segments must go with the surface, and without MIT-SHM
  // there were none.
  EXPECT_TRUE(platform::window::testing::shared_segments_of(getpid()).empty());
}

TEST_F(VulkanWindow, an_image_given_only_parts_shows_those_parts_over_what_it_held) {
  window->set_visible(true);
  auto surface = copying_surface();
  ASSERT_TRUE(surface.has_value());
  // Every image gets one colour whole, then each frame a few rectangles of other colours alone.
  for (int i = 0; i < 4; ++i) {
    auto current = surface->get_current_texture();
    ASSERT_EQ(current.status, SurfaceStatus::Success);
    present_colour(std::move(*current.texture), {200, 30, 60});
  }
  ASSERT_TRUE(shows({200, 30, 60}));
  const auto id = std::to_string(window->x11_handles()->window);
  // A rectangle in pixels, with its top left corner at (x, y), filled with one colour.
  struct Part {
    std::uint32_t x, y, w, h;
    std::array<int, 3> rgb;
  };
  // The first part covers x 10 to 29 and y 5 to 16. The second covers x 40 to 63 and y 30 to 47,
  // so it touches the right and bottom edges. The third frame has two parts, the whole top row and
  // a 5x5 square. None overlap or adjoin at the points probed below, so those points stay the
  // first colour whichever image is reused.
  const std::vector<std::vector<Part>> frames = {
      {{10, 5, 20, 12, {20, 180, 90}}},
      {{40, 30, 24, 18, {10, 40, 230}}},
      {{0, 0, 64, 1, {250, 250, 0}}, {2, 40, 5, 5, {0, 250, 250}}},
  };
  const std::array<int, 3> before{200, 30, 60};
  for (const auto& parts : frames) {
    auto current = surface->get_current_texture();
    ASSERT_EQ(current.status, SurfaceStatus::Success);
    for (const Part& p : parts) {
      std::vector<std::byte> texels;
      for (std::uint32_t i = 0; i < p.w * p.h; ++i) {
        for (int c : {p.rgb[0], p.rgb[1], p.rgb[2], 255}) texels.push_back(static_cast<std::byte>(c));
      }
      // Only the part's rectangle is written, with a stride of its own width; the rest of the
      // image must keep what it held.
      bench->queue.write_texture_rgba8(current.texture->texture(), {p.x, p.y}, texels, p.w * 4, p.h, {p.w, p.h});
    }
    bench->queue.submit({});
    std::move(*current.texture).present();
    // Each part's corners show it; just outside them, where no part reaches, and between them the
    // colour every image held (an image may be taken again, holding the parts before).
    bool seen = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!seen && std::chrono::steady_clock::now() < until) {
      const auto picture = platform::window::testing::capture_window(id);
      if (!picture || picture->width != 64 || picture->height != 48) continue;
      // Waits until two opposite corners of every part match in the same capture. The surroundings
      // are then checked once, on that capture.
      seen = std::ranges::all_of(parts, [&](const Part& p) {
        return picture->at(static_cast<int>(p.x), static_cast<int>(p.y)) == p.rgb &&
               picture->at(static_cast<int>(p.x + p.w - 1), static_cast<int>(p.y + p.h - 1)) == p.rgb;
      });
      if (!seen) continue;
      for (const Part& p : parts) {
        const int x0 = static_cast<int>(p.x), y0 = static_cast<int>(p.y);
        // The far corner is inclusive: x 10 with width 20 ends at 29, so the first pixel outside
        // is 30. The guards below skip neighbours that would lie outside the 64x48 picture.
        const int x1 = x0 + static_cast<int>(p.w) - 1, y1 = y0 + static_cast<int>(p.h) - 1;
        if (x0 > 0) {
          EXPECT_EQ(picture->at(x0 - 1, y0), before);
        }
        if (y1 < 47) {
          EXPECT_EQ(picture->at(x1, y1 + 1), before);
        }
        if (x1 < 63) {
          EXPECT_EQ(picture->at(x1 + 1, y0), before);
        }
      }
      // Points that no part in any of the frames covers.
      EXPECT_EQ(picture->at(0, 47), before);
      EXPECT_EQ(picture->at(20, 30), before);
    }
    EXPECT_TRUE(seen) << parts.front().x << "," << parts.front().y;
  }
}

// The window of a raw-handle surface may go first: its frames then end without an X error stopping
// the process.
TEST_F(VulkanWindow, a_raw_handle_surface_outlives_its_window) {
  auto other = other_window("gpu-test-short-lived", 64, 48);
  ASSERT_TRUE(other.has_value()) << other.error();
  auto surface = bench->instance.create_surface_from_x11(other->handles);
  ASSERT_TRUE(surface.has_value()) << surface.error();
  surface->configure(bench->device, config_for(surface->capabilities(bench->adapter), 64, 48));
  present_one(*surface);
  // Drops this test's hold on the window while the surface and the video stay alive.
  other->window.reset();
  other->video->pump();
  // Frames handed over before the surface learns of it are still taken.
  auto status = SurfaceStatus::Success;
  // The loss may take some frames to be noticed, so up to 50 are requested, and any texture handed
  // out is still presented. The loop ends early at the first Lost.
  for (int i = 0; i < 50 && status != SurfaceStatus::Lost; ++i) {
    auto current = surface->get_current_texture();
    status = current.status;
    if (current.texture) std::move(*current.texture).present();
  }
  EXPECT_EQ(status, SurfaceStatus::Lost);
}

TEST_F(VulkanWindow, reconfigures_and_shuts_down_while_a_present_is_in_flight) {
  for (std::uint32_t round = 0; round < 3; ++round) {
    auto surface = copying_surface();
    ASSERT_TRUE(surface.has_value());
    present_one(*surface);
    // Widths of 32, 33 and 34 differ from the 64x48 set by copying_surface, so each round really
    // changes the size of the images.
    auto config = config_for(surface->capabilities(bench->adapter), 32 + round, 24);
    surface->configure(bench->device, config);  // right after handing over the present
    present_one(*surface);
    // The surface goes while its last present may still be sending.
  }
}

TEST_F(VulkanWindow, an_acquire_failing_on_the_present_thread_reaches_the_next_request) {
  auto surface = copying_surface();
  ASSERT_TRUE(surface.has_value());
  present_one(*surface);
  auto current = surface->get_current_texture();
  ASSERT_EQ(current.status, SurfaceStatus::Success);
  // The request for the frame after this one is made while this one is presented.
  surface->fail_next_acquire_for_testing(SurfaceStatus::Outdated);
  present_colour(std::move(*current.texture), {90, 90, 90});
  const auto failed = surface->get_current_texture();
  EXPECT_EQ(failed.status, SurfaceStatus::Outdated);
  EXPECT_FALSE(failed.texture.has_value());
  // Configuring again recovers from the failure, and the frame after it must succeed.
  surface->configure(bench->device, config_for(surface->capabilities(bench->adapter), 64, 48));
  present_one(*surface);
}

// A software swap chain sends each image as one request: the display connection must take a whole
// image without waiting for the X server to read part of it. Only servers without MIT-SHM get such
// requests (the run of these tests on such a server covers it).
TEST_F(VulkanWindow, a_software_swap_chain_lets_the_display_connection_queue_a_whole_image) {
  if (platform::window::testing::has_extension(window->x11_handles()->display, "MIT-SHM")) {
    GTEST_SKIP() << "software frames are shown from shared memory on this server";
  }
  auto large = other_window("gpu-test-large", 1024, 768);
  ASSERT_TRUE(large.has_value()) << large.error();
  // Linux caps SO_SNDBUF requests from ordinary processes at wmem_max, so the test can demand no
  // more than that. If the file cannot be read this stays 0 and the size check accepts any value.
  std::size_t allowed = 0;
  std::ifstream("/proc/sys/net/core/wmem_max") >> allowed;
  // 1024 * 768 * 4 = 3145728 bytes, the pixels of one full image.
  const std::size_t image = std::size_t{1024} * 768 * 4;
  // The surfaces are made through functions so that each one is created only after the loop has
  // shrunk the buffer.
  const std::pair<const char*, std::function<std::expected<Surface, std::string>()>> kinds[] = {
      {"window", [&] { return bench->instance.create_surface(large->window); }},
      {"raw handles", [&] { return bench->instance.create_surface_from_x11(large->handles); }},
  };
  // Every window of the process shares one display connection.
  const int fd = platform::window::testing::connection_socket(large->handles.display);
  for (const auto& [kind, make] : kinds) {
    const int small = 64 * 1024;
    // Shrinks the shared connection's buffer before each kind. Otherwise the second would pass on
    // the size the first had set.
    ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    auto surface = make();
    ASSERT_TRUE(surface.has_value()) << kind << ": " << surface.error();
    surface->configure(bench->device, config_for(surface->capabilities(bench->adapter), 1024, 768));
    int size = 0;
    socklen_t length = sizeof size;
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &length), 0) << kind;
    // Linux doubles the value it is given and reports the doubled one. With a wmem_max of 212992,
    // a request for a whole image is cut to 212992 and read back as 425984, which meets the
    // minimum of 212992. The 64 KiB set above reads back as 131072 and would not.
    EXPECT_GE(static_cast<std::size_t>(size), std::min(image, allowed)) << kind;
  }
}
}  // namespace

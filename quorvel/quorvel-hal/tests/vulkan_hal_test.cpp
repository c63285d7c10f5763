/*
 * Runs bring-up, surfaces and compositors against a real X window and a Vulkan driver, checking
 * pixels read back from textures and, in one test, captured from the window itself. The fixture
 * skips when the machine has no display or no Vulkan adapter, and after each test it requires that
 * validation reported nothing. Tests draw into a frame's A view, submit the work and then move the
 * frame into present, keeping a copy of the view when they want to read A afterwards. The loss
 * test releases the old surface, rebuilds the stack for the same window and presents again.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "captura.hpp"
#include "hal_fixture.hpp"
#include "platform/window/testing/x_server.hpp"
#include "platform/window/testing/x_window.hpp"
#include "platform/window/video.hpp"
#include "quorvel_hal/compositors.hpp"
#include "quorvel_hal/raw_surface.hpp"
#include "quorvel_hal/window_surface.hpp"

namespace {
using namespace quorvel_hal;
using namespace platform::gpu;
using Px = std::array<std::uint8_t, 4>;

/// A real window under X with the bundle on the Vulkan driver (lavapipe here).
class VulkanWindowHal : public ::testing::Test {
 protected:
  // A missing display or adapter is a property of the machine and skips the test, whereas a window
  // that cannot be created on a working display is a failure. Skipping or a failed ASSERT returns
  // from SetUp, and the test body does not run.
  void SetUp() override {
    hal_test::entorno_limpio();
    // entorno_limpio has just enabled the in-memory back end and hidden Vulkan, so both switches
    // are turned back before the bring-up looks for an adapter.
    noop::control().enabled = false;
    noop::control().vulkan_hidden = false;
    // Has to be set before the instance is created below; TearDown relies on the messages it makes
    // the instance count.
    setenv("PLATFORM_GPU_VALIDATION", "1", 1);
    if (const auto why = platform::window::testing::ensure_display(); !why.empty()) GTEST_SKIP() << why;
    auto opened = platform::window::Video::open();
    if (!opened) GTEST_SKIP() << "no display: " << opened.error();
    video = *opened;
    auto made = video->create_window({.title = "hal-test", .width = 128, .height = 96});
    ASSERT_TRUE(made.has_value()) << made.error();
    window = *made;
    auto bundle = Hal::new_con_display(window);
    if (!bundle) GTEST_SKIP() << "no Vulkan adapter: " << to_string(bundle.error());
    hal = *bundle;
    // Without an override the bring-up retries on every back end, so success alone does not prove
    // that Vulkan answered.
    if (hal.adapter.info().backend != Backend::Vulkan) GTEST_SKIP() << "the adapter is not a Vulkan one";
  }
  // Runs after a skipped SetUp too, when hal may still be empty, hence the check. It covers only
  // the fixture's own instance, so a test that builds another must check that one itself.
  void TearDown() override {
    if (!hal.instance) return;
    EXPECT_EQ(hal.instance.validation_messages(), 0u);
  }

  WindowSurface superficie() {
    auto made = WindowSurface::new_(hal, window);
    EXPECT_TRUE(made.has_value()) << to_string(made.error());
    return std::move(*made);
  }
  // Writes one colour over the whole texture in tightly packed rows of width * 4 bytes. The
  // texture must have been made with COPY_DST. The bundle is a parameter, and not the fixture's,
  // so that a rebuilt device can be used as well.
  static void llenar(const Hal& hal, const TextureView& view, Px color) {
    const auto t = view.texture();
    std::vector<std::byte> bytes(std::size_t{t.width()} * t.height() * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::byte{color[i % 4]};
    hal.queue.write_texture(t, {0, 0}, bytes, t.width() * 4, t.height(), {t.width(), t.height()});
  }
  // Draws the view into a fresh Rgba8Unorm texture that allows COPY_SRC and reads that back, so
  // the source needs no copy usage of its own and the bytes arrive as red, green, blue, alpha. For
  // (100, 10) in a texture 128 wide the offset is (10 * 128 + 100) * 4 = 5520.
  Px leer(const TextureView& view, std::uint32_t x, std::uint32_t y) {
    const auto t = view.texture();
    const auto copia = hal.device.create_texture({.label = "test-readback",
                                                  .width = t.width(),
                                                  .height = t.height(),
                                                  .usage = usage::RENDER_ATTACHMENT | usage::COPY_SRC});
    const TextureBlitter blitter(hal.device, TextureFormat::Rgba8Unorm);
    auto encoder = hal.device.create_command_encoder("test-readback");
    blitter.copy(hal.device, encoder, view, copia.create_view());
    hal.queue.submit({encoder.finish()});
    const auto rgba = hal.queue.read_texture(copia);
    const std::size_t at = (std::size_t{y} * t.width() + x) * 4;
    return {rgba.at(at), rgba.at(at + 1), rgba.at(at + 2), rgba.at(at + 3)};
  }

  // Declared in order of dependence: members are destroyed in reverse, so the bundle goes first,
  // then the window, then the video connection that made it.
  std::shared_ptr<platform::window::Video> video;
  std::shared_ptr<platform::window::Window> window;
  Hal hal;
};

// Each pass works on its own rectangle of a red frame, so one sample per region tells which pass
// went wrong. The blur covers the left half, the filter the upper right quarter, and the green
// layer a 16x16 square at (100, 70). The point (90, 60) lies outside all three and must stay red.
// Repeating the frame four times with the same compositors would also show state left over from an
// earlier one.
TEST_F(VulkanWindowHal, configures_the_window_and_presents_frames_drawn_with_every_pass) {
  auto surface = superficie();
  EXPECT_EQ(surface.config().format, TextureFormat::Bgra8Unorm);
  EXPECT_EQ(surface.config().width, 128u);
  EXPECT_EQ(surface.config().height, 96u);
  OverlayCompositor overlay(hal.device);
  BlurCompositor blur(hal.device);
  ColorFilterCompositor filtro(hal.device);
  // COPY_DST is added because llenar fills the layer with write_texture.
  const auto capa = create_intermediate(hal.device, 16, 16, usage::COPY_DST);
  llenar(hal, capa.view, {0, 255, 0, 255});
  for (int i = 0; i < 4; ++i) {
    auto frame = surface.acquire();
    ASSERT_TRUE(frame.has_value()) << to_string(frame.error());
    EXPECT_EQ(frame->width, 128u);
    llenar(hal, frame->a_view, {255, 0, 0, 255});
    auto encoder = hal.device.create_command_encoder("quorvel-frame");
    blur.blur(hal.device, hal.queue, encoder, frame->a_view, 128, 96, {0, 0, 64, 96}, 3);
    // Four rows of five: the weights of red, green, blue and alpha, then an offset. The first row
    // gives 1 - red, so red (1, 0, 0) becomes cyan (0, 1, 1), and the last row leaves alpha as it
    // is.
    const std::array<float, 20> invertir = {-1, 0, 0, 0, 1, 0, -1, 0, 0, 1, 0, 0, -1, 0, 1, 0, 0, 0, 1, 0};
    filtro.apply(hal.device, hal.queue, encoder, frame->a_view, 128, 96, {64, 0, 64, 48}, invertir);
    overlay.composite_rect(hal.device, hal.queue, encoder, frame->a_view, capa.view, {100, 70, 16, 16}, 128,
                           96);
    hal.queue.submit({encoder.finish()});
    // Taken before the frame is moved away. The view keeps A reachable for the reads after
    // present.
    const auto a = frame->a_view;
    surface.present(std::move(*frame), hal);
    EXPECT_EQ(leer(a, 10, 10), (Px{255, 0, 0, 255})) << "a flat region stays flat under the blur";
    EXPECT_EQ(leer(a, 100, 10), (Px{0, 255, 255, 255}));
    EXPECT_EQ(leer(a, 108, 78), (Px{0, 255, 0, 255}));
    EXPECT_EQ(leer(a, 90, 60), (Px{255, 0, 0, 255}));
  }
}

// What the window shows is what A held: for frames blurred across a colour edge, for several frames in
// turn and for one shown again.
TEST_F(VulkanWindowHal, the_window_shows_what_a_held_after_a_blur) {
  auto surface = superficie();
  // The picture is captured from the window on screen, so the window has to be shown.
  window->set_visible(true);
  BlurCompositor blur(hal.device);
  const auto id = std::to_string(window->x11_handles()->window);
  // The blur covers columns 32 to 95 and the colours meet at column 64. The first and last points
  // lie outside it and keep the pure colours; the three in the middle lie close enough to the edge
  // to be mixed.
  const std::array<std::uint32_t, 2> fila[] = {{10, 40}, {60, 40}, {63, 40}, {66, 40}, {120, 90}};
  // Halves of two colours, blurred over the edge between them.
  for (const auto& [izquierda, derecha] : {std::pair{Px{255, 0, 0, 255}, Px{0, 0, 255, 255}},
                                           std::pair{Px{0, 200, 0, 255}, Px{250, 250, 250, 255}}}) {
    auto frame = surface.acquire();
    ASSERT_TRUE(frame.has_value()) << to_string(frame.error());
    std::vector<std::byte> bytes(std::size_t{128} * 96 * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // i / 4 is the pixel index and its remainder by 128 the column: byte 256 is pixel 64, the
      // first one of the right half in row 0.
      const bool left = (i / 4) % 128 < 64;
      bytes[i] = std::byte{(left ? izquierda : derecha)[i % 4]};
    }
    hal.queue.write_texture(frame->a_view.texture(), {0, 0}, bytes, 128 * 4, 96, {128, 96});
    auto encoder = hal.device.create_command_encoder("quorvel-frame");
    blur.blur(hal.device, hal.queue, encoder, frame->a_view, 128, 96, {32, 0, 64, 96}, 3);
    hal.queue.submit({encoder.finish()});
    const auto a = frame->a_view;
    surface.present(std::move(*frame), hal);
    std::vector<std::array<int, 3>> esperado;
    for (const auto& [x, y] : fila) {
      // The expected values are read from A and not calculated, so the comparison does not depend
      // on the exact weights of the blur.
      const auto px = leer(a, x, y);
      esperado.push_back({px[0], px[1], px[2]});
    }
    // Index 2 is the point at column 63, right beside the edge. It must differ from both pure
    // colours, or a blur that did nothing would go unnoticed.
    EXPECT_NE(esperado[2], esperado[0]) << "the blur mixed the colours at the edge";
    EXPECT_NE(esperado[2], esperado[4]);
    // The same frame shown again keeps showing it.
    auto again = surface.acquire();
    ASSERT_TRUE(again.has_value()) << to_string(again.error());
    // Nothing is drawn between the two presents, so this works only if A keeps its content from
    // one frame to the next.
    surface.present_again(std::move(*again), hal);
    // A failed capture or a picture of another size counts as not shown yet, which lets the loop
    // below try again instead of failing at once.
    const auto shown = [&] {
      const auto picture = platform::window::testing::capture_window(id);
      if (!picture || picture->width != 128 || picture->height != 96) return false;
      for (std::size_t i = 0; i < esperado.size(); ++i) {
        if (picture->at(static_cast<int>(fila[i][0]), static_cast<int>(fila[i][1])) != esperado[i]) return false;
      }
      return true;
    };
    bool visto = false;
    // X shows a presented image some time after present returns, so the window is polled for up to
    // ten seconds and the loop ends at the first match.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !visto && std::chrono::steady_clock::now() < until;) {
      visto = shown();
    }
    EXPECT_TRUE(visto) << "left " << int{izquierda[0]} << "," << int{izquierda[1]} << "," << int{izquierda[2]};
  }
}

TEST_F(VulkanWindowHal, follows_a_resized_window) {
  auto surface = superficie();
  window->request_inner_size({200, 150});
  // The new size arrives as an event, so the events are pumped before the size is read.
  video->pump();
  const auto size = window->inner_size_physical();
  // Uses the size the window reports, not the one requested; the check against 200x150 is made
  // separately below.
  surface.resize(size.width, size.height);
  auto frame = surface.acquire();
  ASSERT_TRUE(frame.has_value()) << to_string(frame.error());
  EXPECT_EQ(size, (platform::window::PhysicalSize{200, 150}));
  EXPECT_EQ(frame->width, size.width);
  EXPECT_EQ(frame->a_view.texture().height(), size.height);
  surface.present(std::move(*frame), hal);
}

// Building the surface does not advance the count: the first acquire still succeeds and the second
// is the one that trips.
TEST_F(VulkanWindowHal, simulated_loss_fails_every_second_acquire) {
  setenv("QUORVEL_SIMULATE_DEVICE_LOSS", "2", 1);
  quorvel_hal::detail::reiniciar_simulacion();
  auto surface = superficie();
  std::vector<bool> frames;
  for (int i = 0; i < 4; ++i) {
    auto frame = surface.acquire();
    frames.push_back(frame.has_value());
    // A frame that was obtained is presented, which hands its swap chain image back before the
    // next acquire.
    if (frame) surface.present(std::move(*frame), hal);
  }
  EXPECT_EQ(frames, (std::vector<bool>{true, false, true, false}));
}

// The frame is acquired while the device is still good, so the loss falls between acquire and
// present. That present drops the frame and marks the surface, and the following acquire reports
// DeviceLost.
TEST_F(VulkanWindowHal, rebuilds_after_a_device_loss_and_presents_again) {
  auto surface = superficie();
  auto frame = surface.acquire();
  ASSERT_TRUE(frame.has_value());
  hal_test::CapturaStderr captura;
  hal.device.lose_for_testing(DeviceLostReason::Unknown, "reinicio simulado");
  EXPECT_TRUE(DEVICE_PERDIDO_GLOBAL.load());
  surface.present(std::move(*frame), hal);
  EXPECT_TRUE(surface.device_lost());
  EXPECT_EQ(surface.acquire().error().kind, SurfaceErrorKind::DeviceLost);
  EXPECT_EQ(captura.lineas(),
            (std::vector<std::string>{
                "quorvel-hal: DEVICE PERDIDO (Unknown): reinicio simulado",
                "quorvel-hal: device perdido — no presento este frame; DeviceLost en el próximo "
                "acquire"}));

  // Vulkan refuses a new swap chain for a window while another live one still holds it, so the old
  // surface must let go before the rebuild.
  surface.soltar_vk_surface();
  auto nuevo = Hal::recreate_for_window(window);
  ASSERT_TRUE(nuevo.has_value()) << to_string(nuevo.error());
  EXPECT_FALSE(DEVICE_PERDIDO_GLOBAL.load());
  auto& [hal2, surface2] = *nuevo;
  for (int i = 0; i < 3; ++i) {
    auto f = surface2.acquire();
    ASSERT_TRUE(f.has_value()) << to_string(f.error());
    // Filled through hal2, because the frame's textures belong to the new device and the old queue
    // cannot write to them.
    llenar(hal2, f->a_view, {1, 2, 3, 255});
    surface2.present(std::move(*f), hal2);
  }
  EXPECT_FALSE(surface2.device_lost());
  hal.device.lose_for_testing(DeviceLostReason::Destroyed, "tarde");
  EXPECT_FALSE(DEVICE_PERDIDO_GLOBAL.load()) << "the replaced device's report is ignored";
  // TearDown looks only at the first instance, so the rebuilt one is checked here.
  EXPECT_EQ(hal2.instance.validation_messages(), 0u);
}
}  // namespace

namespace {
TEST_F(VulkanWindowHal, keeps_giving_frames_when_the_window_changes_size_under_it) {
  // The swap chain no longer matches the window (lavapipe answers suboptimal); frames keep coming
  // until the runtime resizes.
  auto surface = superficie();
  hal_test::CapturaStderr captura;
  for (const auto size : {platform::window::PhysicalSize{220, 140}, platform::window::PhysicalSize{90, 60}}) {
    window->request_inner_size(size);
    video->pump();
    // Several frames at each size, because the mismatch persists: every acquire has to cope with
    // it, not just the first one after the change.
    for (int i = 0; i < 3; ++i) {
      auto frame = surface.acquire();
      ASSERT_TRUE(frame.has_value()) << to_string(frame.error());
      surface.present(std::move(*frame), hal);
    }
  }
  // No output means that acquire did not need to replace the platform surface to keep going.
  EXPECT_TRUE(captura.lineas().empty());
}
}  // namespace

namespace {
// Goes from the X11 handles to a platform surface and then to a RawSurface. No WindowSurface is
// made here, since the two would compete for the same window.
TEST_F(VulkanWindowHal, raw_handle_surface_presents_and_follows_resizes) {
  const auto handles = window->x11_handles();
  ASSERT_TRUE(handles.has_value()) << handles.error();
  auto platform_surface = hal.instance.create_surface_from_x11(*handles);
  ASSERT_TRUE(platform_surface.has_value()) << platform_surface.error();
  auto raw = RawSurface::from_surface(hal, *platform_surface, *handles, 128, 96);
  ASSERT_TRUE(raw.has_value()) << to_string(raw.error());
  EXPECT_EQ(raw->config().alpha_mode, CompositeAlphaMode::Inherit) << "lavapipe offers opaque and inherit";
  // The first round changes only the height, from 96 to 48, and the second only the width. The
  // frame must follow the size given to resize, although the window itself stays at 128x96.
  for (const std::uint32_t w : {128u, 64u}) {
    raw->resize(w, 48);
    auto frame = raw->acquire();
    ASSERT_TRUE(frame.has_value()) << to_string(frame.error());
    EXPECT_EQ(frame->width, w);
    raw->present(std::move(*frame), hal);
  }
}
}  // namespace

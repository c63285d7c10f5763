/*
 * Exercises the choice of colour format and present mode, then the life of window and raw
 * surfaces: frames, resizes, recovery, release and rebuild. Tests steer the in-memory back end by
 * queuing statuses and failures in noop::control(), and read its counters and last configuration
 * from the same object. A frame is acquired, may be drawn into through its A view, and is moved
 * into present, which blits A onto the surface texture. An outdated or lost answer leads to a
 * reconfigure, then to a new platform surface, and to DeviceLost when neither helps;
 * Hal::recreate_for_window then builds a new bundle and surface.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "captura.hpp"
#include "hal_fixture.hpp"
#include "quorvel_hal/raw_surface.hpp"
#include "quorvel_hal/window_surface.hpp"

namespace {
using namespace quorvel_hal;
using platform::gpu::PresentMode;
using platform::gpu::SurfaceStatus;
using platform::gpu::TextureFormat;
namespace noop = platform::gpu::noop;

// An unset variable is silent whatever format results, while a set one reports whether it was
// granted or degraded. Degrading goes down one step at a time where it can: f16 on a list with
// Rgba8Unorm and Rgb10a2Unorm gives the 10-bit format, although the 8-bit one is listed first. The
// warning for 12bit is expected twice because one negotiation produces it twice. An empty list
// gives no format at all, and the caller has to handle that.
TEST(ColorNegotiation, picks_the_format_and_reports_it) {
  const std::vector<TextureFormat> bgra_rgba = {TextureFormat::Bgra8Unorm, TextureFormat::Rgba8Unorm};
  const std::vector<TextureFormat> solo_f16 = {TextureFormat::Rgba16Float};
  const std::vector<TextureFormat> con_10 = {TextureFormat::Rgba8Unorm, TextureFormat::Rgb10a2Unorm};
  const struct {
    const char* valor;
    std::vector<TextureFormat> ofrecidos;
    std::optional<TextureFormat> quiero;
    std::vector<std::string> lineas;
  } casos[] = {
      {nullptr, bgra_rgba, TextureFormat::Bgra8Unorm, {}},
      {nullptr, solo_f16, TextureFormat::Rgba16Float, {}},
      {"hdr",
       bgra_rgba,
       TextureFormat::Bgra8Unorm,
       {"quorvel-hal[ventana]: QUORVEL_COLOR=float16 DEGRADADO a Bgra8Unorm: la surface no ofrece ninguno de "
        "[Rgba16Float]; ofrece [Bgra8Unorm, Rgba8Unorm]"}},
      {" 10BIT ",
       con_10,
       TextureFormat::Rgb10a2Unorm,
       {"quorvel-hal[ventana]: QUORVEL_COLOR=rgb10 concedido: Rgb10a2Unorm"}},
      {"f16",
       con_10,
       TextureFormat::Rgb10a2Unorm,
       {"quorvel-hal[ventana]: QUORVEL_COLOR=float16 DEGRADADO a Rgb10a2Unorm: la surface no ofrece ninguno "
        "de "
        "[Rgba16Float]; ofrece [Rgba8Unorm, Rgb10a2Unorm]"}},
      {"srgb",
       {TextureFormat::Rgba8Unorm},
       TextureFormat::Rgba8Unorm,
       {"quorvel-hal[ventana]: QUORVEL_COLOR=srgb8 concedido: Rgba8Unorm"}},
      {"12bit",
       bgra_rgba,
       TextureFormat::Bgra8Unorm,
       {"quorvel-hal: QUORVEL_COLOR=«12bit» no reconocido; uso srgb8",
        "quorvel-hal: QUORVEL_COLOR=«12bit» no reconocido; uso srgb8",
        "quorvel-hal[ventana]: QUORVEL_COLOR=srgb8 concedido: Bgra8Unorm"}},
      {"8",
       {},
       std::nullopt,
       {"quorvel-hal[ventana]: QUORVEL_COLOR=srgb8: la surface no ofrece ningún formato"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.valor ? c.valor : "(unset)");
    hal_test::entorno_limpio();
    if (c.valor) setenv("QUORVEL_COLOR", c.valor, 1);
    hal_test::CapturaStderr captura;
    // The second argument is only the tag shown in brackets at the start of the report.
    EXPECT_EQ(formato_de_swapchain(c.ofrecidos, "ventana"), c.quiero);
    EXPECT_EQ(captura.lineas(), c.lineas);
  }
  // elegir_formato gives an empty result when the list has nothing for its target, even though
  // formato_de_swapchain takes Rgba16Float from this same list when the variable is unset.
  EXPECT_EQ(elegir_formato(solo_f16, ColorTarget::Rgb10), std::nullopt);
  EXPECT_EQ(elegir_formato(solo_f16, ColorTarget::Float16), TextureFormat::Rgba16Float);
}

// Without a usable request the choice is Mailbox, or Fifo where Mailbox is not offered. A request
// for a mode outside the supported list falls back to that same choice: immediate gives Mailbox
// without Immediate support, and Fifo when Fifo is all there is.
TEST(PresentModeChoice, honours_the_variable_only_when_supported) {
  const std::vector<PresentMode> todos = {PresentMode::Fifo, PresentMode::Mailbox, PresentMode::Immediate};
  const std::vector<PresentMode> sin_immediate = {PresentMode::Fifo, PresentMode::Mailbox};
  const std::vector<PresentMode> solo_fifo = {PresentMode::Fifo};
  const struct {
    const char* valor;
    std::vector<PresentMode> soportados;
    PresentMode quiero;
  } casos[] = {
      {nullptr, todos, PresentMode::Mailbox},
      {"NoVsync", todos, PresentMode::Immediate},
      {"immediate", sin_immediate, PresentMode::Mailbox},
      {"immediate", solo_fifo, PresentMode::Fifo},
      {" vsync ", todos, PresentMode::Fifo},
      {"turbo", todos, PresentMode::Mailbox},
      {"fifo_relaxed", todos, PresentMode::Mailbox},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.valor ? c.valor : "(unset)");
    hal_test::entorno_limpio();
    if (c.valor) setenv("QUORVEL_PRESENT_MODE", c.valor, 1);
    hal_test::CapturaStderr captura;
    EXPECT_EQ(choose_present_mode(c.soportados), c.quiero);
    // Unlike the colour variable, this one is ignored silently when it is unknown or cannot be
    // met.
    EXPECT_TRUE(captura.lineas().empty());
  }
}

// Gives each test a 64x48 fake window, a bundle and a configured WindowSurface. The members are
// destroyed in reverse order, so the surface goes before the bundle and the window it was built
// from.
class NoopWindowSurface : public ::testing::Test {
 protected:
  // The reset has to come first, because the bring-up reads the environment and the noop controls.
  // A failed ASSERT here keeps the test body from running, so tests may use surface without
  // checking the optional.
  void SetUp() override {
    hal_test::entorno_limpio();
    window = platform::window::FakeWindow::create({64, 48});
    hal = hal_test::hal_noop(window);
    auto made = WindowSurface::new_(hal, window);
    ASSERT_TRUE(made.has_value()) << to_string(made.error());
    surface.emplace(std::move(*made));
  }

  std::shared_ptr<platform::window::FakeWindow> window;
  Hal hal;
  std::optional<WindowSurface> surface;
};

// Of the two intermediates only A accepts copies from the CPU side. Callers may therefore write
// pixels into a_view, but not into b_view.
TEST_F(NoopWindowSurface, configures_for_the_window_and_gives_frames_of_its_size) {
  // A reference into the controls, not a copy: it would show any later configure as well.
  const auto& config = noop::control().last_configuration;
  EXPECT_EQ(config.format, TextureFormat::Bgra8Unorm);
  EXPECT_EQ(config.present_mode, PresentMode::Mailbox);
  EXPECT_EQ(config.desired_maximum_frame_latency, 2u);
  EXPECT_EQ(config.width, 64u);
  EXPECT_EQ(config.height, 48u);
  auto frame = surface->acquire();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->width, 64u);
  EXPECT_EQ(frame->a_view.texture().width(), 64u);
  EXPECT_EQ(frame->a_view.texture().label(), "quorvel-intermediate");
  EXPECT_NE(frame->a_view.texture().usage() & platform::gpu::usage::COPY_DST, 0u);
  EXPECT_EQ(frame->b_view.texture().usage() & platform::gpu::usage::COPY_DST, 0u);
  surface->present(std::move(*frame), hal);
  EXPECT_EQ(noop::control().presents, 1u);
}

TEST_F(NoopWindowSurface, present_blits_intermediate_a_onto_the_surface_texture) {
  auto frame = surface->acquire();
  ASSERT_TRUE(frame.has_value());
  std::vector<std::byte> rojo(64 * 48 * 4);
  // Sets bytes 0 and 3 of each four-byte pixel to 255 and leaves the other two at zero.
  for (std::size_t i = 0; i < rojo.size(); i += 4) rojo[i] = rojo[i + 3] = std::byte{255};
  hal.queue.write_texture(frame->a_view.texture(), {0, 0}, rojo, 64 * 4, 48, {64, 48});
  surface->present(std::move(*frame), hal);
  ASSERT_EQ(noop::control().last_presented.size(), rojo.size());
  EXPECT_EQ(noop::control().last_presented[0], 255);
  // The last byte of the last pixel: (47 * 64 + 63) * 4 + 3 = 12287 in a picture of 12288 bytes.
  // It shows that the blit covered the whole surface and not just its first rows.
  EXPECT_EQ(noop::control().last_presented[(47 * 64 + 63) * 4 + 3], 255);
}

// Sizes are clamped to at least 1, because a minimised window can report 0x0 and a texture cannot
// have a zero side. Asking for the current size returns early without new textures.
TEST_F(NoopWindowSurface, resize_clamps_to_one_and_skips_the_current_size) {
  // auto copies the count, so the comparisons below are against the number from before the
  // resizes.
  const auto texturas = noop::control().textures_created["quorvel-intermediate"];
  surface->resize(64, 48);
  EXPECT_EQ(noop::control().textures_created["quorvel-intermediate"], texturas) << "same size makes nothing";
  surface->resize(0, 0);
  EXPECT_EQ(surface->config().width, 1u);
  EXPECT_EQ(surface->config().height, 1u);
  EXPECT_EQ(noop::control().last_configuration.width, 1u);
  EXPECT_EQ(surface->a().texture.width(), 1u);
  // One new texture each for A and B.
  EXPECT_EQ(noop::control().textures_created["quorvel-intermediate"], texturas + 2);
}

// A resize replaces the surface's intermediates, but a frame already handed out holds on to its
// own. It can still be drawn to and presented at 64 wide while the surface is already at 100.
TEST_F(NoopWindowSurface, a_frame_keeps_its_textures_across_a_resize) {
  auto frame = surface->acquire();
  ASSERT_TRUE(frame.has_value());
  surface->resize(100, 80);
  EXPECT_EQ(frame->a_view.texture().width(), 64u);
  EXPECT_TRUE(frame->a_view.texture().valid());
  EXPECT_EQ(surface->a().texture.width(), 100u);
  surface->present(std::move(*frame), hal);
}

// No failure is queued here; the width of 9000 is refused by itself. The new textures must exist
// before the configuration changes, otherwise the surface would be left with a size that its
// intermediates do not have.
TEST_F(NoopWindowSurface, a_failed_intermediate_keeps_the_old_size) {
  hal_test::CapturaStderr captura;
  surface->resize(9000, 10);
  EXPECT_EQ(surface->config().width, 64u);
  EXPECT_EQ(surface->a().texture.width(), 64u);
  const auto lineas = captura.lineas();
  ASSERT_EQ(lineas.size(), 1u);
  // The reason in parentheses comes from the GPU layer, so only the text on either side of it is
  // compared.
  EXPECT_EQ(lineas[0].rfind("quorvel-hal: no se pudo crear la textura intermedia 9000x10 (", 0), 0u);
  EXPECT_NE(lineas[0].find("); me quedo en 64x48"), std::string::npos);
}

// By the time configure fails the new size has been adopted, so config reports 32 and is not
// rolled back. This differs from a failed intermediate, which keeps the old size. resize itself
// makes no recovery attempt here.
TEST_F(NoopWindowSurface, a_failed_configure_on_resize_is_only_reported) {
  noop::control().configure_failures.push_back("superficie perdida");
  hal_test::CapturaStderr captura;
  surface->resize(32, 32);
  EXPECT_EQ(surface->config().width, 32u);
  EXPECT_EQ(captura.lineas(),
            (std::vector<std::string>{
                "quorvel-hal: configure en resize falló (surface perdida?): Validation Error: "
                "surface configure: superficie perdida"}));
}

// These statuses say nothing about the surface being broken, so acquire returns an error without
// reconfiguring, and the caller may simply try again. A status with no kind of its own becomes
// Other with the status name as text.
TEST_F(NoopWindowSurface, maps_transient_statuses_to_errors) {
  const struct {
    SurfaceStatus status;
    SurfaceError quiero;
  } casos[] = {
      {SurfaceStatus::Timeout, {SurfaceErrorKind::Timeout, {}}},
      {SurfaceStatus::Occluded, {SurfaceErrorKind::Occluded, {}}},
      {SurfaceStatus::Validation, {SurfaceErrorKind::Other, "Validation"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(to_string(c.quiero));
    // Each queued status answers one request and is used up; with an empty queue the back end
    // gives frames again.
    noop::control().statuses = {c.status};
    const auto frame = surface->acquire();
    ASSERT_FALSE(frame.has_value());
    EXPECT_EQ(frame.error(), c.quiero);
  }
  EXPECT_TRUE(surface->acquire().has_value()) << "the next acquire gives a frame again";
  // A hidden window gives Occluded by itself, with no status queued.
  window->set_visible(false);
  EXPECT_EQ(surface->acquire().error().kind, SurfaceErrorKind::Occluded);
}

// Goes through the recovery steps in order on one surface, so each part starts from the state the
// previous one left. Only the last part loses the platform surface, which is why it has to come at
// the end.
TEST_F(NoopWindowSurface, recovers_outdated_textures_or_reports_device_lost) {
  hal_test::CapturaStderr captura;
  // Reconfiguring fixes it: a frame, silently.
  noop::control().statuses = {SurfaceStatus::Outdated};
  // The single Outdated is used up by the first try. The reconfigure succeeds, and the second try
  // inside the same acquire gets the frame.
  EXPECT_TRUE(surface->acquire().has_value());
  EXPECT_TRUE(captura.lineas().empty());

  // Reconfiguring fails, a new platform surface works: a frame and one warning.
  const auto creadas = noop::control().surfaces_created;
  noop::control().statuses = {SurfaceStatus::Lost};
  // The one queued failure meets the reconfigure of the old surface, so the configure of its
  // replacement succeeds.
  noop::control().configure_failures = {"vieja rota"};
  EXPECT_TRUE(surface->acquire().has_value());
  EXPECT_EQ(noop::control().surfaces_created, creadas + 1);
  EXPECT_EQ(captura.lineas(),
            (std::vector<std::string>{
                "quorvel-hal: surface de ventana RECREADA tras Lost (reconfigurar falló: Validation "
                "Error: surface configure: vieja rota)"}));

  // A second outdated answer after recovery is a lost device, not a second recovery.
  noop::control().statuses = {SurfaceStatus::Outdated, SurfaceStatus::Outdated};
  // The first Outdated triggers a successful reconfigure and the second answers the retry.
  // Stopping there keeps acquire from looping on a surface that never settles.
  EXPECT_EQ(surface->acquire().error().kind, SurfaceErrorKind::DeviceLost);

  // Both fail: DeviceLost with the line, and the surface is left without a platform surface.
  noop::control().statuses = {SurfaceStatus::Outdated};
  noop::control().configure_failures = {"e1"};
  // Refuses the replacement surface as well, which leaves acquire with nothing more to try.
  noop::control().surface_creation_failures = {"sin ventana"};
  const auto perdido = surface->acquire();
  ASSERT_FALSE(perdido.has_value());
  EXPECT_EQ(perdido.error().kind, SurfaceErrorKind::DeviceLost);
  EXPECT_EQ(captura.lineas().back(),
            "quorvel-hal: reconfigurar tras Outdated falló (Validation Error: surface configure: e1); "
            "recrear también "
            "falló (create_surface: sin ventana) → DeviceLost");
  EXPECT_FALSE(surface->has_platform_surface());
}

// Loss is noticed in present but delivered by the next acquire, so the caller has a single place
// to handle it. The surface texture is discarded, not presented.
TEST_F(NoopWindowSurface, a_present_that_sees_the_lost_flag_makes_every_later_acquire_device_lost) {
  auto frame = surface->acquire();
  ASSERT_TRUE(frame.has_value());
  DEVICE_PERDIDO_GLOBAL.store(true);
  hal_test::CapturaStderr captura;
  const auto submits = noop::control().submits;
  surface->present(std::move(*frame), hal);
  EXPECT_EQ(noop::control().submits, submits + 1) << "the blit is submitted anyway";
  EXPECT_EQ(noop::control().presents, 0u);
  EXPECT_EQ(noop::control().discards, 1u);
  EXPECT_TRUE(surface->device_lost());
  EXPECT_EQ(captura.lineas(),
            (std::vector<std::string>{
                "quorvel-hal: device perdido — no presento este frame; DeviceLost en el próximo "
                "acquire"}));
  const auto acquires = noop::control().acquires;
  // Clearing the global flag does not revive this surface: it has its own mark, which device_lost
  // reads. A flag cleared by a rebuild elsewhere therefore cannot make an old surface look usable.
  DEVICE_PERDIDO_GLOBAL.store(false);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(surface->acquire().error().kind, SurfaceErrorKind::DeviceLost);
  EXPECT_EQ(noop::control().acquires, acquires) << "the platform surface is not asked again";
}

// With a period of 2, acquires 2, 4 and 6 fail and the ones between them give frames. A simulated
// loss thus leaves no lasting mark on the surface, unlike a loss seen by present.
TEST_F(NoopWindowSurface, simulated_loss_alternates_with_frames) {
  setenv("QUORVEL_SIMULATE_DEVICE_LOSS", "2", 1);
  // SetUp ran before the variable was set, so the simulation is restarted to count from here with
  // the new period.
  quorvel_hal::detail::reiniciar_simulacion();
  std::vector<bool> frames;
  for (int i = 0; i < 6; ++i) frames.push_back(surface->acquire().has_value());
  EXPECT_EQ(frames, (std::vector<bool>{true, false, true, false, true, false}));
  EXPECT_FALSE(DEVICE_PERDIDO_GLOBAL.load());
}

TEST_F(NoopWindowSurface, rebuild_makes_a_new_stack_and_clears_the_flag) {
  // Without Vulkan the primary set makes no surface at all; the override reaches the in-memory back end.
  setenv("QUORVEL_WGPU_BACKEND", "all", 1);
  DEVICE_PERDIDO_GLOBAL.store(true);
  // The old surface gives up its platform surface first, so the window is free for the new one.
  surface->soltar_vk_surface();
  auto nuevo = Hal::recreate_for_window(window);
  ASSERT_TRUE(nuevo.has_value()) << to_string(nuevo.error());
  EXPECT_FALSE(DEVICE_PERDIDO_GLOBAL.load());
  // References into nuevo, which therefore has to stay alive as long as hal2 and surface2 are
  // used.
  auto& [hal2, surface2] = *nuevo;
  EXPECT_NE(hal2.device, hal.device);
  auto frame = surface2.acquire();
  ASSERT_TRUE(frame.has_value());
  surface2.present(std::move(*frame), hal2);
  EXPECT_EQ(noop::control().presents, 1u);
  // A late loss report of the old device leaves the new stack alone.
  hal.device.lose_for_testing(platform::gpu::DeviceLostReason::Destroyed, "vieja");
  EXPECT_FALSE(DEVICE_PERDIDO_GLOBAL.load());
}

// Walks recreate_for_window through its steps, failing at a later one each time: creating the
// surface, finding an adapter, requesting the device and configuring. Each part first clears the
// obstacle of the part before it.
TEST(RebuildFailures, report_each_step) {
  hal_test::entorno_limpio();
  const auto window = platform::window::FakeWindow::create({16, 16});
  auto r = Hal::recreate_for_window(window);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, HalErrorKind::CreateSurface)
      << "no back end of the primary set makes surfaces here";

  setenv("QUORVEL_WGPU_BACKEND", "all", 1);
  noop::control().surface_creation_failures = {"sin superficie"};
  r = Hal::recreate_for_window(window);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(to_string(r.error()), "create_surface failed: sin superficie");

  // A valid override whose adapters cannot present: NoAdapter, with no second instance or surface.
  noop::control().surface_supported = false;
  // Counted before the call so that exactly one more surface can be demanded. A retry on all back
  // ends would have made a second one.
  const auto creadas = noop::control().surfaces_created;
  r = Hal::recreate_for_window(window);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, HalErrorKind::NoAdapter);
  EXPECT_EQ(noop::control().surfaces_created, creadas + 1);

  noop::control().surface_supported = true;
  noop::control().request_device_error = "rechazado";
  r = Hal::recreate_for_window(window);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(to_string(r.error()), "request_device failed: rechazado");
  // This error stays until it is reset, unlike the queued failures, which are used up one by one.
  // Left in place, it would stop the next call before it reached configure.
  noop::control().request_device_error.reset();

  // A failed first configure is reported under the same create_surface text as a refused surface;
  // only the message tells them apart.
  noop::control().configure_failures = {"no cabe"};
  r = Hal::recreate_for_window(window);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(to_string(r.error()), "create_surface failed: Validation Error: surface configure: no cabe");
}

// EXPECT_EXIT runs the block in a child process and matches the pattern against its stderr. The
// whole setup is therefore inside the block, and its changes to the environment and the controls
// do not reach the other tests.
TEST(WindowSurfaceDeathTest, stops_when_used_after_its_platform_surface_was_released) {
  EXPECT_EXIT(
      {
        hal_test::entorno_limpio();
        const auto window = platform::window::FakeWindow::create({16, 16});
        auto hal = hal_test::hal_noop(window);
        auto surface = WindowSurface::new_(hal, window);
        surface->soltar_vk_surface();
        (void)surface->acquire();
      },
      ::testing::ExitedWithCode(101), "soltar_vk_surface");
}

// The lost mark is checked before the platform surface is needed. A released surface that is also
// marked answers DeviceLost, where an unmarked one ends the process.
TEST_F(NoopWindowSurface, a_surface_marked_lost_reports_device_lost_even_once_released) {
  surface->soltar_vk_surface();
  surface->marcar_perdida();
  const auto acquires = noop::control().acquires;
  const auto width = surface->config().width;
  // Ten wider than now, so the early return for an unchanged size cannot be what leaves the
  // configuration alone.
  surface->resize(width + 10, 10);
  EXPECT_EQ(surface->config().width, width) << "a resize changes nothing";
  for (int i = 0; i < 2; ++i) {
    const auto frame = surface->acquire();
    ASSERT_FALSE(frame.has_value());
    EXPECT_EQ(frame.error().kind, quorvel_hal::SurfaceErrorKind::DeviceLost);
  }
  EXPECT_EQ(noop::control().acquires, acquires);
}

// A raw surface replaces its platform surface both in acquire and in resize. WindowSurface differs
// in the second case, where it only reports the failed configure.
TEST(RawSurfaceNoop, recreates_its_platform_surface_when_reconfiguring_fails) {
  hal_test::entorno_limpio();
  const auto window = platform::window::FakeWindow::create({16, 16});
  auto hal = hal_test::hal_noop(window);
  auto platform_surface = hal.instance.create_surface_from_x11({});
  ASSERT_TRUE(platform_surface.has_value());
  setenv("QUORVEL_COLOR", "srgb", 1);
  hal_test::CapturaStderr captura;
  // The requested width of 0 is clamped to 1, as for window surfaces.
  auto raw = RawSurface::from_surface(hal, *platform_surface, {}, 0, 20);
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->config().width, 1u);
  EXPECT_EQ(captura.lineas(),
            (std::vector<std::string>{"quorvel-hal[layer]: QUORVEL_COLOR=srgb8 concedido: Bgra8Unorm"}));

  noop::control().statuses = {SurfaceStatus::Outdated};
  noop::control().configure_failures = {"rota"};
  EXPECT_TRUE(raw->acquire().has_value());
  EXPECT_EQ(captura.lineas().back(),
            "quorvel-hal: surface RECREADA tras Outdated (reconfigure falló: Validation Error: surface "
            "configure: rota)");

  // No status is queued this time: resize runs into the failing reconfigure directly and still
  // ends at the new size.
  noop::control().configure_failures = {"e1"};
  raw->resize(30, 30);
  EXPECT_EQ(
      captura.lineas().back(),
      "quorvel-hal: surface RECREADA en resize (reconfigure falló: Validation Error: surface configure: e1)");
  EXPECT_EQ(raw->config().width, 30u);

  // A surface without formats cannot be configured, so construction fails with a text that names
  // the adapter and its back end.
  noop::control().capabilities.formats.clear();
  auto sin_formatos = RawSurface::from_surface(hal, *hal.instance.create_surface_from_x11({}), {}, 8, 8);
  ASSERT_FALSE(sin_formatos.has_value());
  EXPECT_EQ(to_string(sin_formatos.error()),
            "create_surface failed: la superficie no expone formatos (adapter Noop/Cpu): el compositor no la "
            "soporta "
            "por Noop WSI");
}
}  // namespace

// Secondary windows and the rebuild of the GPU stack after device loss, on the in-memory GPU.

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_prueba.hpp"
#include "guion.hpp"
#include "quorvel_ui/detail/eventloop/secondary.hpp"

namespace {
using namespace std::chrono_literals;
using namespace prueba;
namespace wnd = platform::window;
namespace ev = platform::window::event;
namespace noop = platform::gpu::noop;
namespace secondary = quorvel_ui::eventloop::secondary;
using platform::boxlayout::Dimension;

// The single {} stands for the number of secondary windows and is filled in by reconstruido. The
// tests compare the finished line for equality, so a change to the runtime's wording or
// punctuation has to be repeated here.
constexpr const char* kReconstruido =
    "quorvel-ui: stack GPU reconstruido tras DeviceLost (device+surface+renderer+compositores+{} "
    "secundaria/s).";

// With n = 1 the text ends in "compositores+1 secundaria/s).". The replacement relies on {} being
// in the constant: without it find gives npos and replace throws std::out_of_range.
std::string reconstruido(std::size_t n) {
  std::string s = kReconstruido;
  return s.replace(s.find("{}"), 2, std::to_string(n));
}

/// The lines of the runtime itself ("quorvel-ui: …").
std::vector<std::string> del_runtime(CapturaStderr& captura) {
  std::vector<std::string> out;
  // Other output on stderr is dropped, so the tests can demand an exact list of runtime messages,
  // in order, with nothing extra.
  for (auto& l : captura.lineas()) {
    if (l.starts_with("quorvel-ui: ")) out.push_back(std::move(l));
  }
  return out;
}

/// A secondary view in colour 3 over the whole window, with a GPU painter that counts its calls.
quorvel_ui::View<Msg> vista_secundaria(int& pintadas) {
  quorvel_compositor::Style s;
  s.size = {Dimension::percent(100), Dimension::percent(100)};
  return quorvel_ui::View<Msg>(s).background(color_de(3)).rare_with([&](auto& rare) {
    // The painter draws nothing, so the background stays visible to a pixel check. It keeps a
    // reference to the caller's counter and lives as long as the view, which is why the tests
    // declare the counter before the bench: it is then destroyed after it.
    rare.gpu_painter = std::make_shared<const quorvel_compositor::GpuPainterFn>(
        [&](const auto&, const auto&, auto&, const auto&, quorvel_compositor::PaintRect, std::uint32_t,
            std::uint32_t) { ++pintadas; });
  });
}

/// The rebuild makes its surface through the in-memory back end, which the primary set lacks.
void rehacer_en_memoria() { setenv("QUORVEL_WGPU_BACKEND", "all", 1); }

TEST(DeviceLoss, a_lost_device_is_rebuilt_after_the_frame_that_finds_it_and_the_next_frame_is_full) {
  // The script's closures need the bench that is still being constructed, so they go through this
  // pointer. It is set right after construction and used only once run() plays the script.
  Banco* self = nullptr;
  std::optional<platform::gpu::Device> antes;
  Banco b({
      llamar(10ms,
             [&] {
               rehacer_en_memoria();
               // Kept before the loss, because the rebuild puts another device in hal.device and
               // the test must show that the two differ.
               antes = self->rt->state->hal.device;
               // As a driver would: the next present finds the loss and the next acquire reports it.
               self->rt->state->hal.device.lose_for_testing(platform::gpu::DeviceLostReason::Unknown,
                                                            "prueba");
               // A frame that is presented although its picture is unchanged.
               self->rt->state->invalidar_render();
               self->rt->state->window->request_repaint();
             }),
      a_ventana(20ms, ev::DroppedFile{"2"}),
      a_ventana(30ms, ev::CloseRequested{}),
  });
  self = &b;
  CapturaStderr captura;
  b.run();
  EXPECT_EQ(del_runtime(captura), (std::vector<std::string>{reconstruido(0)}));
  const auto& st = *b.rt->state;
  // Together these show that a new device is in place and that both the window's own flag and the
  // process-wide one were cleared. A flag left set would report a loss again.
  EXPECT_NE(st.hal.device, *antes);
  EXPECT_FALSE(st.device_lost);
  EXPECT_FALSE(quorvel_hal::DEVICE_PERDIDO_GLOBAL.load());
  EXPECT_EQ(b.sonda->views, 3)
      << "the first frame, the unpresented one, and the full frame after the rebuild";
  // The file dropped at 20 ms asks for colour 2. Its first frame was never presented, so finding
  // the colour here shows that the update outlived the loss and reached the new surface.
  EXPECT_EQ(pixel(1280, 10, 10), rgba(color_de(2)));
  EXPECT_TRUE(st.render_cache.has_value());
}

// Calls the rebuild by hand while the back end refuses a device, then lets the retry succeed. What
// the failed attempt leaves behind is read inside the callback, before the retry can change it.
TEST(DeviceLoss, a_failed_rebuild_warns_keeps_the_flag_and_retries_at_the_next_redraw) {
  Banco* self = nullptr;
  bool perdida = false;
  bool marcada = false;
  std::uint64_t pedidos = 0;
  Banco b({
      llamar(10ms,
             [&] {
               rehacer_en_memoria();
               auto& st = *self->rt->state;
               // Holds the count at the start, and further down becomes the difference, so only
               // requests made during the failed attempt are counted.
               pedidos = st.window->redraw_requests();
               // Makes the device request fail with this text, which must turn up inside the
               // runtime's warning. It has to be reset before the callback ends, or the retry
               // would fail as well.
               noop::control().request_device_error = "rechazado";
               st.device_lost = true;
               secondary::rebuild_gpu_after_device_loss(*self->rt);
               perdida = st.device_lost;
               const auto frame = st.surface.acquire();
               // The test for a missing frame comes first because error() may only be read when
               // acquire gave no frame.
               marcada = !frame && frame.error().kind == quorvel_hal::SurfaceErrorKind::DeviceLost;
               pedidos = st.window->redraw_requests() - pedidos;
               // The device can be made again: the redraw it asked for rebuilds.
               noop::control().request_device_error.reset();
             }),
      a_ventana(20ms, ev::CloseRequested{}),
  });
  self = &b;
  CapturaStderr captura;
  b.run();
  EXPECT_TRUE(perdida);
  EXPECT_TRUE(marcada) << "the released surface reports the loss instead of being used";
  // One request is enough to bring the retry. With none, nothing else in the script would cause a
  // frame before the window closes.
  EXPECT_EQ(pedidos, 1u);
  EXPECT_EQ(del_runtime(captura),
            (std::vector<std::string>{"quorvel-ui: rebuild de device tras DeviceLost falló: request_device "
                                      "failed: rechazado; reintento al "
                                      "próximo frame",
                                      reconstruido(0)}));
  EXPECT_FALSE(b.rt->state->device_lost);
  EXPECT_EQ(b.sonda->views, 2) << "the retried frame found the loss; the one after the rebuild is full";
}

TEST(SecondaryWindows, draw_their_own_view_with_gpu_painters_and_close_on_request) {
  Banco* self = nullptr;
  int pintadas = 0;
  // Filled inside the callbacks and checked after the run, since by then window 7 is closed and
  // its entry is gone.
  std::array<int, 4> dibujo{};
  std::size_t abiertas = 0;
  bool con_cache = false;
  std::uint64_t pedidos_tapada = 0;
  const auto post = [&](quorvel_ui::UserEvent<Msg> e) { self->rt->handle.post(std::move(e)); };
  Banco b({
      llamar(10ms,
             [&] {
               post(quorvel_ui::user_event::OpenWindow{7, "segunda", 300, 200});
             }),
      llamar(20ms,
             [&] {
               // 300 is the width the window was opened with. Colour 3 comes from its own view, so
               // the pixel can't be mistaken for the primary's content.
               dibujo = pixel(300, 10, 10);
               abiertas = self->rt->secondaries.size();
               con_cache = self->rt->secondaries[0].cache.has_value();
               // An acquire that times out: reconfigured at its size and drawn again.
               noop::control().statuses.push_back(platform::gpu::SurfaceStatus::Timeout);
               self->rt->secondaries[0].window->request_redraw();
             }),
      llamar(30ms,
             [&] {
               auto& sec = self->rt->secondaries[0];
               sec.window->set_visible(false);
               const auto presents = noop::control().presents;
               pedidos_tapada = sec.window->redraw_requests();
               // Called directly rather than through a redraw request, so the two counters around
               // it measure just this one call on the hidden window.
               secondary::render_secondary(*self->rt, 0);
               // Adds new redraw requests to new presents, so one zero covers both. A single
               // present with no request would already give 0 + 1 = 1.
               pedidos_tapada =
                   sec.window->redraw_requests() - pedidos_tapada + (noop::control().presents - presents);
             }),
      llamar(40ms, [&] { post(quorvel_ui::user_event::CloseWindow{7}); }),
      llamar(50ms, [&] { post(quorvel_ui::user_event::Exit{}); }),
  });
  self = &b;
  // Must be set before run(), because the window opened at 10 ms is drawn with it.
  b.sonda->view_secundaria = [&](const Modelo&) { return vista_secundaria(pintadas); };
  b.run();
  EXPECT_EQ(abiertas, 1u);
  EXPECT_EQ(dibujo, rgba(color_de(3)));
  EXPECT_TRUE(con_cache);
  EXPECT_EQ(pintadas, 2) << "drawn when it opened and again after the acquire that timed out";
  EXPECT_EQ(pedidos_tapada, 0u) << "an occluded window draws nothing and asks for nothing";
  EXPECT_TRUE(b.rt->secondaries.empty());
  // Entry 0 is the primary window and entry 1 the secondary. An expired entry means nothing owns
  // the window any more, so closing released it as well as removing it from the list.
  EXPECT_TRUE(b.backend->created()[1].expired());
}

TEST(SecondaryWindows, a_loss_seen_first_by_a_secondary_window_rebuilds_it_with_the_primary) {
  Banco* self = nullptr;
  int pintadas = 0;
  int antes = 0;
  const auto post = [&](quorvel_ui::UserEvent<Msg> e) { self->rt->handle.post(std::move(e)); };
  Banco b({
      llamar(10ms,
             [&] {
               post(quorvel_ui::user_event::OpenWindow{7, "segunda", 300, 200});
             }),
      llamar(20ms,
             [&] {
               rehacer_en_memoria();
               self->rt->state->hal.device.lose_for_testing(platform::gpu::DeviceLostReason::Unknown,
                                                            "prueba");
               // Its present finds the loss; its next acquire reports it.
               self->rt->secondaries[0].window->request_redraw();
             }),
      llamar(30ms,
             [&] {
               // Taken before the redraw whose acquire reports the loss, so paints from the
               // earlier frames can't satisfy the later check for a higher count.
               antes = pintadas;
               self->rt->secondaries[0].window->request_redraw();
             }),
      llamar(40ms, [&] { post(quorvel_ui::user_event::Exit{}); }),
  });
  self = &b;
  b.sonda->view_secundaria = [&](const Modelo&) { return vista_secundaria(pintadas); };
  CapturaStderr captura;
  b.run();
  // The 1 says that the secondary window was rebuilt in the same pass as the primary, and the
  // single line says that the loss led to one rebuild, not one for each window.
  EXPECT_EQ(del_runtime(captura), (std::vector<std::string>{reconstruido(1)}));
  EXPECT_GT(pintadas, antes) << "drawn afresh on its new surface";
  // Exit leaves the secondary in the list, unlike CloseWindow. The assertion stops the test here
  // if the list is empty, before element 0 is read.
  ASSERT_EQ(b.rt->secondaries.size(), 1u);
  EXPECT_TRUE(b.rt->secondaries[0].cache.has_value());
  EXPECT_FALSE(b.rt->state->device_lost);
}
}  // namespace

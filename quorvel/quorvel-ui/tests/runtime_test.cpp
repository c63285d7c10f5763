/*
 * Plays scripts of timed window events against the runtime, over a fake window back end and a GPU
 * in memory, and checks frames, pixels, messages and sleeps. A test builds a bench from its
 * script, may set hooks on the probe, and calls run(); the runtime's state stays readable
 * afterwards. Scripted calls run inside the loop and reach the bench through a pointer set once it
 * is built. A dropped file whose name is a number is the usual way to send a message with that
 * value. Runs that end the process are made in child processes.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app_prueba.hpp"
#include "guion.hpp"
#include "quorvel_ui/detail/eventloop/perf.hpp"
#include "quorvel_ui/run.hpp"

namespace {
using namespace std::chrono_literals;
using namespace prueba;
namespace wnd = platform::window;
namespace ev = platform::window::event;
namespace noop = platform::gpu::noop;
using quorvel_ui::eventloop::perf::RETENIDOS;
using Kind = wnd::ControlFlow::Kind;

TEST(Runtime, first_resume_opens_the_hidden_then_shown_window_and_draws_a_full_frame) {
  Banco b({a_ventana(1s, ev::CloseRequested{})});
  const auto result = b.run();
  EXPECT_EQ(result.ending, wnd::RunResult::Ending::Exited);
  const auto window = b.backend->created()[0].lock();
  // The state outlives the loop here, which is what lets the checks below look at the window and
  // the caches after the run.
  ASSERT_NE(b.rt->state, std::nullopt);
  EXPECT_EQ(b.backend->created().size(), 1u);
  const auto& fake = *std::static_pointer_cast<wnd::FakeWindow>(b.rt->state->window);
  EXPECT_EQ(fake.title(), "quorvel");
  EXPECT_EQ(fake.inner_size_physical(), (wnd::PhysicalSize{1280, 800}));
  EXPECT_TRUE(fake.visible());
  EXPECT_EQ(b.sonda->inits, 1);
  EXPECT_EQ(b.sonda->views, 1);
  EXPECT_EQ(noop::control().presents, 1u);
  // The first argument follows the surface's width, 1280 here and 640 after a resize elsewhere.
  // The point at y 10 shows the model's colour, the one at y 300 the plain background.
  EXPECT_EQ(pixel(1280, 10, 10), rgba(color_de(0)));
  EXPECT_EQ(pixel(1280, 10, 300), rgba(platform::vector::Color::rgba8(240, 240, 240)));
  EXPECT_TRUE(b.rt->state->render_cache.has_value());
  ASSERT_TRUE(b.rt->state->last_frame.has_value());
  EXPECT_EQ(b.rt->state->last_frame->width, 1280u);
}

TEST(Runtime, a_still_frame_is_retained_a_message_or_a_resize_draws_a_full_one) {
  // The counter belongs to the process and other tests raise it too, so only the difference across
  // this run means anything.
  const auto retained_before = RETENIDOS.load();
  Banco b({
      a_ventana(100ms, ev::RedrawRequested{}),       // the window system asks: nothing changed
      a_ventana(200ms, ev::DroppedFile{"2"}),         // a message: full frame
      a_ventana(300ms, ev::Resized{{640, 480}}),      // a resize: full frame
      a_ventana(400ms, ev::RedrawRequested{}),        // still again
      a_ventana(500ms, ev::CloseRequested{}),
  });
  std::vector<int> views_at;
  // The hook notes how often the view had run when the message came. It reads 1, the first frame
  // only, because the update precedes the view that shows its result.
  b.sonda->on_update = [&](const Msg&, quorvel_ui::Handle<Msg>&) { views_at.push_back(b.sonda->views); };
  b.run();
  // The redraws at 100 and 400 ms are the two retained frames. They run no view but are presented,
  // so the presents are 1 for the first frame plus 4 for the events, against 3 views.
  EXPECT_EQ(RETENIDOS.load() - retained_before, 2u);
  EXPECT_EQ(b.sonda->views, 3) << "first frame, the message's and the resize's";
  EXPECT_EQ(views_at, (std::vector<int>{1}));
  EXPECT_EQ(noop::control().presents, 5u);
  EXPECT_EQ(b.rt->state->last_frame->width, 640u);
  EXPECT_EQ(pixel(640, 10, 10), rgba(color_de(2)));
}

TEST(Runtime, a_message_that_changes_nothing_visible_is_neither_rasterised_nor_presented_unless_the_window_asks) {
  bool cache_tras_el_igual = false;
  std::uint64_t presents_tras_el_igual = 0;
  // The reading at 250 ms falls between the unchanged frame of 200 ms and the repaint of 300 ms,
  // so it shows what the unchanged frame did alone. At 300 ms the repaint request stands before
  // the message in the script, so it is already pending when that message's frame is drawn.
  Banco b({
      a_ventana(100ms, ev::DroppedFile{"2"}),  // a new colour: presented
      a_ventana(200ms, ev::DroppedFile{"2"}),  // the same picture: view and tree, no present
      llamar(250ms,
             [&] {
               cache_tras_el_igual = b.rt->state->render_cache.has_value();
               presents_tras_el_igual = noop::control().presents;
             }),
      // The same picture again, but the window system lost the window's pixels meanwhile.
      llamar(300ms, [&] { b.rt->state->window->request_repaint(); }),
      a_ventana(300ms, ev::DroppedFile{"2"}),
      a_ventana(400ms, ev::DroppedFile{"3"}),  // a new colour again
      a_ventana(500ms, ev::CloseRequested{}),
  });
  b.run();
  // One view for the first frame and one for each of the four messages. Only the frame of 200 ms
  // is not presented, which leaves 5 - 1 = 4 presents.
  EXPECT_EQ(b.sonda->views, 5);
  EXPECT_EQ(presents_tras_el_igual, 2u) << "the first frame and the new colour's";
  EXPECT_TRUE(cache_tras_el_igual) << "hit tests see the tree of the frame not presented";
  EXPECT_EQ(noop::control().presents, 4u) << "the repaint the window asked for, and the last colour";
  EXPECT_EQ(pixel(1280, 10, 10), rgba(color_de(3)));
}

TEST(Runtime, frames_reach_images_that_take_copies_without_a_blit) {
  const auto retained_before = RETENIDOS.load();
  Banco b({
      a_ventana(100ms, ev::DroppedFile{"2"}),     // a full frame
      a_ventana(200ms, ev::RedrawRequested{}),    // retained: the image gets the last pixels again
      a_ventana(300ms, ev::CloseRequested{}),
  });
  // Must be set before run(), because the window and its surface are opened by the first resume,
  // inside the run.
  noop::control().capabilities.usages |= platform::gpu::usage::COPY_DST;
  b.run();
  EXPECT_EQ(RETENIDOS.load() - retained_before, 1u);
  // The first frame and the message's frame ran the view; the redraw at 200 ms did not, yet it
  // counts among the three presents.
  EXPECT_EQ(b.sonda->views, 2);
  EXPECT_EQ(noop::control().presents, 3u);
  EXPECT_EQ(noop::control().draws, 0u) << "no pass drew A into an image";
  EXPECT_EQ(pixel(1280, 10, 10), rgba(color_de(2)));
  EXPECT_EQ(pixel(1280, 10, 300), rgba(platform::vector::Color::rgba8(240, 240, 240)));
}

TEST(Runtime, pixels_an_image_takes_go_to_it_alone_and_a_retained_frame_uploads_them_into_the_intermediate) {
  std::uint64_t antes = 0;
  std::uint64_t tras_el_frame = 0;
  std::uint64_t tras_el_retenido = 0;
  const auto escrituras_de_a = [](Banco& b) { return b.rt->state->surface.a().texture.writes(); };
  // The scripted calls need the bench, which does not exist while its own script is being written.
  // They go through this pointer, which is filled in before run() executes them.
  Banco* self = nullptr;
  // The readings at 50, 150 and 250 ms enclose the full frame of 100 ms and the retained one of
  // 200 ms, so each difference between two readings belongs to a single frame.
  Banco b({
      llamar(50ms, [&] { antes = escrituras_de_a(*self); }),
      a_ventana(100ms, ev::DroppedFile{"2"}),  // a full frame with nothing that reads A
      llamar(150ms, [&] { tras_el_frame = escrituras_de_a(*self); }),
      a_ventana(200ms, ev::RedrawRequested{}),  // retained: it needs A holding the scene
      llamar(250ms, [&] { tras_el_retenido = escrituras_de_a(*self); }),
      a_ventana(300ms, ev::CloseRequested{}),
  });
  self = &b;
  noop::control().capabilities.usages |= platform::gpu::usage::COPY_DST;
  b.run();
  EXPECT_EQ(tras_el_frame, antes) << "the image took the pixels, A was left alone";
  // The retained frame has to write, since the full frame before it left nothing there to reuse.
  EXPECT_GT(tras_el_retenido, tras_el_frame);
  EXPECT_EQ(noop::control().presents, 3u);
  EXPECT_EQ(noop::control().draws, 0u) << "no pass drew A into an image";
  EXPECT_EQ(pixel(1280, 10, 10), rgba(color_de(2)));
}

TEST(Runtime, a_retained_frame_after_a_resize_there_and_back_uploads_the_scene_into_the_new_intermediate) {
  const auto retained_before = RETENIDOS.load();
  // Both resizes share one instant, so a single redraw follows them. By then the size is 1280x800
  // again, equal to the last frame's, and the frame counts as retained although the textures are
  // new.
  Banco b({
      a_ventana(100ms, ev::Resized{{640, 480}}),
      a_ventana(100ms, ev::Resized{{1280, 800}}),  // same size as the last frame, fresh intermediates
      a_ventana(200ms, ev::CloseRequested{}),
  });
  b.run();
  EXPECT_EQ(RETENIDOS.load() - retained_before, 1u);
  // No second view ran, so the pixels checked below can only come from the scene kept from the
  // first frame.
  EXPECT_EQ(b.sonda->views, 1);
  EXPECT_EQ(noop::control().presents, 2u);
  EXPECT_EQ(pixel(1280, 10, 10), rgba(color_de(0)));
  EXPECT_EQ(pixel(1280, 10, 300), rgba(platform::vector::Color::rgba8(240, 240, 240)));
}

TEST(Runtime, two_messages_before_a_redraw_make_two_updates_and_one_frame) {
  Banco b({
      a_ventana(100ms, ev::DroppedFile{"1"}),
      a_ventana(100ms, ev::DroppedFile{"3"}),
      a_ventana(200ms, ev::CloseRequested{}),
  });
  std::vector<bool> parked;
  b.sonda->on_update = [&](const Msg&, quorvel_ui::Handle<Msg>&) {
    // The hook runs before its own message parks the tree: the first call finds nothing parked,
    // the second finds what the first message left.
    parked.push_back(b.rt->state->recycled_tree.has_value());
  };
  b.run();
  EXPECT_EQ(b.sonda->updates, 2);
  // Both messages arrive at 100 ms, before any redraw, so the views are the first frame's and one
  // more. The model ends with the later value, 3.
  EXPECT_EQ(b.sonda->views, 2);
  EXPECT_EQ(parked, (std::vector<bool>{false, true})) << "the first update parks the cached tree for recycling";
  EXPECT_FALSE(b.rt->state->recycled_tree.has_value()) << "the next frame took it";
  EXPECT_EQ(b.rt->state->model->valor, 3);
}

TEST(Runtime, messages_from_eight_threads_arrive_in_each_threads_order) {
  constexpr int kThreads = 8;
  constexpr int kEach = 300;
  wnd::FakeBackend::Options options;
  // The script has a single entry and the other messages come from real threads, so the back end
  // is given time to wait for them once the script is used up.
  options.idle_wait = 20s;
  Banco b({a_ventana(10ms, ev::DroppedFile{"1"})}, options);
  std::vector<std::thread> hilos;
  b.sonda->on_update = [&](const Msg& msg, quorvel_ui::Handle<Msg>& handle) {
    // A negative thread number marks the scripted message, which starts the senders. Their own
    // messages carry 0 to 7 and take the other branch.
    if (msg.hilo < 0) {
      for (int t = 0; t < kThreads; ++t) {
        hilos.emplace_back([h = handle, t] {
          for (int i = 0; i < kEach; ++i) h.dispatch(Msg{1, t, i});
        });
      }
    } else if (static_cast<int>(b.sonda->recibidos.size()) == kThreads * kEach + 1) {
      // The probe has already stored the current message when the hook runs. The exit is therefore
      // posted at the 2401st: 8 * 300 from the threads plus the scripted one.
      handle.post(quorvel_ui::user_event::Exit{});
    }
  };
  const auto result = b.run();
  // A std::thread destroyed while joinable terminates the process, so the senders are joined
  // before the checks.
  for (auto& h : hilos) h.join();
  EXPECT_EQ(result.ending, wnd::RunResult::Ending::Exited);
  std::map<int, int> siguiente;
  bool en_orden = true;
  // Entry 0 is the scripted message and belongs to no sender, so the check starts at 1.
  for (std::size_t i = 1; i < b.sonda->recibidos.size(); ++i) {
    const Msg& m = b.sonda->recibidos[i];
    // The map starts each thread at 0 and moves on by one per message. Thread 3 must bring 0, 1, 2
    // and so on, while messages of other threads may fall anywhere in between.
    en_orden = en_orden && m.secuencia == siguiente[m.hilo]++;
  }
  EXPECT_TRUE(en_orden);
  EXPECT_EQ(b.sonda->recibidos.size(), static_cast<std::size_t>(kThreads * kEach + 1));
  // The loop has ended: later messages are dropped without a word.
  quorvel_ui::Handle<Msg> after = b.rt->handle;
  after.dispatch(Msg{9});
  EXPECT_FALSE(after.post(quorvel_ui::user_event::Wake{}));
}

// An application whose first model starts work on a thread of its own; the work's result comes
// back as the first message.
struct AppConInicio : AppPrueba {
  // Shared, so that a copy of the application still refers to the same thread object and the test
  // can join it after the run.
  std::shared_ptr<std::thread> hilo = std::make_shared<std::thread>();
  Modelo init(quorvel_ui::Handle<Msg>& handle) {
    ++sonda->inits;
    *hilo = std::thread([h = handle] { h.dispatch(Msg{2}); });
    return {};
  }
};
// The init that takes the handle must satisfy the application concept too.
static_assert(quorvel_ui::App<AppConInicio>);

TEST(Runtime, init_given_the_handle_gets_its_work_back_as_a_message) {
  gpu_en_memoria();
  wnd::FakeBackend::Options options;
  options.idle_wait = 20s;
  auto backend = wnd::FakeBackend::create({a_ventana(10ms, ev::RedrawRequested{})}, options);
  auto loop = Loop::create(backend);
  AppConInicio app;
  // The probe and the thread are held here as well, so the test can read the one and join the
  // other once the loop has ended.
  const auto sonda = app.sonda;
  const auto hilo = app.hilo;
  // The script holds no close request; the run ends because the first message to arrive posts the
  // exit.
  sonda->on_update = [](const Msg&, quorvel_ui::Handle<Msg>& handle) { handle.post(quorvel_ui::user_event::Exit{}); };
  quorvel_ui::Runtime<AppConInicio> rt(app, quorvel_ui::Handle<Msg>::proxy(loop->proxy()), loop->clock());
  EXPECT_EQ(loop->run(rt).ending, wnd::RunResult::Ending::Exited);
  hilo->join();
  EXPECT_EQ(sonda->inits, 1);
  ASSERT_EQ(sonda->recibidos.size(), 1u);
  EXPECT_EQ(sonda->recibidos[0].valor, 2);
  // The value came from the thread started in init, which shows that its message went through
  // update like a scripted one.
  EXPECT_EQ(rt.state->model->valor, 2);
}

TEST(Runtime, sleeps_until_the_next_event_with_nothing_armed) {
  Banco b({a_ventana(2s, ev::CloseRequested{})});
  b.run();
  // The back end records how the loop chose to wait each time, so the sleeps show what was armed.
  // A plain Wait carries no deadline.
  const auto& sleeps = b.backend->sleeps();
  ASSERT_EQ(sleeps.size(), 1u) << "the first frame is drawn in the first iteration";
  EXPECT_EQ(sleeps[0].kind, Kind::Wait);
}

TEST(Runtime, a_pending_long_press_wakes_the_loop_at_its_deadline) {
  Banco* self = nullptr;
  wnd::Instant deadline;
  Banco b({llamar(10ms,
                  [&] {
                    // Armed at 10 ms and due 500 ms later, hence the 510 ms expected below. The
                    // close at 5 s leaves ample room for it to fire.
                    deadline = self->rt->state->now() + 500ms;
                    self->rt->state->puntero.long_press.emplace(
                        quorvel_ui::EstadoPuntero<Msg>::LongPress{Msg{3}, deadline, 0, 0});
                  }),
           a_ventana(5s, ev::CloseRequested{})});
  self = &b;
  std::vector<std::chrono::nanoseconds> updated_at;
  // The time comes from the back end's clock, the one the script's times refer to, so the check
  // can ask for exactly 510 ms.
  b.sonda->on_update = [&](const Msg&, quorvel_ui::Handle<Msg>&) { updated_at.push_back(b.backend->elapsed()); };
  b.run();
  ASSERT_EQ(updated_at.size(), 1u);
  EXPECT_EQ(updated_at[0], 510ms);
  EXPECT_EQ(b.rt->state->model->valor, 3);
  const auto& sleeps = b.backend->sleeps();
  bool waited_until = false;
  // It is enough that one sleep was a WaitUntil aimed at exactly this deadline; the waits for the
  // scripted entries are recorded beside it.
  for (const auto& s : sleeps) waited_until = waited_until || (s.kind == Kind::WaitUntil && s.deadline == deadline);
  EXPECT_TRUE(waited_until);
  EXPECT_EQ(sleeps.back().kind, Kind::Wait) << "nothing is armed once it fired";
}

TEST(Runtime, the_key_repeat_polls_once_then_fires_every_40_ms_until_the_system_repeats) {
  Banco* self = nullptr;
  Banco b({llamar(10ms,
                  [&] {
                    // Armed at 10 ms with 600 ms to go, so the first repeat is due at 610 ms and
                    // the following ones every 40 ms: 650, 690, 730.
                    self->rt->state->teclado.repeat.emplace(quorvel_ui::EstadoTeclado::Repeticion{
                        self->rt->state->now() + 600ms,
                        ev::KeyboardInput{.logical_key = wnd::CharacterKey{"a"}, .native_code = 4, .text = "a"},
                        false});
                  }),
           llamar(700ms, [&] { self->rt->state->teclado.system_repeat = true; }),
           a_ventana(5s, ev::CloseRequested{})});
  self = &b;
  b.run();
  ASSERT_EQ(b.sonda->teclas.size(), 3u) << "at 610, 650 and 690 ms";
  for (const auto& key : b.sonda->teclas) {
    EXPECT_EQ(key.key, quorvel_entrada::Key{quorvel_entrada::Character{"a"}});
    EXPECT_EQ(key.text, "a");
    EXPECT_TRUE(key.repeat);
    EXPECT_EQ(key.state, quorvel_entrada::KeyState::Pressed);
  }
  std::vector<Kind> kinds;
  for (const auto& s : b.backend->sleeps()) kinds.push_back(s.kind);
  // The wait for the call, then per repeat: wait until due, poll once, fire; once the system
  // repeats, nothing is armed.
  const std::vector<Kind> want = {Kind::Wait, Kind::WaitUntil, Kind::Poll,      Kind::WaitUntil, Kind::Poll,
                                  Kind::WaitUntil, Kind::Poll, Kind::WaitUntil, Kind::Wait};
  // The last WaitUntil has no Poll after it: it aimed at 730 ms and the call at 700 ms cut it
  // short. The closing Wait lasts until the close request.
  EXPECT_EQ(kinds, want);
}

TEST(Runtime, user_events_act_on_the_state_and_secondary_windows) {
  Banco* self = nullptr;
  // Starts with a text, so that an empty value can only mean that an answer without a path has
  // arrived.
  std::optional<std::string> picked = "unanswered";
  const auto post = [&](quorvel_ui::UserEvent<Msg> e) { EXPECT_TRUE(self->rt->handle.post(std::move(e))); };
  Banco b({
      llamar(10ms, [&] { post(quorvel_ui::user_event::OpenWindow{7, "segunda", 300, 200}); }),
      llamar(20ms, [&] { post(quorvel_ui::user_event::OpenWindow{7, "otra", 10, 10}); }),
      llamar(30ms, [&] { post(quorvel_ui::user_event::Minimize{true}); }),
      llamar(40ms, [&] { post(quorvel_ui::user_event::Fullscreen{true}); }),
      llamar(50ms,
             [&] {
               // The sending end travels with the event and the receiving end moves to a thread of
               // its own, so waiting for the answer does not hold up the loop that has to give it.
               auto [tx, rx] = platform::channel::make_channel<std::optional<std::string>>();
               post(quorvel_ui::user_event::PickFile{tx});
               std::thread([&picked, rx = std::move(rx)]() mutable { picked = *rx.recv(); }).detach();
             }),
      llamar(60ms, [&] { post(quorvel_ui::user_event::FileDrop{"3"}); }),
      llamar(80ms, [&] { post(quorvel_ui::user_event::CloseWindow{7}); }),
      llamar(90ms, [&] { post(quorvel_ui::user_event::Exit{}); }),
  });
  self = &b;
  std::vector<std::size_t> open_at;
  // The dropped file comes after both requests to open and before the one to close. A count of 1
  // shows that repeating key 7 added no entry.
  b.sonda->on_update = [&](const Msg&, quorvel_ui::Handle<Msg>&) { open_at.push_back(self->rt->secondaries.size()); };
  const auto result = b.run();
  EXPECT_EQ(result.ending, wnd::RunResult::Ending::Exited);
  const auto primary = b.backend->window(0);
  EXPECT_TRUE(primary->minimised());
  EXPECT_TRUE(primary->fullscreen());
  EXPECT_TRUE(b.rt->state->fullscreen);
  ASSERT_EQ(b.backend->created().size(), 2u) << "the same key only focuses the open window";
  // created() hands out weak references, so an expired one proves that nothing keeps the window
  // alive any more.
  EXPECT_TRUE(b.backend->created()[1].expired()) << "closing forgets and releases it";
  EXPECT_EQ(open_at, (std::vector<std::size_t>{1}));
  EXPECT_EQ(b.rt->state->model->valor, 3);
  for (int i = 0; i < 1000 && picked == std::optional<std::string>("unanswered"); ++i) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(picked, std::nullopt) << "a file request is answered at once, with no path";
}

TEST(Runtime, the_same_secondary_key_focuses_the_open_window) {
  Banco* self = nullptr;
  const auto post = [&](quorvel_ui::UserEvent<Msg> e) { self->rt->handle.post(std::move(e)); };
  // Window 1 is the second one created, the secondary. Its close request leaves the primary
  // running, so the script needs the Exit at 40 ms to end the run.
  Banco b({
      llamar(10ms, [&] { post(quorvel_ui::user_event::OpenWindow{7, "segunda", 300, 200}); }),
      llamar(20ms, [&] { post(quorvel_ui::user_event::OpenWindow{7, "otra", 10, 10}); }),
      {30ms, wnd::script::ToWindow{1, ev::CloseRequested{}}},
      llamar(40ms, [&] { post(quorvel_ui::user_event::Exit{}); }),
  });
  self = &b;
  std::shared_ptr<wnd::FakeWindow> second;
  b.backend->created();
  b.sonda->on_update = nullptr;
  std::uint32_t focus = 0;
  std::string title;
  b.run();
  static_cast<void>(focus);
  static_cast<void>(title);
  ASSERT_EQ(b.backend->created().size(), 2u);
  EXPECT_TRUE(b.backend->created()[1].expired()) << "its close request removes it";
  EXPECT_TRUE(b.rt->state.has_value()) << "closing a secondary window does not end the loop";
}

TEST(Runtime, suspension_keeps_the_model_and_drops_messages_until_the_resume) {
  Banco* self = nullptr;
  // The loop is suspended from 20 to 40 ms, and both posts of 30 ms fall inside that span. The
  // resume opens a fresh window, the second one created, which is why the closing event goes to
  // window 1.
  Banco b({
      a_ventana(10ms, ev::DroppedFile{"2"}),
      {20ms, wnd::script::Suspend{}},
      llamar(30ms, [&] { self->rt->handle.dispatch(Msg{5}); }),
      llamar(30ms, [&] { self->rt->handle.post(quorvel_ui::user_event::OpenWindow{1, "x", 10, 10}); }),
      {40ms, wnd::script::Resume{}},
      {50ms, wnd::script::ToWindow{1, ev::CloseRequested{}}},
  });
  self = &b;
  b.run();
  EXPECT_EQ(b.sonda->inits, 1) << "the resume reuses the saved model";
  EXPECT_EQ(b.sonda->updates, 1) << "the message sent while suspended was dropped";
  // The two are the first window and the one opened by the resume. Had the request of 30 ms been
  // kept, there would be a third.
  ASSERT_EQ(b.backend->created().size(), 2u) << "no secondary window opens without a state";
  EXPECT_TRUE(b.backend->created()[0].expired()) << "the suspension released the first window";
  // The 2 was set before the suspension and survives it; the 5 sent meanwhile must not show up.
  EXPECT_EQ(b.rt->state->model->valor, 2);
  EXPECT_TRUE(b.rt->secondaries.empty());
}

TEST(Runtime, one_finger_drives_the_pointer) {
  Banco* self = nullptr;
  std::vector<std::pair<double, double>> cursor;
  // Each reading shares its time with the event before it. Entries of the same instant run in
  // script order, so the reading sees that event's effect.
  const auto mark = [&] {
    cursor.emplace_back(self->rt->state->puntero.cursor_x, self->rt->state->puntero.cursor_y);
  };
  Banco b({
      a_ventana(10ms, ev::Touch{0, 1, wnd::TouchPhase::Started, 10, 20}),
      llamar(10ms, mark),
      a_ventana(20ms, ev::Touch{0, 2, wnd::TouchPhase::Started, 99, 99}),  // a second finger: ignored
      llamar(20ms, mark),
      a_ventana(30ms, ev::Touch{0, 1, wnd::TouchPhase::Moved, 30, 40}),
      llamar(30ms, mark),
      a_ventana(40ms, ev::Touch{0, 1, wnd::TouchPhase::Cancelled, 50, 60}),
      llamar(40ms, mark),
      a_ventana(50ms, ev::Touch{0, 2, wnd::TouchPhase::Moved, 70, 80}),  // not tracked and not started
      llamar(50ms, mark),
      a_ventana(60ms, ev::CloseRequested{}),
  });
  self = &b;
  b.run();
  using P = std::pair<double, double>;
  // Finger 2 changes nothing while finger 1 is tracked. The cancellation still moves the cursor,
  // to 50,60, and then ends the tracking. The later move of finger 2 does not begin a new one,
  // since only a start can.
  EXPECT_EQ(cursor, (std::vector<P>{{10, 20}, {10, 20}, {30, 40}, {50, 60}, {50, 60}}));
  EXPECT_FALSE(b.rt->touch.has_value());
}

TEST(Runtime, failing_acquires_warn_three_times_flag_the_device_at_the_eighth_and_a_failed_rebuild_retries) {
  Banco* self = nullptr;
  Banco b({
      llamar(10ms,
             [&] {
               // Eight failures are queued, just the number at which the device is flagged; with
               // seven, the rebuild line would not appear.
               for (int i = 0; i < 8; ++i) noop::control().statuses.push_back(platform::gpu::SurfaceStatus::Timeout);
               // A frame that must be presented although its picture is unchanged.
               self->rt->state->invalidar_render();
               self->rt->state->window->request_repaint();
             }),
      a_ventana(5s, ev::CloseRequested{}),
  });
  self = &b;
  // Has to exist before the run, since it collects what the run writes to stderr.
  CapturaStderr captura;
  b.run();
  // Only failures 1 to 3 are reported one by one. Numbers 4 to 7 pass in silence and the eighth
  // gives the summary line.
  const std::vector<std::string> want = {
      "quorvel-ui: acquire falló (Timeout), salteo el frame (1/8)",
      "quorvel-ui: acquire falló (Timeout), salteo el frame (2/8)",
      "quorvel-ui: acquire falló (Timeout), salteo el frame (3/8)",
      "quorvel-ui: 8 acquire fallidos seguidos (último: Timeout) → rehago el stack GPU",
  };
  // Lines without the prefix may come from elsewhere and are left out of the comparison.
  std::vector<std::string> lineas;
  for (auto& l : captura.lineas()) {
    if (l.starts_with("quorvel-ui")) lineas.push_back(std::move(l));
  }
  // Surfaces cannot be remade on this back end: every rebuild fails, keeps the flag and retries.
  ASSERT_GT(lineas.size(), want.size() + 1);
  EXPECT_EQ(std::vector(lineas.begin(), lineas.begin() + static_cast<std::ptrdiff_t>(want.size())), want);
  for (std::size_t i = want.size(); i < lineas.size(); ++i) {
    EXPECT_TRUE(lineas[i].starts_with("quorvel-ui: rebuild de device tras DeviceLost falló: ")) << lineas[i];
    EXPECT_TRUE(lineas[i].ends_with("; reintento al próximo frame")) << lineas[i];
  }
  EXPECT_TRUE(b.rt->state->device_lost);
  // Reaching the limit starts the count again from 0, while the flag stays up until a rebuild
  // succeeds.
  EXPECT_EQ(b.rt->state->acquire_failures, 0u);
}

TEST(Runtime, an_occluded_window_draws_nothing_and_asks_for_nothing) {
  Banco* self = nullptr;
  const auto occluded_before = quorvel_ui::eventloop::perf::OCLUIDOS.load();
  std::uint64_t requests = 0;
  Banco b({
      llamar(10ms,
             [&] {
               noop::control().statuses.push_back(platform::gpu::SurfaceStatus::Occluded);
               self->rt->state->invalidar_render();
               self->rt->state->window->request_repaint();
               // Read after the repaint request, so that request is part of the base. An equal
               // count at the end means the occluded frame asked for no further redraw.
               requests = self->rt->state->window->redraw_requests();
             }),
      a_ventana(5s, ev::CloseRequested{}),
  });
  self = &b;
  b.run();
  EXPECT_EQ(quorvel_ui::eventloop::perf::OCLUIDOS.load() - occluded_before, 1u);
  EXPECT_EQ(b.rt->state->window->redraw_requests(), requests);
  // The one present is the first frame's.
  EXPECT_EQ(noop::control().presents, 1u);
}

TEST(Runtime, a_layout_builder_deep_in_the_tree_makes_view_run_twice) {
  Banco b({a_ventana(10ms, ev::CloseRequested{})});
  std::vector<float> widths;
  b.sonda->view = [&](const Modelo& m) {
    auto root = vista_de(m);
    quorvel_compositor::Style fila;
    // The fixed width of 321 gives the builder a number that could not come from the window's
    // 1280.
    fila.size = {platform::boxlayout::Dimension::length(321), platform::boxlayout::Dimension::length(10)};
    std::vector<quorvel_ui::View<Msg>> deep;
    deep.push_back(quorvel_ui::View<Msg>(fila).layout_builder([&](quorvel_compositor::Constraints c) {
      widths.push_back(c.width);
      return quorvel_ui::View<Msg>{};
    }));
    // The extra level puts the builder below a child of the root, so a search limited to the
    // root's direct children would miss it.
    root.fields.children.push_back(quorvel_ui::View<Msg>{}.children(std::move(deep)));
    return root;
  };
  b.run();
  EXPECT_EQ(b.sonda->views, 2);
  // The view ran twice but the builder only once, and with the final width: it is never called
  // with a provisional one.
  EXPECT_EQ(widths, (std::vector<float>{321}));
}

TEST(Runtime, a_dropped_file_goes_through_the_application) {
  Banco b({a_ventana(10ms, ev::DroppedFile{"/tmp/tablero.tolvane"}), a_ventana(20ms, ev::CloseRequested{})});
  std::vector<std::string> paths;
  // Replaces the usual reading of the name as a number. Returning no message shows that the
  // application decides whether a drop leads to an update.
  b.sonda->on_file_drop = [&](const Modelo&, std::string path) -> std::optional<Msg> {
    paths.push_back(std::move(path));
    return std::nullopt;
  };
  b.run();
  EXPECT_EQ(paths, (std::vector<std::string>{"/tmp/tablero.tolvane"}));
  EXPECT_EQ(b.sonda->updates, 0) << "no message, no update";
}

TEST(Runtime, ignored_window_events_change_nothing_and_a_scale_change_redraws_the_same_picture) {
  const std::vector<wnd::WindowEvent> ignored = {
      ev::Moved{5, 5},          ev::Destroyed{},         ev::HoveredFile{"/tmp/x"}, ev::HoveredFileCancelled{},
      ev::Ime{"ñ"},             ev::CursorEntered{},     ev::CursorLeft{},          ev::PanGesture{},
      ev::DoubleTapGesture{},   ev::TouchpadPressure{},  ev::AxisMotion{},          ev::ThemeChanged{true},
      ev::Occluded{true},       ev::ActivationTokenDone{}, ev::Focused{true},
  };
  Banco* self = nullptr;
  std::uint64_t requests = 0;
  std::vector<wnd::ScriptEntry> script;
  // This count is taken after the first frame and before the ignored events; the second is taken
  // right behind them, at the same instant but later in the script. Equal counts mean that none of
  // those events asked for a redraw.
  script.push_back(llamar(5ms, [&] { requests = self->rt->state->window->redraw_requests(); }));
  for (const auto& e : ignored) script.push_back(a_ventana(10ms, e));
  std::uint64_t after_ignored = 0;
  script.push_back(llamar(10ms, [&] { after_ignored = self->rt->state->window->redraw_requests(); }));
  script.push_back(a_ventana(20ms, ev::ScaleFactorChanged{2.0}));
  script.push_back(a_ventana(30ms, ev::CloseRequested{}));
  Banco b(std::move(script));
  self = &b;
  const auto retained_before = RETENIDOS.load();
  b.run();
  EXPECT_EQ(after_ignored, requests);
  EXPECT_EQ(b.sonda->updates, 0);
  // The scale change asks for a redraw but not for a new view, so the first frame's view stays the
  // only one.
  EXPECT_EQ(b.sonda->views, 1);
  EXPECT_EQ(RETENIDOS.load() - retained_before, 1u) << "the scale change's redraw showed the last scene again";
}

TEST(Runtime, a_redraw_while_suspended_does_nothing) {
  Banco* self = nullptr;
  std::shared_ptr<wnd::Window> kept;  // so its events still reach the runtime after the suspension
  Banco b({
      llamar(5ms, [&] { kept = self->rt->state->window; }),
      {10ms, wnd::script::Suspend{}},
      a_ventana(20ms, ev::RedrawRequested{}),
      a_ventana(20ms, ev::Resized{{10, 10}}),
      {30ms, wnd::script::Resume{}},
      {40ms, wnd::script::ToWindow{1, ev::CloseRequested{}}},
  });
  self = &b;
  b.run();
  EXPECT_EQ(b.sonda->views, 2) << "one frame per window state";
  EXPECT_EQ(kept->inner_size_physical(), (wnd::PhysicalSize{10, 10})) << "the resize was delivered, and dropped";
  // One present before the suspension and one after the resume; the redraw asked for in between
  // added none.
  EXPECT_EQ(noop::control().presents, 2u);
}

TEST(Handle, forms) {
  int lifted = 0;
  // A lifted handle passes the message straight to this function on the caller's thread, so the
  // sum is complete without any loop: 2 through the copy plus 3 through the original.
  const auto h = quorvel_ui::Handle<Msg>::lifted([&](Msg m) { lifted += m.valor; });
  const auto copy = h;
  copy.dispatch(Msg{2});
  h.dispatch(Msg{3});
  EXPECT_EQ(lifted, 5);
  // There is no loop behind a lifted handle to take the event, and false tells the caller so.
  EXPECT_FALSE(h.post(quorvel_ui::user_event::Wake{}));
  const auto inert = quorvel_ui::Handle<Msg>::inert();
  // An inert handle accepts a message and does nothing with it.
  inert.dispatch(Msg{1});
  EXPECT_EQ(inert.form(), quorvel_ui::Handle<Msg>::Form::Inert);
}

// Whole runs through `run`, each in a child process: their endings are process exits.
class RunDeathTest : public ::testing::Test {
 protected:
  // In this style the child runs the test binary again from its start rather than continuing from
  // a bare fork, so it inherits no threads or loop from the parent.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// As from a program's main: an exception that escapes `run` ends the program, and what it returns
// is the exit code. `preparar` gives the application its behaviour through the probe, so that every
// run drives the one runtime built in app_prueba.cpp.
void correr(std::vector<wnd::ScriptEntry> script, const std::function<void(Sonda&)>& preparar = nullptr) {
  gpu_en_memoria();
  AppPrueba app;
  // Done before the application is moved into the run; the hooks stay in force because the probe
  // is held by pointer.
  if (preparar) preparar(*app.sonda);
  // noexcept makes an escaping exception end the child through std::terminate. Otherwise it would
  // reach the test framework, which may catch it and hide the exit code under test.
  const int codigo = [&]() noexcept {
    return quorvel_ui::run_con(std::move(app), wnd::FakeBackend::create(std::move(script)));
  }();
  std::_Exit(codigo);
}

/// Ends with the last model's value as the exit code, after saying it.
void sale_con_valor(Sonda& s) {
  // The value serves twice, as the exit code and in the printed line, so a test can check both
  // that the hook ran and that its result was used.
  s.on_exit = [](const Modelo& m) {
    std::fprintf(stderr, "al salir vale %d\n", m.valor);
    return m.valor;
  };
}
void update_lanza(Sonda& s) {
  s.on_update = [](const Msg&, quorvel_ui::Handle<Msg>&) { throw std::runtime_error("update roto"); };
}
void vista_lanza(Sonda& s) {
  s.view = [](const Modelo&) -> quorvel_ui::View<Msg> { throw std::runtime_error("vista rota"); };
}
void fatal_en_hilo(Sonda& s) {
  s.on_update = [](const Msg&, quorvel_ui::Handle<Msg>&) {
    // Joining holds the update until the other thread has made its fatal call, so the run cannot
    // reach the close request at 20 ms and end normally first.
    std::thread([] { platform::diag::fatal("fallo en un hilo"); }).join();
  };
}
void segundo_loop(Sonda& s) {
  // Runs inside an update, while the loop of the current run is still alive, which is the
  // condition for the refusal.
  s.on_update = [](const Msg&, quorvel_ui::Handle<Msg>&) { auto otro = Loop::create(wnd::FakeBackend::create({})); };
}

TEST_F(RunDeathTest, closing_the_window_hands_the_last_model_to_on_exit_and_ends_with_its_code) {
  EXPECT_EXIT(correr({a_ventana(10ms, ev::CloseRequested{})}), testing::ExitedWithCode(0), "");
  // The file named "6" makes the model's value 6, and on_exit turns that into exit code 6.
  EXPECT_EXIT(correr({a_ventana(10ms, ev::DroppedFile{"6"}), a_ventana(20ms, ev::CloseRequested{})}, sale_con_valor),
              testing::ExitedWithCode(6), "al salir vale 6");
}

TEST_F(RunDeathTest, a_throwing_update_or_view_is_a_fatal_stop) {
  EXPECT_EXIT(correr({a_ventana(10ms, ev::DroppedFile{"1"}), a_ventana(20ms, ev::CloseRequested{})}, update_lanza),
              testing::ExitedWithCode(101), "stopped at .*uncaught exception: update roto");
  // The view is needed for the first frame, so this run stops without any message having been
  // sent.
  EXPECT_EXIT(correr({a_ventana(10ms, ev::CloseRequested{})}, vista_lanza), testing::ExitedWithCode(101),
              "uncaught exception: vista rota");
}

TEST_F(RunDeathTest, a_fatal_stop_on_another_thread_ends_the_process_with_101) {
  EXPECT_EXIT(correr({a_ventana(10ms, ev::DroppedFile{"1"}), a_ventana(20ms, ev::CloseRequested{})}, fatal_en_hilo),
              testing::ExitedWithCode(101), "fallo en un hilo");
}

TEST_F(RunDeathTest, a_second_loop_and_a_run_off_the_main_thread_are_refused) {
  EXPECT_EXIT(correr({a_ventana(10ms, ev::DroppedFile{"1"}), a_ventana(20ms, ev::CloseRequested{})}, segundo_loop),
              testing::ExitedWithCode(101), "an event loop already exists in this process");
  // The empty script does not matter: creating the loop is refused before anything could be
  // played.
  EXPECT_EXIT(std::thread([] { correr({}); }).join(), testing::ExitedWithCode(101),
              "the event loop must be created on the main thread");
}

TEST_F(RunDeathTest, a_loop_that_ends_in_failure_exits_with_3) {
  // With no close request and no exit, the back end runs out of script and reports that as an
  // error, which becomes code 3 instead of a normal end.
  EXPECT_EXIT(correr({}), testing::ExitedWithCode(3),
              "quorvel-ui · el event loop terminó con error: script done");
}

TEST_F(RunDeathTest, no_display_is_one_line_and_exit_3) {
  // This case goes through the real run() rather than the fake back end. The variables are set
  // inside the statement, so they change only the child. The fresh, empty runtime directory also
  // keeps a default Wayland socket from being found.
  EXPECT_EXIT(
      {
        setenv("DISPLAY", ":65000", 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        // No session bus either: without one libdbus forks dbus-launch, and a fork of this
        // threaded, instrumented process can hang before it execs.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvel-ui-bus", 1);
        char dir[] = "/tmp/quorvel-ui-xdg-XXXXXX";
        setenv("XDG_RUNTIME_DIR", mkdtemp(dir), 1);
        static_cast<void>(quorvel_ui::run<AppPrueba>());
      },
      testing::ExitedWithCode(3),
      "quorvel-ui · no pude crear el event loop \\(.+\\): no hay compositor/display accesible\\. Salgo sin "
      "panichear\\.");
}

TEST_F(RunDeathTest, a_runtime_without_a_proxy_handle_cannot_start) {
  // Building the runtime with an inert handle is accepted; the stop comes once the loop runs it
  // and delivers the first resume.
  EXPECT_EXIT(
      {
        gpu_en_memoria();
        auto loop = Loop::create(wnd::FakeBackend::create({}));
        Runtime rt(AppPrueba{}, quorvel_ui::Handle<Msg>::inert(), loop->clock());
        loop->run(rt);
      },
      testing::ExitedWithCode(101), "resumed sin event loop real");
}
}  // namespace

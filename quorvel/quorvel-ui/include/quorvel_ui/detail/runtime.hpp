/*
 * Drives one application on the event loop, turning window, timer and posted events into calls on
 * the application and its messages into a new model. Events are matched against the secondary
 * windows first; touches are then replayed as mouse input, and the rest go to the primary window's
 * handlers. Messages applied here for the primary window pass through `dispatch_model`, which runs
 * `update_model`, drops the render cache and asks for a redraw. Window, GPU objects and model live
 * together in `state`, filled on resume and emptied on suspension, with the model carried across
 * in `saved_model`. Between batches of events, `about_to_wait` fires due timers and picks the next
 * wake-up.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/diag/fatal.hpp"
#include "platform/overload.hpp"
#include "platform/window/event_loop.hpp"
#include "quorvel_hal/aviso.hpp"
#include "quorvel_ui/app.hpp"
#include "quorvel_ui/detail/eventloop/a11y_rt.hpp"
#include "quorvel_ui/detail/eventloop/input.hpp"
#include "quorvel_ui/detail/eventloop/perf.hpp"
#include "quorvel_ui/detail/eventloop/redraw.hpp"
#include "quorvel_ui/detail/eventloop/secondary.hpp"
#include "quorvel_ui/detail/eventloop/timing.hpp"
#include "quorvel_ui/detail/eventloop/vigia.hpp"
#include "quorvel_ui/detail/runtime_state.hpp"
#include "quorvel_ui/handle.hpp"
#include "quorvel_ui/user_event.hpp"

namespace quorvel_ui {
namespace wnd = platform::window;

/// Title and logical size of the primary window.
inline constexpr const char* kTituloVentana = "quorvel";
inline constexpr std::uint32_t kAnchoVentana = 1280;
inline constexpr std::uint32_t kAltoVentana = 800;

/// The event loop's handler: the one application, its window state while the primary window
/// exists, and the secondary windows. Runs on the UI thread only.
template <App A>
class Runtime final : public wnd::Handler<UserEvent<typename A::Msg>> {
 public:
  using Model = typename A::Model;
  using Msg = typename A::Msg;

  /// The touch that is being emulated as the mouse on the primary window.
  std::optional<std::uint64_t> touch;
  // Empty before the first resume and after a suspension, so a handler that can run at such a time
  // has to test it before use.
  std::optional<RuntimeState<A>> state;
  /// The model kept from a suspension until the next resume.
  std::optional<Model> saved_model;
  // Passed to `init` and `update`, and copied into the accessibility callbacks. `first_resume`
  // demands one that is neither inert nor lifted.
  Handle<Msg> handle;
  // Handlers address entries by index, which holds only until an entry is erased. Keys are unique,
  // because `open_window` focuses an existing entry instead of adding a second one.
  std::vector<SecondaryState<Msg>> secondaries;
  A app;

  // Only the clock's address is kept, so the clock must outlive the runtime.
  Runtime(A application, Handle<Msg> h, const wnd::Clock& clock)
      : handle(std::move(h)), app(std::move(application)), clock_(&clock) {}

  // Loop events.
  void resumed(wnd::ActiveLoop& loop) override {
    // A resume while the window state already exists changes nothing. After a suspension the state
    // is empty, so everything is built again.
    if (!state) first_resume(loop);
  }

  void suspended(wnd::ActiveLoop&) override {
    if (state) {
      // The model has to leave before the reset, which destroys everything in the state. Doing
      // this only when a state exists keeps a second suspension in a row from overwriting the
      // saved model with nothing.
      saved_model = std::move(state->model);
      state.reset();
    }
    secondaries.clear();
  }

  void window_event(wnd::ActiveLoop& loop, std::uint32_t window, wnd::WindowEvent event) override {
    // Evaluated before `event` is moved from below. Redraw requests are left out of this
    // measurement.
    const eventloop::perf::CronometroOtros timed(!std::holds_alternative<wnd::event::RedrawRequested>(event) &&
                                                 eventloop::perf::interval());
    // Must return right after the call: the event has been moved from, and a close request has
    // erased the entry at `i`.
    for (std::size_t i = 0; i < secondaries.size(); ++i) {
      if (secondaries[i].window->id() == window) {
        secondary_event(loop, i, std::move(event));
        return;
      }
    }
    // Touches on secondary windows do not reach this point; `secondary_event` ignores them.
    if (const auto* t = std::get_if<wnd::event::Touch>(&event)) {
      emulate_touch(loop, *t);
      return;
    }
    handle_primary_window_event(loop, std::move(event));
  }

  void user_event(wnd::ActiveLoop& loop, UserEvent<Msg> event) override {
    const eventloop::perf::CronometroOtros timed(eventloop::perf::interval().has_value());
    // The handlers take the alternatives by non-const reference, so they can move strings and
    // messages out of this by-value event.
    std::visit(platform::Overload{
                   [&](user_event::Msg<Msg>& e) { dispatch_model(std::move(e.msg)); },
                   [&](user_event::Exit&) { loop.exit(); },
                   [&](user_event::OpenWindow& e) { open_window(loop, std::move(e)); },
                   [&](user_event::CloseWindow& e) {
                     // Erasing the entry releases its window, surface and typesetter. An unknown
                     // key erases nothing.
                     std::erase_if(secondaries, [&](const auto& s) { return s.key == e.key; });
                   },
                   [&](user_event::Minimize& e) {
                     if (state) state->window->set_minimised(e.minimise);
                   },
                   [&](user_event::Fullscreen& e) {
                     if (!state) return;
                     state->window->set_fullscreen(e.fullscreen);
                     // Holds the last requested value, not one reported back by the window; a
                     // state built after a suspension starts again at false.
                     state->fullscreen = e.fullscreen;
                   },
                   [&](user_event::Wake&) {},
                   [&](user_event::Accessibility& e) {
                     if (state) eventloop::manejar_evento_a11y(*this, e.evento);
                   },
                   [&](user_event::FileDrop& e) { aplicar_file_drop(std::move(e.path)); },
                   [&](user_event::PickFile& e) { static_cast<void>(e.reply.send(std::nullopt)); },
               },
               event);
  }

  void about_to_wait(wnd::ActiveLoop& loop) override {
    const eventloop::perf::CronometroOtros timed(eventloop::perf::interval().has_value());
    if (!state) return;
    // One reading serves all three timers of this pass, so they are judged against the same
    // instant.
    const Instant now = state->now();
    bool poll = false;
    auto& teclado = state->teclado;
    // Key repeat made here, for when the system does not supply it. It takes two passes: the first
    // one past the deadline only arms the repeat and asks for polling, and the next sends the key.
    // Events already queued are thus handled in between, before another repeat goes out.
    if (!teclado.system_repeat && teclado.repeat && now >= teclado.repeat->deadline) {
      if (!teclado.repeat->armed) {
        teclado.repeat->armed = true;
        poll = true;
      } else {
        // Counted from now, not from the missed deadline, so a stall yields one repeat and no
        // burst: with a deadline at 1000 ms served at 1200 ms, the next falls one period after
        // 1200.
        teclado.repeat->deadline = now + kRepeticionPeriodo;
        teclado.repeat->armed = false;
        const auto& held = teclado.repeat->held;
        // Combines the key and text of the original press with the modifiers held now, so pressing
        // or releasing a modifier during a repeat changes the following events.
        const quorvel_entrada::KeyEvent key{.key = tecla_de_ventana(held.logical_key),
                                            .text = held.text,
                                            .modifiers = teclado.modifiers,
                                            .state = quorvel_entrada::KeyState::Pressed,
                                            .repeat = true};
        if (auto msg = app.on_key(model(), key)) dispatch_model(std::move(*msg));
      }
    }
    // `state` is tested again because the repeat above may have run application code.
    if (state && state->puntero.long_press && now >= state->puntero.long_press->deadline) {
      auto pending = std::move(*state->puntero.long_press);
      // Cleared before dispatching, so the press fires once and `next_sleep` no longer counts its
      // deadline.
      state->puntero.long_press.reset();
      if (auto msg = resolver_gesto(pending.gesture)) dispatch_model(std::move(*msg));
    }
    // A held-back tap message goes out only once the button is released and the deadline has
    // passed; until then it stays pending.
    if (state && state->puntero.tap.msg && state->puntero.tap.released && state->puntero.tap.deadline &&
        now >= *state->puntero.tap.deadline) {
      auto msg = std::move(*state->puntero.tap.msg);
      state->puntero.tap = {};
      dispatch_model(std::move(msg));
    }
    // Computed last, so that it sees the deadlines just moved or cleared. An armed repeat needs
    // polling to get its second pass.
    loop.set_control_flow(poll ? wnd::ControlFlow::poll() : next_sleep());
  }

  /// Every event of the primary window; dropped while no window state exists.
  void handle_primary_window_event(wnd::ActiveLoop& loop, wnd::WindowEvent event) {
    if (!state) return;
    namespace ev = wnd::event;
    namespace input = eventloop::input;
    std::visit(
        platform::Overload{
            [&](ev::Resized& e) {
              state->surface.resize(e.size.width, e.size.height);
              // Called only for its check: `model()` is fatal when the model is missing.
              static_cast<void>(model());
              state->window->request_redraw();
            },
            [&](ev::Moved& e) { a11y_rt::ventana_movida(state->a11y, e.x, e.y); },
            [&](ev::CloseRequested&) { loop.exit(); },
            [&](ev::DroppedFile& e) { aplicar_file_drop(std::move(e.path)); },
            [&](ev::Focused& e) {
              // Only losing the focus has an effect here; gaining it just checks the model.
              if (!e.focused) input::on_focus_lost(*this);
              static_cast<void>(model());
            },
            [&](ev::KeyboardInput& e) { input::on_keyboard(*this, loop, e); },
            [&](ev::ModifiersChanged& e) {
              // Also read by the key repeat in `about_to_wait`, so it must follow every change.
              state->teclado.modifiers = modificadores_de(e.state);
              static_cast<void>(model());
            },
            [&](ev::CursorMoved& e) { input::on_cursor_moved(*this, loop, e); },
            [&](ev::MouseWheel& e) { input::on_wheel(*this, e); },
            [&](ev::MouseInput& e) { mouse_input(loop, e); },
            [&](ev::PinchGesture& e) { input::on_pinch(*this, e); },
            [&](ev::RotationGesture& e) { input::on_rotation(*this, e); },
            [&](ev::ScaleFactorChanged&) {
              static_cast<void>(model());
              // Only a redraw is asked for; the surface changes size in the `Resized` branch.
              state->window->request_redraw();
            },
            [&](ev::RedrawRequested&) {
              eventloop::redraw::handle_redraw(*this);
              // Done after the redraw has returned, so GPU objects are not replaced while a frame
              // is still using them. The state is tested again since drawing gets the whole
              // runtime.
              if (state && state->device_lost) eventloop::secondary::rebuild_gpu_after_device_loss(*this);
            },
            [&](auto&) {},  // hovering files, input methods, enter and leave, the rest
        },
        event);
  }

  /// Applies one message: update, replace the model, invalidate the render cache, redraw. Dropped
  /// while no window state exists.
  void dispatch_model(Msg msg, std::source_location donde = std::source_location::current()) {
    if (!state) return;
    // The default argument of `donde` is evaluated at the call site, so it names the caller. It is
    // passed on explicitly because otherwise `update_model` would record this line instead.
    update_model(std::move(msg), donde);
    // Follows the update, so hit tests cannot use a view built from the previous model. The old
    // tree and layout are parked for the next frame to reuse.
    state->invalidar_render();
    state->window->request_redraw();
  }

  /// Runs `update` with one message and puts the new model back; the render cache stays, for
  /// messages that change nothing hit tests see before the next frame (drag moves).
  void update_model(Msg msg, std::source_location donde = std::source_location::current()) {
    // Unlike `dispatch_model`, this does not test `state`, so the caller must have done so. An
    // empty model here means `update` is already running: a nested call is fatal rather than
    // working on a moved-from model.
    if (!state->model) platform::diag::fatal("model");
    Model current = std::move(*state->model);
    // Moving the value out leaves the optional engaged, so it must be emptied explicitly for
    // `model()` and a nested update to notice.
    state->model.reset();
    state->model.emplace(eventloop::vigia::aplicar_update(app, std::move(current), std::move(msg), handle, donde));
  }

  /// A dropped file: the application's message for it, if any, is applied.
  void aplicar_file_drop(std::string path) {
    // Comes before `model()`, which would be fatal without a state; a file dropped at such a time
    // is simply ignored.
    if (!state) return;
    if (auto msg = app.on_file_drop(model(), std::move(path))) dispatch_model(std::move(*msg));
  }

  /// The model, which must be present.
  const Model& model() const {
    // Also fatal when called while `update` runs, since the model is then out of its slot.
    if (!state || !state->model) platform::diag::fatal("model");
    return *state->model;
  }

 private:
  // Builds the whole window state, also when resuming after a suspension. Any failure on the way
  // is fatal, and `state` is filled only at the end, so other handlers see either nothing or a
  // complete state.
  void first_resume(wnd::ActiveLoop& loop) {
    using platform::diag::fatal;
    eventloop::timing_hito("resumed:entrada");
    // Created hidden so that the accessibility adapter can be attached before the window is first
    // shown.
    auto made = loop.create_window(
        {.title = kTituloVentana, .width = kAnchoVentana, .height = kAltoVentana, .visible = false});
    if (!made) fatal(fmt::format("create window: {}", quorvel_hal::debug_quoted(made.error())));
    std::shared_ptr<wnd::Window> window = std::move(*made);
    // Checked before the accessibility callbacks are made, since they post through this handle.
    if (handle.form() == Handle<Msg>::Form::Inert) fatal("resumed sin event loop real");
    if (handle.form() == Handle<Msg>::Form::Lifted) fatal("el runtime nunca corre con un handle lifteado");
    auto a11y = a11y_rt::adjuntar(window, a11y_manejadores(window->id()));
    window->set_visible(true);

    eventloop::timing_hito("resumed:antes-de-Hal");
    auto hal = quorvel_hal::Hal::new_con_display(window);
    if (!hal) fatal(fmt::format("hal: {}", quorvel_hal::debug_string(hal.error())));
    eventloop::timing_hito("resumed:Hal-listo");
    auto surface = quorvel_hal::WindowSurface::new_(*hal, window);
    if (!surface) fatal(fmt::format("surface: {}", quorvel_hal::debug_string(surface.error())));
    auto renderer = quorvel_raster::Renderer::new_(*hal);
    if (!renderer) fatal(fmt::format("renderer: {}", quorvel_raster::debug_string(renderer.error())));
    eventloop::timing_hito("resumed:renderer-listo");
    // The compositors need the device, so they are made before `hal` is moved into the state.
    quorvel_hal::OverlayCompositor overlay(hal->device);
    quorvel_hal::BlurCompositor blur(hal->device);
    quorvel_hal::ColorFilterCompositor color_filter(hal->device);
    auto typesetter = std::make_unique<quorvel_text::Typesetter>();
    // Asks for the first frame while the local pointer still owns the window; it is moved into the
    // state below.
    window->request_redraw();

    // Takes the model left by a suspension and empties the slot. `init` runs only when there was
    // none, so a resumed application continues where it was.
    std::optional<Model> model = std::exchange(saved_model, std::nullopt);
    if (!model) model.emplace(timed_init());

    state.emplace(RuntimeState<A>{.window = std::move(window),
                                  .hal = std::move(*hal),
                                  .surface = std::move(*surface),
                                  .renderer = std::move(*renderer),
                                  .overlay_compositor = std::move(overlay),
                                  .blur = std::move(blur),
                                  .color_filter = std::move(color_filter),
                                  .clock = clock_,
                                  .a11y = std::move(a11y),
                                  .model = std::move(model),
                                  .typesetter = std::move(typesetter)});
    // Without this hint the detector stays empty.
    if (eventloop::perf::boundary_hint()) {
      state->detector.emplace(quorvel_compositor::sugerencia::DetectorBoundaries{});
    }
  }

  Model timed_init() {
    const auto start = std::chrono::steady_clock::now();
    Model model = [&] {
      // An `init` that accepts the handle is preferred, which lets the application post messages
      // from the start; otherwise the one without arguments is used.
      if constexpr (requires { app.init(handle); }) {
        return app.init(handle);
      } else {
        return app.init();
      }
    }();
    const double umbral = eventloop::vigia::umbral_ms();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // A threshold of zero or less turns the warning off. With a threshold of 100, an `init` of 100
    // ms is reported and one of 99 ms is not.
    if (umbral > 0 && ms >= umbral) {
      quorvel_hal::aviso::escribir(
          "quorvel: init tardó {:.0f} ms antes del primer cuadro — corre DENTRO de `resumed`, con la ventana ya "
          "creada, así que eso es la ventana congelada (ver COMPUTO-FUERA-DEL-HILO-UI.md)",
          ms);
    }
    return model;
  }

  /// The adapter's requests reach the loop as accessibility events for the window.
  a11y_rt::Manejadores a11y_manejadores(std::uint32_t window) const {
    // Captures copies of the handle and the window id, not `this`, so the callbacks do not depend
    // on the runtime's lifetime. Posting brings each request back through `user_event`.
    const auto post = [h = handle, window](auto tipo) {
      h.post(user_event::Accessibility{EventoA11y{window, std::move(tipo)}});
    };
    return {.arbol_inicial = [post] { post(a11y_evento::ArbolInicial{}); },
            .accion = [post](a11y_evento::Accion accion) { post(std::move(accion)); },
            .desactivado = [post] { post(a11y_evento::Desactivado{}); }};
  }

  /// The earliest armed timer, or the next event.
  wnd::ControlFlow next_sleep() const {
    // Needs a `state`. Its conditions mirror those in `about_to_wait`: a timer missing here could
    // fire late, and one counted here but not served there would wake the loop again and again.
    // With a repeat due at 1030 ms and a long press at 1400, the loop sleeps until 1030.
    std::optional<Instant> earliest;
    const auto consider = [&](Instant t) {
      if (!earliest || t < *earliest) earliest = t;
    };
    const auto& teclado = state->teclado;
    if (!teclado.system_repeat && teclado.repeat) consider(teclado.repeat->deadline);
    if (state->puntero.long_press) consider(state->puntero.long_press->deadline);
    // An unreleased tap is not counted, as its passed deadline could not be served yet and would
    // keep the loop awake.
    if (state->puntero.tap.msg && state->puntero.tap.released && state->puntero.tap.deadline) {
      consider(*state->puntero.tap.deadline);
    }
    return earliest ? wnd::ControlFlow::wait_until(*earliest) : wnd::ControlFlow::wait();
  }

  void mouse_input(wnd::ActiveLoop& loop, const wnd::event::MouseInput& e) {
    namespace input = eventloop::input;
    const bool pressed = e.state == wnd::ElementState::Pressed;
    switch (e.button) {
      case wnd::MouseButton::Left:
        pressed ? input::handle_left_press(*this, loop) : input::handle_left_release(*this, loop);
        break;
      case wnd::MouseButton::Right:
        pressed ? input::handle_right_press(*this, loop) : input::handle_right_release(*this, loop);
        break;
      case wnd::MouseButton::Middle:
        // The middle button acts on the press alone; its release is ignored.
        if (pressed) input::handle_middle_press(*this, loop);
        break;
      default:
        break;
    }
  }

  /// One finger drives the pointer of the primary window.
  void emulate_touch(wnd::ActiveLoop& loop, const wnd::event::Touch& t) {
    using wnd::TouchPhase;
    namespace ev = wnd::event;
    // Each button change is preceded by this move, because the press and release handlers receive
    // no position of their own.
    const auto move = [&] { handle_primary_window_event(loop, ev::CursorMoved{t.device, t.x, t.y}); };
    const auto button = [&](wnd::ElementState s) {
      handle_primary_window_event(loop, ev::MouseInput{t.device, s, wnd::MouseButton::Left});
    };
    // The first finger down is the one followed. Other fingers are ignored until it lifts, and a
    // touch first seen in mid-gesture does not start the emulation.
    if (!touch) {
      if (t.phase != TouchPhase::Started) return;
      touch = t.id;
      move();
      button(wnd::ElementState::Pressed);
      return;
    }
    if (*touch != t.id) return;
    switch (t.phase) {
      case TouchPhase::Started:
        move();
        button(wnd::ElementState::Pressed);
        break;
      case TouchPhase::Moved:
        move();
        break;
      case TouchPhase::Ended:
      case TouchPhase::Cancelled:
        // A cancelled touch also ends in a release, so the emulated button does not stay down. The
        // id is cleared first, leaving the slot free before any handler runs.
        touch.reset();
        move();
        button(wnd::ElementState::Released);
        break;
    }
  }

  void open_window(wnd::ActiveLoop& loop, user_event::OpenWindow request) {
    // A key already open only brings that window to the front; the requested title and size are
    // not applied.
    for (auto& s : secondaries) {
      if (s.key == request.key) {
        s.window->focus();
        return;
      }
    }
    // The new surface is made with the primary window's GPU objects, so the request is dropped
    // without them.
    if (!state) return;
    auto made = loop.create_window({.title = std::move(request.title), .width = request.width,
                                    .height = request.height, .visible = true});
    if (!made) {
      quorvel_hal::aviso::escribir("open_window: no pude crear la ventana: {}", made.error());
      return;
    }
    auto surface = quorvel_hal::WindowSurface::new_(state->hal, *made);
    // Unlike in `first_resume`, a failure is only reported, and nothing is added to the list.
    if (!surface) {
      quorvel_hal::aviso::escribir("open_window: no pude crear la surface: {}", quorvel_hal::to_string(surface.error()));
      return;
    }
    (*made)->request_redraw();
    // Moves the window out of `made`, which is why the redraw was requested beforehand.
    secondaries.push_back(SecondaryState<Msg>{.key = request.key,
                                              .window = std::move(*made),
                                              .surface = std::move(*surface),
                                              .typesetter = std::make_unique<quorvel_text::Typesetter>()});
  }

  void secondary_event(wnd::ActiveLoop&, std::size_t i, wnd::WindowEvent event) {
    namespace ev = wnd::event;
    namespace secondary = eventloop::secondary;
    std::visit(platform::Overload{
                   [&](ev::Resized& e) {
                     // Draws at once at the new size, where the primary window only requests a
                     // redraw.
                     secondaries[i].surface.resize(e.size.width, e.size.height);
                     secondary::render_secondary(*this, i);
                   },
                   [&](ev::CloseRequested&) {
                     // Shifts the entries behind it down by one, so `i` must not be used after
                     // this.
                     secondaries.erase(secondaries.begin() + static_cast<std::ptrdiff_t>(i));
                   },
                   [&](ev::KeyboardInput& e) {
                     // Keys go to the same application and model as the primary window's, hence
                     // the need for a state, but carry this window's own modifiers.
                     if (!state) return;
                     const quorvel_entrada::KeyEvent key{
                         .key = tecla_de_ventana(e.logical_key),
                         .text = e.text,
                         .modifiers = secondaries[i].modifiers,
                         .state = e.state == wnd::ElementState::Pressed ? quorvel_entrada::KeyState::Pressed
                                                                        : quorvel_entrada::KeyState::Released,
                         .repeat = e.repeat};
                     // A key the application has no message for causes no drawing.
                     if (auto msg = app.on_key(model(), key)) {
                       secondary::dispatch_and_render_secondary(*this, i, std::move(*msg));
                     }
                   },
                   [&](ev::ModifiersChanged& e) { secondaries[i].modifiers = modificadores_de(e.state); },
                   [&](ev::CursorMoved& e) { secondary::on_cursor_moved(*this, i, e); },
                   [&](ev::MouseWheel& e) { secondary::on_wheel(*this, i, e); },
                   [&](ev::MouseInput& e) {
                     // Other buttons have no effect in secondary windows.
                     if (e.button != wnd::MouseButton::Left) return;
                     if (e.state == wnd::ElementState::Pressed) {
                       secondary::handle_left_press(*this, i);
                     } else {
                       secondary::handle_left_release(*this, i);
                     }
                   },
                   [&](ev::ScaleFactorChanged&) { secondary::render_secondary(*this, i); },
                   [&](ev::RedrawRequested&) { secondary::render_secondary(*this, i); },
                   [&](auto&) {},
               },
               event);
  }

  // Not owned. Each new window state receives the same pointer, so time keeps one source across
  // suspensions.
  const wnd::Clock* clock_;
};
}  // namespace quorvel_ui

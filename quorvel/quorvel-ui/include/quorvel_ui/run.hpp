#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "platform/gpu/gpu.hpp"
#include "platform/window/backend.hpp"
#include "platform/window/event_loop.hpp"
#include "quorvel_hal/aviso.hpp"
#include "quorvel_ui/app.hpp"
#include "quorvel_ui/detail/eventloop/timing.hpp"
#include "quorvel_ui/detail/rueda.hpp"
#include "quorvel_ui/detail/runtime.hpp"
#include "quorvel_ui/portapapeles.hpp"

namespace quorvel_ui {
namespace detail {
/// Installs the process's fatal hook: the previous report, then exit code 101. Uncaught
/// exceptions on any thread become fatal stops.
void instalar_hook_fatal();
/// Flushes standard output and ends the process with `code`, running no clean-up.
[[noreturn]] void salir(int code);
}  // namespace detail

/// Runs `app` in the window event loop of `backend` (the SDL2 window system when null) until the
/// primary window closes, then hands the last model to `on_exit` and returns its exit code. An
/// event loop that cannot be made or that fails ends the process with exit code 3 after one line;
/// a fatal stop on any thread ends it with 101.
template <App A>
[[nodiscard]] int run_con(A app, std::shared_ptr<platform::window::Backend> backend) {
  using Loop = platform::window::EventLoop<UserEvent<typename A::Msg>>;
  eventloop::timing_hito("run:entrada");
  rueda::sembrar_politica_rueda();
  detail::instalar_hook_fatal();
  std::unique_ptr<Loop> loop;
  // The window system's start and the GPU drivers' loading overlap: the window and the GPU
  // instance made on it need both.
  std::optional<platform::gpu::DriverPreload> drivers;
  if (backend) {
    loop = Loop::create(std::move(backend));
  } else {
    drivers.emplace();
    auto made = Loop::create_sdl();
    if (!made) {
      quorvel_hal::aviso::escribir(
          "quorvel-ui · no pude crear el event loop ({}): no hay compositor/display accesible. Salgo sin panichear.",
          made.error());
      detail::salir(3);
    }
    loop = std::move(*made);
  }
  auto runtime = std::make_unique<Runtime<A>>(std::move(app), Handle<typename A::Msg>::proxy(loop->proxy()),
                                              loop->clock());
  platform::window::RunResult result;
  {
    const PortapapelesEnUso portapapeles(loop->clipboard());
    result = loop->run(*runtime);
  }
  std::optional<typename A::Model> ultimo =
      runtime->state ? std::move(runtime->state->model) : std::move(runtime->saved_model);
  loop.reset();
  if (result.ending != platform::window::RunResult::Ending::Exited || result.code != 0) {
    quorvel_hal::aviso::escribir("quorvel-ui · el event loop terminó con error: {}", result.error);
    detail::salir(3);
  }
  return ultimo ? runtime->app.on_exit(std::move(*ultimo)) : 0;
}

/// The program's entry: runs the application until its primary window is closed; the value is the
/// process's exit code.
template <App A>
[[nodiscard]] int run() {
  return run_con(A{}, nullptr);
}
}  // namespace quorvel_ui

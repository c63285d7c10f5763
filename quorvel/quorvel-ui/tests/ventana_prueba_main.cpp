// The test application in a real window. Once its window exists it is handed a dropped file, as
// if the user had dropped one; the message that makes starts a thread that posts the next message
// through a clone of the handle. At the end it prints how many frames were retained and how many
// times the view was built.
//
// With the argument "ordenes" it posts no message of its own but takes orders on standard input,
// one a line, sent through a clone of the handle: "mensaje N" (the model becomes N), "perder" (the
// next frame loses the GPU device, as a driver would report it), "abrir" and "cerrar" (a secondary
// window with the key 7, titled "segunda").

#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "app_prueba.hpp"
#include "envoltura.hpp"
#include "quorvel_ui/detail/eventloop/perf.hpp"
#include "quorvel_ui/run.hpp"

namespace {
namespace wnd = platform::window;

// The SDL back end, plus one dropped file for the first window once it exists.
class ConArchivo final : public prueba::Envoltura {
 public:
  using Envoltura::Envoltura;
  wnd::Batch first_batch() override { return add(inner_->first_batch()); }
  std::expected<wnd::Batch, wnd::RunResult> next_batch(wnd::ControlFlow flow, bool must_not_sleep) override {
    const auto windows = inner_->windows();
    if (!sent_ && !windows.empty()) must_not_sleep = true;
    auto batch = inner_->next_batch(flow, must_not_sleep);
    if (batch) return add(std::move(*batch));
    return batch;
  }

 private:
  wnd::Batch add(wnd::Batch batch) {
    const auto windows = inner_->windows();
    if (!sent_ && !windows.empty()) {
      sent_ = true;
      batch.events.emplace_back(wnd::loop_event::Window{windows.front()->id(), wnd::event::DroppedFile{"1"}});
    }
    return batch;
  }
  bool sent_ = false;
};

/// The model that loses the device: its view carries a GPU painter that reports the loss once.
constexpr int kPerder = 100;

/// Reads the orders of standard input until it closes.
void leer_ordenes(quorvel_ui::Handle<prueba::Msg> handle) {
  for (std::string orden; std::getline(std::cin, orden);) {
    if (orden.starts_with("mensaje ")) {
      handle.dispatch(prueba::Msg{std::stoi(orden.substr(8))});
    } else if (orden == "perder") {
      handle.dispatch(prueba::Msg{kPerder});
    } else if (orden == "abrir") {
      handle.post(quorvel_ui::user_event::OpenWindow{7, "segunda", 320, 240});
    } else if (orden == "cerrar") {
      handle.post(quorvel_ui::user_event::CloseWindow{7});
    }
  }
}

quorvel_ui::View<prueba::Msg> con_perdida(const prueba::Modelo& modelo) {
  auto root = prueba::vista_de(modelo);
  if (modelo.valor != kPerder) return root;
  static std::atomic<bool> perdido{false};
  root.fields.children.push_back(quorvel_ui::View<prueba::Msg>{}.rare_with([](auto& rare) {
    rare.gpu_painter = std::make_shared<const quorvel_compositor::GpuPainterFn>(
        [](const platform::gpu::Device& device, const auto&, auto&, const auto&,
           quorvel_compositor::PaintRect, std::uint32_t, std::uint32_t) {
          if (!perdido.exchange(true))
            device.lose_for_testing(platform::gpu::DeviceLostReason::Unknown, "prueba");
        });
  }));
  return root;
}

quorvel_ui::View<prueba::Msg> secundaria(const prueba::Modelo&) {
  quorvel_compositor::Style s;
  s.size = {platform::boxlayout::Dimension::percent(100), platform::boxlayout::Dimension::percent(100)};
  return quorvel_ui::View<prueba::Msg>(s).background(prueba::color_de(3));
}
}  // namespace

int main(int argc, char** argv) {
  platform::window::testing::keep_gpu_drivers_loaded();
  const bool ordenes = argc > 1 && std::string_view(argv[1]) == "ordenes";
  auto backend = wnd::sdl_backend();
  if (!backend) {
    std::fprintf(stderr, "no display: %s\n", backend.error().c_str());
    return 3;
  }
  prueba::AppPrueba app;
  std::thread poster;
  app.sonda->on_update = [&](const prueba::Msg& msg, quorvel_ui::Handle<prueba::Msg>& handle) {
    if (msg.valor == 1 && !poster.joinable()) {
      if (ordenes) {
        // Blocked on standard input until the end: left to the process's exit.
        std::thread(leer_ordenes, handle).detach();
        poster = std::thread([] {});
      } else {
        poster = std::thread([h = handle] { h.dispatch(prueba::Msg{2}); });
      }
    }
    std::printf("modelo %d\n", msg.valor);
    std::fflush(stdout);
  };
  if (ordenes) {
    app.sonda->view = con_perdida;
    app.sonda->view_secundaria = secundaria;
  }
  const auto sonda = app.sonda;
  const int codigo = quorvel_ui::run_con(std::move(app), std::make_shared<ConArchivo>(std::move(*backend)));
  if (poster.joinable()) poster.join();
  std::printf("retenidos %llu vistas %d\n",
              static_cast<unsigned long long>(quorvel_ui::eventloop::perf::RETENIDOS.load()), sonda->views);
  return codigo;
}

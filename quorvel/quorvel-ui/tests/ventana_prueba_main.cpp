// The test application in a real window. Once its window exists it is handed a dropped file, as
// if the user had dropped one; the message that makes starts a thread that posts the next message
// through a clone of the handle. At the end it prints how many frames were retained and how many
// times the view was built.

#include <cstdio>
#include <thread>

#include "app_prueba.hpp"
#include "envoltura.hpp"
#include "quorvel_ui/eventloop/perf.hpp"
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
}  // namespace

int main() {
  platform::window::testing::keep_gpu_drivers_loaded();
  auto backend = wnd::sdl_backend();
  if (!backend) {
    std::fprintf(stderr, "no display: %s\n", backend.error().c_str());
    return 3;
  }
  prueba::AppPrueba app;
  std::thread poster;
  app.sonda->on_update = [&](const prueba::Msg& msg, quorvel_ui::Handle<prueba::Msg>& handle) {
    if (msg.valor == 1) poster = std::thread([h = handle] { h.dispatch(prueba::Msg{2}); });
    std::printf("modelo %d\n", msg.valor);
    std::fflush(stdout);
  };
  const auto sonda = app.sonda;
  quorvel_ui::run_con(std::move(app), std::make_shared<ConArchivo>(std::move(*backend)));
  if (poster.joinable()) poster.join();
  std::printf("retenidos %llu vistas %d\n",
              static_cast<unsigned long long>(quorvel_ui::eventloop::perf::RETENIDOS.load()), sonda->views);
  return 0;
}

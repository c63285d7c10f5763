// The counter application in a real window, for assistive technology to drive. Each message its
// model takes is printed as "modelo N".

#include <cstdio>

#include "app_prueba.hpp"
#include "quorvel_ui/run.hpp"

int main() {
  platform::window::testing::keep_gpu_drivers_loaded();
  prueba::AppPrueba app;
  app.sonda->view = prueba::vista_contador;
  app.sonda->on_update = [](const prueba::Msg& msg, quorvel_ui::Handle<prueba::Msg>&) {
    std::printf("modelo %d\n", msg.valor);
    std::fflush(stdout);
  };
  return quorvel_ui::run_con(std::move(app), nullptr);
}

#include "quorvel_ui/run.hpp"
#include "tolvane_app/app.hpp"

int main() {
  quorvel_ui::run<tolvane_app::TolvaneApp>();
  return 0;
}

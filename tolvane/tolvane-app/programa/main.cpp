#include <sys/resource.h>

#include "quorvel_ui/run.hpp"
#include "tolvane_app/app.hpp"

int main() {
  // Every peer connection holds a descriptor: take all the system allows, so that connections and
  // files do not run short of them together.
  rlimit descriptores{};
  if (::getrlimit(RLIMIT_NOFILE, &descriptores) == 0 && descriptores.rlim_cur < descriptores.rlim_max) {
    descriptores.rlim_cur = descriptores.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &descriptores);
  }
  return quorvel_ui::run<tolvane_app::TolvaneApp>();
}

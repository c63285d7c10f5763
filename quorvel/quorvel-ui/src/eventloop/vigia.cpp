#include "quorvel_ui/eventloop/vigia.hpp"

namespace quorvel_ui::eventloop::vigia {
double umbral_ms() { return 0; }
double umbral_view_ms() { return 0; }
void avisar_vista(std::string_view, double, double) {}
}  // namespace quorvel_ui::eventloop::vigia

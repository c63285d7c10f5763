#include "quorvel_ui/eventloop/timing.hpp"

#include "quorvel_hal/aviso.hpp"

namespace quorvel_ui::eventloop {
void timing_hito(std::string_view) {}
void timing_primer_present() {}
void aviso_error(std::string_view texto) { quorvel_hal::aviso::escribir("{}", texto); }
}  // namespace quorvel_ui::eventloop

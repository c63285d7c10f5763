#pragma once

#include <string_view>

namespace quorvel_ui::eventloop {
/// Writes one start-up timing mark with the wall-clock time while `QUORVEL_TIMING` is set.
void timing_hito(std::string_view etiqueta);
/// The "primer-present" mark, once per process; called before every present.
void timing_primer_present();
/// Writes `texto` as one warning line, with no prefix.
void aviso_error(std::string_view texto);
}  // namespace quorvel_ui::eventloop

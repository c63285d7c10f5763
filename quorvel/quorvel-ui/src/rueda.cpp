#include "quorvel_ui/rueda.hpp"

namespace quorvel_ui::rueda {
void sembrar_politica_rueda() {}
}  // namespace quorvel_ui::rueda

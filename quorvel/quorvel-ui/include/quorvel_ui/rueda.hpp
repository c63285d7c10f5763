#pragma once

namespace quorvel_ui::rueda {
/// Seeds the wheel direction of both devices from the configuration, once per process. The
/// policy keeps its start value (classic) until this is built.
void sembrar_politica_rueda();
}  // namespace quorvel_ui::rueda

#pragma once

// The natural-scrolling policy of the input layer, given its value once per process from the
// desktop session or the shared configuration, and kept in step with later configuration edits.

namespace quorvel_ui::rueda {
/// Seeds the wheel direction of both devices, once per process: classic when the desktop session
/// already applies the direction, else the configuration's, followed by a configuration watcher.
void sembrar_politica_rueda();
/// Whether the desktop session applies the wheel direction itself (`XDG_CURRENT_DESKTOP`).
bool la_sesion_ya_aplica_la_rueda();
}  // namespace quorvel_ui::rueda

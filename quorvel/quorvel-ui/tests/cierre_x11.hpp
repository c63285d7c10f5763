#pragma once

#include <string>

/// Asks an X window (by its decimal id) to close, as a window manager's close button does; false
/// when there is no display.
bool pedir_cierre(const std::string& window);

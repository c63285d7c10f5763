#pragma once

#include "atspi/core.hpp"

namespace platform::a11y::atspi {
/// The adapter's thread: finds the accessibility bus, joins it as an application and serves it
/// until `core.stopping`. Without a bus it says why once, through the diagnostic, and ends.
void serve(Core& core);
}  // namespace platform::a11y::atspi

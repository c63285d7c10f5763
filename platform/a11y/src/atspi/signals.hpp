#pragma once

// The AT-SPI events of a tree's changes.

#include <span>

#include "atspi/core.hpp"

namespace platform::a11y::atspi {
/// Sends the events of `changes` from the objects they concern; a failed send drops that event.
void emit(Core& core, std::span<const Change> changes);
}  // namespace platform::a11y::atspi

#pragma once

#include <string_view>

#include "platform/p2p/dcutr.hpp"

namespace lumo_net::diagnostics {
/// PENDREL_DEBUG is set to valid UTF-8 (the empty value included); read anew on every call.
bool debug_enabled();
/// Writes the line to standard error when debugging is on.
void debug_line(std::string_view line);
/// Writes the line to standard error.
void always_line(std::string_view line);
/// The outcome of hole punching with a peer, printed whatever PENDREL_DEBUG says.
void hole_punch_line(const platform::p2p::DcutrEvent& event);
}  // namespace lumo_net::diagnostics

#pragma once

#include <cstddef>
#include <span>

namespace platform::textlayout {
/// Font files linked into the program, each a whole OpenType file.
std::span<const std::byte> inter_regular();
std::span<const std::byte> dejavu_sans();
std::span<const std::byte> liberation_mono_regular();
std::span<const std::byte> liberation_mono_bold();
}  // namespace platform::textlayout

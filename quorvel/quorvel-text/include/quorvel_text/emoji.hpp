#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/textlayout/layout.hpp"

namespace quorvel_text {
namespace emoji {
/// True when `c` has emoji presentation by default (our fixed table of 81 ranges).
bool presentacion_emoji(char32_t c);
}  // namespace emoji

/// A byte range [start, end) of a text on character boundaries.
struct RangoEmoji {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const RangoEmoji&) const = default;
};

/// The ranges of `text` to draw with an emoji font, in order, merged where they touch.
std::vector<RangoEmoji> rangos_emoji(std::string_view text);

/// Sets the generic family "emoji" over every emoji range of `text` on a builder started for it.
void empujar_familia_emoji(platform::textlayout::RangedBuilder& builder, std::string_view text);
}  // namespace quorvel_text

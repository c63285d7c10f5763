#pragma once

#include <span>
#include <string_view>

#include "platform/textlayout/layout.hpp"

namespace platform::textlayout {
/// The header of a Layout's storage. One block holds it, the lines, runs, glyphs, cluster boxes
/// and text, and the shared pointer's counts; the spans point into the block: a layout is one
/// allocation, written once and never copied or resized afterwards.
struct LayoutData {
  LayoutData() = default;
  LayoutData(const LayoutData&) = delete;
  LayoutData& operator=(const LayoutData&) = delete;

  std::string_view text;
  std::span<const Line> lines;
  float width = 0;
  float full_width = 0;
  float height = 0;
};
}  // namespace platform::textlayout

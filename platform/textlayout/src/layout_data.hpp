#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "platform/textlayout/layout.hpp"

namespace platform::textlayout {
/// The storage behind a Layout. One block holds the lines, runs, glyphs, cluster boxes and text,
/// and the spans in lines and runs point into it: a layout is two allocations, written once and
/// never copied or resized afterwards.
struct LayoutData {
  LayoutData() = default;
  LayoutData(const LayoutData&) = delete;
  LayoutData& operator=(const LayoutData&) = delete;

  std::string_view text;
  std::span<const Line> lines;
  float width = 0;
  float full_width = 0;
  float height = 0;
  std::unique_ptr<std::byte[]> storage;
};
}  // namespace platform::textlayout

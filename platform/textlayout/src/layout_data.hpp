#pragma once

#include <string>
#include <vector>

#include "platform/textlayout/layout.hpp"

namespace platform::textlayout {
/// The storage behind a Layout; the spans in lines and runs point into these vectors, so the
/// object is built once and never copied or resized afterwards.
struct LayoutData {
  LayoutData() = default;
  LayoutData(const LayoutData&) = delete;
  LayoutData& operator=(const LayoutData&) = delete;

  std::string text;
  std::vector<Line> lines;
  std::vector<GlyphRun> runs;
  std::vector<Glyph> glyphs;
  std::vector<ClusterBox> clusters;
  float width = 0;
  float full_width = 0;
  float height = 0;
};
}  // namespace platform::textlayout

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/boxlayout/style.hpp"

namespace platform::boxlayout::grid {
/// A track of the explicit grid after repeat() is expanded.
struct ExplicitTrack {
  GridTrack size;
  bool auto_fit = false;  ///< from repeat(auto-fit, ...): collapses when no item occupies it
  int entry = 0;  ///< the track list entry (a repetition or a single track) it comes from
};

/// The content box size (or its limits) along an axis, which decides how often an auto-fill or
/// auto-fit repetition repeats.
struct RepeatSpace {
  std::optional<float> size;
  std::optional<float> max;
  std::optional<float> min;
  float gap = 0;
};
/// Expands a track list; percentages resolve against `basis` (the repetitions of a box without a
/// size of its own count them against its minimum).
void expand_tracks(std::span<const TrackListEntry> list, const RepeatSpace& space, std::optional<float> basis,
                   std::vector<ExplicitTrack>& out);

/// Span of tracks along one axis, as zero-based indices into the implicit grid [start, end).
struct Span {
  int start = 0;
  int end = 1;
};

/// A child's placement request along one axis, resolved against the explicit grid's lines.
struct AxisRequest {
  bool definite = false;
  int start_line = 0;  ///< 1-based line (may lie outside the explicit grid), when definite
  int span = 1;
};

/// Resolves grid-row or grid-column against the explicit grid of `explicit_tracks` tracks and the
/// named areas (`rows` chooses which of an area's lines count).
AxisRequest resolve_lines(const GridLine& line, int explicit_tracks, std::span<const GridArea> areas, bool rows);

/// Lines of a grid line reference for an absolutely positioned child: auto, or a line outside the
/// explicit grid, stands for the padding edge.
struct AbsoluteLines {
  std::optional<int> start;  ///< 1-based lines
  std::optional<int> end;
};
AbsoluteLines resolve_absolute_lines(const GridLine& line, int explicit_tracks, std::span<const GridArea> areas,
                                     bool rows);

/// Auto-placement of the in-flow children: places every item and sizes the implicit grid.
struct PlacementItem {
  AxisRequest column;
  AxisRequest row;
  Span column_span{};  ///< results
  Span row_span{};
};
struct PlacementResult {
  int columns = 0;  ///< tracks of the implicit grid
  int rows = 0;
  int columns_before = 0;  ///< implicit tracks before the explicit grid's first line
  int rows_before = 0;
};
/// `occupied` and `cursors` are scratch storage.
PlacementResult place_items(std::span<PlacementItem> items, int explicit_columns, int explicit_rows,
                            GridAutoFlow flow, std::vector<std::uint8_t>& occupied, std::vector<int>& cursors);
}  // namespace platform::boxlayout::grid

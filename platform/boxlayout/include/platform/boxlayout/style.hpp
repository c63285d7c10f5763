#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/boxlayout/geometry.hpp"

namespace platform::boxlayout {
/// A length in pixels or a percentage (0-100) of the containing block.
struct LengthPercentage {
  enum class Kind : std::uint8_t { Length, Percent };
  Kind kind = Kind::Length;
  float value = 0;
  static constexpr LengthPercentage length(float v) { return {Kind::Length, v}; }
  static constexpr LengthPercentage percent(float v) { return {Kind::Percent, v}; }
  friend bool operator==(const LengthPercentage&, const LengthPercentage&) = default;
};

/// A length, a percentage or auto.
struct LengthPercentageAuto {
  enum class Kind : std::uint8_t { Auto, Length, Percent };
  Kind kind = Kind::Auto;
  float value = 0;
  static constexpr LengthPercentageAuto auto_() { return {}; }
  static constexpr LengthPercentageAuto length(float v) { return {Kind::Length, v}; }
  static constexpr LengthPercentageAuto percent(float v) { return {Kind::Percent, v}; }
  bool is_auto() const { return kind == Kind::Auto; }
  friend bool operator==(const LengthPercentageAuto&, const LengthPercentageAuto&) = default;
};

/// A size: length, percentage, auto, or (for flex-basis) content.
struct Dimension {
  enum class Kind : std::uint8_t { Auto, Length, Percent, Content };
  Kind kind = Kind::Auto;
  float value = 0;
  static constexpr Dimension auto_() { return {}; }
  static constexpr Dimension length(float v) { return {Kind::Length, v}; }
  static constexpr Dimension percent(float v) { return {Kind::Percent, v}; }
  static constexpr Dimension content() { return {Kind::Content, 0}; }
  bool is_auto() const { return kind == Kind::Auto; }
  friend bool operator==(const Dimension&, const Dimension&) = default;
};

enum class Display : std::uint8_t { Flex, Block, Grid, None };
enum class Position : std::uint8_t { Relative, Absolute };
enum class Overflow : std::uint8_t { Visible, Clip, Hidden, Scroll };
enum class FlexDirection : std::uint8_t { Row, RowReverse, Column, ColumnReverse };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap, WrapReverse };
/// Values of the align-* and justify-* properties; unset behaves as CSS "normal".
enum class Align : std::uint8_t {
  Start,
  End,
  FlexStart,
  FlexEnd,
  Center,
  Baseline,
  Stretch,
  SpaceBetween,
  SpaceAround,
  SpaceEvenly,
};
enum class GridAutoFlow : std::uint8_t { Row, Column, RowDense, ColumnDense };

/// One grid track sizing function.
struct TrackSize {
  enum class Kind : std::uint8_t { Length, Percent, Fr, Auto, MinContent, MaxContent, FitContent };
  Kind kind = Kind::Auto;
  float value = 0;
  friend bool operator==(const TrackSize&, const TrackSize&) = default;
};

/// A track: a single size or minmax(min, max).
struct GridTrack {
  TrackSize min;
  TrackSize max;
  friend bool operator==(const GridTrack&, const GridTrack&) = default;
};

/// An entry of a track list: one track, or repeat(count | auto-fill | auto-fit, tracks).
struct TrackListEntry {
  enum class Repeat : std::uint8_t { None, Count, AutoFill, AutoFit };
  Repeat repeat = Repeat::None;
  std::uint16_t count = 1;
  std::vector<GridTrack> tracks;
  friend bool operator==(const TrackListEntry&, const TrackListEntry&) = default;
};

/// A grid line reference of grid-row / grid-column.
struct GridPlacement {
  enum class Kind : std::uint8_t { Auto, Line, Span, Named };
  Kind kind = Kind::Auto;
  std::int16_t line = 0;   ///< Line: the line number (negative counts from the end)
  std::uint16_t span = 1;  ///< Span: the number of tracks
  std::string name;        ///< Named: an area or line name
  friend bool operator==(const GridPlacement&, const GridPlacement&) = default;
};

struct GridLine {
  GridPlacement start;
  GridPlacement end;
  friend bool operator==(const GridLine&, const GridLine&) = default;
};

/// A named area of grid-template-areas, by 1-based lines.
struct GridArea {
  std::string name;
  std::uint16_t row_start = 1;
  std::uint16_t row_end = 2;
  std::uint16_t column_start = 1;
  std::uint16_t column_end = 2;
  friend bool operator==(const GridArea&, const GridArea&) = default;
};

/// The style of one box, property by property. Sizes are border-box.
struct Style {
  Display display = Display::Flex;
  Position position = Position::Relative;
  Edges<LengthPercentageAuto> inset{};
  Size<Dimension> size{};
  Size<Dimension> min_size{};
  Size<Dimension> max_size{};
  std::optional<float> aspect_ratio{};
  Edges<LengthPercentageAuto> margin{LengthPercentageAuto::length(0), LengthPercentageAuto::length(0),
                                     LengthPercentageAuto::length(0), LengthPercentageAuto::length(0)};
  Edges<LengthPercentage> padding{};
  Edges<LengthPercentage> border{};
  Point<Overflow> overflow{};
  float scrollbar_width = 0;

  std::optional<Align> align_items{};
  std::optional<Align> align_self{};
  std::optional<Align> align_content{};
  std::optional<Align> justify_items{};
  std::optional<Align> justify_self{};
  std::optional<Align> justify_content{};
  Size<LengthPercentage> gap{};

  FlexDirection flex_direction = FlexDirection::Row;
  FlexWrap flex_wrap = FlexWrap::NoWrap;
  Dimension flex_basis{};
  float flex_grow = 0;
  float flex_shrink = 1;

  std::vector<TrackListEntry> grid_template_rows{};
  std::vector<TrackListEntry> grid_template_columns{};
  std::vector<GridArea> grid_template_areas{};
  std::vector<GridTrack> grid_auto_rows{};
  std::vector<GridTrack> grid_auto_columns{};
  GridAutoFlow grid_auto_flow = GridAutoFlow::Row;
  GridLine grid_row{};
  GridLine grid_column{};

  friend bool operator==(const Style&, const Style&) = default;
};
}  // namespace platform::boxlayout

#pragma once

#include <cstdint>

namespace platform::window {
/// The pointer's shapes a window shows, by their codes; `Unset` shows the default.
enum class Cursor : std::uint8_t {
  Default,
  Pointer,
  Text,
  Crosshair,
  Move,
  Grab,
  Grabbing,
  NotAllowed,
  Copy,
  NoDrop,
  Wait,
  Progress,
  Help,
  ColResize,
  RowResize,
  EwResize,
  NsResize,
  NeswResize,
  NwseResize,
  ZoomIn,
  ZoomOut,
  Unset,
};
}  // namespace platform::window

#pragma once

#include <cstdint>

namespace platform::window {
/// The keys with a name, in the toolkit's own numbering, so a named key passes up unchanged; every
/// other named key, dead keys and unidentified keys are `Unidentified`.
enum class KeyCode : std::uint8_t {
  Enter,
  Escape,
  Backspace,
  Tab,
  Space,
  Delete,
  Insert,
  Home,
  End,
  PageUp,
  PageDown,
  ArrowUp,
  ArrowDown,
  ArrowLeft,
  ArrowRight,
  Shift,
  Control,
  Alt,
  Meta,
  CapsLock,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Unidentified,
};
}  // namespace platform::window

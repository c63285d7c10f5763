#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/window/key_code.hpp"
#include "platform/window/window.hpp"

namespace platform::window {
/// A monotonic instant of the loop's clock.
using Instant = std::chrono::steady_clock::time_point;
/// Identifies the input device an event came from.
using DeviceId = std::uint64_t;

/// Why an iteration of the loop started.
enum class StartCause : std::uint8_t {
  Init,               ///< the first iteration
  Poll,               ///< the loop did not sleep
  WaitCancelled,      ///< an event ended the sleep early
  ResumeTimeReached,  ///< the sleep lasted until its deadline
};

/// How the loop sleeps after `about_to_wait`.
struct ControlFlow {
  enum class Kind : std::uint8_t { Poll, Wait, WaitUntil };
  Kind kind = Kind::Wait;
  Instant deadline{};  ///< only for WaitUntil

  static ControlFlow poll() { return {Kind::Poll, {}}; }
  static ControlFlow wait() { return {Kind::Wait, {}}; }
  static ControlFlow wait_until(Instant deadline) { return {Kind::WaitUntil, deadline}; }
  friend bool operator==(const ControlFlow&, const ControlFlow&) = default;
};

enum class ElementState : std::uint8_t { Pressed, Released };

enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward, Other };

/// Phase of a touch or of a touchpad gesture.
enum class TouchPhase : std::uint8_t { Started, Moved, Ended, Cancelled };

/// The modifier keys held; `super` is the window system's Super (or Windows) key.
struct ModifiersState {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool super = false;
  friend bool operator==(const ModifiersState&, const ModifiersState&) = default;
};

/// A key with a name.
struct NamedKey {
  KeyCode code = KeyCode::Unidentified;
  friend bool operator==(const NamedKey&, const NamedKey&) = default;
};
/// A printable key and the characters it stands for.
struct CharacterKey {
  std::string text;
  friend bool operator==(const CharacterKey&, const CharacterKey&) = default;
};
/// What a key means under the current layout and modifiers.
using LogicalKey = std::variant<NamedKey, CharacterKey>;

/// `Named(Enter)`, `Named(other)`, `Character("a")`.
std::string debug_string(const LogicalKey& key);
/// `Some("a")` or `None`.
std::string debug_string(const std::optional<std::string>& text);

namespace event {
/// The drawable size changed (physical pixels).
struct Resized {
  PhysicalSize size;
};
struct Moved {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
struct CloseRequested {};
struct Destroyed {};
struct DroppedFile {
  std::string path;
};
struct HoveredFile {
  std::string path;
};
struct HoveredFileCancelled {};
struct Focused {
  bool focused = false;
};
/// One key press, system repeat or release.
struct KeyboardInput {
  DeviceId device = 0;
  LogicalKey logical_key;
  /// The window system's code of the physical key (the scancode).
  std::uint32_t native_code = 0;
  /// The text the press produces; releases carry none.
  std::optional<std::string> text;
  ElementState state = ElementState::Pressed;
  bool repeat = false;
};
struct ModifiersChanged {
  ModifiersState state;
};
/// Input-method composition; the runtime ignores it.
struct Ime {
  std::string text;
};
/// The pointer position in physical pixels.
struct CursorMoved {
  DeviceId device = 0;
  double x = 0;
  double y = 0;
};
struct CursorEntered {
  DeviceId device = 0;
};
struct CursorLeft {
  DeviceId device = 0;
};
/// A wheel turned by notches.
struct LineDelta {
  float x = 0;
  float y = 0;
};
/// A touchpad scrolled by pixels.
struct PixelDelta {
  double x = 0;
  double y = 0;
};
/// y > 0 is the wheel turned away from the user; x > 0 scrolls right.
struct MouseWheel {
  DeviceId device = 0;
  std::variant<LineDelta, PixelDelta> delta;
  TouchPhase phase = TouchPhase::Moved;
};
struct MouseInput {
  DeviceId device = 0;
  ElementState state = ElementState::Pressed;
  MouseButton button = MouseButton::Left;
};
struct PinchGesture {
  DeviceId device = 0;
  double delta = 0;
  TouchPhase phase = TouchPhase::Moved;
};
struct RotationGesture {
  DeviceId device = 0;
  float delta_degrees = 0;
  TouchPhase phase = TouchPhase::Moved;
};
struct PanGesture {
  DeviceId device = 0;
  float x = 0;
  float y = 0;
  TouchPhase phase = TouchPhase::Moved;
};
struct DoubleTapGesture {
  DeviceId device = 0;
};
struct TouchpadPressure {
  DeviceId device = 0;
  float pressure = 0;
  std::int64_t stage = 0;
};
struct AxisMotion {
  DeviceId device = 0;
  std::uint32_t axis = 0;
  double value = 0;
};
/// One finger; the location is in physical pixels.
struct Touch {
  DeviceId device = 0;
  std::uint64_t id = 0;
  TouchPhase phase = TouchPhase::Started;
  double x = 0;
  double y = 0;
};
struct ScaleFactorChanged {
  double scale_factor = 1;
};
struct ThemeChanged {
  bool dark = false;
};
struct Occluded {
  bool occluded = false;
};
struct ActivationTokenDone {};
struct RedrawRequested {};
}  // namespace event

/// Everything that can happen to one window.
using WindowEvent =
    std::variant<event::Resized, event::Moved, event::CloseRequested, event::Destroyed, event::DroppedFile,
                 event::HoveredFile, event::HoveredFileCancelled, event::Focused, event::KeyboardInput,
                 event::ModifiersChanged, event::Ime, event::CursorMoved, event::CursorEntered, event::CursorLeft,
                 event::MouseWheel, event::MouseInput, event::PinchGesture, event::RotationGesture,
                 event::PanGesture, event::DoubleTapGesture, event::TouchpadPressure, event::AxisMotion,
                 event::Touch, event::ScaleFactorChanged, event::ThemeChanged, event::Occluded,
                 event::ActivationTokenDone, event::RedrawRequested>;

/// Raw device input not tied to a window: relative pointer motion.
struct DeviceEvent {
  double dx = 0;
  double dy = 0;
};
}  // namespace platform::window

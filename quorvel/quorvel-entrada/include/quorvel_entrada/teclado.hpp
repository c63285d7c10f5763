#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/window/key_code.hpp"

namespace quorvel_entrada {
/// Keys with a name; every other named key, dead keys and unidentified keys are `Unidentified`.
using NamedKey = platform::window::KeyCode;

/// The characters of a printable key.
struct Character {
  std::string text;
  friend bool operator==(const Character&, const Character&) = default;
};

/// The logical key: a named key or the characters of a printable one.
using Key = std::variant<NamedKey, Character>;

enum class KeyState : std::uint8_t { Pressed, Released };

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool meta = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

/// One key press, repeat or release.
struct KeyEvent {
  Key key = NamedKey::Unidentified;
  /// The text the key produces, when it produces any.
  std::optional<std::string> text;
  Modifiers modifiers;
  KeyState state = KeyState::Pressed;
  bool repeat = false;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

namespace ime {
struct Enabled {
  friend bool operator==(const Enabled&, const Enabled&) = default;
};
/// The composition being edited; `cursor` is a pair of byte offsets into `text`.
struct Preedit {
  std::string text;
  std::optional<std::pair<std::size_t, std::size_t>> cursor;
  friend bool operator==(const Preedit&, const Preedit&) = default;
};
/// Text to insert.
struct Commit {
  std::string text;
  friend bool operator==(const Commit&, const Commit&) = default;
};
struct Disabled {
  friend bool operator==(const Disabled&, const Disabled&) = default;
};
}  // namespace ime

/// An input-method composition event.
using ImeEvent = std::variant<ime::Enabled, ime::Preedit, ime::Commit, ime::Disabled>;

/// `Modifiers { shift: …, ctrl: …, alt: …, meta: … }`.
std::string debug_string(const Modifiers& modifiers);
}  // namespace quorvel_entrada

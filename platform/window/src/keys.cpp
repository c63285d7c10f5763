/*
 * Formats keys and optional key text as short readable strings. Named keys are looked up in a
 * table, and text is quoted and escaped so its limits stay visible.
 */
#include <fmt/format.h>

#include "platform/window/events.hpp"

namespace platform::window {
namespace {
// Indexed by `KeyCode` value, so the order must match the enum: `ArrowUp` is 11 in both.
constexpr const char* kNames[] = {"Enter",     "Escape",    "Backspace", "Tab",       "Space",      "Delete",
                                  "Insert",    "Home",      "End",       "PageUp",    "PageDown",   "ArrowUp",
                                  "ArrowDown", "ArrowLeft", "ArrowRight", "Shift",    "Control",    "Alt",
                                  "Meta",      "CapsLock",  "F1",        "F2",        "F3",         "F4",
                                  "F5",        "F6",        "F7",        "F8",        "F9",         "F10",
                                  "F11",       "F12"};

// Escapes only quotes and backslashes: a"b becomes "a\"b". Other bytes, control characters
// included, pass unchanged.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}
}  // namespace

std::string debug_string(const LogicalKey& key) {
  if (const auto* named = std::get_if<NamedKey>(&key)) {
    const auto i = static_cast<std::size_t>(named->code);
    // The table ends at `F12` (31), so `Unidentified` (32) falls through to the general name.
    if (i < std::size(kNames)) return fmt::format("Named({})", kNames[i]);
    return "Named(other)";
  }
  return fmt::format("Character({})", quoted(std::get<CharacterKey>(key).text));
}

std::string debug_string(const std::optional<std::string>& text) {
  // An empty string gives Some(""), distinct from None.
  return text ? fmt::format("Some({})", quoted(*text)) : std::string("None");
}
}  // namespace platform::window

/*
 * Compares keys with characters, formats key events for debugging without revealing masked input,
 * and copies text to the clipboard. The debug line is built by linea_tecla and written by
 * depurar_tecla, which does not consult debug_key_enabled itself.
 */
#include "quorvel_ui/detail/eventloop/helpers/teclas.hpp"

#include <variant>

#include <fmt/format.h>

#include "platform/env/env.hpp"
#include "platform/unicode/utf8.hpp"
#include "quorvel_hal/aviso.hpp"

namespace quorvel_ui::eventloop::helpers {
namespace {
/// Shown in place of what is typed into a masked field.
constexpr std::string_view kOculto = "<oculto>";

// Folds only A to Z, so accented capitals stay distinct from their small forms.
char32_t ascii_lower(char32_t c) { return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c; }
}  // namespace

// Looks only at the first code point: a key whose text is "Ab" matches 'a'. Empty or invalid text
// is refused before decoding.
bool key_is_char(const quorvel_entrada::Key& key, char32_t c) {
  const auto* character = std::get_if<quorvel_entrada::Character>(&key);
  if (character == nullptr || character->text.empty() || !platform::unicode::is_valid_utf8(character->text)) {
    return false;
  }
  std::size_t pos = 0;
  const char32_t first = platform::unicode::decode_at(character->text, pos);
  return ascii_lower(first) == ascii_lower(c);
}

bool debug_key_enabled() {
  static const bool on = [] {
    const auto value = platform::env::var("QUORVEL_DEBUG_KEY");
    // Unset and "0" mean off; any other value means on.
    return value && *value != "0";
  }();
  return on;
}

std::string linea_tecla(const platform::window::event::KeyboardInput& event, const quorvel_entrada::Modifiers& mods,
                        bool enmascarado, std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto since_epoch = t.time_since_epoch();
  // A clock set before the epoch is shown as 0.
  const long long ms = since_epoch.count() < 0 ? 0 : duration_cast<milliseconds>(since_epoch).count();
  const bool character = std::holds_alternative<platform::window::CharacterKey>(event.logical_key);
  // Only character keys are hidden here; other keys keep their names even in a masked field.
  const std::string logical = enmascarado && character ? fmt::format("Character({})", kOculto)
                                                       : platform::window::debug_string(event.logical_key);
  // Hidden for every kind of key once there is text, while absent text is still shown as absent.
  const std::string text = enmascarado && event.text ? fmt::format("Some({})", kOculto)
                                                     : platform::window::debug_string(event.text);
  return fmt::format("quorvel-key: t={} state={} repeat={} logical={} text={} text_all_mods=None mods={}", ms,
                     event.state == platform::window::ElementState::Pressed ? "Pressed" : "Released", event.repeat,
                     logical, text, quorvel_entrada::debug_string(mods));
}

void depurar_tecla(const platform::window::event::KeyboardInput& event, const quorvel_entrada::Modifiers& mods,
                   bool enmascarado) {
  quorvel_hal::aviso::escribir("{}", linea_tecla(event, mods, enmascarado, std::chrono::system_clock::now()));
}

void copy_to_clipboard(platform::window::Clipboard& clipboard, std::string_view text) {
  // The result is dropped on purpose by the cast, so callers do not learn of a failed copy.
  static_cast<void>(clipboard.set_text(text));
}
}  // namespace quorvel_ui::eventloop::helpers

/*
 * Turns SDL key symbols and modifier masks into the toolkit's own key types. The logical key is
 * found in steps: a fixed table of names, then the text that came with the press, then the current
 * keyboard layout, and the first that gives an answer wins. Nothing is kept between calls.
 */
#include "sdl_keys.hpp"

#include "platform/unicode/utf8.hpp"

namespace platform::window::sdl {

std::optional<KeyCode> named_code(SDL_Keycode key) {
  using enum KeyCode;
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return Enter;
    case SDLK_ESCAPE:
      return Escape;
    case SDLK_BACKSPACE:
      return Backspace;
    case SDLK_TAB:
      return Tab;
    case SDLK_SPACE:
      return Space;
    case SDLK_DELETE:
      return Delete;
    case SDLK_INSERT:
      return Insert;
    case SDLK_HOME:
      return Home;
    case SDLK_END:
      return End;
    case SDLK_PAGEUP:
      return PageUp;
    case SDLK_PAGEDOWN:
      return PageDown;
    case SDLK_UP:
      return ArrowUp;
    case SDLK_DOWN:
      return ArrowDown;
    case SDLK_LEFT:
      return ArrowLeft;
    case SDLK_RIGHT:
      return ArrowRight;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
      return Shift;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
      return Control;
    case SDLK_LALT:
    case SDLK_RALT:
      return Alt;
    case SDLK_CAPSLOCK:
      return CapsLock;
    default: break;
  }
  // Relies on both SDL and KeyCode numbering F1 to F12 without gaps: SDLK_F3 lies 2 above SDLK_F1,
  // so the sum gives F3.
  if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<KeyCode>(static_cast<int>(F1) + (key - SDLK_F1));
  return std::nullopt;
}

LogicalKey logical_key(const SDL_Keysym& keysym, const std::optional<std::string>& text) {
  if (const auto code = named_code(keysym.sym)) return NamedKey{*code};
  if (text && !text->empty()) return CharacterKey{*text};
  const SDL_Keycode unshifted = SDL_GetKeyFromScancode(keysym.scancode);
  // Printable keys have their code point as keycode; the rest carry the scancode mask.
  if (unshifted >= 0x20 && unshifted != SDLK_DELETE && (unshifted & SDLK_SCANCODE_MASK) == 0) {
    // With Ctrl+A on a US layout and no text, unshifted is 0x61, which is printable and has no
    // mask bit, so the key becomes "a".
    std::string character;
    platform::unicode::append_utf8(character, static_cast<char32_t>(unshifted));
    return CharacterKey{std::move(character)};
  }
  // F13 ends here when it has no text: it is past the F12 range and its keycode carries the
  // scancode mask.
  return NamedKey{KeyCode::Unidentified};
}

ModifiersState modifiers_of(Uint16 mod) {
  return {.shift = (mod & KMOD_SHIFT) != 0,
          .ctrl = (mod & KMOD_CTRL) != 0,
          .alt = (mod & KMOD_ALT) != 0,
          .super = (mod & KMOD_GUI) != 0};
}
}  // namespace platform::window::sdl

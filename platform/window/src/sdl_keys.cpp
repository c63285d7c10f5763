#include "sdl_keys.hpp"

#include "platform/unicode/utf8.hpp"

namespace platform::window::sdl {

std::optional<std::uint8_t> named_code(SDL_Keycode key) {
  using namespace key_code;
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return kEnter;
    case SDLK_ESCAPE: return kEscape;
    case SDLK_BACKSPACE: return kBackspace;
    case SDLK_TAB: return kTab;
    case SDLK_SPACE: return kSpace;
    case SDLK_DELETE: return kDelete;
    case SDLK_INSERT: return kInsert;
    case SDLK_HOME: return kHome;
    case SDLK_END: return kEnd;
    case SDLK_PAGEUP: return kPageUp;
    case SDLK_PAGEDOWN: return kPageDown;
    case SDLK_UP: return kArrowUp;
    case SDLK_DOWN: return kArrowDown;
    case SDLK_LEFT: return kArrowLeft;
    case SDLK_RIGHT: return kArrowRight;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return kShift;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return kControl;
    case SDLK_LALT:
    case SDLK_RALT: return kAlt;
    case SDLK_CAPSLOCK: return kCapsLock;
    default: break;
  }
  if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<std::uint8_t>(kF1 + (key - SDLK_F1));
  return std::nullopt;
}

LogicalKey logical_key(const SDL_Keysym& keysym, const std::optional<std::string>& text) {
  if (const auto code = named_code(keysym.sym)) return NamedKey{*code};
  if (text && !text->empty()) return CharacterKey{*text};
  const SDL_Keycode unshifted = SDL_GetKeyFromScancode(keysym.scancode);
  // Printable keys have their code point as keycode; the rest carry the scancode mask.
  if (unshifted >= 0x20 && unshifted != SDLK_DELETE && (unshifted & SDLK_SCANCODE_MASK) == 0) {
    std::string character;
    platform::unicode::append_utf8(character, static_cast<char32_t>(unshifted));
    return CharacterKey{std::move(character)};
  }
  return NamedKey{key_code::kOther};
}

ModifiersState modifiers_of(Uint16 mod) {
  return {.shift = (mod & KMOD_SHIFT) != 0,
          .ctrl = (mod & KMOD_CTRL) != 0,
          .alt = (mod & KMOD_ALT) != 0,
          .super = (mod & KMOD_GUI) != 0};
}
}  // namespace platform::window::sdl

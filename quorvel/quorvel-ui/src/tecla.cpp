/*
 * Translates window-layer keys and modifiers into input-layer ones; a key that is not named must
 * hold a CharacterKey, since std::get throws otherwise, and super becomes meta.
 */
#include "quorvel_ui/detail/estado_entrada.hpp"

namespace quorvel_ui {
quorvel_entrada::Key tecla_de_ventana(const platform::window::LogicalKey& key) {
  if (const auto* named = std::get_if<platform::window::NamedKey>(&key)) return named->code;
  return quorvel_entrada::Character{std::get<platform::window::CharacterKey>(key).text};
}

quorvel_entrada::Modifiers modificadores_de(const platform::window::ModifiersState& state) {
  return {.shift = state.shift, .ctrl = state.ctrl, .alt = state.alt, .meta = state.super};
}
}  // namespace quorvel_ui

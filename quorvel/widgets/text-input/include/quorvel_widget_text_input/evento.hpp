#pragma once

#include <variant>

#include "quorvel_entrada/teclado.hpp"

namespace quorvel_widget_text_input {
namespace evento {
struct Key {
  quorvel_entrada::KeyEvent key{};
  friend bool operator==(const Key&, const Key&) = default;
};
struct Ime {
  quorvel_entrada::ImeEvent ime{};
  friend bool operator==(const Ime&, const Ime&) = default;
};
/// A press at (x, y), relative to the field.
struct PointerDown {
  float x = 0;
  float y = 0;
  friend bool operator==(const PointerDown&, const PointerDown&) = default;
};
/// A drag that started with a press at (x, y); (dx, dy) is the movement since the previous drag event.
struct PointerDrag {
  float x = 0;
  float y = 0;
  float dx = 0;
  float dy = 0;
  friend bool operator==(const PointerDrag&, const PointerDrag&) = default;
};
/// The release that ends a drag.
struct PointerUp {
  friend bool operator==(const PointerUp&, const PointerUp&) = default;
};
/// The pointer moving over the field at (x, y); no handler here acts on it.
struct PointerExtra {
  float x = 0;
  float y = 0;
  friend bool operator==(const PointerExtra&, const PointerExtra&) = default;
};
}  // namespace evento

/// What a field's view or the application hands to the field's state.
using TextInputEvent = std::variant<evento::Key, evento::Ime, evento::PointerDown, evento::PointerDrag,
                                    evento::PointerUp, evento::PointerExtra>;
}  // namespace quorvel_widget_text_input

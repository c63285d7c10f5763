/*
 * Gives code on a thread access to its current clipboard, or to an empty one that refuses writes.
 */
#include "quorvel_ui/portapapeles.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quorvel_ui {
namespace {
class Vacio final : public platform::window::Clipboard {
 public:
  bool set_text(std::string_view) override { return false; }
  std::optional<std::string> get_text() override { return std::nullopt; }
};

thread_local platform::window::Clipboard* en_uso = nullptr;
}  // namespace

platform::window::Clipboard& portapapeles() {
  thread_local Vacio vacio;
  return en_uso != nullptr ? *en_uso : vacio;
}

// Remembers the previous clipboard so that scopes can nest; they must end in reverse order, before
// their clipboards do.
PortapapelesEnUso::PortapapelesEnUso(platform::window::Clipboard& clipboard) : anterior_(en_uso) {
  en_uso = &clipboard;
}

PortapapelesEnUso::~PortapapelesEnUso() { en_uso = anterior_; }
}  // namespace quorvel_ui

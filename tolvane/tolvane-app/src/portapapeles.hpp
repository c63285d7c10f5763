#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window/backend.hpp"
#include "quorvel_widget_text_editor_core/clipboard.hpp"

namespace tolvane_app {
/// The most a paste puts into a text field, in bytes: far more than any address or line of text,
/// far less than what would slow every frame that lays the field out.
inline constexpr std::size_t kLargoPegado = 4096;

/// The system clipboard as the text fields use it: what another program offers is made valid UTF-8
/// and cut to `kLargoPegado` bytes on a character boundary; an unreadable clipboard pastes nothing.
class PortapapelesCampo final : public quorvel_widget_text_editor_core::clipboard::Clipboard {
 public:
  explicit PortapapelesCampo(platform::window::Clipboard& sistema) : sistema_(sistema) {}
  std::optional<std::string> get() override;
  void set(std::string_view text) override;

 private:
  platform::window::Clipboard& sistema_;
};
}  // namespace tolvane_app

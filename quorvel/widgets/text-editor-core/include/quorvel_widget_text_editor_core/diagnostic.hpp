#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvel_widget_text_editor_core {
enum class Severidad : std::uint8_t { Error, Aviso, Info, Pista };

/// A message about columns [desde, hasta) of one line, as a checker reports it to the editor.
struct Diagnostic {
  std::size_t linea = 0;
  std::size_t desde = 0;
  std::size_t hasta = 0;
  Severidad severidad = Severidad::Error;
  std::string mensaje;
  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};
}  // namespace quorvel_widget_text_editor_core

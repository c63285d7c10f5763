#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel_text/text_style.hpp"
#include "quorvel_text/typesetter.hpp"
#include "quorvel_wire_escena/texto.hpp"

namespace quorvel_text {
/// Width of a text on one line at `size` in `family` (none: the default family), without trailing
/// white space, measured on this thread's own typesetter (made on first use). The empty text is 0 and
/// makes no typesetter.
float text_width(std::string_view text, float size, std::optional<std::string_view> family = std::nullopt);
/// The same measurement on a given typesetter.
float text_width_with(Typesetter& typesetter, std::string_view text, float size,
                      std::optional<std::string_view> family = std::nullopt);
/// Whether this thread has made its measuring typesetter.
bool measure_typesetter_exists();
}  // namespace quorvel_text

namespace quorvel_text::medir {
/// A text measuring request: the style, and styled ranges that take the span path when there
/// are any.
struct PeticionMedida : TextStyle {
  /// Styled ranges; empty: plain text.
  std::vector<quorvel_wire_escena::texto::RangoWire> rangos;
};

/// Width without trailing white space, width with it, and the sum of line heights.
struct Medida {
  float width = 0;
  float full_width = 0;
  float height = 0;
  bool operator==(const Medida&) const = default;
};

/// Measures `text` as the request describes, wrapping at `max_width` when given. Styled ranges
/// take the span path, where line limits, spacings, features, variations and width do not apply.
Medida medir_peticion(Typesetter& typesetter, std::string_view text, const PeticionMedida& peticion,
                      std::optional<float> max_width);
}  // namespace quorvel_text::medir

#include "state/saltos.hpp"

#include "platform/unicode/utf8.hpp"

namespace quorvel_widget_text_editor::state {
namespace {
// `cierra` tells whether the text ends where the buffer does: a CR right at the end of a piece cut from
// the middle may have its LF after the cut.
bool salto_ajeno_en(std::string_view text, bool cierra) {
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = platform::unicode::decode_at(text, i);
    if (c == U'\v' || c == U'\f' || c == U'\u0085' || c == U'\u2028' || c == U'\u2029') return true;
    if (c == U'\r' && (i < text.size() ? text[i] != '\n' : cierra)) return true;
  }
  return false;
}
}  // namespace

bool hay_salto_ajeno(std::string_view text) { return salto_ajeno_en(text, true); }

bool hay_salto_ajeno_cerca(const quorvel_widget_text_editor_core::buffer::Buffer& b, std::size_t pos,
                           std::string_view inserted) {
  const std::size_t from = pos > 0 ? pos - 1 : 0;
  const std::size_t to = pos + platform::unicode::char_count(inserted) + 2;
  return salto_ajeno_en(b.slice(from, to), to >= b.len_chars());
}
}  // namespace quorvel_widget_text_editor::state

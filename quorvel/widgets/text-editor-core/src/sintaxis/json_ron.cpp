/*
 * Reuses the table-driven tokenizar for JSON and RON, then recolours keys in a second pass. The
 * tokenizer labels a key like any other string or identifier, so the text after each candidate
 * span decides.
 */
#include "platform/unicode/utf8.hpp"
#include "quorvel_widget_text_editor_core/sintaxis/hand_written.hpp"
#include "quorvel_widget_text_editor_core/sintaxis/tokenizar.hpp"

namespace quorvel_widget_text_editor_core::sintaxis {
namespace {
using highlight::SpanKind;

// Spans of kind `from` followed, after spaces only, by ':' become functions.
highlight::SpanLines keys_before_colon(std::string_view text, const SyntaxDescriptor& d, SpanKind from) {
  highlight::SpanLines lines = tokenizar(text, d);
  const std::vector<std::string_view> raw = highlight::iterate_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Both line lists come from the same text, so index i names the same line. Decoding makes span
    // columns valid indexes: in `"a" : 1` the span ends at 3, k stops at 4 and the string turns
    // into Function.
    const std::u32string chars = platform::unicode::to_utf32(raw[i]);
    for (highlight::Span& s : lines[i]) {
      if (s.kind != from) continue;
      std::size_t k = s.end;
      while (k < chars.size() && chars[k] == U' ') ++k;
      if (k < chars.size() && chars[k] == U':') s.kind = SpanKind::Function;
    }
  }
  return lines;
}
}  // namespace

highlight::SpanLines json(std::string_view text) {
  return keys_before_colon(text, JSON, SpanKind::String);
}
highlight::SpanLines ron(std::string_view text) {
  return keys_before_colon(text, RON, SpanKind::Identifier);
}
}  // namespace quorvel_widget_text_editor_core::sintaxis

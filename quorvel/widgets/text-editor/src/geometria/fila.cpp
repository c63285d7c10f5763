/*
 * Cuts a row's text out of its line by turning char columns into UTF-8 byte offsets.
 */
#include "quorvel_widget_text_editor/geometria/fila.hpp"

#include "geometria/numeros.hpp"

namespace quorvel_widget_text_editor::geometria {
std::size_t byte_de_columna(std::string_view text, std::size_t column) {
  std::size_t at = 0;
  for (std::size_t c = 0; c < column && at < text.size(); ++c) {
    // Continuation bytes are skipped with their lead byte, so column 2 of "año" is byte 3; a
    // column past the end, as in filler rows, gives the text's size.
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return at;
}

std::string_view texto_de_fila(std::string_view line, const RowSpan& row) {
  line = detail::sin_salto(line);
  if (row.desde == 0 && !row.hasta) return line;
  const std::size_t a = byte_de_columna(line, row.desde);
  const std::size_t b = row.hasta ? byte_de_columna(line, *row.hasta) : line.size();
  return b > a ? line.substr(a, b - a) : std::string_view();
}
}  // namespace quorvel_widget_text_editor::geometria

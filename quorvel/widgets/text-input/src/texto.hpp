#pragma once

// Char-indexed views of UTF-8 text and the measuring details every field shares.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel_widget_text_input/metricas.hpp"

namespace quorvel_widget_text_input::detail {
/// The metrics' family as the typesetter takes it.
inline std::optional<std::string_view> familia(const Metricas& m) {
  return m.family ? std::optional<std::string_view>(*m.family) : std::nullopt;
}
/// Byte offset of char `k` of `text`, or its size past the end.
std::size_t byte_de_char(std::string_view text, std::size_t k);
/// Chars [a, b) of `text`, clamped to it.
std::string_view chars(std::string_view text, std::size_t a, std::size_t b);
/// Whether the last char of `text` has the White_Space property.
bool termina_en_blanco(std::string_view text);

/// Width of the first `k` chars of `text` by `medir`: a prefix that ends in a blank is measured with a
/// "0" after it, less the width of "0", since layouts leave trailing blanks out of their width.
template <class Medir>
double ancho_prefijo(std::string_view text, std::size_t k, Medir&& medir) {
  if (k == 0) return 0;
  const std::string_view p = chars(text, 0, k);
  if (!termina_en_blanco(p)) return medir(p);
  std::string con_cero(p);
  con_cero += '0';
  return medir(std::string_view(con_cero)) - medir(std::string_view("0"));
}
}  // namespace quorvel_widget_text_input::detail

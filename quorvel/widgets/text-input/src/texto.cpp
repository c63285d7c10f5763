#include "texto.hpp"

#include <algorithm>

#include "platform/unicode/properties.hpp"
#include "platform/unicode/utf8.hpp"

namespace quorvel_widget_text_input::detail {
namespace {
bool continuacion(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Bytes of the sequence a lead byte starts; 1 for a stray byte.
std::size_t largo_de(char lead) {
  const auto b = static_cast<unsigned char>(lead);
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}
}  // namespace

std::size_t byte_de_char(std::string_view text, std::size_t k) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (continuacion(text[i])) continue;
    if (seen == k) return i;
    ++seen;
  }
  return text.size();
}

std::string_view chars(std::string_view text, std::size_t a, std::size_t b) {
  const std::size_t from = byte_de_char(text, a);
  const std::size_t to = std::max(from, byte_de_char(text, b));
  return text.substr(from, to - from);
}

bool termina_en_blanco(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 && continuacion(text[start])) --start;
  const std::string_view last = text.substr(start);
  // A cut sequence is no blank.
  if (continuacion(last[0]) || largo_de(last[0]) != last.size()) return false;
  std::size_t at = 0;
  return platform::unicode::is_white_space(platform::unicode::decode_at(last, at));
}
}  // namespace quorvel_widget_text_input::detail

#include "quorvel_ui/detail/eventloop/helpers/seleccion.hpp"

namespace quorvel_ui::eventloop::helpers {
namespace {
/// A boundary is the text's end or a byte that is no UTF-8 continuation byte.
bool en_limite(std::string_view text, std::size_t i) {
  return i == text.size() || (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80);
}
}  // namespace

std::optional<std::string> recorte_utf8(std::string_view text, std::size_t start, std::size_t end) {
  if (end < start || !en_limite(text, start) || !en_limite(text, end)) return std::nullopt;
  return std::string(text.substr(start, end - start));
}
}  // namespace quorvel_ui::eventloop::helpers

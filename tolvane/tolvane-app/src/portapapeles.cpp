#include "portapapeles.hpp"

#include <algorithm>

#include "platform/unicode/utf8.hpp"

namespace tolvane_app {
namespace {
// `texto` cut to at most `kLargoPegado` bytes, before a byte that continues a character.
void recortar(std::string& texto) {
  if (texto.size() <= kLargoPegado) return;
  std::size_t corte = kLargoPegado;
  while (corte > 0 && (static_cast<unsigned char>(texto[corte]) & 0xC0) == 0x80) --corte;
  texto.resize(corte);
}
}  // namespace

std::optional<std::string> PortapapelesCampo::get() {
  auto ofrecido = sistema_.get_text();
  if (!ofrecido) return std::nullopt;
  // Cut first, so that repairing a huge text costs nothing; repairing may lengthen it again.
  recortar(*ofrecido);
  std::string texto = platform::unicode::repair_utf8(*ofrecido);
  recortar(texto);
  return texto;
}

void PortapapelesCampo::set(std::string_view text) { static_cast<void>(sistema_.set_text(text)); }
}  // namespace tolvane_app

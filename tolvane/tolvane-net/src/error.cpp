#include "tolvane_net/error.hpp"

#include "platform/overload.hpp"

namespace tolvane_net {
std::string to_string(const TolvaneNetError& error) {
  return std::visit(
      platform::Overload{
          [](const TolvaneNetError::Nodo& e) { return fmt::format("nodo libp2p: {}", e.texto); },
          [](const TolvaneNetError::AbrirStream& e) { return fmt::format("abrir stream: {}", e.texto); },
          [](const TolvaneNetError::Marco& e) { return fmt::format("marco inválido: {}", e.texto); },
          [](const TolvaneNetError::Io& e) { return fmt::format("io de red: {}", e.texto); },
          [](const TolvaneNetError::Ilegible&) { return std::string("documento ilegible"); },
      },
      error.tipo);
}
}  // namespace tolvane_net

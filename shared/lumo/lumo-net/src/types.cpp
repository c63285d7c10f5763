/*
 * Classifies addresses as relayed or direct and renders node errors as text.
 */
#include "lumo_net/types.hpp"

namespace lumo_net {
Camino Camino::de_addr(const Multiaddr& address) { return address.is_circuit() ? relevo() : directo(); }

std::string to_string(const NodeError& error) {
  if (const auto* t = std::get_if<node_error::Transport>(&error)) return fmt::format("transport build failed: {}", t->text);
  // std::get throws if the error is neither Transport nor Listen.
  const auto& l = std::get<node_error::Listen>(error);
  return fmt::format("no se pudo escuchar en {}: {}", l.addr, l.err);
}
}  // namespace lumo_net

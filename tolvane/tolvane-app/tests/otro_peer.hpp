#pragma once

#include <string>

#include <fmt/format.h>

#include "platform/p2p/keys.hpp"
#include "platform/p2p/peer_id.hpp"

namespace tolvane_app::prueba {
/// The text of a peer id nobody runs.
inline std::string otro_peer() {
  namespace p2p = platform::p2p;
  return fmt::format("{}", p2p::PeerId::from_public_key(p2p::Keypair::generate().public_key()));
}
}  // namespace tolvane_app::prueba

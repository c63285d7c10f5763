#pragma once

#include <cstddef>
#include <functional>

#include "format/bytes.hpp"
#include "platform/p2p/peer_id.hpp"
#include "tolvane_net/sobre.hpp"

namespace tolvane_net {
using PeerId = platform::p2p::PeerId;
/// An envelope that passed the trust check, as it arrived.
struct Recibido {
  PeerId par{};             ///< the peer at the other end of the authenticated connection it came on
  format::Bytes32 autor{};  ///< the key that signed it
  Sobre sobre{};
  std::size_t bytes = 0;  ///< its size on the wire
};
/// Gets every envelope that passed the trust check. Called from any runtime thread, several at once.
using Recibir = std::function<void(Recibido recibido)>;
}  // namespace tolvane_net

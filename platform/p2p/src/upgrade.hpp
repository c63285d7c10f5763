#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

#include "platform/p2p/byte_stream.hpp"
#include "platform/p2p/keys.hpp"
#include "platform/p2p/peer_id.hpp"
#include "platform/p2p/yamux.hpp"

namespace platform::p2p::detail {
struct Upgraded {
  std::shared_ptr<yamux::Session> session;
  PeerId peer;
};

/// Raw connection → multistream "/noise" → Noise XX → multistream "/yamux/1.0.0" → Yamux session,
/// within `timeout` (the socket is cut when it passes).
asio::awaitable<Result<Upgraded>> upgrade(std::unique_ptr<ByteStream> raw, const Keypair& identity, bool dialer,
                                          std::optional<PeerId> expected, std::chrono::milliseconds timeout);
}  // namespace platform::p2p::detail

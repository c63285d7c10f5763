#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <span>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "lumo_net/command.hpp"
#include "lumo_net/types.hpp"
#include "platform/async/async_mutex.hpp"
#include "platform/async/unbounded_channel.hpp"
#include "platform/p2p/keys.hpp"
#include "platform/p2p/stream_behaviour.hpp"

namespace lumo_net {
/// The handle of one peer node. Every operation is a message to the node's driver task, which owns
/// the network for the rest of the runtime; dropping the handle does not stop the driver.
class PendrelNet {
 public:
  /// A node with a fresh random identity, so a new peer id each time; spawns the driver on `runtime`.
  [[nodiscard]] static std::expected<std::shared_ptr<PendrelNet>, NodeError> create(asio::any_io_executor runtime);
  [[nodiscard]] static std::expected<std::shared_ptr<PendrelNet>, NodeError> with_keypair(
      asio::any_io_executor runtime, platform::p2p::Keypair keypair);

  /// Asks the driver to dial; failures show only as diagnostic lines.
  void dial(const Multiaddr& address) const;
  void add_dht_peer(const PeerId& peer, const Multiaddr& address) const;
  void start_providing(std::span<const std::uint8_t> key) const;
  void stop_providing(std::span<const std::uint8_t> key) const;
  void block_peer(const PeerId& peer) const;
  void unblock_peer(const PeerId& peer) const;
  /// Closes every connection with `peer`, as one that has gone silent must be.
  void disconnect(const PeerId& peer) const;
  /// Puts any command on the queue; dropped silently once the driver is gone.
  void send(Command command) const;

  /// Listens on `address` and gives the first concrete address the new listener accepts on.
  asio::awaitable<std::expected<Multiaddr, NodeError>> try_listen(Multiaddr address);
  asio::awaitable<std::expected<Multiaddr, NodeError>> listen(Multiaddr address) { return try_listen(std::move(address)); }

  /// The node's network identity, held for the life of the handle.
  const std::shared_ptr<const platform::p2p::Keypair> keypair;
  const PeerId peer_id;
  /// Plain protocol streams: one outgoing stream per message, registration for incoming ones.
  const platform::p2p::StreamControl stream;

 private:
  PendrelNet(std::shared_ptr<const platform::p2p::Keypair> keypair, platform::p2p::StreamControl stream,
             platform::async::UnboundedChannel<Command>::Sender commands,
             platform::async::UnboundedChannel<ListenEvent>::Receiver listen_events);

  platform::async::UnboundedChannel<Command>::Sender cmd_tx_;
  platform::async::AsyncMutex listen_lock_;
  platform::async::UnboundedChannel<ListenEvent>::Receiver listen_rx_;  // read under listen_lock_ only
};

/// Switches LAN discovery off for every node built afterwards in this process.
void aislar_de_la_lan();
}  // namespace lumo_net

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "platform/p2p/byte_stream.hpp"
#include "platform/p2p/swarm_types.hpp"
#include "platform/p2p/yamux.hpp"

namespace platform::p2p {
class Swarm;

/// One member of a node's behaviour. The swarm consults its members in their order for every hook;
/// everything runs on the swarm's executor.
class NetworkBehaviour {
 public:
  virtual ~NetworkBehaviour() = default;

  /// A reason to refuse any connection with `peer` (outgoing before dialling, and once established).
  virtual std::optional<Error> deny(const PeerId& peer) const {
    (void)peer;
    return std::nullopt;
  }
  virtual void on_established(Swarm& swarm, const ConnectionInfo& connection) {
    (void)swarm;
    (void)connection;
  }
  virtual void on_closed(Swarm& swarm, const ConnectionInfo& connection) {
    (void)swarm;
    (void)connection;
  }
  /// Protocols whose inbound streams this member takes.
  virtual std::vector<std::string> protocols() const { return {}; }
  /// An inbound stream negotiated for one of `protocols()`.
  virtual void on_inbound(Swarm& swarm, const ConnectionInfo& connection, const std::string& protocol,
                          std::unique_ptr<yamux::Stream> stream) {
    (void)swarm;
    (void)connection;
    (void)protocol;
    (void)stream;
  }
  /// Addresses this member knows for `peer`, for dialling by peer id.
  virtual std::vector<Multiaddr> addresses_of(const PeerId& peer) const {
    (void)peer;
    return {};
  }
  /// True while this member needs the connection kept open despite having no streams.
  virtual bool keep_alive(const ConnectionInfo& connection) const {
    (void)connection;
    return false;
  }

  /// True when this member is the transport for `address` (one TCP does not serve).
  virtual bool serves(const Multiaddr& address) const {
    (void)address;
    return false;
  }
  /// Opens the raw pipe to an address this member serves; the swarm secures and multiplexes it.
  virtual asio::awaitable<Result<std::unique_ptr<ByteStream>>> dial_raw(Swarm& swarm, Multiaddr address);
  /// Starts listening on an address this member serves under `listener`; the addresses follow
  /// through `Swarm::report_listen_address` and an end through `Swarm::report_listener_closed`.
  [[nodiscard]] virtual Result<void> listen_on(Swarm& swarm, ListenerId listener, const Multiaddr& address) {
    (void)swarm;
    (void)listener;
    (void)address;
    return std::unexpected(make_error(ErrorKind::Unsupported, "no transport for " + address.to_string()));
  }
};
}  // namespace platform::p2p

#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/async/unbounded_channel.hpp"
#include "platform/p2p/network_behaviour.hpp"
#include "platform/p2p/protocol_stream.hpp"

namespace platform::p2p {
/// The display text of a second registration of one protocol.
inline constexpr std::string_view kAlreadyRegistered = "AlreadyRegistered";

/// One inbound stream of a registered protocol.
struct IncomingStream {
  PeerId peer;
  std::unique_ptr<ProtocolStream> stream;
};
using IncomingStreams = platform::async::UnboundedChannel<IncomingStream>::Receiver;

class StreamBehaviour;

/// Opens and accepts plain protocol streams from any thread or strand.
class StreamControl {
 public:
  /// Opens a stream to `peer` for `protocol`, waiting for a dial in flight or dialling the peer.
  asio::awaitable<Result<std::unique_ptr<ProtocolStream>>> open_stream(PeerId peer, std::string protocol) const;
  /// Registers `protocol`; the sequence ends when the node goes away. A second registration fails
  /// with Denied "AlreadyRegistered".
  asio::awaitable<Result<IncomingStreams>> accept(std::string protocol) const;

 private:
  friend class StreamBehaviour;
  struct Shared {
    asio::any_io_executor strand;
    std::weak_ptr<Swarm> swarm;
    StreamBehaviour* member = nullptr;
    std::weak_ptr<bool> alive;  ///< expires with the member
  };
  explicit StreamControl(std::weak_ptr<const Shared> shared) : shared_(std::move(shared)) {}
  // Weak: a handle may outlive the runtime, and the strand must not.
  std::weak_ptr<const Shared> shared_;
};

/// The plain-streams member: a registry from protocol to a queue of inbound streams.
class StreamBehaviour final : public NetworkBehaviour {
 public:
  StreamBehaviour() = default;
  /// Binds the member to its swarm; needed before `control`.
  void attach(const std::shared_ptr<Swarm>& swarm);
  StreamControl control() const;
  /// Called on the strand whenever the registered protocols change.
  void on_protocols_changed(std::function<void()> callback) { changed_ = std::move(callback); }

  std::vector<std::string> protocols() const override;
  void on_inbound(Swarm& swarm, const ConnectionInfo& connection, const std::string& protocol,
                  std::unique_ptr<yamux::Stream> stream) override;

 private:
  friend class StreamControl;
  [[nodiscard]] Result<IncomingStreams> register_protocol(const std::string& protocol);

  std::unordered_map<std::string, platform::async::UnboundedChannel<IncomingStream>::Sender> registry_;
  std::function<void()> changed_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<StreamControl::Shared> shared_;
};
}  // namespace platform::p2p

#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/p2p/bytes.hpp"
#include "platform/p2p/error.hpp"
#include "platform/p2p/peer_id.hpp"

namespace platform::p2p {
/// Multiaddress protocol codes.
enum class Proto : std::uint32_t {
  Ip4 = 4,
  Tcp = 6,
  Dns = 53,
  Dns4 = 54,
  Dns6 = 55,
  Dnsaddr = 56,
  Ip6 = 41,
  Ip6zone = 42,
  Udp = 273,
  WebrtcDirect = 0x118,
  Webrtc = 0x119,
  P2pCircuit = 290,
  Unix = 400,
  P2p = 421,
  Tls = 448,
  Sni = 449,
  Ws = 477,
  Wss = 478,
  QuicV1 = 0x1cc,
  WebTransport = 0x1d1,
  Certhash = 0x1d2,
};

/// One component: its protocol and its binary value (empty for protocols without one).
struct Component {
  Proto proto = Proto::Ip4;
  Bytes value;
  friend bool operator==(const Component&, const Component&) = default;
};

/// A self-describing network address, held as components.
class Multiaddr {
 public:
  Multiaddr() = default;
  explicit Multiaddr(std::vector<Component> parts) : parts_(std::move(parts)) {}

  /// Parses the text form ("/ip4/127.0.0.1/tcp/4001/p2p/12D3…"); the error detail names the fault.
  [[nodiscard]] static std::expected<Multiaddr, Error> parse(std::string_view text);
  /// Parses the binary form; Unsupported for an unknown protocol code, Malformed otherwise.
  [[nodiscard]] static std::expected<Multiaddr, Error> from_bytes(ByteView bytes);

  static Multiaddr ip_tcp(const std::array<std::uint8_t, 4>& ip4, std::uint16_t port);

  std::string to_string() const;
  Bytes to_bytes() const;
  std::span<const Component> components() const { return parts_; }
  bool empty() const { return parts_.empty(); }

  /// True when any component is /p2p-circuit.
  bool is_circuit() const;
  /// The peer id of the last /p2p component.
  std::optional<PeerId> last_peer_id() const;
  /// This address with `/p2p/<peer>` appended unless it already ends in a /p2p component.
  Multiaddr with_peer(const PeerId& peer) const;
  /// This address without a trailing /p2p component.
  Multiaddr without_peer() const;
  Multiaddr with(Component part) const;

  friend bool operator==(const Multiaddr&, const Multiaddr&) = default;

 private:
  std::vector<Component> parts_;
};

/// The TCP port of a component value.
std::uint16_t port_of(const Component& part);
}  // namespace platform::p2p

template <>
struct fmt::formatter<platform::p2p::Multiaddr> : fmt::formatter<std::string_view> {
  auto format(const platform::p2p::Multiaddr& a, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(a.to_string(), ctx);
  }
};

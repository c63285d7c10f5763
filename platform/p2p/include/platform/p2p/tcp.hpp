#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/ip/tcp.hpp>

#include "platform/p2p/byte_stream.hpp"
#include "platform/p2p/multiaddr.hpp"

namespace platform::p2p::tcp {
inline constexpr int kBacklog = 1024;

/// A connected TCP socket (no-delay on) as a byte stream. A read or write the socket can serve at
/// once completes without suspending; only an empty socket (or a full one) waits for the reactor.
/// Once kInlineBudget bytes have moved that way, the next operation goes through the executor, so
/// that a busy connection leaves other tasks a turn.
class TcpStream final : public ByteStream {
 public:
  explicit TcpStream(asio::ip::tcp::socket socket);
  asio::awaitable<Result<void>> write_all(ByteView data) override;
  asio::awaitable<Result<void>> close_write() override;
  void reset() override;
  Multiaddr local_address() const;
  Multiaddr remote_address() const;

 protected:
  asio::awaitable<Result<std::size_t>> do_read_some(std::span<std::uint8_t> out) override;

 private:
  static constexpr std::size_t kInlineBudget = 4 << 20;

  /// One read or write: `now(ec)` at once while the budget lasts and the socket serves it, else
  /// `later(token)` through the executor, which starts the budget again.
  template <class Now, class Later>
  asio::awaitable<std::size_t> transfer(std::error_code& ec, Now now, Later later);

  asio::ip::tcp::socket socket_;
  std::size_t inline_bytes_ = 0;  ///< moved without suspending since the last pass through the executor
};

/// The address of an endpoint as /ip4|ip6/…/tcp/….
Multiaddr to_multiaddr(const asio::ip::tcp::endpoint& endpoint);

/// What a TCP transport can do with an address; a Dnsaddr one names TCP addresses in its TXT records.
enum class AddressKind { Tcp, Dns, Dnsaddr, Other };
AddressKind classify(const Multiaddr& address);

/// An open listener and the concrete addresses it serves (all IPv4 interfaces for 0.0.0.0,
/// non-loopback first).
struct Listener {
  std::unique_ptr<asio::ip::tcp::acceptor> acceptor;
  std::vector<Multiaddr> addresses;
};

/// Opens a listener (SO_REUSEADDR, SO_REUSEPORT, backlog 1024) for /ip4|ip6/…/tcp/…;
/// Unsupported for any other address.
[[nodiscard]] Result<Listener> listen(const asio::any_io_executor& executor, const Multiaddr& address);

/// The IPv4 addresses of the machine's interfaces that are up, non-loopback first.
std::vector<std::array<std::uint8_t, 4>> ipv4_interfaces();

/// Connects to /ip4|ip6|dns|dns4|dns6/…/tcp/… (a trailing /p2p is ignored), binding `reuse_port`
/// when given and falling back to an ephemeral port when that cannot be bound.
asio::awaitable<Result<std::unique_ptr<TcpStream>>> dial(const Multiaddr& address,
                                                        std::optional<std::uint16_t> reuse_port);
}  // namespace platform::p2p::tcp

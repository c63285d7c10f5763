/*
 * Carries byte streams over TCP: listen binds an acceptor, dial connects, and TcpStream wraps the
 * connected socket. Addresses come in through target_of, which reduces a multiaddr to host, port
 * and family, and go out through to_multiaddr, which rebuilds one from an endpoint. Reads and
 * writes share one path, transfer, which tries the socket directly and falls back to an
 * asynchronous wait. System failures become Io errors carrying the system's message, while an
 * address of the wrong shape is Unsupported.
 */
#include "platform/p2p/tcp.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/p2p/dnsaddr.hpp"

namespace platform::p2p::tcp {
namespace {
using asio::ip::tcp;

Error io(const std::string& what, const std::error_code& ec) {
  return make_error(ErrorKind::Io, what + ": " + ec.message());
}

using ReusePort = asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;

// literal separates a host that make_address can parse from a name that dial must resolve first.
struct Target {
  std::string host;
  std::uint16_t port = 0;
  std::optional<tcp> family;  // only for /dns4 and /dns6
  bool literal = false;
};

std::optional<Target> target_of(const Multiaddr& address) {
  const auto plain = address.without_peer();
  const auto parts = plain.components();
  // Exactly a host and a TCP port must remain once the peer part is gone, so an address with a
  // further layer after the port is refused rather than dialled as plain TCP.
  if (parts.size() != 2 || parts[1].proto != Proto::Tcp) return std::nullopt;
  Target t;
  t.port = port_of(parts[1]);
  const auto text = Multiaddr({parts[0]}).to_string();
  const auto value = text.substr(text.find('/', 1) + 1);
  switch (parts[0].proto) {
    case Proto::Ip4: t.host = value; t.literal = true; t.family = tcp::v4(); break;
    case Proto::Ip6: t.host = value; t.literal = true; t.family = tcp::v6(); break;
    // Without a family, dial keeps both the IPv4 and the IPv6 results.
    case Proto::Dns: t.host = value; break;
    case Proto::Dns4: t.host = value; t.family = tcp::v4(); break;
    case Proto::Dns6: t.host = value; t.family = tcp::v6(); break;
    default: return std::nullopt;
  }
  return t;
}
}  // namespace

TcpStream::TcpStream(tcp::socket socket) : socket_(std::move(socket)) {
  std::error_code ignored;
  socket_.set_option(tcp::no_delay(true), ignored);
  // transfer depends on this: a direct call on a socket that is not ready must return would_block
  // instead of stalling the thread.
  socket_.non_blocking(true, ignored);
}

// Uses now while the inline budget lasts, and later once the socket would block or the budget is
// spent. Waiting in later restores the budget, so a peer that keeps the socket ready cannot hold
// the executor's thread without a break. Any result of now other than would_block is final, errors
// included.
template <class Now, class Later>
asio::awaitable<std::size_t> TcpStream::transfer(std::error_code& ec, Now now, Later later) {
  if (inline_bytes_ < kInlineBudget) {
    const std::size_t n = now(ec);
    if (ec != asio::error::would_block) {
      inline_bytes_ += n;
      co_return n;
    }
    ec.clear();
  }
  // asio's own operation registers with the reactor without re-arming the socket.
  const std::size_t n = co_await later(asio::redirect_error(asio::use_awaitable, ec));
  inline_bytes_ = 0;
  co_return n;
}

asio::awaitable<Result<std::size_t>> TcpStream::do_read_some(std::span<std::uint8_t> out) {
  const auto buffer = asio::buffer(out.data(), out.size());
  std::error_code ec;
  const std::size_t n = co_await transfer(
      ec, [&](std::error_code& e) { return socket_.read_some(buffer, e); },
      [&](auto token) { return socket_.async_read_some(buffer, token); });
  // The peer's orderly end becomes Closed, so a caller can tell it from a broken connection, which
  // stays Io.
  if (ec == asio::error::eof) co_return std::unexpected(make_error(ErrorKind::Closed, "connection closed by peer"));
  if (ec) co_return std::unexpected(io("read", ec));
  co_return n;
}

asio::awaitable<Result<void>> TcpStream::write_all(ByteView data) {
  // Each write offers everything left: asio's composed write would cut it into 64 KiB sends.
  while (!data.empty()) {
    const auto buffer = asio::buffer(data.data(), data.size());
    std::error_code ec;
    const std::size_t n = co_await transfer(
        ec, [&](std::error_code& e) { return socket_.write_some(buffer, e); },
        [&](auto token) { return socket_.async_write_some(buffer, token); });
    if (ec) co_return std::unexpected(io("write", ec));
    // A write may take only a part: with 100 bytes left and n at 60, the next round offers the
    // last 40.
    data = data.subspan(n);
  }
  co_return Result<void>{};
}

// Ends the sending direction only; data from the peer can still be read.
asio::awaitable<Result<void>> TcpStream::close_write() {
  std::error_code ec;
  socket_.shutdown(tcp::socket::shutdown_send, ec);
  if (ec) co_return std::unexpected(io("shutdown", ec));
  co_return Result<void>{};
}

// Closing cancels what is pending on the socket, so a coroutine waiting in transfer resumes with
// an error.
void TcpStream::reset() {
  std::error_code ignored;
  socket_.close(ignored);
}

Multiaddr TcpStream::local_address() const {
  std::error_code ec;
  return to_multiaddr(socket_.local_endpoint(ec));
}

Multiaddr TcpStream::remote_address() const {
  std::error_code ec;
  return to_multiaddr(socket_.remote_endpoint(ec));
}

Multiaddr to_multiaddr(const tcp::endpoint& endpoint) {
  const auto port = endpoint.port();
  // High byte first: port 4001 is 0x0FA1 and is stored as 0x0F, 0xA1.
  Bytes port_bytes{static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)};
  const auto ip = endpoint.address();
  if (ip.is_v4() || (ip.is_v6() && ip.to_v6().is_v4_mapped())) {
    const auto v4 = ip.is_v4() ? ip.to_v4().to_bytes() : asio::ip::make_address_v4(asio::ip::v4_mapped, ip.to_v6()).to_bytes();
    return Multiaddr({Component{Proto::Ip4, Bytes(v4.begin(), v4.end())}, Component{Proto::Tcp, port_bytes}});
  }
  const auto v6 = ip.to_v6().to_bytes();
  return Multiaddr({Component{Proto::Ip6, Bytes(v6.begin(), v6.end())}, Component{Proto::Tcp, port_bytes}});
}

// Tcp can be dialled as it stands, Dns needs a lookup first, and Other is what both listen and
// dial refuse.
AddressKind classify(const Multiaddr& address) {
  if (dnsaddr::is_dnsaddr(address)) return AddressKind::Dnsaddr;
  const auto target = target_of(address);
  if (!target) return AddressKind::Other;
  return target->literal ? AddressKind::Tcp : AddressKind::Dns;
}

// Lists the IPv4 addresses of interfaces that are up, loopback last, so that listen announces the
// reachable ones first. The result is empty if the system call fails.
std::vector<std::array<std::uint8_t, 4>> ipv4_interfaces() {
  std::vector<std::array<std::uint8_t, 4>> others, loopback;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !(it->ifa_flags & IFF_UP)) continue;
    const auto* sin = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
    std::array<std::uint8_t, 4> ip{};
    std::memcpy(ip.data(), &sin->sin_addr, 4);
    ((it->ifa_flags & IFF_LOOPBACK) || ip[0] == 127 ? loopback : others).push_back(ip);
  }
  freeifaddrs(list);
  others.insert(others.end(), loopback.begin(), loopback.end());
  return others;
}

Result<Listener> listen(const asio::any_io_executor& executor, const Multiaddr& address) {
  const auto target = target_of(address);
  if (!target || !target->literal) return std::unexpected(make_error(ErrorKind::Unsupported, address.to_string()));
  std::error_code ec;
  const auto ip = asio::ip::make_address(target->host, ec);
  if (ec) return std::unexpected(io("address", ec));
  const tcp::endpoint endpoint(ip, target->port);
  auto acceptor = std::make_unique<tcp::acceptor>(executor);
  acceptor->open(endpoint.protocol(), ec);
  if (ec) return std::unexpected(io("open", ec));
  acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
  acceptor->set_option(ReusePort(true), ec);
  // The result of bind replaces that of the two options above, so failing to set them does not by
  // itself stop the listener.
  acceptor->bind(endpoint, ec);
  if (ec) return std::unexpected(io("bind " + address.to_string(), ec));
  acceptor->listen(kBacklog, ec);
  if (ec) return std::unexpected(io("listen", ec));
  // With port 0 the system picks one, so the real port has to be read back before it is announced.
  const auto bound = acceptor->local_endpoint(ec);
  if (ec) return std::unexpected(io("local endpoint", ec));
  Listener out;
  if (ip.is_v4() && ip.to_v4().is_unspecified()) {
    for (const auto& iface : ipv4_interfaces()) out.addresses.push_back(Multiaddr::ip_tcp(iface, bound.port()));
  } else {
    out.addresses.push_back(to_multiaddr(bound));
  }
  out.acceptor = std::move(acceptor);
  return out;
}

// Tries the endpoints in order and returns the first that connects, or else the last error
// recorded. A given reuse_port is the local port to connect from; it is a preference, dropped when
// it cannot be used.
asio::awaitable<Result<std::unique_ptr<TcpStream>>> dial(const Multiaddr& address,
                                                        std::optional<std::uint16_t> reuse_port) {
  const auto target = target_of(address);
  if (!target) co_return std::unexpected(make_error(ErrorKind::Unsupported, address.to_string()));
  auto executor = co_await asio::this_coro::executor;
  std::vector<tcp::endpoint> endpoints;
  std::error_code ec;
  if (target->literal) {
    endpoints.emplace_back(asio::ip::make_address(target->host, ec), target->port);
    if (ec) co_return std::unexpected(io("address", ec));
  } else {
    tcp::resolver resolver(executor);
    const auto results = co_await resolver.async_resolve(target->host, std::to_string(target->port),
                                                         asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(io("resolve " + target->host, ec));
    for (const auto& entry : results) {
      if (target->family && entry.endpoint().protocol() != *target->family) continue;
      endpoints.push_back(entry.endpoint());
    }
    if (endpoints.empty())
      co_return std::unexpected(make_error(ErrorKind::Io, "no address of the wanted family for " + target->host));
  }
  Error last = make_error(ErrorKind::Io, "no endpoint");
  for (const auto& endpoint : endpoints) {
    // With a reuse_port this runs as true, then false: first from that port, then from an
    // ephemeral one. Without it both values are false, and the break below ends the loop after one
    // attempt. Each attempt needs a new socket, as the old one may already be bound.
    for (const bool bind_port : {reuse_port.has_value(), false}) {
      tcp::socket socket(executor);
      socket.open(endpoint.protocol(), ec);
      if (ec) {
        last = io("open", ec);
        break;
      }
      if (bind_port) {
        socket.set_option(tcp::socket::reuse_address(true), ec);
        socket.set_option(ReusePort(true), ec);
        socket.bind(tcp::endpoint(endpoint.protocol(), *reuse_port), ec);
        if (ec) continue;  // the port is taken for this pair: use an ephemeral one
      }
      co_await socket.async_connect(endpoint, asio::redirect_error(asio::use_awaitable, ec));
      if (!ec) co_return std::make_unique<TcpStream>(std::move(socket));
      last = io("connect " + address.to_string(), ec);
      // Binding can succeed and connect still fail, because a connection with the same two
      // addresses and ports exists. Only that earns a second attempt; a refusal, for instance,
      // moves on to the next endpoint.
      const bool port_clash = ec.value() == EADDRNOTAVAIL || ec.value() == EADDRINUSE;
      if (!bind_port || !port_clash) break;
    }
  }
  co_return std::unexpected(last);
}
}  // namespace platform::p2p::tcp

/*
 * Finds peers on the local network over multicast DNS and answers others who are looking. create
 * opens the socket and joins the group, then start runs two coroutines on the swarm's executor:
 * one sends queries, the other reads packets and hands them to received. That method either
 * replies with the swarm's listen addresses or stores announced ones in seen_ and raises a
 * Discovered event. Both coroutines hold only a weak reference to alive_ and must test it after a
 * wait before they touch a member, because the object may be gone by then.
 */
#include "platform/p2p/mdns.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/multicast.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <sodium.h>

#include "platform/p2p/mdns_packet.hpp"
#include "platform/p2p/swarm.hpp"

namespace platform::p2p {
namespace {
const asio::ip::address_v4 kGroup = asio::ip::make_address_v4("224.0.0.251");
constexpr unsigned short kPort = 5353;
// Caps the peers held in seen_, so announcements with ever new peer ids cannot grow the map
// without end.
constexpr std::size_t kMaxSeen = 1024;

Error io_error(std::string_view what, const std::error_code& ec) {
  return make_error(ErrorKind::Io, std::string(what) + ": " + ec.message());
}

std::string random_label() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::array<std::uint8_t, 32> raw{};
  randombytes_buf(raw.data(), raw.size());
  std::string out;
  // sizeof counts the closing NUL, so the divisor is 36 and the NUL is never picked; byte 37 gives
  // index 1, 'b'. The 32 characters that result stay within the 63 a DNS label may have.
  for (auto b : raw) out += kAlphabet[b % (sizeof(kAlphabet) - 1)];
  return out;
}

std::vector<asio::ip::address_v4> multicast_interfaces() {
  std::vector<asio::ip::address_v4> out;
  ifaddrs* list = nullptr;
  // A failure yields an empty list, which create then reports as no interface having joined.
  if (getifaddrs(&list) != 0) return out;
  for (auto* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_MULTICAST) == 0) continue;
    const auto* sin = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
    // The socket address holds network byte order, while address_v4 takes the number in host
    // order.
    out.push_back(asio::ip::address_v4(ntohl(sin->sin_addr.s_addr)));
  }
  freeifaddrs(list);
  return out;
}
}  // namespace

Result<std::unique_ptr<Mdns>> Mdns::create(asio::any_io_executor executor, PeerId local, MdnsConfig config,
                                           std::function<void(MdnsEvent)> on_event) {
  auto socket = std::make_shared<asio::ip::udp::socket>(executor);
  std::error_code ec;
  socket->open(asio::ip::udp::v4(), ec);
  if (ec) return std::unexpected(io_error("mDNS socket", ec));
  // Both reuse options must be set before bind, so that several programs on one machine can share
  // the port. From here each step runs only while ec is clear, so the check after the chain
  // reports the first failure.
  socket->set_option(asio::socket_base::reuse_address(true), ec);
  int one = 1;
  if (!ec && ::setsockopt(socket->native_handle(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0)
    ec = std::error_code(errno, std::system_category());
  if (!ec) socket->bind(asio::ip::udp::endpoint(asio::ip::address_v4::any(), kPort), ec);
  if (!ec) socket->set_option(asio::ip::multicast::hops(255), ec);
  if (!ec) socket->set_option(asio::ip::multicast::enable_loopback(true), ec);
  if (ec) return std::unexpected(io_error("mDNS socket", ec));
  bool joined = false;
  for (const auto& iface : multicast_interfaces()) {
    // An interface that refuses to join is passed over, since one successful join is enough. The
    // separate join_ec keeps such a failure out of ec.
    std::error_code join_ec;
    socket->set_option(asio::ip::multicast::join_group(kGroup, iface), join_ec);
    joined = joined || !join_ec;
  }
  if (!joined) return std::unexpected(make_error(ErrorKind::Io, "mDNS: no IPv4 interface joined the multicast group"));
  return std::unique_ptr<Mdns>(new Mdns(std::move(local), config, std::move(on_event), std::move(socket)));
}

Mdns::Mdns(PeerId local, MdnsConfig config, std::function<void(MdnsEvent)> on_event,
           std::shared_ptr<asio::ip::udp::socket> socket)
    : local_(std::move(local)),
      config_(config),
      on_event_(std::move(on_event)),
      socket_(std::move(socket)),
      label_(random_label()) {}

Mdns::~Mdns() {
  // Closing ends a pending receive, whose coroutine then wakes and leaves. The error_code overload
  // keeps close from throwing in the destructor.
  std::error_code ec;
  socket_->close(ec);
}

// The swarm reaches the receive loop as a weak_ptr, so listening for packets does not keep it
// alive.
void Mdns::start(const std::shared_ptr<Swarm>& swarm) {
  asio::co_spawn(swarm->executor(), receive_loop(alive_, swarm), asio::detached);
  asio::co_spawn(swarm->executor(), query_loop(alive_), asio::detached);
}

std::vector<Multiaddr> Mdns::addresses_of(const PeerId& peer) const {
  const auto it = seen_.find(peer);
  // Expiry is tested on lookup because an entry stays in the map after its time has run out.
  if (it == seen_.end() || it->second.expires < std::chrono::steady_clock::now()) return {};
  return it->second.addrs;
}

void Mdns::send(Bytes packet) {
  // The handler's copy of the pointer keeps the bytes alive until the asynchronous send ends. Its
  // result is ignored.
  auto buffer = std::make_shared<Bytes>(std::move(packet));
  socket_->async_send_to(asio::buffer(*buffer), asio::ip::udp::endpoint(kGroup, kPort),
                         [buffer](std::error_code, std::size_t) {});
}

asio::awaitable<void> Mdns::query_loop(std::weak_ptr<bool> alive) {
  auto socket = socket_;
  asio::steady_timer timer(socket->get_executor());
  for (int sent = 0;; ++sent) {
    if (alive.expired()) co_return;
    send(mdns::build_query());
    // With a burst of 3, the waits after the first and second query use burst_spacing, and from
    // the third query on they use query_interval.
    timer.expires_after(sent + 1 < config_.burst ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(config_.burst_spacing)
                                                 : std::chrono::duration_cast<std::chrono::steady_clock::duration>(config_.query_interval));
    std::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

asio::awaitable<void> Mdns::receive_loop(std::weak_ptr<bool> alive, std::weak_ptr<Swarm> swarm) {
  // This copy keeps the socket object valid across the wait even if the Mdns is destroyed
  // meanwhile.
  auto socket = socket_;
  Bytes buffer(mdns::kMaxPacket);
  for (;;) {
    asio::ip::udp::endpoint from;
    std::error_code ec;
    const auto n = co_await socket->async_receive_from(asio::buffer(buffer), from,
                                                       asio::redirect_error(asio::use_awaitable, ec));
    // This test comes before the one on ec, as a receive ended by the destructor also reports an
    // error and would otherwise go round to read again.
    if (alive.expired() || !socket->is_open()) co_return;
    if (ec) continue;
    received(ByteView(buffer).first(n), swarm);
  }
}

void Mdns::received(ByteView bytes, const std::weak_ptr<Swarm>& weak_swarm) {
  auto packet = mdns::parse(bytes);
  if (!packet) return;
  if (packet->asks_for_peers) {
    auto swarm = weak_swarm.lock();
    if (!swarm) return;
    std::vector<std::string> addrs;
    // The peer id goes on the end of each address, where the receiver's last_peer_id looks for it.
    // Without listen addresses no reply is sent.
    for (const auto& a : swarm->listen_addresses()) addrs.push_back(a.with_peer(local_).to_string());
    if (!addrs.empty()) send(mdns::build_response(label_, addrs, static_cast<std::uint32_t>(config_.ttl.count())));
    return;
  }
  if (!packet->response) return;
  mdns_event::Discovered found;
  const auto expires = std::chrono::steady_clock::now() + std::chrono::seconds(packet->ttl);
  for (const auto& text : packet->dnsaddrs) {
    auto address = Multiaddr::parse(text);
    if (!address) continue;
    auto peer = address->last_peer_id();
    if (!peer || *peer == local_) continue;
    auto plain = address->without_peer();
    // When the map is full, unknown peers are skipped but known ones can still be refreshed.
    if (seen_.size() >= kMaxSeen && !seen_.contains(*peer)) continue;
    auto& entry = seen_[*peer];
    // A lapsed entry starts over with an empty list, while a live one keeps its addresses and
    // gains those of later packets.
    if (entry.expires < std::chrono::steady_clock::now()) entry.addrs.clear();
    entry.expires = expires;
    if (std::find(entry.addrs.begin(), entry.addrs.end(), plain) == entry.addrs.end()) entry.addrs.push_back(plain);
    found.peers.emplace_back(std::move(*peer), std::move(plain));
  }
  // The callback runs after seen_ is updated, so addresses_of already knows the new entries.
  // Addresses that were known before are reported again.
  if (!found.peers.empty() && on_event_) on_event_(std::move(found));
}
}  // namespace platform::p2p

/*
 * Covers multiaddrs as text, as bytes and as a basis for deciding who is told of them. The first
 * tests parse text, compare its bytes with expected hex and go back both ways, then feed broken
 * input and check the error kind. The later ones class addresses by IP scope, pick those to share
 * with a given remote address and tell private addresses on our own networks from those elsewhere.
 */
#include <gtest/gtest.h>

#include "platform/p2p/address_scope.hpp"
#include "platform/p2p/multiaddr.hpp"

namespace {
using namespace platform::p2p;

// Reads two digits per byte; a last odd digit would be dropped, and std::stoi throws when a pair
// holds no hex number.
Bytes hex(std::string_view h) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

TEST(Multiaddr, text_and_binary_forms_agree) {
  // Each component is a varint code and its value: 04 and four bytes for ip4, 06 and a big-endian
  // port for tcp, with 0x0fa1 = 4001. Codes from 128 up take two bytes, low seven bits first: udp
  // is 91 02, 0x11 + 2 * 128 = 273. A dns4 name also has its length in front, 09 for localhost.
  const struct { std::string_view text, bytes; } cases[] = {
      {"/ip4/127.0.0.1/tcp/4001", "047f000001060fa1"},
      {"/ip4/1.2.3.4/udp/53", "04010203049102" "0035"},
      {"/ip6/::1/tcp/80", "2900000000000000000000000000000001060050"},
      {"/dns4/localhost/tcp/1", "36096c6f63616c686f7374060001"},
      {"/ip4/127.0.0.1/udp/1/quic-v1", "047f0000019102" "0001cc03"},
      {"/ip4/127.0.0.1/tcp/1/ws", "047f000001060001dd03"},
      {"/p2p-circuit", "a202"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto a = Multiaddr::parse(c.text);
    ASSERT_TRUE(a.has_value()) << a.error().detail;
    EXPECT_EQ(a->to_bytes(), hex(c.bytes));
    EXPECT_EQ(a->to_string(), c.text);
    const auto b = Multiaddr::from_bytes(hex(c.bytes));
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(*b, *a);
  }
}

TEST(Multiaddr, peer_components_relays_and_the_ipfs_alias) {
  const auto peer = PeerId::from_public_key(Keypair::generate().public_key());
  const auto relay = PeerId::from_public_key(Keypair::generate().public_key());
  const auto text = "/ip4/10.0.0.1/tcp/4001/p2p/" + relay.to_base58() + "/p2p-circuit/ipfs/" + peer.to_base58();
  const auto a = Multiaddr::parse(text);
  ASSERT_TRUE(a.has_value());
  EXPECT_TRUE(a->is_circuit());
  // The relay's id comes first in the text; the one after p2p-circuit is the destination.
  EXPECT_EQ(a->last_peer_id(), peer);
  EXPECT_EQ(a->to_string().find("/ipfs/"), std::string::npos);
  const auto plain = *Multiaddr::parse("/ip4/10.0.0.1/tcp/4001");
  EXPECT_FALSE(plain.is_circuit());
  EXPECT_EQ(plain.last_peer_id(), std::nullopt);
  // Adding the same peer twice leaves ip4, tcp and one p2p.
  EXPECT_EQ(plain.with_peer(peer).with_peer(peer).components().size(), 3u);
  EXPECT_EQ(plain.with_peer(peer).without_peer(), plain);
}

TEST(Multiaddr, reports_bad_text) {
  using namespace std::string_view_literals;
  const struct { std::string_view text; ErrorKind kind; } cases[] = {
      {"", ErrorKind::Malformed},
      {"ip4/1.2.3.4", ErrorKind::Malformed},
      {"/ip4/300.1.1.1/tcp/1", ErrorKind::Malformed},
      {"/ip4/1.2.3.4/tcp/65536", ErrorKind::Malformed},
      {"/ip4/1.2.3.4/tcp", ErrorKind::Malformed},
      {"/ip4/1.2.3.4/tcp/x1", ErrorKind::Malformed},
      {"/foo/1", ErrorKind::Unsupported},
      {"/p2p/notapeer", ErrorKind::Malformed},
      // An address is read whole: nothing hides behind a NUL.
      {"/ip4/1.2.3.4\0.9/tcp/1"sv, ErrorKind::Malformed},
      {"/ip6/::1\0:2/tcp/1"sv, ErrorKind::Malformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto a = Multiaddr::parse(c.text);
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error().kind, c.kind);
  }
}

TEST(Multiaddr, binary_input_with_an_unknown_code_or_truncation_is_refused) {
  // e703 decodes to 0x67 + 3 * 128 = 487. The dns name claims 0x10 = 16 bytes but has three, and
  // ff announces a further varint byte that never comes.
  const struct { std::string_view name, bytes; ErrorKind kind; } cases[] = {
      {"unknown code", "e703", ErrorKind::Unsupported},
      {"truncated ip4", "047f00", ErrorKind::Malformed},
      {"dns length past end", "3610616263", ErrorKind::Malformed},
      {"bad varint", "ff", ErrorKind::Malformed},
      {"bad peer id", "a503020102", ErrorKind::Malformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = Multiaddr::from_bytes(hex(c.bytes));
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error().kind, c.kind);
  }
}
}  // namespace

namespace {
TEST(AddressScope, addresses_are_classed_by_their_ip_and_loopback_is_kept_from_other_hosts) {
  using platform::p2p::AddressScope;
  // Some pairs sit at range edges: 172.31 is private and 172.32 is not; 100.64 is and 100.128 is
  // not. A dns name carries no IP to judge, so even localhost counts as public.
  const struct { const char* text; AddressScope scope; } cases[] = {
      {"/ip4/127.0.0.1/tcp/1", AddressScope::Loopback},   {"/ip4/127.8.0.1/tcp/1", AddressScope::Loopback},
      {"/ip6/::1/tcp/1", AddressScope::Loopback},         {"/ip4/10.1.2.3/tcp/1", AddressScope::Private},
      {"/ip4/172.16.0.1/tcp/1", AddressScope::Private},   {"/ip4/172.31.255.1/tcp/1", AddressScope::Private},
      {"/ip4/172.32.0.1/tcp/1", AddressScope::Public},    {"/ip4/192.168.1.1/tcp/1", AddressScope::Private},
      {"/ip4/100.64.0.1/tcp/1", AddressScope::Private},   {"/ip4/100.128.0.1/tcp/1", AddressScope::Public},
      {"/ip4/169.254.1.1/tcp/1", AddressScope::Private},  {"/ip6/fd00::1/tcp/1", AddressScope::Private},
      {"/ip6/fe80::1/tcp/1", AddressScope::Private},      {"/ip6/2001:4860::1/tcp/1", AddressScope::Public},
      {"/ip4/203.0.113.7/tcp/1", AddressScope::Public},   {"/dns4/localhost/tcp/1", AddressScope::Public},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::p2p::scope_of(*platform::p2p::Multiaddr::parse(c.text)), c.scope) << c.text;

  const auto parse = [](const char* t) { return *platform::p2p::Multiaddr::parse(t); };
  const std::vector<platform::p2p::Multiaddr> ours{parse("/ip4/127.0.0.1/tcp/4001"), parse("/ip4/192.168.1.5/tcp/4001")};
  EXPECT_EQ(platform::p2p::shareable_with(parse("/ip4/127.0.0.1/tcp/5000"), ours), ours);
  // A private peer gets our private address but not the loopback one, which would lead it back to
  // itself.
  EXPECT_EQ(platform::p2p::shareable_with(parse("/ip4/192.168.1.9/tcp/5000"), ours),
            std::vector<platform::p2p::Multiaddr>{parse("/ip4/192.168.1.5/tcp/4001")});
  EXPECT_EQ(platform::p2p::tcp_port(parse("/ip4/1.2.3.4/tcp/4001/p2p-circuit")), std::optional<std::uint16_t>(4001));
  EXPECT_EQ(platform::p2p::tcp_port(parse("/ip4/1.2.3.4/udp/4001")), std::nullopt);
}

TEST(AddressScope, private_addresses_are_of_another_network_unless_an_interface_is_on_theirs) {
  using platform::p2p::LocalNetwork;
  const std::vector<LocalNetwork> ours{
      {{10, 88, 0, 1}, {255, 255, 255, 0}},
      {{127, 0, 0, 1}, {255, 0, 0, 0}},
      {{0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  const struct { const char* text; bool elsewhere; } cases[] = {
      {"/ip4/10.88.0.7/tcp/1", false},   {"/ip4/10.88.1.7/tcp/1", true},
      {"/ip4/192.168.1.1/tcp/1", true},  {"/ip4/203.0.113.7/tcp/1", false},
      {"/ip4/127.0.0.1/tcp/1", false},   {"/ip6/fd00::5/tcp/1", false},
      {"/ip6/fd01::5/tcp/1", true},      {"/dns4/example.org/tcp/1", false},
      {"/ip4/10.9.0.1/tcp/1/p2p/12D3KooWD3eckifWpRn9wQpMG9R9hX3sD158z7EqHWmweQAJU5SA/p2p-circuit", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::p2p::on_other_local_network(*platform::p2p::Multiaddr::parse(c.text), ours), c.elsewhere) << c.text;
  // Without a network of its own every private address is elsewhere.
  EXPECT_TRUE(platform::p2p::on_other_local_network(*platform::p2p::Multiaddr::parse("/ip4/10.88.0.7/tcp/1"), {}));
}
}  // namespace

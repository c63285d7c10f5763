#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "platform/p2p/messages.hpp"
#include "platform/p2p/noise.hpp"
#include "platform/p2p/secure_channel.hpp"
#include "test_pipe.hpp"

namespace {
using namespace platform::p2p;
using p2p_test::make_pipe;
using p2p_test::run_until;

TEST(NoiseHandshake, both_sides_agree_on_keys_and_learn_each_others_static_key) {
  const auto si = noise::DhKeypair::generate(), sr = noise::DhKeypair::generate();
  noise::Handshake i(true, si), r(false, sr);
  auto m1 = i.write_message(as_bytes("one"));
  ASSERT_TRUE(m1.has_value());
  EXPECT_EQ(as_text(*r.read_message(*m1)), "one");
  auto m2 = r.write_message(as_bytes("two"));
  EXPECT_EQ(as_text(*i.read_message(*m2)), "two");
  auto m3 = i.write_message(as_bytes("three"));
  EXPECT_EQ(as_text(*r.read_message(*m3)), "three");
  ASSERT_TRUE(i.finished() && r.finished());
  EXPECT_EQ(i.remote_static(), sr.public_key);
  EXPECT_EQ(r.remote_static(), si.public_key);
  EXPECT_EQ(i.handshake_hash(), r.handshake_hash());
  auto [i_send, i_recv] = i.split();
  auto [r_send, r_recv] = r.split();
  Bytes c, p;
  ASSERT_TRUE(i_send.encrypt({}, as_bytes("hola"), c).has_value());
  ASSERT_TRUE(r_recv.decrypt({}, c, p).has_value());
  EXPECT_EQ(as_text(p), "hola");
  // Out of order: the second frame does not decrypt under the first nonce.
  Bytes c1, c2, out;
  ASSERT_TRUE(r_send.encrypt({}, as_bytes("a"), c1).has_value());
  ASSERT_TRUE(r_send.encrypt({}, as_bytes("b"), c2).has_value());
  EXPECT_FALSE(i_recv.decrypt({}, c2, out).has_value());
}

TEST(NoiseHandshake, tampered_messages_and_low_order_points_fail) {
  const auto si = noise::DhKeypair::generate(), sr = noise::DhKeypair::generate();
  noise::Handshake i(true, si), r(false, sr);
  auto m1 = *i.write_message({});
  ASSERT_TRUE(r.read_message(m1).has_value());
  auto m2 = *r.write_message(as_bytes("payload"));
  m2[40] ^= 0x01;  // inside the encrypted static key
  auto bad = i.read_message(m2);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, ErrorKind::Crypto);

  noise::Handshake r2(false, sr);
  Bytes zero_point(32, 0);
  ASSERT_TRUE(r2.read_message(zero_point).has_value());
  auto dh = r2.write_message({});
  ASSERT_FALSE(dh.has_value());
  EXPECT_EQ(dh.error().kind, ErrorKind::Crypto);

  noise::Handshake r3(false, sr);
  EXPECT_EQ(r3.read_message(Bytes(10, 1)).error().kind, ErrorKind::Malformed);
}

struct SecureOutcome {
  std::optional<Result<Secured>> dialer, listener;
};

SecureOutcome run_secure(const Keypair& a, const Keypair& b, std::optional<PeerId> expected) {
  asio::io_context io;
  auto [x, y] = make_pipe();
  SecureOutcome out;
  asio::co_spawn(io, [&, x = std::move(x)]() mutable -> asio::awaitable<void> { out.dialer = co_await secure(std::move(x), a, true, expected); }, asio::detached);
  asio::co_spawn(io, [&, y = std::move(y)]() mutable -> asio::awaitable<void> { out.listener = co_await secure(std::move(y), b, false, std::nullopt); }, asio::detached);
  run_until(io, [&] { return out.dialer.has_value() && (out.listener.has_value() || !out.dialer->has_value()); });
  return out;
}

TEST(SecureChannel, authenticates_both_identities_and_carries_large_writes) {
  const auto a = Keypair::generate(), b = Keypair::generate();
  asio::io_context io;
  auto [x, y] = make_pipe();
  std::optional<Result<Secured>> sa, sb;
  Bytes big(200000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  Bytes got(big.size());
  bool read_done = false;
  asio::co_spawn(io, [&, x = std::move(x)]() mutable -> asio::awaitable<void> {
    sa = co_await secure(std::move(x), a, true, PeerId::from_public_key(b.public_key()));
    if (*sa) (void)co_await (*sa)->channel->write_all(big);
  }, asio::detached);
  asio::co_spawn(io, [&, y = std::move(y)]() mutable -> asio::awaitable<void> {
    sb = co_await secure(std::move(y), b, false, std::nullopt);
    if (*sb) read_done = (co_await (*sb)->channel->read_exact(got)).has_value();
  }, asio::detached);
  ASSERT_TRUE(run_until(io, [&] { return read_done; }));
  EXPECT_EQ((*sa)->remote, PeerId::from_public_key(b.public_key()));
  EXPECT_EQ((*sb)->remote, PeerId::from_public_key(a.public_key()));
  EXPECT_EQ(got, big);
}

TEST(SecureChannel, a_different_peer_than_dialled_is_refused) {
  const auto a = Keypair::generate(), b = Keypair::generate(), c = Keypair::generate();
  auto out = run_secure(a, b, PeerId::from_public_key(c.public_key()));
  ASSERT_TRUE(out.dialer.has_value());
  ASSERT_FALSE(out.dialer->has_value());
  EXPECT_EQ(out.dialer->error().kind, ErrorKind::PeerMismatch);
}

TEST(SecureChannel, a_payload_signed_over_another_static_key_is_refused) {
  // The responder signs a different static key than the one it uses.
  const auto b = Keypair::generate();
  asio::io_context io;
  auto [x, y] = make_pipe();
  std::optional<Result<Secured>> sa;
  asio::co_spawn(io, [&, x = std::move(x)]() mutable -> asio::awaitable<void> { sa = co_await secure(std::move(x), Keypair::generate(), true, std::nullopt); }, asio::detached);
  asio::co_spawn(io, [&, y = std::move(y)]() mutable -> asio::awaitable<void> {
    noise::Handshake hs(false, noise::DhKeypair::generate());
    auto m1 = co_await read_noise_frame(*y);
    (void)hs.read_message(*m1);
    const auto other = noise::DhKeypair::generate();
    Bytes to_sign(kNoiseSignaturePrefix.begin(), kNoiseSignaturePrefix.end());
    append(to_sign, other.public_key);
    const auto sig = b.sign(to_sign);
    auto m2 = *hs.write_message(encode(NoisePayload{b.public_key().to_protobuf(), Bytes(sig.begin(), sig.end()), {}}));
    Bytes frame{static_cast<std::uint8_t>(m2.size() >> 8), static_cast<std::uint8_t>(m2.size())};
    append(frame, m2);
    (void)co_await y->write_all(frame);
    (void)co_await read_noise_frame(*y);
  }, asio::detached);
  ASSERT_TRUE(run_until(io, [&] { return sa.has_value(); }));
  ASSERT_FALSE(sa->has_value());
  EXPECT_EQ(sa->error().kind, ErrorKind::Crypto);
}
}  // namespace

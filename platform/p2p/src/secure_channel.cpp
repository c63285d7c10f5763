/*
 * Wraps a byte stream in an encrypted channel. secure runs a three-message handshake in which each
 * side proves its identity key by signing its Noise static key, then builds a SecureChannel from
 * the two cipher states. Each frame on the wire is a two-byte big-endian length followed by that
 * many bytes. Writes are cut into frames, sealed into a reused buffer and sent in large batches;
 * reads collect several frames in one buffer and decrypt them there, one at a time. Cipher states
 * advance with each frame, so frames must be opened in the order they were sealed.
 */
#include "platform/p2p/secure_channel.hpp"

#include <algorithm>
#include <cstring>

#include "platform/p2p/messages.hpp"

namespace platform::p2p {
namespace {
constexpr std::size_t kMaxFrame = 2 + 65535;
// Sealed frames go out in writes of about this size, so the reader opens the first while the
// rest are sealed.
constexpr std::size_t kWriteChunk = 128 * 1024;
// Room for reads from the connection: several frames per read.
constexpr std::size_t kReadRoom = 4 * kMaxFrame;

// The length goes out high byte first: 300 becomes 0x01 0x2C. The message must not exceed 65535
// bytes, since a larger size does not fit the two bytes.
Bytes framed(ByteView message) {
  Bytes out(2 + message.size());
  out[0] = static_cast<std::uint8_t>(message.size() >> 8);
  out[1] = static_cast<std::uint8_t>(message.size());
  std::copy(message.begin(), message.end(), out.begin() + 2);
  return out;
}

// The signature covers a fixed prefix and the Noise static key, which ties the lasting identity to
// this handshake's key. check_payload rebuilds the same bytes, so both must change together.
NoisePayload identity_payload(const Keypair& identity, const noise::Key& static_public) {
  Bytes to_sign(kNoiseSignaturePrefix.begin(), kNoiseSignaturePrefix.end());
  append(to_sign, static_public);
  const auto sig = identity.sign(to_sign);
  return NoisePayload{identity.public_key().to_protobuf(), Bytes(sig.begin(), sig.end()), {}};
}

Result<PeerId> check_payload(ByteView bytes, const noise::Key& remote_static) {
  auto payload = decode_noise_payload(bytes);
  if (!payload) return std::unexpected(payload.error());
  auto key = PublicKey::from_protobuf(payload->identity_key);
  if (!key) return std::unexpected(key.error());
  Bytes signed_bytes(kNoiseSignaturePrefix.begin(), kNoiseSignaturePrefix.end());
  append(signed_bytes, remote_static);
  // Presenting a public key proves nothing by itself; only the holder of its private half can have
  // signed this handshake's static key.
  if (!key->verify(signed_bytes, payload->identity_sig))
    return std::unexpected(make_error(ErrorKind::Crypto, "identity signature over the Noise key does not verify"));
  return PeerId::from_public_key(*key);
}

std::optional<Error> mismatch(const std::optional<PeerId>& expected, const PeerId& reached) {
  if (!expected || reached == *expected) return std::nullopt;
  return make_error(ErrorKind::PeerMismatch, "dialled " + expected->to_base58() + ", reached " + reached.to_base58());
}
}  // namespace

asio::awaitable<Result<Bytes>> read_noise_frame(ByteStream& stream) {
  std::uint8_t len[2];
  if (auto ok = co_await stream.read_exact(len); !ok) co_return std::unexpected(ok.error());
  Bytes body(static_cast<std::size_t>(len[0] << 8 | len[1]));
  if (auto ok = co_await stream.read_exact(body); !ok) co_return std::unexpected(ok.error());
  co_return body;
}

SecureChannel::SecureChannel(std::unique_ptr<ByteStream> inner, noise::CipherState send, noise::CipherState receive)
    : inner_(std::move(inner)), send_(std::move(send)), receive_(std::move(receive)) {}

asio::awaitable<Result<void>> SecureChannel::write_all(ByteView data) {
  co_return co_await write_parts(std::span(&data, 1));
}

asio::awaitable<Result<void>> SecureChannel::write_parts(std::span<const ByteView> parts) {
  // Frames are sealed straight into a buffer kept across writes: growing it is the only fill.
  if (out_.size() < kWriteChunk + kMaxFrame) out_.resize(kWriteChunk + kMaxFrame);
  // The total is known up front, so an input made only of empty parts sends no frame at all.
  std::size_t left = 0;
  for (const ByteView part : parts) left += part.size();
  std::size_t part = 0, offset = 0;  // the next byte to seal is parts[part][offset]
  std::size_t used = 0;
  while (left > 0) {
    frame_parts_.clear();
    std::size_t n = 0;
    // A frame gathers views across part boundaries until it is full or the input ends. Parts of
    // 10, 0 and 20 bytes make one frame with two views; the empty part adds nothing but still
    // advances the index.
    while (n < std::min(left, noise::kMaxPlaintext)) {
      const ByteView rest = parts[part].subspan(offset);
      const std::size_t take = std::min(rest.size(), noise::kMaxPlaintext - n);
      if (take > 0) frame_parts_.push_back(rest.first(take));
      n += take;
      offset += take;
      if (offset == parts[part].size()) {
        ++part;
        offset = 0;
      }
    }
    // Leaves two bytes for the length, which is known only after sealing. Fewer than kWriteChunk
    // bytes are in use whenever a frame starts, so the extra kMaxFrame of room holds even the
    // largest one.
    auto len = send_.encrypt_into({}, frame_parts_, std::span(out_).subspan(used + 2));
    if (!len) co_return std::unexpected(len.error());
    out_[used] = static_cast<std::uint8_t>(*len >> 8);
    out_[used + 1] = static_cast<std::uint8_t>(*len);
    used += 2 + *len;
    left -= n;
    // Full batches go out during the loop and the remainder with the last frame, so nothing sealed
    // is left behind on success.
    if (used >= kWriteChunk || left == 0) {
      if (auto ok = co_await inner_->write_all(ByteView(out_).first(used)); !ok) co_return ok;
      used = 0;
    }
  }
  co_return Result<void>{};
}

asio::awaitable<Result<void>> SecureChannel::close_write() { co_return co_await inner_->close_write(); }

void SecureChannel::reset() { inner_->reset(); }

asio::awaitable<Result<std::size_t>> SecureChannel::fill_frame() {
  if (in_.size() < kReadRoom) in_.resize(kReadRoom);
  for (;;) {
    // in_pos_ to in_end_ spans bytes received but not yet opened; a size is returned only when the
    // whole frame is there.
    const std::size_t have = in_end_ - in_pos_;
    if (have >= 2) {
      const std::size_t size = static_cast<std::size_t>(in_[in_pos_] << 8 | in_[in_pos_ + 1]);
      if (have >= 2 + size) co_return size;
    }
    // A frame that would not fit behind what is buffered moves to the front first.
    if (have == 0 || in_.size() - in_pos_ < kMaxFrame) {
      // Moving is allowed because do_read_some calls this only once the plaintext, which lies in
      // the same buffer, is used up.
      std::memmove(in_.data(), in_.data() + in_pos_, have);
      in_pos_ = 0;
      in_end_ = have;
    }
    auto n = co_await inner_->read_some(std::span(in_).subspan(in_end_));
    if (!n) co_return std::unexpected(n.error());
    in_end_ += *n;
  }
}

asio::awaitable<Result<std::size_t>> SecureChannel::do_read_some(std::span<std::uint8_t> out) {
  // Frames are read several at once and opened in place, one each time the plaintext runs out.
  while (plain_pos_ == plain_end_) {
    if (read_error_) co_return std::unexpected(*read_error_);
    auto size = co_await fill_frame();
    if (!size) {
      read_error_ = size.error();
      co_return std::unexpected(size.error());
    }
    const auto frame = std::span(in_).subspan(in_pos_ + 2, *size);
    auto n = receive_.decrypt_into({}, frame, frame);
    if (!n) {
      // The stream cannot be trusted past a frame that does not open: every later read fails too.
      read_error_ = n.error();
      co_return std::unexpected(n.error());
    }
    // Plaintext starts where the ciphertext did but is shorter, so in_pos_ advances by the frame's
    // size and not by the plaintext's. A frame with empty plaintext sends the loop on to the next
    // one.
    plain_pos_ = in_pos_ + 2;
    plain_end_ = plain_pos_ + *n;
    in_pos_ += 2 + *size;
  }
  const std::size_t n = std::min(out.size(), plain_end_ - plain_pos_);
  std::memcpy(out.data(), in_.data() + plain_pos_, n);
  plain_pos_ += n;
  co_return n;
}

asio::awaitable<Result<Secured>> secure(std::unique_ptr<ByteStream> inner, const Keypair& identity, bool initiator,
                                        std::optional<PeerId> expected) {
  const auto static_key = noise::DhKeypair::generate();
  noise::Handshake hs(initiator, static_key);
  const Bytes payload = encode(identity_payload(identity, static_key.public_key));
  std::optional<PeerId> remote;
  if (initiator) {
    auto m1 = hs.write_message({});
    if (!m1) co_return std::unexpected(m1.error());
    const Bytes frame = framed(*m1);
    if (auto ok = co_await inner->write_all(frame); !ok) co_return std::unexpected(ok.error());
    auto m2 = co_await read_noise_frame(*inner);
    if (!m2) co_return std::unexpected(m2.error());
    auto their = hs.read_message(*m2);
    if (!their) co_return std::unexpected(their.error());
    // remote_static is available only after read_message has processed the second message. The
    // initiator's own payload goes out after both checks, so its identity is not sent to an
    // unexpected peer.
    auto peer = check_payload(*their, hs.remote_static());
    if (!peer) co_return std::unexpected(peer.error());
    if (auto wrong = mismatch(expected, *peer)) co_return std::unexpected(*wrong);
    auto m3 = hs.write_message(payload);
    if (!m3) co_return std::unexpected(m3.error());
    const Bytes last = framed(*m3);
    if (auto ok = co_await inner->write_all(last); !ok) co_return std::unexpected(ok.error());
    remote = *peer;
  } else {
    auto m1 = co_await read_noise_frame(*inner);
    if (!m1) co_return std::unexpected(m1.error());
    if (auto ok = hs.read_message(*m1); !ok) co_return std::unexpected(ok.error());
    // The responder sends its identity in the second message, before it knows who called; the
    // initiator's arrives with the third.
    auto m2 = hs.write_message(payload);
    if (!m2) co_return std::unexpected(m2.error());
    const Bytes frame = framed(*m2);
    if (auto ok = co_await inner->write_all(frame); !ok) co_return std::unexpected(ok.error());
    auto m3 = co_await read_noise_frame(*inner);
    if (!m3) co_return std::unexpected(m3.error());
    auto their = hs.read_message(*m3);
    if (!their) co_return std::unexpected(their.error());
    auto peer = check_payload(*their, hs.remote_static());
    if (!peer) co_return std::unexpected(peer.error());
    // A responder that dialled (hole punching) knows whom it wanted too.
    if (auto wrong = mismatch(expected, *peer)) co_return std::unexpected(*wrong);
    remote = *peer;
  }
  // Splitting comes last, once the peer is verified. The channel then takes over the stream; on
  // earlier failures inner is destroyed with the coroutine.
  auto [send, receive] = hs.split();
  co_return Secured{std::make_unique<SecureChannel>(std::move(inner), std::move(send), std::move(receive)), *remote};
}
}  // namespace platform::p2p

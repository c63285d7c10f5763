/*
 * Builds, checks and prints peer ids, which are held as multihash bytes: a code, a length and a
 * digest. An id made from a public key carries the whole encoded key under the identity code, so
 * public_key() can get it back. An id read from bytes or text may hold a SHA-256 digest instead,
 * from which no key can be recovered.
 */
#include "platform/p2p/peer_id.hpp"

#include "platform/p2p/base58.hpp"
#include "platform/p2p/varint.hpp"

namespace platform::p2p {
namespace {
constexpr std::uint64_t kIdentity = 0x00;
constexpr std::uint64_t kSha256 = 0x12;
}  // namespace

PeerId PeerId::from_public_key(const PublicKey& key) {
  const Bytes message = key.to_protobuf();
  PeerId peer;
  // The length is written as one byte, which is a complete varint only up to 127.
  peer.multihash_ = {0x00, static_cast<std::uint8_t>(message.size())};
  append(peer.multihash_, message);
  return peer;
}

std::expected<PeerId, Error> PeerId::from_bytes(ByteView multihash) {
  const auto code = varint::decode(multihash);
  if (!code) return std::unexpected(code.error());
  const auto len = varint::decode(multihash.subspan(code->length));
  if (!len) return std::unexpected(len.error());
  const std::size_t head = code->length + len->length;
  // head cannot exceed the input, since both varints were decoded from it. For the bytes 00 02 aa
  // bb, head is 2 and the remaining 2 match the stated length; trailing bytes are refused.
  if (multihash.size() - head != len->value)
    return std::unexpected(make_error(ErrorKind::Malformed, "multihash length mismatch"));
  if (code->value == kIdentity) {
    if (len->value > 64) return std::unexpected(make_error(ErrorKind::TooLarge, "identity multihash too long"));
  } else if (code->value == kSha256) {
    if (len->value != 32) return std::unexpected(make_error(ErrorKind::Malformed, "sha2-256 digest not 32 bytes"));
  } else {
    return std::unexpected(make_error(ErrorKind::Unsupported, "multihash code " + std::to_string(code->value)));
  }
  PeerId peer;
  peer.multihash_.assign(multihash.begin(), multihash.end());
  return peer;
}

std::expected<PeerId, Error> PeerId::parse(std::string_view text) {
  auto bytes = base58::decode(text, 128);
  if (!bytes) return std::unexpected(bytes.error());
  return from_bytes(*bytes);
}

std::string PeerId::to_base58() const { return base58::encode(multihash_); }

std::optional<PublicKey> PeerId::public_key() const {
  if (multihash_.size() < 2 || multihash_[0] != kIdentity) return std::nullopt;
  // Skips one byte of code and one of length. from_bytes() caps identity digests at 64, which fits
  // a single varint byte.
  auto key = PublicKey::from_protobuf(ByteView(multihash_).subspan(2));
  if (!key) return std::nullopt;
  return *key;
}

std::string to_string(const PeerId& peer) { return peer.to_base58(); }
}  // namespace platform::p2p

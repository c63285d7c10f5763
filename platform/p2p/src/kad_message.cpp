/*
 * Translates DHT messages between Message structs and protobuf bytes. encode builds the outer
 * message and nests each peer and record as its own length-delimited submessage, while
 * decode_message walks the fields and hands those submessages to decode_peer and decode_record. An
 * error inside a nested peer or record is passed straight up, so one bad submessage rejects the
 * whole message. Fields with unlisted numbers are skipped, which lets messages carrying extra
 * fields still decode.
 */
#include "platform/p2p/kad_message.hpp"

#include "platform/p2p/protobuf.hpp"

namespace platform::p2p::kad {
namespace {
using protobuf::Field;
using protobuf::WireType;

using protobuf::each_field;
using protobuf::take_bytes;

Error malformed(std::string detail) { return make_error(ErrorKind::Malformed, std::move(detail)); }

Bytes encode_peer(const KadPeer& peer) {
  protobuf::Writer w;
  w.bytes(1, peer.id.to_bytes());
  for (const auto& a : peer.addrs) w.bytes(2, a.to_bytes());
  w.varint(3, static_cast<std::uint64_t>(peer.connection));
  return w.take();
}

Result<KadPeer> decode_peer(ByteView bytes) {
  // Kept optional so that a missing id field can be told apart from a parsed one; the check after
  // the walk depends on it.
  std::optional<PeerId> id;
  KadPeer out;
  auto ok = each_field(bytes, [&](const Field& f) -> Result<void> {
    switch (f.number) {
      case 1: {
        if (auto typed = protobuf::expect(f, WireType::Length); !typed) return typed;
        auto parsed = PeerId::from_bytes(f.bytes);
        if (!parsed) return std::unexpected(parsed.error());
        id = std::move(*parsed);
        return {};
      }
      case 2: {
        if (auto typed = protobuf::expect(f, WireType::Length); !typed) return typed;
        // An address that fails to parse is dropped and the peer is kept, so one address format
        // this node can't read doesn't cost the whole peer. A bad id, by contrast, is an error.
        if (auto a = Multiaddr::from_bytes(f.bytes)) out.addrs.push_back(std::move(*a));
        return {};
      }
      case 3:
        if (auto typed = protobuf::expect(f, WireType::Varint); !typed) return typed;
        // The range is checked before the cast so that the enum can't hold a value without a
        // meaning here: 3 is accepted, 4 fails the peer and with it the enclosing message.
        if (f.value > 3) return std::unexpected(malformed("unknown DHT connection type"));
        out.connection = static_cast<ConnectionType>(f.value);
        return {};
      default: return {};
    }
  });
  if (!ok) return std::unexpected(ok.error());
  if (!id) return std::unexpected(malformed("DHT peer without an id"));
  out.id = std::move(*id);
  return out;
}

Bytes encode_record(const Record& r) {
  protobuf::Writer w;
  w.bytes(1, r.key);
  w.bytes(2, r.value);
  // An empty time is left out of the encoding; decode_record then leaves the field empty, so the
  // round trip agrees.
  if (!r.time_received.empty()) w.string(5, r.time_received);
  return w.take();
}

Result<Record> decode_record(ByteView bytes) {
  Record out;
  auto ok = each_field(bytes, [&](const Field& f) -> Result<void> {
    switch (f.number) {
      case 1: return take_bytes(f, out.key);
      case 2: return take_bytes(f, out.value);
      case 5: {
        if (auto typed = protobuf::expect(f, WireType::Length); !typed) return typed;
        out.time_received.assign(as_text(f.bytes));
        return {};
      }
      default: return {};
    }
  });
  if (!ok) return std::unexpected(ok.error());
  return out;
}
}  // namespace

// The type is written even when its number is zero, whereas an empty key, an absent record and a
// zero cluster level are omitted. Field numbers here must match the switch in decode_message.
Bytes encode(const Message& m) {
  protobuf::Writer w;
  w.varint(1, static_cast<std::uint64_t>(m.type));
  if (!m.key.empty()) w.bytes(2, m.key);
  if (m.record) w.bytes(3, encode_record(*m.record));
  for (const auto& p : m.closer_peers) w.bytes(8, encode_peer(p));
  for (const auto& p : m.provider_peers) w.bytes(9, encode_peer(p));
  if (m.cluster_level_raw != 0) w.varint(10, m.cluster_level_raw);
  return w.take();
}

Result<Message> decode_message(ByteView bytes) {
  Message out;
  // Shared by both peer lists. Each occurrence of the field appends one peer, so a repeated field
  // builds the list in wire order.
  auto peers = [](const Field& f, std::vector<KadPeer>& into) -> Result<void> {
    if (auto ok = protobuf::expect(f, WireType::Length); !ok) return ok;
    auto peer = decode_peer(f.bytes);
    if (!peer) return std::unexpected(peer.error());
    into.push_back(std::move(*peer));
    return {};
  };
  auto ok = each_field(bytes, [&](const Field& f) -> Result<void> {
    switch (f.number) {
      case 1:
        if (auto typed = protobuf::expect(f, WireType::Varint); !typed) return typed;
        // Types 0 to 5 are accepted and 6 or more is refused before the cast, so later switches on
        // the type see known values.
        if (f.value > 5) return std::unexpected(malformed("unknown DHT message type"));
        out.type = static_cast<MessageType>(f.value);
        return {};
      case 2: return take_bytes(f, out.key);
      case 3: {
        if (auto typed = protobuf::expect(f, WireType::Length); !typed) return typed;
        auto record = decode_record(f.bytes);
        if (!record) return std::unexpected(record.error());
        // A repeated record field replaces the earlier record, unlike the peer lists, which
        // accumulate.
        out.record = std::move(*record);
        return {};
      }
      case 8: return peers(f, out.closer_peers);
      case 9: return peers(f, out.provider_peers);
      case 10:
        if (auto typed = protobuf::expect(f, WireType::Varint); !typed) return typed;
        out.cluster_level_raw = static_cast<std::uint32_t>(f.value);
        return {};
      default: return {};
    }
  });
  if (!ok) return std::unexpected(ok.error());
  return out;
}
}  // namespace platform::p2p::kad

/*
 * Turns reachability messages into protobuf bytes and back. Encoding works from the inside out: a
 * nested message is built in its own Writer, and its bytes become one field of the message around
 * it. Decoding goes the other way, with each_field handing the fields to a lambda that fills a
 * local result and passes nested bodies to their own decoder. Field numbers the decoders do not
 * know are skipped, while a known field with the wrong wire type or a bad value ends the whole
 * decoding with an error.
 */
#include "platform/p2p/autonat_message.hpp"

#include "platform/p2p/protobuf.hpp"

namespace platform::p2p::autonat {
namespace {
using protobuf::each_field;
using protobuf::Field;
using protobuf::WireType;

Error malformed(std::string detail) { return make_error(ErrorKind::Malformed, std::move(detail)); }

// Guards the cast to ResponseStatus in decode_response: the five listed numbers pass, while 102 or
// 201 is refused instead of becoming an enum value that has no name.
bool known_status(std::uint64_t value) {
  switch (value) {
    case 0:
    case 100:
    case 101:
    case 200:
    case 300: return true;
    default: return false;
  }
}

// An address with a protocol we do not know is skipped; broken bytes are not.
Result<std::optional<Multiaddr>> decode_address(const Field& f) {
  if (auto ok = protobuf::expect(f, WireType::Length); !ok) return std::unexpected(ok.error());
  auto a = Multiaddr::from_bytes(f.bytes);
  if (a) return std::optional<Multiaddr>(std::move(*a));
  // An empty optional counts as success: decode_peer leaves the address out of its list and reads
  // on, and decode_response leaves addr unset.
  if (a.error().kind == ErrorKind::Unsupported) return std::optional<Multiaddr>();
  return std::unexpected(a.error());
}

Bytes encode_peer(const PeerInfo& peer) {
  protobuf::Writer w;
  if (peer.id) w.bytes(1, peer.id->to_bytes());
  for (const auto& a : peer.addrs) w.bytes(2, a.to_bytes());
  return w.take();
}

// A repeated field 1 replaces the id read before it, while each field 2 adds one address to the
// list. Neither is required, so empty input gives an empty PeerInfo.
Result<PeerInfo> decode_peer(ByteView bytes) {
  PeerInfo out;
  auto ok = each_field(bytes, [&](const Field& f) -> Result<void> {
    switch (f.number) {
      case 1: {
        if (auto typed = protobuf::expect(f, WireType::Length); !typed) return typed;
        auto id = PeerId::from_bytes(f.bytes);
        if (!id) return std::unexpected(id.error());
        out.id = std::move(*id);
        return {};
      }
      case 2: {
        auto a = decode_address(f);
        if (!a) return std::unexpected(a.error());
        if (*a) out.addrs.push_back(std::move(**a));
        return {};
      }
      default: return {};
    }
  });
  if (!ok) return std::unexpected(ok.error());
  return out;
}

Result<Dial> decode_dial(ByteView bytes) {
  Dial out;
  auto ok = each_field(bytes, [&](const Field& f) -> Result<void> {
    if (f.number != 1) return {};
    if (auto typed = protobuf::expect(f, WireType::Length); !typed) return typed;
    auto peer = decode_peer(f.bytes);
    if (!peer) return std::unexpected(peer.error());
    // A second peer field replaces the first one whole; the two are not merged.
    out.peer = std::move(*peer);
    return {};
  });
  if (!ok) return std::unexpected(ok.error());
  return out;
}

Result<DialResponse> decode_response(ByteView bytes) {
  DialResponse out;
  // The status field of the result cannot tell whether it was ever set, so its arrival is tracked
  // apart and checked once the fields are read.
  bool has_status = false;
  auto ok = each_field(bytes, [&](const Field& f) -> Result<void> {
    switch (f.number) {
      case 1:
        if (auto typed = protobuf::expect(f, WireType::Varint); !typed) return typed;
        if (!known_status(f.value)) return std::unexpected(malformed("unknown reachability status"));
        out.status = static_cast<ResponseStatus>(f.value);
        has_status = true;
        return {};
      case 2:
        if (auto typed = protobuf::expect(f, WireType::Length); !typed) return typed;
        out.status_text = std::string(as_text(f.bytes));
        return {};
      case 3: {
        auto a = decode_address(f);
        if (!a) return std::unexpected(a.error());
        out.addr = std::move(*a);
        return {};
      }
      default: return {};
    }
  });
  if (!ok) return std::unexpected(ok.error());
  if (!has_status) return std::unexpected(malformed("reachability response without a status"));
  return out;
}
}  // namespace

// Optional parts are written only when present. The type and the status are written every time,
// because the decoders refuse a message or a response without them.
Bytes encode(const Message& m) {
  protobuf::Writer w;
  w.varint(1, static_cast<std::uint64_t>(m.type));
  if (m.dial) {
    protobuf::Writer dial;
    if (m.dial->peer) dial.bytes(1, encode_peer(*m.dial->peer));
    w.bytes(2, dial.data());
  }
  if (m.dial_response) {
    protobuf::Writer r;
    r.varint(1, static_cast<std::uint64_t>(m.dial_response->status));
    if (m.dial_response->status_text) r.string(2, *m.dial_response->status_text);
    if (m.dial_response->addr) r.bytes(3, m.dial_response->addr->to_bytes());
    w.bytes(3, r.data());
  }
  return w.take();
}

Result<Message> decode_message(ByteView bytes) {
  // The size is checked before parsing, which bounds the work and the number of addresses one
  // message can make us store.
  if (bytes.size() > kMaxMessageSize) return std::unexpected(make_error(ErrorKind::TooLarge, "reachability message too large"));
  Message out;
  bool has_type = false;
  auto ok = each_field(bytes, [&](const Field& f) -> Result<void> {
    switch (f.number) {
      case 1:
        if (auto typed = protobuf::expect(f, WireType::Varint); !typed) return typed;
        // Compared as the full 64-bit value before the cast: 0 and 1 pass, 2 is an error.
        if (f.value > 1) return std::unexpected(malformed("unknown reachability message type"));
        out.type = static_cast<MessageType>(f.value);
        has_type = true;
        return {};
      case 2: {
        if (auto typed = protobuf::expect(f, WireType::Length); !typed) return typed;
        auto dial = decode_dial(f.bytes);
        if (!dial) return std::unexpected(dial.error());
        out.dial = std::move(*dial);
        return {};
      }
      case 3: {
        if (auto typed = protobuf::expect(f, WireType::Length); !typed) return typed;
        auto response = decode_response(f.bytes);
        if (!response) return std::unexpected(response.error());
        out.dial_response = std::move(*response);
        return {};
      }
      default: return {};
    }
  });
  if (!ok) return std::unexpected(ok.error());
  // Only the type is required. It is not matched against the bodies, so a caller has to test that
  // the dial or dial_response it wants is there.
  if (!has_type) return std::unexpected(malformed("reachability message without a type"));
  return out;
}

// The switch has no default, so a compiler can warn when a new enumerator is left out; the return
// after it covers values outside the enumeration.
std::string_view to_string(ResponseStatus status) {
  switch (status) {
    case ResponseStatus::Ok: return "OK";
    case ResponseStatus::DialError: return "E_DIAL_ERROR";
    case ResponseStatus::DialRefused: return "E_DIAL_REFUSED";
    case ResponseStatus::BadRequest: return "E_BAD_REQUEST";
    case ResponseStatus::InternalError: return "E_INTERNAL_ERROR";
  }
  return "E_INTERNAL_ERROR";
}
}  // namespace platform::p2p::autonat

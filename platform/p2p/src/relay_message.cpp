/*
 * Translates relay messages, peers, limits, reservations and vouchers to and from protobuf fields.
 * Encoding writes fields in ascending number order and leaves out optionals that are not set.
 * Decoding walks the fields with a handler that checks wire types, skips unknown field numbers and
 * overwrites the earlier value when a singular field repeats; required fields are checked once the
 * walk is over. Submessages have their own helpers, and a failure in one fails the whole message.
 */
#include "platform/p2p/relay_message.hpp"

#include "platform/p2p/protobuf.hpp"

namespace platform::p2p::relay {
namespace {
using protobuf::each_field;
using protobuf::expect;
using protobuf::Field;
using protobuf::WireType;

Error malformed(std::string detail) { return make_error(ErrorKind::Malformed, std::move(detail)); }

// Gate before the cast in decode_status: 203 passes, while 205 fails the whole message as
// malformed instead of travelling on as an unchecked enum value.
bool known_status(std::uint64_t v) {
  switch (v) {
    case 100: case 200: case 201: case 202: case 203: case 204: case 400: case 401: return true;
    default: return false;
  }
}

Result<Status> decode_status(const Field& f) {
  if (auto ok = expect(f, WireType::Varint); !ok) return std::unexpected(ok.error());
  if (!known_status(f.value)) return std::unexpected(malformed("unknown relay status"));
  return static_cast<Status>(f.value);
}

Bytes encode_peer(const Peer& p) {
  protobuf::Writer w;
  w.bytes(1, p.id.to_bytes());
  for (const auto& a : p.addrs) w.bytes(2, a.to_bytes());
  return w.take();
}

Result<Peer> decode_peer(const Field& field) {
  if (auto ok = expect(field, WireType::Length); !ok) return std::unexpected(ok.error());
  // Kept apart from out so that a missing id can be told from a default-constructed one after the
  // walk.
  std::optional<PeerId> id;
  Peer out;
  auto ok = each_field(field.bytes, [&](const Field& f) -> Result<void> {
    switch (f.number) {
      case 1: {
        if (auto typed = expect(f, WireType::Length); !typed) return typed;
        auto parsed = PeerId::from_bytes(f.bytes);
        if (!parsed) return std::unexpected(parsed.error());
        id = std::move(*parsed);
        return {};
      }
      case 2: {
        if (auto typed = expect(f, WireType::Length); !typed) return typed;
        // An address of an unsupported kind is dropped and the rest of the peer is kept; bytes
        // that fail for another reason reject the peer. With three addresses of which the second
        // is unsupported, two remain.
        auto a = Multiaddr::from_bytes(f.bytes);
        if (a) {
          out.addrs.push_back(std::move(*a));
        } else if (a.error().kind != ErrorKind::Unsupported) {
          return std::unexpected(a.error());
        }
        return {};
      }
      default: return {};
    }
  });
  if (!ok) return std::unexpected(ok.error());
  if (!id) return std::unexpected(malformed("relay peer without an id"));
  out.id = std::move(*id);
  return out;
}

Bytes encode_limit(const Limit& l) {
  protobuf::Writer w;
  // An absent member is not written as zero, so the reader gets an empty optional rather than a
  // limit of 0.
  if (l.duration) w.varint(1, *l.duration);
  if (l.data) w.varint(2, *l.data);
  return w.take();
}

Result<Limit> decode_limit(const Field& field) {
  if (auto ok = expect(field, WireType::Length); !ok) return std::unexpected(ok.error());
  Limit out;
  auto ok = each_field(field.bytes, [&](const Field& f) -> Result<void> {
    switch (f.number) {
      case 1:
        if (auto typed = expect(f, WireType::Varint); !typed) return typed;
        // The wire value has 64 bits but the cast keeps 32: 4294967295 is accepted, while
        // 4294967296 would wrap to 0 and is refused.
        if (f.value > 0xffff'ffffULL) return std::unexpected(malformed("relay duration out of range"));
        out.duration = static_cast<std::uint32_t>(f.value);
        return {};
      case 2:
        if (auto typed = expect(f, WireType::Varint); !typed) return typed;
        out.data = f.value;
        return {};
      default: return {};
    }
  });
  if (!ok) return std::unexpected(ok.error());
  return out;
}

Bytes encode_reservation(const Reservation& r) {
  protobuf::Writer w;
  w.varint(1, r.expire);
  for (const auto& a : r.addrs) w.bytes(2, a.to_bytes());
  if (r.voucher) w.bytes(3, *r.voucher);
  return w.take();
}

Result<Reservation> decode_reservation(const Field& field) {
  if (auto ok = expect(field, WireType::Length); !ok) return std::unexpected(ok.error());
  Reservation out;
  // Zero is a value the sender may write, so presence needs its own flag; out.expire alone could
  // not show that the field was absent.
  bool has_expire = false;
  auto ok = each_field(field.bytes, [&](const Field& f) -> Result<void> {
    switch (f.number) {
      case 1:
        if (auto typed = expect(f, WireType::Varint); !typed) return typed;
        out.expire = f.value;
        has_expire = true;
        return {};
      case 2: {
        if (auto typed = expect(f, WireType::Length); !typed) return typed;
        // The same leniency as in decode_peer: one unsupported address does not cost the client
        // its whole reservation.
        auto a = Multiaddr::from_bytes(f.bytes);
        if (a) {
          out.addrs.push_back(std::move(*a));
        } else if (a.error().kind != ErrorKind::Unsupported) {
          return std::unexpected(a.error());
        }
        return {};
      }
      case 3: {
        // Filled on the side so the optional is set only once the bytes were taken; an absent
        // voucher stays empty and is accepted.
        Bytes v;
        if (auto taken = protobuf::take_bytes(f, v); !taken) return taken;
        out.voucher = std::move(v);
        return {};
      }
      default: return {};
    }
  });
  if (!ok) return std::unexpected(ok.error());
  if (!has_expire) return std::unexpected(malformed("reservation without an expiry"));
  return out;
}

/// Assigns a decoded optional submessage, or passes the failure on.
template <typename T>
Result<void> store(Result<T> decoded, std::optional<T>& into) {
  if (!decoded) return std::unexpected(decoded.error());
  into = std::move(*decoded);
  return {};
}
}  // namespace

std::string_view to_string(Status status) {
  switch (status) {
    case Status::Ok: return "OK";
    case Status::ReservationRefused: return "RESERVATION_REFUSED";
    case Status::ResourceLimitExceeded: return "RESOURCE_LIMIT_EXCEEDED";
    case Status::PermissionDenied: return "PERMISSION_DENIED";
    case Status::ConnectionFailed: return "CONNECTION_FAILED";
    case Status::NoReservation: return "NO_RESERVATION";
    case Status::MalformedMessage: return "MALFORMED_MESSAGE";
    case Status::UnexpectedMessage: return "UNEXPECTED_MESSAGE";
  }
  // Reached for a value outside the named cases, which a cast can still produce. Having no default
  // above lets compilers warn when an enumerator lacks a case.
  return "UNKNOWN";
}

Bytes encode(const HopMessage& m) {
  protobuf::Writer w;
  w.varint(1, static_cast<std::uint64_t>(m.type));
  if (m.peer) w.bytes(2, encode_peer(*m.peer));
  if (m.reservation) w.bytes(3, encode_reservation(*m.reservation));
  if (m.limit) w.bytes(4, encode_limit(*m.limit));
  if (m.status) w.varint(5, static_cast<std::uint64_t>(*m.status));
  return w.take();
}

// STOP numbers its fields differently from HOP: it has no reservation, so limit is field 3 and
// status 4, against 4 and 5 there. The two encodings are not interchangeable.
Bytes encode(const StopMessage& m) {
  protobuf::Writer w;
  w.varint(1, static_cast<std::uint64_t>(m.type));
  if (m.peer) w.bytes(2, encode_peer(*m.peer));
  if (m.limit) w.bytes(3, encode_limit(*m.limit));
  if (m.status) w.varint(4, static_cast<std::uint64_t>(*m.status));
  return w.take();
}

// These bytes are what reserve seals in a signed envelope, so a change in the fields or their
// order changes the signed content.
Bytes encode(const Voucher& v) {
  protobuf::Writer w;
  w.bytes(1, v.relay.to_bytes());
  w.bytes(2, v.peer.to_bytes());
  w.varint(3, v.expiration);
  return w.take();
}

Result<HopMessage> decode_hop(ByteView bytes) {
  HopMessage out;
  // Set only by field 1. Type 0 is a legal value, so without the flag a message lacking the field
  // would pass as whatever type out starts with.
  bool typed = false;
  auto ok = each_field(bytes, [&](const Field& f) -> Result<void> {
    switch (f.number) {
      case 1:
        if (auto wire = expect(f, WireType::Varint); !wire) return wire;
        if (f.value > 2) return std::unexpected(malformed("unknown HOP message type"));
        out.type = static_cast<HopMessage::Type>(f.value);
        typed = true;
        return {};
      // Each helper checks the wire type of its own field, and store leaves the member alone when
      // decoding failed.
      case 2: return store(decode_peer(f), out.peer);
      case 3: return store(decode_reservation(f), out.reservation);
      case 4: return store(decode_limit(f), out.limit);
      case 5: return store(decode_status(f), out.status);
      default: return {};
    }
  });
  if (!ok) return std::unexpected(ok.error());
  if (!typed) return std::unexpected(malformed("HOP message without a type"));
  return out;
}

Result<StopMessage> decode_stop(ByteView bytes) {
  StopMessage out;
  bool typed = false;
  auto ok = each_field(bytes, [&](const Field& f) -> Result<void> {
    switch (f.number) {
      case 1:
        if (auto wire = expect(f, WireType::Varint); !wire) return wire;
        // STOP has one type fewer than HOP: 0 and 1 pass, while 2 is malformed here though
        // decode_hop accepts it.
        if (f.value > 1) return std::unexpected(malformed("unknown STOP message type"));
        out.type = static_cast<StopMessage::Type>(f.value);
        typed = true;
        return {};
      case 2: return store(decode_peer(f), out.peer);
      case 3: return store(decode_limit(f), out.limit);
      case 4: return store(decode_status(f), out.status);
      default: return {};
    }
  });
  if (!ok) return std::unexpected(ok.error());
  if (!typed) return std::unexpected(malformed("STOP message without a type"));
  return out;
}

Result<Voucher> decode_voucher(ByteView bytes) {
  // Optionals record which fields were seen, so an expiration of 0 counts as present while a
  // missing one fails the check at the end.
  std::optional<PeerId> relay, peer;
  std::optional<std::uint64_t> expiration;
  auto id = [](const Field& f, std::optional<PeerId>& into) -> Result<void> {
    if (auto ok = expect(f, WireType::Length); !ok) return ok;
    auto parsed = PeerId::from_bytes(f.bytes);
    if (!parsed) return std::unexpected(parsed.error());
    into = std::move(*parsed);
    return {};
  };
  auto ok = each_field(bytes, [&](const Field& f) -> Result<void> {
    switch (f.number) {
      case 1: return id(f, relay);
      case 2: return id(f, peer);
      case 3:
        if (auto typed = expect(f, WireType::Varint); !typed) return typed;
        expiration = f.value;
        return {};
      default: return {};
    }
  });
  if (!ok) return std::unexpected(ok.error());
  if (!relay || !peer || !expiration) return std::unexpected(malformed("incomplete reservation voucher"));
  return Voucher{std::move(*relay), std::move(*peer), *expiration};
}
}  // namespace platform::p2p::relay

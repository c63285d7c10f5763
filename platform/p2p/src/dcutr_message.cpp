/*
 * Turns a hole punch message into protobuf bytes and back, with the type in field 1 and the
 * observed addresses in repeated field 2; unknown fields are skipped on decoding.
 */
#include "platform/p2p/dcutr_message.hpp"

#include <optional>

#include "platform/p2p/protobuf.hpp"

namespace platform::p2p::dcutr {
namespace {
using protobuf::Field;
using protobuf::WireType;
}  // namespace

Bytes encode(const HolePunch& message) {
  protobuf::Writer w;
  w.varint(1, static_cast<std::uint64_t>(message.type));
  for (const auto& a : message.obs_addrs) w.bytes(2, a.to_bytes());
  return w.take();
}

Result<HolePunch> decode_hole_punch(ByteView bytes) {
  HolePunch out;
  std::optional<Type> type;
  auto ok = protobuf::each_field(bytes, [&](const Field& f) -> Result<void> {
    switch (f.number) {
      case 1:
        if (auto typed = protobuf::expect(f, WireType::Varint); !typed) return typed;
        // Checked before the cast below, so a value that names neither Connect nor Sync fails the
        // decode instead of becoming an invalid Type.
        if (f.value != static_cast<std::uint64_t>(Type::Connect) &&
            f.value != static_cast<std::uint64_t>(Type::Sync))
          return std::unexpected(
              make_error(ErrorKind::Malformed, "hole punch of unknown type " + std::to_string(f.value)));
        type = static_cast<Type>(f.value);
        return {};
      case 2:
        if (auto typed = protobuf::expect(f, WireType::Length); !typed) return typed;
        // Address bytes that do not parse are dropped without failing the message, so the result
        // may hold fewer addresses than were sent.
        if (auto a = Multiaddr::from_bytes(f.bytes)) out.obs_addrs.push_back(std::move(*a));
        return {};
      default:
        return {};
    }
  });
  if (!ok) return std::unexpected(ok.error());
  if (!type) return std::unexpected(make_error(ErrorKind::Malformed, "hole punch without a type"));
  out.type = *type;
  return out;
}
}  // namespace platform::p2p::dcutr

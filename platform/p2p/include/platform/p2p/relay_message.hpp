#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/p2p/byte_stream.hpp"
#include "platform/p2p/multiaddr.hpp"
#include "platform/p2p/peer_id.hpp"

namespace platform::p2p::relay {
inline constexpr std::string_view kHopProtocol = "/libp2p/circuit/relay/0.2.0/hop";
inline constexpr std::string_view kStopProtocol = "/libp2p/circuit/relay/0.2.0/stop";
inline constexpr std::string_view kVoucherDomain = "libp2p-relay-rsvp";
inline const Bytes kVoucherType = {0x03, 0x02};
/// Largest HOP or STOP message accepted or sent.
inline constexpr std::size_t kMaxMessageSize = 4 * 1024;

enum class Status : std::uint32_t {
  Ok = 100,
  ReservationRefused = 200,
  ResourceLimitExceeded = 201,
  PermissionDenied = 202,
  ConnectionFailed = 203,
  NoReservation = 204,
  MalformedMessage = 400,
  UnexpectedMessage = 401,
};
std::string_view to_string(Status status);

struct Peer {
  PeerId id;
  std::vector<Multiaddr> addrs;  ///< addresses with an unknown protocol are left out
  friend bool operator==(const Peer&, const Peer&) = default;
};

struct Reservation {
  std::uint64_t expire = 0;  ///< unix seconds
  std::vector<Multiaddr> addrs;
  std::optional<Bytes> voucher;  ///< an encoded signed envelope
  friend bool operator==(const Reservation&, const Reservation&) = default;
};

struct Limit {
  std::optional<std::uint32_t> duration;  ///< seconds
  std::optional<std::uint64_t> data;      ///< bytes per direction
  friend bool operator==(const Limit&, const Limit&) = default;
};

struct HopMessage {
  enum class Type : std::uint8_t { Reserve = 0, Connect = 1, Status = 2 };
  Type type = Type::Reserve;
  std::optional<Peer> peer;
  std::optional<Reservation> reservation;
  std::optional<Limit> limit;
  std::optional<Status> status;
  friend bool operator==(const HopMessage&, const HopMessage&) = default;
};

struct StopMessage {
  enum class Type : std::uint8_t { Connect = 0, Status = 1 };
  Type type = Type::Connect;
  std::optional<Peer> peer;
  std::optional<Limit> limit;
  std::optional<Status> status;
  friend bool operator==(const StopMessage&, const StopMessage&) = default;
};

/// What a reservation voucher certifies: `relay` serves `peer` until `expiration` (unix seconds).
struct Voucher {
  PeerId relay;
  PeerId peer;
  std::uint64_t expiration = 0;
  friend bool operator==(const Voucher&, const Voucher&) = default;
};

Bytes encode(const HopMessage& message);
Bytes encode(const StopMessage& message);
Bytes encode(const Voucher& voucher);
/// Malformed for a missing or unknown type, an unknown status, a peer without a valid id, or
/// broken fields.
[[nodiscard]] Result<HopMessage> decode_hop(ByteView bytes);
[[nodiscard]] Result<StopMessage> decode_stop(ByteView bytes);
[[nodiscard]] Result<Voucher> decode_voucher(ByteView bytes);
}  // namespace platform::p2p::relay

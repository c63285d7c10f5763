#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "platform/p2p/protocol_stream.hpp"
#include "tolvane_net/error_marco.hpp"

namespace tolvane_net {
/// The session protocol: one envelope per stream, in one direction.
inline constexpr std::string_view kProtocoloSesion = "/tolvane/sesion/2.0.0";
/// The largest envelope one frame may announce, in bytes; both sides enforce it.
inline constexpr std::uint32_t kMaxMarco = 16u * 1024 * 1024;

/// How long a frame's stream may go without progress, on either side, before it is given up.
inline constexpr std::chrono::milliseconds kSinProgreso{30'000};

/// A whole frame must arrive within a fixed allowance plus the time its bytes take at the slowest
/// rate accepted, on either side: a peer that trickles a frame holds its stream and its buffer
/// for a bounded time only.
struct PlazoMarco {
  std::chrono::milliseconds base{10'000};  ///< the allowance: on the sending side it covers the dial and the stream's opening
  std::size_t bytes_por_segundo = 64 * 1024;  ///< the slowest rate accepted

  /// The time a frame of `largo` bytes may take.
  std::chrono::milliseconds para(std::size_t largo) const {
    return base + std::chrono::milliseconds(largo * 1000 / std::max<std::size_t>(bytes_por_segundo, 1));
  }
};

/// Asked before the frame's buffer grows to the given capacity in bytes; false refuses the frame.
using Crecer = std::function<bool(std::size_t capacidad)>;

/// Reads one frame (4-byte big-endian length, then that many bytes). The buffer grows as bytes
/// arrive, so an announced length costs nothing until it is sent, and each growth is first put to
/// `crecer` when there is one. Fails on a length over the cap, an early end, a read
/// error, a refused growth, no byte for `sin_progreso`, or the whole frame not read within
/// `plazo` of its announced length, counted from the call.
asio::awaitable<std::expected<std::vector<std::uint8_t>, ErrorMarco>> read_frame(
    platform::p2p::ProtocolStream& stream, std::chrono::milliseconds sin_progreso = kSinProgreso,
    const Crecer& crecer = {}, PlazoMarco plazo = {});

/// Writes one frame of `cuerpo`, finishes the stream and waits for the receiver to end its side,
/// which it does once it has read the whole frame. Fails on a body over the cap, a
/// write error, a reset (the receiver refused the frame), no progress for `sin_progreso`, or the
/// receiver's answer not in by `hasta`.
asio::awaitable<std::expected<void, ErrorMarco>> write_frame(
    platform::p2p::ProtocolStream& stream, std::span<const std::uint8_t> cuerpo,
    std::chrono::milliseconds sin_progreso = kSinProgreso,
    std::chrono::steady_clock::time_point hasta = std::chrono::steady_clock::time_point::max());
}  // namespace tolvane_net

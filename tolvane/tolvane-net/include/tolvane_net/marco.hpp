#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include <asio/awaitable.hpp>

#include "platform/p2p/protocol_stream.hpp"
#include "tolvane_net/error_marco.hpp"
#include "tolvane_net/plazo_marco.hpp"

namespace tolvane_net {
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

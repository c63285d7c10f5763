#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "platform/p2p/protocol_stream.hpp"

namespace tolvane_net {
/// The session protocol: one envelope per stream, in one direction.
inline constexpr std::string_view kProtocoloSesion = "/tolvane/sesion/2.0.0";
/// The largest envelope one frame may announce, in bytes; both sides enforce it.
inline constexpr std::uint32_t kMaxMarco = 16u * 1024 * 1024;

/// Asked before the frame's buffer grows to the given capacity in bytes; false refuses the frame.
using Crecer = std::function<bool(std::size_t capacidad)>;

/// Reads one frame (4-byte big-endian length, then that many bytes). The buffer grows as bytes
/// arrive, so an announced length costs nothing until it is sent, and each growth is first put to
/// `crecer` when there is one. Fails with a text on a length over the cap, an early end, a read
/// error, a refused growth, or no byte for `sin_progreso`.
asio::awaitable<std::expected<std::vector<std::uint8_t>, std::string>> read_frame(
    platform::p2p::ProtocolStream& stream, std::chrono::milliseconds sin_progreso = std::chrono::seconds(30),
    const Crecer& crecer = {});
}  // namespace tolvane_net

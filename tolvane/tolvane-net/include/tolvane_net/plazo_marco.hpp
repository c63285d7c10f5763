#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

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
  /// The allowance: on the sending side it covers the dial and the stream's opening.
  std::chrono::milliseconds base{10'000};
  std::size_t bytes_por_segundo = 64 * 1024;  ///< the slowest rate accepted

  /// The time a frame of `largo` bytes may take.
  std::chrono::milliseconds para(std::size_t largo) const {
    return base + std::chrono::milliseconds(largo * 1000 / std::max<std::size_t>(bytes_por_segundo, 1));
  }
};

/// Asked before the frame's buffer grows to the given capacity in bytes; false refuses the frame.
using Crecer = std::function<bool(std::size_t capacidad)>;
}  // namespace tolvane_net

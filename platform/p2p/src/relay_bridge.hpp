#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <asio/any_io_executor.hpp>

#include "platform/p2p/yamux.hpp"

namespace platform::p2p::relay::detail {
struct BridgeLimits {
  std::chrono::milliseconds duration{0};
  std::uint64_t bytes_per_direction = 0;
};

/// Copies bytes both ways between two streams until both have finished (each end passes on as a
/// half-close), or until one fails or a limit is passed (then both are reset). `done` gets the
/// failure, nothing after a clean end.
void start_bridge(const asio::any_io_executor& executor, std::unique_ptr<yamux::Stream> a,
                  std::unique_ptr<yamux::Stream> b, BridgeLimits limits,
                  std::function<void(std::optional<Error>)> done);
}  // namespace platform::p2p::relay::detail

#pragma once

#include <string>
#include <variant>

#include <fmt/format.h>

#include "lumo_net/types.hpp"
#include "platform/p2p/error.hpp"
#include "tolvane_net/error_marco.hpp"

namespace tolvane_net {
/// A board session failure: what failed, and the failure of the layer below that caused it, kept
/// as that layer gave it.
struct [[nodiscard]] TolvaneNetError {
  enum class Kind {
    DireccionInvalida,  ///< an address text that is no multiaddr; the cause is the stack's parse failure
    SinPeer,            ///< an address without a /p2p/<peer id> component
    Nodo,               ///< the node could not be made or could not listen; the cause is the node's failure
    AbrirStream,        ///< a stream could not be opened; the cause is the stack's failure
    Marco,              ///< an envelope too large for one frame; the cause is the frame's failure
    Io,                 ///< the frame could not be sent; the cause is the frame's failure
  };
  using Causa = std::variant<std::monostate, platform::p2p::Error, lumo_net::NodeError, ErrorMarco>;

  Kind kind = Kind::Nodo;
  Causa causa{};
  friend bool operator==(const TolvaneNetError&, const TolvaneNetError&) = default;
};

/// The text shown to the user: the kind's own, then the cause's.
std::string to_string(const TolvaneNetError& error);
}  // namespace tolvane_net

template <>
struct fmt::formatter<tolvane_net::TolvaneNetError> : fmt::formatter<std::string> {
  auto format(const tolvane_net::TolvaneNetError& e, format_context& ctx) const {
    return fmt::formatter<std::string>::format(tolvane_net::to_string(e), ctx);
  }
};

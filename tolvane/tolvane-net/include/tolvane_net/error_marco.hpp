#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/p2p/error.hpp"

namespace tolvane_net {
/// Why a frame could not be read or written.
struct [[nodiscard]] ErrorMarco {
  enum class Kind {
    Stream,     ///< a read, write or close failed, or the stream was given up for want of progress
    Excede,     ///< the announced length is over the cap
    SinCupo,    ///< the allotment refused the frame's buffer its growth
    Grande,     ///< the body to send is over the cap
    Rechazado,  ///< the receiver did not take the frame
  };
  Kind kind = Kind::Stream;
  std::optional<platform::p2p::Error> causa{};  ///< the stream's failure, for Stream and Rechazado
  std::uint32_t largo = 0;                      ///< the announced length, for Excede
  friend bool operator==(const ErrorMarco&, const ErrorMarco&) = default;
};

/// The text shown to the user.
std::string to_string(const ErrorMarco& error);
}  // namespace tolvane_net

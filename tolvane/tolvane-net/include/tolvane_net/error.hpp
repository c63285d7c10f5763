#pragma once

#include <string>
#include <variant>

#include <fmt/format.h>

namespace tolvane_net {
/// A board session failure.
struct TolvaneNetError {
  /// A node or address failure.
  struct Nodo {
    std::string texto{};
    friend bool operator==(const Nodo&, const Nodo&) = default;
  };
  /// A stream could not be opened.
  struct AbrirStream {
    std::string texto{};
    friend bool operator==(const AbrirStream&, const AbrirStream&) = default;
  };
  /// A frame broke the frame rules.
  struct Marco {
    std::string texto{};
    friend bool operator==(const Marco&, const Marco&) = default;
  };
  /// A read, write or flush failed.
  struct Io {
    std::string texto{};
    friend bool operator==(const Io&, const Io&) = default;
  };
  /// Something could not be encoded.
  struct Ilegible {
    friend bool operator==(const Ilegible&, const Ilegible&) = default;
  };

  std::variant<Nodo, AbrirStream, Marco, Io, Ilegible> tipo{Ilegible{}};
  friend bool operator==(const TolvaneNetError&, const TolvaneNetError&) = default;
};

/// The text shown to the user.
std::string to_string(const TolvaneNetError& error);
}  // namespace tolvane_net

template <>
struct fmt::formatter<tolvane_net::TolvaneNetError> : fmt::formatter<std::string> {
  auto format(const tolvane_net::TolvaneNetError& e, format_context& ctx) const {
    return fmt::formatter<std::string>::format(tolvane_net::to_string(e), ctx);
  }
};
